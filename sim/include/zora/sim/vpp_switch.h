// The adapter's programming-voltage switch (command 0x26): where voltage channel 1 goes.
//   0x00 off; 0x0D off, with the routing released; 0x07 onto TDI, only right after 0x0D (TDI
//   carries the JTAG data too); 0x10 onto TEST.
// Its output is the programming voltage on the chip's pins (ProgrammingVoltage).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zora/sim/signals.h"

namespace zora::sim {

enum class VppRoute : std::uint8_t {
  kOff,       // code 0
  kReleased,  // code 0x0D: off, routing released
  kTdi,       // code 7 right after 0x0D
  kTest,      // code 0x10
};
std::string_view VppRouteName(VppRoute route);

namespace vpp_code {
inline constexpr std::uint16_t kOff = 0x00;
inline constexpr std::uint16_t kTdi = 0x07;
inline constexpr std::uint16_t kRelease = 0x0D;
inline constexpr std::uint16_t kTest = 0x10;
}  // namespace vpp_code

struct VppState {
  VppRoute route = VppRoute::kOff;
  std::uint32_t millivolts = 0;  // channel 1 while it is routed to a pin, else 0
};

class VppSwitch {
 public:
  // False, changing nothing, for a code the switch does not have.
  bool Apply(std::uint16_t code);
  VppRoute Route() const { return route_; }
  // What reaches the chip of channel 1 (nothing while the channel has not been set).
  ProgrammingVoltage Output(std::optional<std::uint32_t> channel_mv) const;

 private:
  VppRoute route_ = VppRoute::kOff;
  std::uint16_t last_code_ = vpp_code::kOff;
};

}  // namespace zora::sim
