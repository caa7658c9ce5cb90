// The working memory image of a device description: one section per segment of its memory areas,
// and its protected ranges at device level.
#pragma once

#include "veldor/data/device_config.h"
#include "veldor/data/memory_image.h"

namespace veldor::data {

// Adds the description's sections to the image (an area of length 0 holds no address and adds
// nothing, whatever its count; a section that the image cannot take is left out, as when added on
// its own) and protects its ranges at device level (a range that does not lie wholly in the
// sections protects nothing). The time is in proportion to the sections that hold addresses.
// False when memory runs out.
bool AddDeviceMemory(const DeviceDescription& description, MemoryImage& image);

}  // namespace veldor::data
