/*
 * Expands a description's memory areas into single sections, adds them to the image in one call
 * and then marks the protected ranges, returning false when memory runs out.
 */
#include "veldor/data/device_image.h"

#include <new>
#include <vector>

namespace veldor::data {

bool AddDeviceMemory(const DeviceDescription& description, MemoryImage& image) {
  std::vector<SectionShape> shapes;
  try {
    for (const MemoryArea& area : description.areas) {
      if (area.length == 0) continue;
      // Every section follows the one before it; the start addresses are computed in 16 bits.
      for (std::uint32_t i = 0; i < area.count; ++i) {
        // The cast wraps the start: 0xFF00 with length 0x100 puts section 1 at 0x0000.
        shapes.push_back({MemoryKindBit(area.kind_index), static_cast<std::uint16_t>(area.start + i * area.length),
                          static_cast<std::uint16_t>(area.length)});
      }
    }
  } catch (const std::bad_alloc&) {
    // The image is still untouched here.
    return false;
  }
  // Any other result counts as success.
  if (image.AddMemorySections(shapes, true) == AddSectionResult::kNoMemory) return false;
  for (const ProtectedRange& range : description.protected_ranges) {
    image.ProtectRange(static_cast<std::uint16_t>(range.start), static_cast<std::uint16_t>(range.length),
                       ProtectLevel::kDevice);
  }
  return true;
}

}  // namespace veldor::data
