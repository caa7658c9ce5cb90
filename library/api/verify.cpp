// VerifyData, VerifyFile and VerifyFileRange: the target compared with the caller's bytes or an
// image file.
#include <array>
#include <memory>
#include <span>

#include "operation_support.h"
#include "veldor.h"
#include "veldor/api/operations.h"
#include "veldor/data/image_file.h"

namespace veldor::api {
namespace {

// Before the first identification there is no image to load into, and no target to compare
// with: the readiness check says which step is missing.
int NoImageResult(Library& lib) {
  return lib.target().CheckReady(false) ? VELDOR_E_GENERAL : lib.TakeResult();
}

// The file is read before the target is looked at. Before the first identification there is no
// device memory to read it into: an image that takes every address stands in, so that the file's
// own faults (missing, unreadable, malformed at a line) are reported as they are once a target
// is identified, and only then the readiness check says which step is missing.
std::unique_ptr<data::MemoryImage> WholeAddressSpace() {
  auto image = std::make_unique<data::MemoryImage>();
  constexpr std::uint16_t kHalf = 0x8000;
  const std::array<data::SectionShape, 2> halves = {data::SectionShape{data::kind::kRam, 0, kHalf},
                                                    data::SectionShape{data::kind::kRam, kHalf, kHalf}};
  if (image->AddMemorySections(halves, true) != data::AddSectionResult::kAdded) return nullptr;
  return image;
}

int VerifyFileIn(Library& lib, const char* file, std::int32_t type, std::int32_t start,
                 std::int32_t length) {
  data::MemoryImage* image = lib.image();
  std::unique_ptr<data::MemoryImage> stand_in;
  if (image == nullptr) {
    stand_in = WholeAddressSpace();
    if (!stand_in) return VELDOR_E_GENERAL;
    image = stand_in.get();
  }
  image->ClearImage();
  // A verify compares everything the file holds, the device's protected ranges included.
  image->SetProtectionOverride(true);
  image->SetLoadKinds(kAllKinds);

  const int resolved = ResolveImageFileType(file, type);
  if (resolved < 0) return resolved;
  const int read = ReadImageFile(*image, file, resolved);
  if (read != data::image_file::kFileComplete) return read;

  if (!detail::IsWordValue(start) || !detail::IsWordValue(length)) return VELDOR_E_ARGUMENT;
  if (detail::IsOdd(start) || detail::IsOdd(length) || (length == 0 && start != 0)) {
    return VELDOR_E_RANGE;
  }
  if (stand_in) return NoImageResult(lib);
  if (length != 0 && !image->RestrictToRange(static_cast<std::uint16_t>(start),
                                             static_cast<std::uint16_t>(length))) {
    return VELDOR_E_RANGE;
  }
  return VerifyImage(lib, 0);
}

}  // namespace

int VerifyFile(Library& lib, const char* file, std::int32_t type) {
  lib.BeginProgress(0, 1);
  if (lib.state().read_out_prohibited) return VELDOR_E_READ_OUT_PROHIBITED;
  return VerifyFileIn(lib, file, type, 0, 0);
}

int VerifyFileRange(Library& lib, const char* file, std::int32_t type, std::int32_t start,
                    std::int32_t length) {
  lib.BeginProgress(0, 1);
  if (lib.state().read_out_prohibited) return VELDOR_E_READ_OUT_PROHIBITED;
  return VerifyFileIn(lib, file, type, start, length);
}

int VerifyData(Library& lib, std::int32_t start, std::int32_t length, const std::uint8_t* data) {
  lib.BeginProgress(0, 1);
  // Refused before anything else, as for the other read and verify exports: nothing of a
  // prohibited chip is compared, whatever the arguments.
  if (lib.state().read_out_prohibited) return VELDOR_E_READ_OUT_PROHIBITED;
  if (!detail::IsWordValue(start) || !detail::IsWordValue(length)) return VELDOR_E_ARGUMENT;
  if (data == nullptr && length != 0) return VELDOR_E_ARGUMENT;

  data::MemoryImage* image = lib.image();
  if (image == nullptr) return NoImageResult(lib);
  image->ClearImage();
  image->SetProtectionOverride(true);
  // Start and length may be odd: a word given by one byte is completed from the target by
  // VerifyImage. Bytes outside the device's memory are no range to compare; no bytes at all
  // compare equal.
  const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(length));
  if (!bytes.empty() &&
      !image->LoadWords(static_cast<std::uint16_t>(start), bytes, data::LoadMode::kData)) {
    return VELDOR_E_RANGE;
  }
  return VerifyImage(lib, 0);
}

}  // namespace veldor::api
