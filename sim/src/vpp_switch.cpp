/*
 * Tracks where the programming voltage is routed, as set by the codes given to Apply, and reports
 * through Output which pin gets it and at what level.
 */
#include "zora/sim/vpp_switch.h"

namespace zora::sim {

std::string_view VppRouteName(VppRoute route) {
  switch (route) {
    case VppRoute::kOff:
      return "off";
    case VppRoute::kReleased:
      return "released";
    case VppRoute::kTdi:
      return "TDI";
    case VppRoute::kTest:
      return "TEST";
  }
  return "?";
}

bool VppSwitch::Apply(std::uint16_t code) {
  switch (code) {
    case vpp_code::kOff:
      route_ = VppRoute::kOff;
      break;
    case vpp_code::kRelease:
      route_ = VppRoute::kReleased;
      break;
    case vpp_code::kTdi:
      // TDI is routed just when the last accepted code was the release; after another code the
      // route turns off. An unknown code returns false without touching last_code_, so it does not
      // break the sequence.
      route_ = last_code_ == vpp_code::kRelease ? VppRoute::kTdi : VppRoute::kOff;
      break;
    case vpp_code::kTest:
      route_ = VppRoute::kTest;
      break;
    default:
      return false;
  }
  last_code_ = code;
  return true;
}

ProgrammingVoltage VppSwitch::Output(std::optional<std::uint32_t> channel_mv) const {
  ProgrammingPin pin = ProgrammingPin::kNone;
  if (route_ == VppRoute::kTest) pin = ProgrammingPin::kTest;
  if (route_ == VppRoute::kTdi) pin = ProgrammingPin::kTdi;
  if (!channel_mv || pin == ProgrammingPin::kNone) return {};
  return {pin, *channel_mv};
}

}  // namespace zora::sim
