// The steps that bring a target from an unknown chip on the cable to an identified target whose
// CPU is under JTAG control, and back: the supply voltage, the JTAG port, resets, the watchdog,
// identification against the selected description, and the release.
//
// Steps answer true or false and record their failure with SetResult. ResetTarget answers a
// ResetOutcome, and SetCpuHalted, FlashRegisterInit and FastReadWords the link's status, which
// their callers translate. The JTAG lists are those of jtag_sequences.h, written in the values
// of versions 0 and 1; QueueJtag translates them for version-2 targets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "veldor/data/device_config.h"
#include "veldor/data/memory_image.h"
#include "veldor/link/target_commands.h"
#include "veldor/target/connection_state.h"
#include "veldor/target/jtag_sequences.h"

namespace veldor::target {

enum class ResetMode : std::uint8_t {
  kPuc = 0x10,  // power-up clear through JTAG
  kPin = 0x20,  // a pulse on the RST/NMI line
};

enum class ResetOutcome : std::uint8_t {
  kOk,
  kNoAnswer,       // the target did not answer after the pulse
  kLinkFailed,
  kNoResetVector,  // the reset vector address was not seen
  kFuseBlown,      // the target answers like a blown fuse
};

struct TargetInfo {
  std::uint16_t jtag_version = 0;
  std::uint8_t jtag_id = 0;             // bit-reversed from the adapter's report
  std::uint16_t id_address = 0x0FF0;    // where the identification block was found
  std::uint16_t device_number = 0;      // DeviceNumber of the matched description
};

class TargetControl {
 public:
  TargetControl(ConnectionState& state, link::TargetCommands& commands);

  bool SelectVcc(int millivolts);
  bool CheckReady(bool programming);
  bool ConnectJtag();
  bool GainCpuControl();
  bool HoldWatchdog();
  ResetOutcome ResetTarget(ResetMode mode);
  bool JtagPuc();
  link::LinkStatus SetCpuHalted(bool halt);
  link::LinkStatus FlashRegisterInit();
  // The identification number, 0 when unknown or on a link failure.
  std::uint16_t ReadDeviceId();
  bool ReadIdBlock(std::array<std::uint8_t, 16>& block);
  bool ReadConfigFuses(std::uint16_t& value);
  // Reads with the read macro; one reply frame holds the words, at most 29 of them.
  static constexpr std::size_t kMaxFastReadWords = 29;
  template <std::size_t N>
  link::LinkStatus FastReadWords(std::uint16_t address, std::span<std::uint16_t, N> destination) {
    static_assert(N <= kMaxFastReadWords);
    return FastRead(address, destination);
  }
  bool ReleaseJtag();
  // Matches the target against the descriptions of the selected name and rebuilds the memory
  // image from the one it matches.
  bool IdentifyTarget(const data::DeviceTable& table, std::unique_ptr<data::MemoryImage>& image);

  TargetInfo& info() { return info_; }
  link::TargetCommands& commands() { return commands_; }

  // One JTAG list as one command 0x28; the results of its records are ResultOf(0), ...
  template <std::size_t N>
  link::LinkStatus Send(const jtag::List<N>& list) {
    static_assert(N <= link::jtag::kMaxRecordsPerFrame, "one frame holds 14 records");
    return SendRecords(list);
  }
  std::uint16_t ResultOf(std::size_t record) const;

 private:
  link::LinkStatus SendRecords(std::span<const jtag::Record> records);
  link::LinkStatus FastRead(std::uint16_t address, std::span<std::uint16_t> destination);
  ResetOutcome PinReset();
  ResetOutcome PucReset();
  bool ReadWord(std::uint8_t code, std::uint16_t address, std::uint16_t& word);
  bool ChangeAdapterBit(std::uint16_t address, bool set);

  ConnectionState& state_;
  link::TargetCommands& commands_;
  link::FrameProtocol& protocol_;
  TargetInfo info_;
};

}  // namespace veldor::target
