// EraseCheck, EraseCheckFile and PatternCheck: target words compared with the erased value or
// another 16-bit pattern, for the whole device, a range, or the bytes an image file covers.
#include <optional>

#include "operation_support.h"
#include "veldor.h"
#include "veldor/api/operations.h"
#include "veldor/data/image_file.h"

namespace veldor::api {
namespace {

// The check with a file (start and length are then 0) or without one.
int Check(Library& lib, const char* file, std::int32_t type, std::int32_t start,
          std::int32_t length, std::uint32_t pattern) {
  int resolved = 0;
  if (file != nullptr) {
    resolved = ResolveImageFileType(file, type);
    if (resolved < 0) return resolved;
  } else {
    if (!detail::IsWordValue(start) || !detail::IsWordValue(length)) return VELDOR_E_ARGUMENT;
    if (detail::IsOdd(start) || detail::IsOdd(length) || (length == 0 && start != 0)) {
      return VELDOR_E_RANGE;
    }
  }

  if (!lib.target().CheckReady(false)) return lib.TakeResult();
  data::MemoryImage* image = lib.image();
  if (image == nullptr) return VELDOR_E_GENERAL;
  // A code that an earlier call left pending must not be taken for a difference or failure.
  lib.TakeResult();

  std::optional<data::SectionList> list;
  const data::MemoryImage* expected = nullptr;
  if (file == nullptr && length == 0) {
    // The whole device: every word of all memory but RAM must hold the pattern.
    list = image->BuildSectionList(data::ListKind::kRegionWords, kAllButRam);
  } else {
    image->ClearImage();
    // Range mode: the file or the range names the bytes to check, not contents to write.
    image->SetRangeMode(true);
    image->SetProtectionOverride(true);
    image->SetLoadKinds(kAllButRam);
    if (file != nullptr) {
      const int read = ReadImageFile(*image, file, resolved);
      if (read != data::image_file::kFileComplete) return read;
    } else if (!image->MarkRange(static_cast<std::uint16_t>(start),
                                 static_cast<std::uint16_t>(length), kAllButRam)) {
      return VELDOR_E_RANGE;
    }
    // A word of which the file covers one byte: the other byte is expected to stay as it is.
    const auto partial = image->BuildSectionList(data::ListKind::kPartialWords);
    if (!partial) return VELDOR_E_GENERAL;
    if (!ReadSectionsIntoImage(lib, *partial, *image, false)) {
      lib.Notify(step::kDone, 0, 0);
      return lib.TakeResult();
    }
    list = image->BuildSectionList(data::ListKind::kDataWords);
    expected = image;
  }
  if (!list) return VELDOR_E_GENERAL;

  ExamineSections(lib, *list, pattern, expected);
  lib.Notify(step::kDone, 0, 0);
  return lib.TakeResult();
}

}  // namespace

int EraseCheck(Library& lib, std::int32_t start, std::int32_t length) {
  lib.BeginProgress(0, 1);
  return Check(lib, nullptr, 0, start, length, kErasedWord);
}

int EraseCheckFile(Library& lib, const char* file, std::int32_t type) {
  lib.BeginProgress(0, 1);
  if (file == nullptr || *file == '\0') return VELDOR_E_ARGUMENT;
  return Check(lib, file, type, 0, 0, kErasedWord);
}

int PatternCheck(Library& lib, std::int32_t start, std::int32_t length, std::int32_t pattern) {
  lib.BeginProgress(0, 1);
  return Check(lib, nullptr, 0, start, length, static_cast<std::uint32_t>(pattern));
}

}  // namespace veldor::api
