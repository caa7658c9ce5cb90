// Command modules: the adapter's work, apart from the frame protocol.
//
// The protocol core (Adapter) decodes frames, keeps the sequence numbers, replays stored answers
// and injects faults; it hands each new command to the module that owns its code. A module
// answers with an acknowledgement, reply data or a refusal, and may spend simulated time. The
// session commands are one module; the target's modules (JTAG port, memory, macros, flash,
// fuse) attach the same way, with Adapter::AddModule.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zora/sim/clock.h"
#include "zora/sim/protocol.h"

namespace zora::sim {

inline constexpr std::size_t kModelNameLength = 10;

struct AdapterIdentity {
  std::string model = "ZRA-NUV610";  // exactly kModelNameLength characters on the line
  std::uint16_t firmware = 0x0203;
  std::uint16_t hardware = 0x0101;
};

// Voltage channels of command 0x25.
enum class VoltageChannel : std::uint8_t { kVcc = 0, kVpp = 1 };
inline constexpr std::size_t kVoltageChannels = 2;

struct VoltageSetting {
  bool set = false;              // the host has set this channel since power-on
  std::uint8_t code = 0;         // the 8-bit DAC code as received
  std::uint32_t millivolts = 0;  // what that code produces
};

// State the modules share. Each later module keeps its own state; what several of them read
// (the chip's supply) lives here.
struct AdapterState {
  AdapterIdentity identity;
  std::uint32_t rate = kDefaultBaud;
  std::array<VoltageSetting, kVoltageChannels> voltages{};
  bool chip_power_lost = false;  // set by the power fault; the chip's modules read it
  bool at_rest = false;          // after 0x38, until the next command
  bool idle = false;             // after 0xFF, until the next command
};

// What one command is given.
class CommandContext {
 public:
  CommandContext(AdapterState& state, SimClock& clock, std::uint8_t code, std::uint8_t seq)
      : state_(state), clock_(clock), code_(code), seq_(seq) {}

  AdapterState& State() { return state_; }
  SimClock& Clock() { return clock_; }
  std::uint8_t Code() const { return code_; }
  std::uint8_t Seq() const { return seq_; }

  // The baud change: the adapter acknowledges at the old rate, waits for the host's
  // acknowledgement byte and only then switches.
  void SwitchRateOnHostAcknowledge(std::uint32_t baud) { rate_request_ = baud; }
  std::optional<std::uint32_t> RateRequest() const { return rate_request_; }

  // The part of the command's time that went to the chip's own work: clocking it through an
  // erase, a program or a clock measurement, and programming pulses. The line waits for it
  // however fast the adapter is.
  void AddChipTime(std::uint64_t us) { chip_time_us_ += us; }
  std::uint64_t ChipTimeUs() const { return chip_time_us_; }

 private:
  AdapterState& state_;
  SimClock& clock_;
  std::uint8_t code_;
  std::uint8_t seq_;
  std::optional<std::uint32_t> rate_request_;
  std::uint64_t chip_time_us_ = 0;
};

class CommandResult {
 public:
  enum class Kind : std::uint8_t { kAcknowledgement, kReply, kRefuse };

  static CommandResult Acknowledge() { return CommandResult(Kind::kAcknowledgement, {}); }
  // At most kMaxFrameData bytes; a module that needs more answers the rest on 0xFE requests.
  static CommandResult Reply(std::vector<std::uint8_t> data) {
    return CommandResult(Kind::kReply, std::move(data));
  }
  static CommandResult Refuse() { return CommandResult(Kind::kRefuse, {}); }

  Kind GetKind() const { return kind_; }
  const std::vector<std::uint8_t>& Data() const { return data_; }

 private:
  CommandResult(Kind kind, std::vector<std::uint8_t> data) : kind_(kind), data_(std::move(data)) {}
  Kind kind_;
  std::vector<std::uint8_t> data_;
};

class AdapterModule {
 public:
  virtual ~AdapterModule() = default;
  virtual std::string_view Name() const = 0;
  // The command codes this module owns. 0xFE is never listed: a continuation frame goes to the
  // module that executed the last other command, which knows whether a transfer is running.
  virtual std::vector<std::uint8_t> Codes() const = 0;
  virtual CommandResult Execute(CommandContext& context, std::span<const std::uint8_t> data) = 0;
};

}  // namespace zora::sim
