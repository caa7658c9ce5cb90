/*
 * Routes every bus access to the device that owns the address, using an index kept per address, so
 * a later Attach takes over addresses from an earlier one.
 */
#include "zora/sim/bus.h"

#include <cassert>
#include <limits>

namespace zora::sim {

// Index 0 is the null device: an address owned by it counts as unmapped.
Bus::Bus() { devices_.push_back(nullptr); }

void Bus::Attach(BusDevice& device, std::uint16_t first, std::uint16_t last) {
  assert(devices_.size() <= std::numeric_limits<std::uint8_t>::max());
  const auto index = static_cast<std::uint8_t>(devices_.size());
  devices_.push_back(&device);
  // The counter is 32 bits wide so that a range ending at 0xFFFF terminates.
  for (std::uint32_t a = first; a <= last; ++a) owner_[a] = index;
}

BusDevice* Bus::DeviceAt(std::uint16_t address) const { return devices_[owner_[address]]; }

std::uint16_t Bus::Read(std::uint16_t address, Width width) {
  if (width == Width::kWord) address &= 0xFFFE;
  if (auto* device = DeviceAt(address)) return device->Read(address, width);
  if (width == Width::kWord) return kUnmappedWord;
  return static_cast<std::uint16_t>((address & 1) ? kUnmappedWord >> 8 : kUnmappedWord & 0xFF);
}

void Bus::Write(std::uint16_t address, std::uint16_t value, Width width) {
  if (width == Width::kWord) address &= 0xFFFE;
  if (width == Width::kByte) value &= 0xFF;
  if (auto* device = DeviceAt(address)) device->Write(address, value, width);
}

}  // namespace zora::sim
