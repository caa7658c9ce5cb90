#include "zora/sim/session_module.h"

#include <algorithm>
#include <cmath>

namespace zora::sim {

namespace {

// DAC calibration: code = trunc(0.5 + (offset + slope × mV) × kCodePerMillivoltScale).
struct Calibration {
  double offset;
  double slope;
};
constexpr Calibration kVccCalibration{68.319, 1.0169};
constexpr Calibration kVppCalibration{77.118, 1.0114};
constexpr double kCodePerMillivoltScale = 0.01961236732810337;
// The host never asks for more than this on the chip's supply.
constexpr std::uint32_t kVccLimitMillivolts = 6000;
constexpr double kMaxCode = 255.0;

const Calibration& CalibrationOf(VoltageChannel channel) {
  return channel == VoltageChannel::kVcc ? kVccCalibration : kVppCalibration;
}

std::uint16_t WordAt(std::span<const std::uint8_t> data, std::size_t offset) {
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t w) {
  out.push_back(static_cast<std::uint8_t>(w & 0xFF));
  out.push_back(static_cast<std::uint8_t>(w >> 8));
}

}  // namespace

std::uint8_t VoltageCodeFor(VoltageChannel channel, std::uint32_t millivolts) {
  if (channel == VoltageChannel::kVcc) millivolts = std::min(millivolts, kVccLimitMillivolts);
  const auto& cal = CalibrationOf(channel);
  const double code =
      std::trunc(0.5 + (cal.offset + cal.slope * millivolts) * kCodePerMillivoltScale);
  return static_cast<std::uint8_t>(std::min(code, kMaxCode));
}

std::uint32_t MillivoltsForCode(VoltageChannel channel, std::uint8_t code) {
  const auto& cal = CalibrationOf(channel);
  const double mv = (code / kCodePerMillivoltScale - cal.offset) / cal.slope;
  return mv <= 0.0 ? 0U : static_cast<std::uint32_t>(std::lround(mv));
}

std::vector<std::uint8_t> SessionModule::Codes() const {
  using namespace session_code;
  return {kLinkCheck, kIdentify, kBaudChange, kSetVoltage, kRest, kIdle};
}

CommandResult SessionModule::Execute(CommandContext& context, std::span<const std::uint8_t> data) {
  using namespace session_code;
  auto& state = context.State();
  // Any command wakes the adapter from rest or idle; the two commands below put it back.
  state.at_rest = false;
  state.idle = false;
  switch (context.Code()) {
    case kLinkCheck:
      return CommandResult::Acknowledge();

    case kIdentify: {
      // Reply: model name (10 characters), firmware word, hardware word, spare word. The host
      // sends a placeholder name; the adapter does not look at it.
      std::vector<std::uint8_t> reply;
      const auto& id = state.identity;
      for (std::size_t i = 0; i < kModelNameLength; ++i) {
        reply.push_back(i < id.model.size() ? static_cast<std::uint8_t>(id.model[i]) : ' ');
      }
      PutWord(reply, id.firmware);
      PutWord(reply, id.hardware);
      PutWord(reply, 0);
      return CommandResult::Reply(std::move(reply));
    }

    case kBaudChange: {
      // Data: baud code, 0.
      if (data.size() < 2) return CommandResult::Refuse();
      const auto rate = RateOfBaudCode(data[0]);
      if (!rate) return CommandResult::Refuse();
      context.SwitchRateOnHostAcknowledge(*rate);
      return CommandResult::Acknowledge();
    }

    case kSetVoltage: {
      // Data: channel word, code word (the DAC takes the low byte).
      if (data.size() < 4) return CommandResult::Refuse();
      const auto channel = WordAt(data, 0);
      const auto code = static_cast<std::uint8_t>(WordAt(data, 2) & 0xFF);
      // The host may send other channel numbers as given; the adapter has no DAC there.
      if (channel < kVoltageChannels) {
        const auto ch = static_cast<VoltageChannel>(channel);
        state.voltages[channel] = VoltageSetting{true, code, MillivoltsForCode(ch, code)};
      }
      return CommandResult::Acknowledge();
    }

    case kRest:
      state.at_rest = true;
      return CommandResult::Acknowledge();

    case kIdle:
      state.idle = true;
      return CommandResult::Acknowledge();

    default:
      return CommandResult::Refuse();
  }
}

}  // namespace zora::sim
