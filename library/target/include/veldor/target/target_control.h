// The steps that bring a target from an unknown chip on the cable to an identified target whose
// CPU is under JTAG control, and back: the supply voltage, the JTAG port, resets, the watchdog,
// identification against the selected description, and the release.
//
// Steps answer true or false and record their failure with SetResult; ResetTarget,
// SetCpuHalted, FlashRegisterInit and FastReadWords answer small codes of their own that their
// callers translate. The JTAG lists are written in the values of versions 0 and 1; QueueJtag
// translates them for version-2 targets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "veldor/data/device_config.h"
#include "veldor/data/memory_image.h"
#include "veldor/link/target_commands.h"
#include "veldor/target/connection_state.h"

namespace veldor::target {

// Reset modes of ResetTarget.
constexpr int kResetPuc = 0x10;  // power-up clear through JTAG
constexpr int kResetPin = 0x20;  // a pulse on the RST/NMI line

// Results of ResetTarget.
constexpr int kResetOk = 0;
constexpr int kResetNoAnswer = -1;    // the target did not answer after the pulse
constexpr int kResetLinkFailed = -3;
constexpr int kResetNoVector = -4;    // the reset vector address was not seen
constexpr int kResetFuseBlown = -5;   // the target answers like a blown fuse

// Target addresses the steps rely on.
constexpr std::uint16_t kWatchdogControl = 0x0120;  // WDTCTL
constexpr std::uint16_t kWatchdogHeld = 0x6980;     // as read back: password byte 0x69, hold bit
constexpr std::uint16_t kWatchdogHoldWrite = 0x5A80;
constexpr std::uint16_t kResetVectorAddress = 0xFFFE;
constexpr std::uint16_t kBlownFuseAnswer = 0x5555;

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
  int ResetTarget(int mode);
  bool JtagPuc();
  int SetCpuHalted(bool halt);
  int FlashRegisterInit();
  // The identification number, 0 when unknown or on a link failure.
  std::uint16_t ReadDeviceId();
  bool ReadIdBlock(std::array<std::uint8_t, 16>& block);
  bool ReadConfigFuses(std::uint16_t& value);
  int FastReadWords(std::uint16_t address, std::uint16_t count, std::uint16_t* destination);
  bool ReleaseJtag();
  // Matches the target against the descriptions of the selected name and rebuilds the memory
  // image from the one it matches.
  bool IdentifyTarget(const data::DeviceTable& table, std::unique_ptr<data::MemoryImage>& image);

  TargetInfo& info() { return info_; }
  link::TargetCommands& commands() { return commands_; }

 private:
  // Sends the queued records; false on a link failure.
  bool SendJtag();
  bool ReadWord(std::uint8_t code, std::uint16_t address, std::uint16_t& word);
  bool ChangeAdapterBit(std::uint16_t address, bool set);

  ConnectionState& state_;
  link::TargetCommands& commands_;
  link::FrameProtocol& protocol_;
  TargetInfo info_;
};

}  // namespace veldor::target
