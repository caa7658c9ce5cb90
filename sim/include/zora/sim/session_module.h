// The session commands: link check, identification, baud change, voltages, rest and idle.
#pragma once

#include <cstdint>

#include "zora/sim/module.h"

namespace zora::sim {

namespace session_code {
inline constexpr std::uint8_t kLinkCheck = 0x00;
inline constexpr std::uint8_t kIdentify = 0x01;
inline constexpr std::uint8_t kBaudChange = 0x02;
inline constexpr std::uint8_t kSetVoltage = 0x25;
inline constexpr std::uint8_t kRest = 0x38;
inline constexpr std::uint8_t kIdle = 0xFF;
}  // namespace session_code

// The host's conversion from millivolts to a DAC code, as the adapter's calibration expects it.
std::uint8_t VoltageCodeFor(VoltageChannel channel, std::uint32_t millivolts);
// The adapter's side: the voltage a code produces, the centre of the millivolt range that the
// host's conversion maps onto that code (clamped at 0 for codes below the range).
std::uint32_t MillivoltsForCode(VoltageChannel channel, std::uint8_t code);

class SessionModule final : public AdapterModule {
 public:
  std::string_view Name() const override { return "session"; }
  std::vector<std::uint8_t> Codes() const override;
  CommandResult Execute(CommandContext& context, std::span<const std::uint8_t> data) override;
};

}  // namespace zora::sim
