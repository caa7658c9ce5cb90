// ReadOutFile and ReadOutData: target memory into an image file or the caller's buffer, for a
// range or for every memory section of the device.
#include <array>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <variant>

#include "operation_support.h"
#include "veldor.h"
#include "veldor/api/operations.h"
#include "veldor/data/intel_hex.h"
#include "veldor/data/qx_text.h"
#include "veldor/platform/file_names.h"

namespace veldor::api {
namespace {

using detail::BlockStep;

// The writer of the chosen read-out format.
class ReadOutWriter {
 public:
  bool Open(int format, const char* file) {
    const std::filesystem::path path = platform::PathFromText(file);
    if (format == VELDOR_FILE_QXTEXT) return writer_.emplace<data::QxTextWriter>().Open(path);
    return writer_.emplace<data::IntelHexWriter>().Open(path);
  }
  bool Write(std::uint16_t address, std::span<const std::uint16_t> words) {
    return std::visit(
        [&](auto& w) {
          if constexpr (std::is_same_v<std::decay_t<decltype(w)>, std::monostate>) {
            return false;
          } else {
            return w.WriteWords(address, words);
          }
        },
        writer_);
  }
  // False when the file did not get all of its text.
  bool Close() {
    return std::visit(
        [](auto& w) {
          if constexpr (std::is_same_v<std::decay_t<decltype(w)>, std::monostate>) {
            return true;
          } else {
            return w.Close();
          }
        },
        writer_);
  }

 private:
  std::variant<std::monostate, data::QxTextWriter, data::IntelHexWriter> writer_;
};

// The one read-out: into the buffer when there is one, else into the file.
int ReadOut(Library& lib, std::int32_t start, std::int32_t length, const char* file,
            std::int32_t format, std::uint8_t* buffer) {
  lib.BeginProgress(0, 1);
  if (lib.state().read_out_prohibited) return VELDOR_E_READ_OUT_PROHIBITED;

  if (!detail::IsWordValue(start) || !detail::IsWordValue(length)) return VELDOR_E_ARGUMENT;
  const bool whole_device = start == 0 && length == 0;
  if (buffer != nullptr && whole_device) return VELDOR_E_RANGE;
  if (buffer == nullptr &&
      ((format != VELDOR_FILE_QXTEXT && format != VELDOR_FILE_INTELHEX) || file == nullptr ||
       *file == '\0')) {
    return VELDOR_E_ARGUMENT;
  }
  if (detail::IsOdd(start) || detail::IsOdd(length) || (length == 0 && start != 0)) {
    return VELDOR_E_RANGE;
  }

  if (!lib.target().CheckReady(false)) return lib.TakeResult();
  data::MemoryImage* image = lib.image();
  if (image == nullptr) return VELDOR_E_GENERAL;

  const auto first = static_cast<std::uint16_t>(start);
  std::optional<data::SectionList> list;
  if (whole_device) {
    // RAM and ROM included: a read-out copies every memory section of the device.
    list = image->BuildSectionList(data::ListKind::kRegionWords, kAllKinds);
  } else {
    image->ClearImage();
    if (!image->MarkRange(first, static_cast<std::uint16_t>(length), kAllKinds)) {
      return VELDOR_E_RANGE;
    }
    list = image->BuildSectionList(data::ListKind::kDataWords);
  }
  if (!list) return VELDOR_E_GENERAL;
  const int total = static_cast<int>(data::CountSectionWords(list->data()));

  ReadOutWriter writer;
  if (buffer == nullptr && !writer.Open(format, file)) return VELDOR_E_FILE_IO;

  // A code that an earlier call left pending must not be taken for a failure of this one.
  lib.TakeResult();
  int done = 0;
  std::array<std::uint16_t, kReadBlockWords> words{};
  // A block that cannot be read or written costs the rest of its entry only: the read-out goes
  // on with the next entry and answers the last failure at the end, so the file holds every
  // block that could be read. An interrupt request (Ctrl-C) or a line that hung up ends the
  // whole read-out there: the user asked it to stop, or no later block can be read either.
  detail::ForEachBlock(*list, kReadBlockWords,
                       [&](const data::SectionEntry&, std::uint16_t address, std::uint16_t count) {
    lib.Notify(step::kReading, done, total);
    const link::LinkStatus read =
        lib.commands().ReadWords(link::command::kReadWordsQuick, address, count, words.data());
    if (read != link::LinkStatus::kOk) {
      lib.SetResult(VELDOR_E_COMMUNICATION);
      const bool ends_all =
          read == link::LinkStatus::kInterrupted || read == link::LinkStatus::kLineDead;
      return ends_all ? BlockStep::kStop : BlockStep::kSkipEntry;
    }
    const auto block = std::span(words).first(count);
    if (buffer != nullptr) {
      // Placed by address, so that a skipped entry leaves its part of the buffer alone instead
      // of shifting the entries after it.
      std::uint8_t* at = buffer + (address - first);
      for (const std::uint16_t w : block) {
        *at++ = static_cast<std::uint8_t>(w & 0xFF);
        *at++ = static_cast<std::uint8_t>(w >> 8);
      }
    } else if (!writer.Write(address, block)) {
      lib.SetResult(VELDOR_E_FILE_IO);
      return BlockStep::kSkipEntry;
    }
    done += count;
    return BlockStep::kNext;
  });
  if (!writer.Close()) lib.SetResult(VELDOR_E_FILE_IO);
  lib.Notify(step::kDone, 0, 0);
  return lib.TakeResult();
}

}  // namespace

int ReadOutFile(Library& lib, std::int32_t start, std::int32_t length, const char* file,
                std::int32_t format) {
  return ReadOut(lib, start, length, file, format, nullptr);
}

int ReadOutData(Library& lib, std::int32_t start, std::int32_t length, std::uint8_t* buffer) {
  return ReadOut(lib, start, length, nullptr, 0, buffer);
}

}  // namespace veldor::api
