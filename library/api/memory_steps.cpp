// The steps that move target words into the memory image and compare the target with the image
// or with a pattern, shared by read out, verify, the checks, erase and program.
#include <algorithm>
#include <array>
#include <filesystem>

#include "operation_support.h"
#include "veldor.h"
#include "veldor/api/operations.h"
#include "veldor/data/file_type.h"
#include "veldor/data/image_file.h"
#include "veldor/data/intel_hex.h"
#include "veldor/data/qx_text.h"
#include "veldor/platform/file_names.h"

namespace veldor::api {
namespace {

using detail::BlockStep;
using detail::ForEachBlock;

// Image file results of 0 or more (a line number, with the invalid-address flag above it) reach
// the caller with this bit set.
constexpr int kFileLineResult = 0x10000;

// Flash at and above this address is written by the RAM routine of PMODE 1 and 2; below it lie
// RAM and the peripherals.
constexpr std::uint16_t kRoutineFlashStart = 0x1000;

std::span<const std::uint8_t> AsBytes(std::span<const std::uint16_t> words,
                                      std::span<std::uint8_t> buffer) {
  // Target memory is little-endian: the low byte sits at the even address.
  for (std::size_t i = 0; i < words.size(); ++i) {
    buffer[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return buffer.first(2 * words.size());
}

int Total(const data::SectionList& list) {
  return static_cast<int>(data::CountSectionWords(list.data()));
}

}  // namespace

bool ReadSectionsIntoImage(Library& lib, const data::SectionList& list, data::MemoryImage& image,
                           bool show_progress) {
  const int total = Total(list);
  int done = 0;
  std::array<std::uint16_t, kReadBlockWords> words{};
  std::array<std::uint8_t, 2 * kReadBlockWords> bytes{};
  return ForEachBlock(list, kReadBlockWords,
                      [&](const data::SectionEntry&, std::uint16_t address, std::uint16_t count) {
    if (show_progress) lib.Notify(step::kReading, done, total);
    if (lib.commands().ReadWords(link::command::kReadWordsQuick, address, count, words.data()) !=
        link::LinkStatus::kOk) {
      lib.SetResult(VELDOR_E_COMMUNICATION);
      return BlockStep::kStop;
    }
    // The list came from this image, so its words lie in the image's sections.
    if (!image.LoadWords(address, AsBytes(std::span(words).first(count), bytes),
                         data::LoadMode::kTarget)) {
      lib.SetResult(VELDOR_E_GENERAL);
      return BlockStep::kStop;
    }
    done += count;
    return BlockStep::kNext;
  });
}

int VerifyImage(Library& lib, int flags) {
  if (!lib.target().CheckReady(false)) return lib.TakeResult();
  data::MemoryImage* image = lib.image();
  if (image == nullptr) return VELDOR_E_GENERAL;  // an identified target always has its image
  // Replaces whatever an earlier step left pending, so that a clean run answers "no difference".
  lib.SetResult(VELDOR_NO_DIFFERENCE);

  // A word given by one byte only is compared whole: its other byte is taken from the target.
  const auto partial = image->BuildSectionList(data::ListKind::kPartialWords);
  if (!partial) {
    lib.TakeResult();
    return VELDOR_E_GENERAL;
  }
  if (!ReadSectionsIntoImage(lib, *partial, *image, false)) {
    lib.Notify(step::kDone, 0, 0);
    return lib.TakeResult();
  }

  const auto list = image->BuildSectionList(data::ListKind::kDataWords);
  if (!list) {
    lib.TakeResult();
    return VELDOR_E_GENERAL;
  }
  const int total = Total(*list);
  int done = 0;
  const std::uint16_t pmode = lib.state().limits.pmode;
  // The RAM routine verifies every block that it writes, so after programming such flash needs
  // no second pass. The list ascends, so the first such entry ends the comparison.
  const bool flash_verified_while_written =
      (flags & kVerifyAfterProgramming) != 0 && (pmode == 1 || pmode == 2);

  int result = VELDOR_NO_DIFFERENCE;
  std::array<std::uint16_t, kVerifyBlockWords> expected{};
  std::array<std::uint16_t, kVerifyBlockWords> actual{};
  ForEachBlock(*list, kVerifyBlockWords,
               [&](const data::SectionEntry& entry, std::uint16_t address, std::uint16_t count) {
    if (flash_verified_while_written && entry.start >= kRoutineFlashStart &&
        (entry.kind == data::kind::kFlash || entry.kind == data::kind::kInfoFlash)) {
      return BlockStep::kStop;
    }
    lib.Notify(step::kVerifying, done, total);
    const auto want = std::span(expected).first(count);
    if (!image->GetWords(address, want, data::WordView::kData)) {
      result = VELDOR_E_GENERAL;
      return BlockStep::kStop;
    }
    if (lib.commands().ReadWords(link::command::kReadWordsQuick, address, count, actual.data()) !=
        link::LinkStatus::kOk) {
      // Recorded like every other link failure, so that the caller connects again.
      lib.SetResult(VELDOR_E_COMMUNICATION);
      result = VELDOR_E_COMMUNICATION;
      return BlockStep::kStop;
    }
    const auto mismatch = std::mismatch(want.begin(), want.end(), actual.begin());
    if (mismatch.first != want.end()) {
      result = address + 2 * static_cast<int>(mismatch.first - want.begin());
      return BlockStep::kStop;
    }
    done += count;
    return BlockStep::kNext;
  });
  lib.Notify(step::kDone, 0, 0);
  lib.TakeResult();
  return result;
}

std::vector<PatternRequest> GroupPatternRequests(std::uint16_t address,
                                                 std::span<const std::uint16_t> expected,
                                                 std::uint16_t pattern) {
  std::vector<PatternRequest> requests;
  PatternRequest run{true, 0, 0, 0};
  std::uint32_t at = address;
  for (const std::uint16_t value : expected) {
    if (value == pattern) {
      if (run.words == 0) run.address = static_cast<std::uint16_t>(at);
      ++run.words;
    } else {
      if (run.words != 0) requests.push_back(run);
      run.words = 0;
      requests.push_back({false, static_cast<std::uint16_t>(at), 1, value});
    }
    at += 2;
  }
  if (run.words != 0) requests.push_back(run);
  return requests;
}

bool ExamineSections(Library& lib, const data::SectionList& list, std::uint32_t pattern_value,
                     const data::MemoryImage* image) {
  const auto pattern = static_cast<std::uint16_t>(pattern_value & 0xFFFF);
  const int code = pattern == kErasedWord ? step::kEraseCheck : step::kPatternCheck;
  const int total = Total(list);
  int done = 0;
  std::array<std::uint16_t, kPatternBlockWords> expected{};
  return ForEachBlock(list, kPatternBlockWords,
                      [&](const data::SectionEntry&, std::uint16_t address, std::uint16_t count) {
    const auto block = std::span(expected).first(count);
    if (image == nullptr) {
      std::fill(block.begin(), block.end(), pattern);
    } else if (!image->GetWords(address, block, data::WordView::kExpected, pattern)) {
      lib.SetResult(VELDOR_E_GENERAL);
      return BlockStep::kStop;
    }
    lib.Notify(code, done, total);
    for (const PatternRequest& request : GroupPatternRequests(address, block, pattern)) {
      std::uint16_t differs = kErasedWord;
      if (request.run) {
        if (lib.commands().ReadCheck(request.address, request.words, pattern, differs) !=
            link::LinkStatus::kOk) {
          lib.SetResult(VELDOR_E_COMMUNICATION);
          return BlockStep::kStop;
        }
      } else {
        std::uint16_t word = 0;
        if (lib.commands().ReadWords(link::command::kReadWords, request.address, 1, &word) !=
            link::LinkStatus::kOk) {
          lib.SetResult(VELDOR_E_COMMUNICATION);
          return BlockStep::kStop;
        }
        if (word != request.expected) differs = request.address;
      }
      // 0xFFFF is the adapter's "all words match": no word starts at an odd address.
      if (differs != kErasedWord) {
        lib.SetResult(differs);
        return BlockStep::kStop;
      }
    }
    done += count;
    return BlockStep::kNext;
  });
}

int ResolveImageFileType(const char* file, int type) {
  if (file == nullptr || *file == '\0') return VELDOR_E_ARGUMENT;
  if (type == VELDOR_FILE_DETECT) return data::DetectFileTypeInFile(platform::PathFromText(file));
  if (type != VELDOR_FILE_QXTEXT && type != VELDOR_FILE_INTELHEX) return VELDOR_E_ARGUMENT;
  return type;
}

int ReadImageFile(data::MemoryImage& image, const char* file, int type) {
  const std::filesystem::path path = platform::PathFromText(file);
  const int result = type == VELDOR_FILE_QXTEXT ? data::ReadQXTextFile(path, image)
                                                : data::ReadIntelHexFile(path, image);
  if (result < 0) return result;  // complete (-1), or an error of the file as a whole
  return result | kFileLineResult;
}

}  // namespace veldor::api
