// Whatever a project settings file beside an image holds: the profile reader takes its section
// PROGRAMDEVICE and the protection steps apply it to a device's image without reading or writing
// past a buffer, the same way every time, changing nothing but the user-level protection of words
// and the protection override.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "veldor/api/programming.h"
#include "veldor/data/memory_image.h"

namespace {

using veldor::data::MemoryImage;

// A word cell is three 16-bit fields without padding: sections compare byte by byte.
static_assert(sizeof(veldor::data::WordCell) == 3 * sizeof(std::uint16_t));

void Require(bool condition) {
  if (!condition) std::abort();
}

// The device's image as an operation sets it up before it applies the file: RAM, two
// information segments, 4 KB of main flash with the interrupt vectors protected.
MemoryImage DeviceImage() {
  MemoryImage image;
  Require(image.AddMemorySection(veldor::data::kind::kRam, 0x0200, 0x100, true) ==
          veldor::data::AddSectionResult::kAdded);
  for (std::uint16_t s = 0x1000; s < 0x1100; s += 0x80) {
    image.AddMemorySection(veldor::data::kind::kInfoFlash, s, 0x80, true);
  }
  for (std::uint32_t s = 0xF000; s < 0x10000; s += 0x200) {
    image.AddMemorySection(veldor::data::kind::kFlash, static_cast<std::uint16_t>(s), 0x200, true);
  }
  image.ProtectRange(0xFFE0, 0x20, veldor::data::ProtectLevel::kDevice);
  image.ClearImage();
  return image;
}

// The file, as the profile reader opens it: a file in memory under a /proc path of this process.
const std::string& FilePath(int& fd) {
  static const std::string path = [&] {
    fd = ::memfd_create("project-settings", 0);
    Require(fd >= 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static int fd = -1;
  const std::string& path = FilePath(fd);
  Require(::ftruncate(fd, 0) == 0);
  Require(::pwrite(fd, bytes, size, 0) == static_cast<ssize_t>(size));

  static const MemoryImage prepared = DeviceImage();
  MemoryImage image = prepared;
  const bool applied = veldor::api::ApplyProjectFile(path.c_str(), image);
  MemoryImage again = prepared;
  Require(veldor::api::ApplyProjectFile(path.c_str(), again) == applied);
  Require(again.protection_override() == image.protection_override());

  Require(image.sections().size() == prepared.sections().size());
  for (std::size_t s = 0; s < image.sections().size(); ++s) {
    const auto& cells = image.sections()[s].cells;
    const auto& before = prepared.sections()[s].cells;
    const auto& repeated = again.sections()[s].cells;
    Require(image.sections()[s].state == prepared.sections()[s].state);
    const std::size_t bytes = cells.size() * sizeof(veldor::data::WordCell);
    Require(std::memcmp(cells.data(), repeated.data(), bytes) == 0);
    if (std::memcmp(cells.data(), before.data(), bytes) == 0) continue;  // untouched
    for (std::size_t i = 0; i < cells.size(); ++i) {
      Require((cells[i].flags & ~veldor::data::cell::kUserProtected) == before[i].flags);
      Require(cells[i].data == before[i].data && cells[i].target == before[i].target);
    }
  }
  return 0;
}
