// Erase and EraseFile: flash erased by device, by range or by the bytes an image file covers.
//
// Flash erases in whole segments, so every segment that the request touches is erased and its
// words outside the request are written back. Three phases: read back those words, erase,
// write them back.
#include "operation_support.h"
#include "veldor.h"
#include "veldor/api/operations.h"
#include "veldor/api/programming.h"
#include "veldor/data/image_file.h"

namespace veldor::api {
namespace {

constexpr std::uint16_t kFlashKinds = data::kind::kFlash | data::kind::kInfoFlash;
constexpr int kErasePhases = 3;

int EndWithRecordedResult(Library& lib) {
  lib.Notify(step::kDone, 0, 0);
  return lib.TakeResult();
}

// The request: a file of a resolved type, or a range (start and length 0: all flash).
struct EraseRequest {
  const char* file = nullptr;
  int type = 0;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
};

int RunErase(Library& lib, const EraseRequest& request, int flags, const char* project_file) {
  if (!lib.target().CheckReady(true)) return lib.TakeResult();
  data::MemoryImage* image = lib.image();
  if (image == nullptr) return VELDOR_E_GENERAL;  // an identified target always has its image

  image->ClearImage();
  // Range mode: the request names the bytes to erase; every segment holding one is marked.
  image->SetRangeMode(true);
  image->SetLoadKinds(kFlashKinds);
  if ((flags & program_flag::kOverrideProtection) != 0) image->SetProtectionOverride(true);
  if (!ApplyProjectFile(project_file, *image)) return VELDOR_E_PROJECT_INI;

  if (request.file != nullptr) {
    const int read = ReadImageFile(*image, request.file, request.type);
    if (read != data::image_file::kFileComplete) return read;
  } else if (request.length == 0) {
    image->MarkKinds(kFlashKinds);
  } else if (!image->MarkRange(request.start, request.length, kFlashKinds)) {
    return VELDOR_E_RANGE;
  }

  // Nothing of an earlier call may remain pending: a clean run answers what TakeResult gives.
  lib.TakeResult();

  lib.BeginProgress(0, kErasePhases);
  const auto read_back = image->BuildSectionList(data::ListKind::kReadBackWords);
  if (!read_back) return VELDOR_E_GENERAL;
  if (!ReadSectionsIntoImage(lib, *read_back, *image, true)) return EndWithRecordedResult(lib);

  lib.BeginProgress(1, kErasePhases);
  const auto erase = image->BuildEraseList();
  if (!erase) return VELDOR_E_GENERAL;
  if (!EraseSections(lib, *erase, kFlashKinds)) return EndWithRecordedResult(lib);

  lib.BeginProgress(2, kErasePhases);
  // Without this list the segments would stay erased with the words they should keep lost, so
  // the operation cannot answer success.
  const auto write_back = image->BuildSectionList(data::ListKind::kProgramWords);
  if (!write_back) {
    lib.Notify(step::kDone, 0, 0);
    return VELDOR_E_GENERAL;
  }
  if (!ProgramSections(lib, *write_back, *image, flags)) return EndWithRecordedResult(lib);

  return EndWithRecordedResult(lib);
}

}  // namespace

int Erase(Library& lib, std::int32_t start, std::int32_t length, std::int32_t flags) {
  if (!detail::IsWordValue(start) || !detail::IsWordValue(length)) return VELDOR_E_ARGUMENT;
  if (detail::IsOdd(start) || detail::IsOdd(length) || (length == 0 && start != 0)) {
    return VELDOR_E_RANGE;
  }
  EraseRequest request;
  request.start = static_cast<std::uint16_t>(start);
  request.length = static_cast<std::uint16_t>(length);
  return RunErase(lib, request, flags, nullptr);
}

int EraseFile(Library& lib, const char* file, std::int32_t type, std::int32_t flags,
              const char* project_file) {
  const int resolved = ResolveImageFileType(file, type);
  if (resolved < 0) return resolved;
  EraseRequest request;
  request.file = file;
  request.type = resolved;
  return RunErase(lib, request, flags, project_file);
}

}  // namespace veldor::api
