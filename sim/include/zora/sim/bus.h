// The chip's 64 KB address space. Memories and peripherals are devices attached to address
// ranges; an access goes to the device that owns the address, and an address nobody owns reads
// 0x3FFF (the open bus of this family) and ignores writes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zora::sim {

enum class Width : std::uint8_t { kByte, kWord };

inline constexpr std::uint32_t kAddressSpace = 0x10000;
inline constexpr std::uint16_t kUnmappedWord = 0x3FFF;

class BusDevice {
 public:
  virtual ~BusDevice() = default;
  virtual std::string_view Name() const = 0;
  // Word accesses come with an even address (the bus drops bit 0, as the CPU does). A byte read
  // answers in the low 8 bits.
  virtual std::uint16_t Read(std::uint16_t address, Width width) = 0;
  virtual void Write(std::uint16_t address, std::uint16_t value, Width width) = 0;
};

class Bus {
 public:
  Bus();
  // Gives [first, last] to `device`; a later attachment takes over the addresses it covers, so
  // a small device (the identification block) can sit on top of a larger one.
  void Attach(BusDevice& device, std::uint16_t first, std::uint16_t last);

  std::uint16_t Read(std::uint16_t address, Width width);
  void Write(std::uint16_t address, std::uint16_t value, Width width);
  std::uint16_t ReadWord(std::uint16_t address) { return Read(address, Width::kWord); }
  void WriteWord(std::uint16_t address, std::uint16_t value) {
    Write(address, value, Width::kWord);
  }

  // nullptr for an unmapped address.
  BusDevice* DeviceAt(std::uint16_t address) const;

 private:
  std::vector<BusDevice*> devices_;                  // index 0: nobody
  std::array<std::uint8_t, kAddressSpace> owner_{};  // device index per address
};

}  // namespace zora::sim
