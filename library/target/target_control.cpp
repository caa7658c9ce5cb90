/*
 * Drives the target chip through the adapter: powers it, brings up JTAG, takes the CPU with its
 * watchdog held, identifies the device and finally lets it go. ConnectJtag has to succeed before
 * GainCpuControl, IdentifyTarget or ReleaseJtag, which otherwise stop at target_connected;
 * CheckReady also asks for a completed IdentifyTarget. The connection facts live in the shared
 * state_, while info_ keeps what the chip reported, such as the address at which its number was
 * found. JTAG work goes out as lists of records, whose answers are picked from the reply by record
 * index. The bool methods that check a precondition also store a result code in state_, while
 * helpers returning LinkStatus or ResetOutcome leave that to their caller.
 */
#include "veldor/target/target_control.h"

#include <cstring>
#include <new>
#include <optional>

#include "veldor.h"
#include "veldor/data/device_image.h"
#include "veldor/data/device_number.h"
#include "veldor/data/identification_tables.h"

namespace veldor::target {
namespace {

using link::LinkStatus;
namespace cmd = link::command;
using namespace jtag;

// Bounds the rounds of reset and watchdog check in GainCpuControl.
constexpr int kControlAttempts = 25;
constexpr std::uint32_t kPowerUpSettleMs = 250;
constexpr std::uint32_t kPinResetSettleMs = 500;

// Mirrors the bit order: bit i of the input sets bit 7 - i of the result. For 0x12, bits 1 and 4
// are set, which gives 0x40 and 0x08, so 0x48.
std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if ((b & (1u << i)) != 0) r = static_cast<std::uint8_t>(r | (0x80u >> i));
  }
  return r;
}

// The cast drops what the shift pushes above bit 15. For 0x3412, the shifted value is 0x341200,
// joined with 0x34 it is 0x341234, and 0x1234 remains.
std::uint16_t SwapBytes(std::uint16_t w) {
  return static_cast<std::uint16_t>((w >> 8) | (w << 8));
}

}  // namespace

TargetControl::TargetControl(ConnectionState& state, link::TargetCommands& commands)
    : state_(state), commands_(commands), protocol_(commands.protocol()) {}

// All records travel in one command, so their results share one reply. Read them with ResultOf
// before the next command replaces that reply.
LinkStatus TargetControl::SendRecords(std::span<const Record> records) {
  for (const Record& r : records) commands_.QueueJtag(r.level, r.kind, r.value);
  return protocol_.SendCommand(cmd::kJtag);
}

// Each record owns one 16-bit word of the reply and ReplyWordAt counts in bytes, so record 3 is
// found at offset 6.
std::uint16_t TargetControl::ResultOf(std::size_t record) const {
  return protocol_.ReplyWordAt(2 * record);
}

// Stores no result code on failure; the caller has to report it.
bool TargetControl::ReadWord(std::uint8_t code, std::uint16_t address, std::uint16_t& word) {
  return commands_.ReadWords(code, address, 1, &word) == LinkStatus::kOk;
}

// A nonzero voltage is only checked and remembered here; ConnectJtag applies it to the target.
// Zero acts at once and needs no selected device.
bool TargetControl::SelectVcc(int millivolts) {
  if (millivolts == 0) {
    // Off: the programming channel back to rest, then the supply. The selection is kept, so the
    // next connection powers the target as before.
    if (protocol_.SetVoltage(1, jtag::kVppRestMillivolts) != LinkStatus::kOk ||
        protocol_.SetVoltage(0, 0) != LinkStatus::kOk) {
      state_.SetResult(VELDOR_E_COMMUNICATION);
      return false;
    }
    return true;
  }
  if (!state_.device_selected) {
    state_.SetResult(VELDOR_E_NO_TARGET_SELECTED);
    return false;
  }
  // Both limits are themselves allowed. The comparison comes before the narrowing to 16 bits
  // below.
  if (millivolts < state_.limits.vcc_min || millivolts > state_.limits.vcc_max) {
    state_.SetResult(VELDOR_E_WRONG_VCC);
    return false;
  }
  state_.selected_vcc = static_cast<std::uint16_t>(millivolts);
  state_.vcc_selected = true;
  return true;
}

// Reports the first condition that is not met, from the adapter outwards to the target, so the
// user hears of the most basic obstacle. The minimum programming voltage counts only when
// programming is true; reading works with any selected voltage.
bool TargetControl::CheckReady(bool programming) {
  int code = 0;
  if (!state_.adapter_attached) {
    code = VELDOR_E_ADAPTER_NOT_CONNECTED;
  } else if (!state_.target_connected) {
    code = VELDOR_E_TARGET_NOT_CONNECTED;
  } else if (!state_.target_identified) {
    code = VELDOR_E_WRONG_TARGET;
  } else if (programming && state_.selected_vcc < state_.limits.vcc_min_program) {
    code = VELDOR_E_VCC_TOO_LOW;
  }
  if (code != 0) {
    state_.SetResult(code);
    return false;
  }
  return true;
}

bool TargetControl::ConnectJtag() {
  // Cleared first, so that every early return below leaves the target marked as not connected.
  state_.target_connected = false;
  int code = 0;
  if (!state_.vcc_selected) {
    code = VELDOR_E_VCC_MISSING;
  } else if (!state_.device_selected) {
    code = VELDOR_E_NO_TARGET_SELECTED;
  } else if (!state_.adapter_attached) {
    code = VELDOR_E_ADAPTER_NOT_CONNECTED;
  }
  if (code != 0) {
    state_.SetResult(code);
    return false;
  }
  // The JTAG lines go off before the supply changes. Channel 0 is the supply and channel 1 the
  // programming voltage, which starts at its rest level.
  if (protocol_.SendCommand(cmd::kJtagOff) != LinkStatus::kOk ||
      protocol_.SetVoltage(0, state_.selected_vcc) != LinkStatus::kOk ||
      protocol_.SetVoltage(1, jtag::kVppRestMillivolts) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  protocol_.link().Pause(kPowerUpSettleMs);  // the supply settles before the lines come on
  if (protocol_.SendCommand(cmd::kJtagOn) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  // The reply to kJtagOn holds three words: at offset 0 a 1 when a target answered, at 2 the JTAG
  // version, at 4 the JTAG id in the low byte.
  if (protocol_.ReplyWordAt(0) != 1) {
    state_.SetResult(VELDOR_E_TARGET_NOT_CONNECTED);
    return false;
  }
  const std::uint16_t version = protocol_.ReplyWordAt(2);
  if (version > 2) {
    state_.SetResult(VELDOR_E_JTAG_VERSION);
    return false;
  }
  info_.jtag_version = version;
  // This choice steers later calls: PucReset, ReadDeviceId and ReadIdBlock take different command
  // paths for version 2.
  protocol_.set_jtag_version2(version == 2);
  info_.jtag_id = ReverseBits(static_cast<std::uint8_t>(protocol_.ReplyWordAt(4) & 0xFF));
  state_.target_connected = true;
  return true;
}

// Each round resets the chip, takes the CPU, writes the watchdog's hold value and reads it back.
// Only a wrong read-back starts another round; a failed command or reset ends the call with false.
bool TargetControl::GainCpuControl() {
  if (!state_.target_connected) {
    state_.SetResult(VELDOR_E_TARGET_NOT_CONNECTED);
    return false;
  }
  for (int attempt = 0; attempt < kControlAttempts; ++attempt) {
    ResetOutcome r = ResetTarget(ResetMode::kPuc);
    if (r != ResetOutcome::kOk) {
      // A chip whose JTAG does not answer a PUC may still come back after a reset pulse.
      if (ResetTarget(ResetMode::kPin) != ResetOutcome::kOk) {
        state_.SetResult(VELDOR_E_PUC_FAILED);
        return false;
      }
      // The cause of the first failure is not looked at. This second PUC, after the reset pulse,
      // decides which code is reported.
      r = ResetTarget(ResetMode::kPuc);
      if (r != ResetOutcome::kOk) {
        // PucReset does not return kNoAnswer, so the last case stands for a failed link.
        state_.SetResult(r == ResetOutcome::kFuseBlown      ? VELDOR_E_FUSE_BLOWN
                         : r == ResetOutcome::kNoResetVector ? VELDOR_E_PUC_FAILED
                                                             : VELDOR_E_COMMUNICATION);
        return false;
      }
    }
    if (protocol_.SendCommand(cmd::kTakeCpu) != LinkStatus::kOk) {
      state_.SetResult(VELDOR_E_COMMUNICATION);
      return false;
    }
    if (!HoldWatchdog()) return false;
    std::uint16_t watchdog = 0;
    if (!ReadWord(cmd::kReadWords, target_address::kWatchdogControl, watchdog)) {
      state_.SetResult(VELDOR_E_COMMUNICATION);
      return false;
    }
    if (watchdog == kWatchdogHeld) return true;
  }
  // Some chips never read back the held state; they are usable all the same.
  return true;
}

// The CPU must be held before the watchdog register is written. The value read back is not
// compared here, since GainCpuControl reads the register again and judges it; here the read only
// has to succeed.
bool TargetControl::HoldWatchdog() {
  std::uint16_t readback = 0;
  if (Send(kHoldCpu) != LinkStatus::kOk ||
      commands_.WriteWords(cmd::kWriteWords, target_address::kWatchdogControl, 1,
                           &kWatchdogHoldWrite) != LinkStatus::kOk ||
      !ReadWord(cmd::kReadWords, target_address::kWatchdogControl, readback)) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  return true;
}

ResetOutcome TargetControl::ResetTarget(ResetMode mode) {
  return mode == ResetMode::kPin ? PinReset() : PucReset();
}

// Pulses the reset line by changing bits in the adapter's memory, with JTAG off meanwhile. The
// level is set high before the drive is switched on, so the line does not start with an unintended
// low. JTAG comes back only after the settling pause.
ResetOutcome TargetControl::PinReset() {
  using namespace adapter_memory;
  if (protocol_.SendCommand(cmd::kJtagOff) != LinkStatus::kOk) return ResetOutcome::kLinkFailed;
  // Drive the line high, then low, then high again, then let go of it.
  if (!ChangeAdapterBit(kResetLevel, true) || !ChangeAdapterBit(kResetDrive, true) ||
      !ChangeAdapterBit(kResetLevel, false) || !ChangeAdapterBit(kResetLevel, true) ||
      !ChangeAdapterBit(kResetDrive, false)) {
    return ResetOutcome::kLinkFailed;
  }
  protocol_.link().Pause(kPinResetSettleMs);
  if (protocol_.SendCommand(cmd::kJtagOn) != LinkStatus::kOk) return ResetOutcome::kLinkFailed;
  return protocol_.ReplyWordAt(0) == 1 ? ResetOutcome::kOk : ResetOutcome::kNoAnswer;
}

// Tries a quick reset first and accepts it when the CPU stands at the reset vector. A blown-fuse
// answer ends the attempt at once, and any other answer falls through to the full reset, whose
// outcome is final.
ResetOutcome TargetControl::PucReset() {
  std::uint16_t w = 0;
  if (!protocol_.jtag_version2()) {
    if (protocol_.SendCommand(cmd::kResetTarget) != LinkStatus::kOk) {
      return ResetOutcome::kLinkFailed;
    }
    w = protocol_.ReplyWordAt(0);
    if (w == target_address::kResetVector) return ResetOutcome::kOk;
    if (w == kBlownFuseAnswer) return ResetOutcome::kFuseBlown;
  } else {
    // Version 2: a reset request through the test register, then a look at the address the CPU
    // fetches from.
    if (Send(kResetRequestV2) != LinkStatus::kOk || Send(kCaptureAddress) != LinkStatus::kOk) {
      return ResetOutcome::kLinkFailed;
    }
    w = ResultOf(kCapturedAddressRecord);
    if (w == target_address::kResetVector) {
      // On this path and after the full reset, kAfterReset has to follow before the reset counts
      // as done; the kResetTarget path above sends no such command.
      return protocol_.SendCommand(cmd::kAfterReset) == LinkStatus::kOk
                 ? ResetOutcome::kOk
                 : ResetOutcome::kLinkFailed;
    }
    if (w == kBlownFuseAnswer) return ResetOutcome::kFuseBlown;
  }

  // Full reset.
  if (Send(kFullResetPor) != LinkStatus::kOk || Send(kFullResetRequest) != LinkStatus::kOk ||
      Send(kCaptureAddress) != LinkStatus::kOk) {
    return ResetOutcome::kLinkFailed;
  }
  // Shifted out while the pattern went in: the address the CPU holds.
  w = ResultOf(kCapturedAddressRecord);
  if (w == target_address::kResetVector) {
    if (protocol_.SendCommand(cmd::kAfterReset) != LinkStatus::kOk ||
        FlashRegisterInit() != LinkStatus::kOk) {
      return ResetOutcome::kLinkFailed;
    }
    return ResetOutcome::kOk;
  }
  return w == kBlownFuseAnswer ? ResetOutcome::kFuseBlown : ResetOutcome::kNoResetVector;
}

// Reads the byte, changes kLineBit alone and writes it back, so the neighbouring bits of the
// adapter's byte keep their values.
bool TargetControl::ChangeAdapterBit(std::uint16_t address, bool set) {
  std::uint8_t byte = 0;
  if (commands_.ReadBytes(cmd::kReadAdapter, address, 1, &byte) != LinkStatus::kOk) return false;
  byte = static_cast<std::uint8_t>(set ? (byte | adapter_memory::kLineBit)
                                       : (byte & ~adapter_memory::kLineBit));
  return commands_.WriteBytes(cmd::kWriteAdapter, address, 1, &byte) == LinkStatus::kOk;
}

// Resets through JTAG records alone, with no fallback to a full reset as in PucReset. The captured
// address must be read before kAfterReset, whose reply would replace it. On success the CPU is
// taken again.
bool TargetControl::JtagPuc() {
  if (Send(kJtagPuc) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  if (ResultOf(kJtagPucAddressRecord) != target_address::kResetVector) {
    state_.SetResult(VELDOR_E_PUC_FAILED);
    return false;
  }
  if (protocol_.SendCommand(cmd::kAfterReset) != LinkStatus::kOk ||
      protocol_.SendCommand(cmd::kTakeCpu) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  return true;
}

LinkStatus TargetControl::SetCpuHalted(bool halt) {
  return halt ? Send(kHaltCpu) : Send(kUnhaltCpu);
}

LinkStatus TargetControl::FlashRegisterInit() { return Send(kFlashRegisterInit); }

// Tries the known addresses in turn until one holds a number that is valid for that address.
// Returns 0 both for a failed read and for an unknown number. Also sets read_out_prohibited from
// the number and revision.
std::uint16_t TargetControl::ReadDeviceId() {
  // The number is stored high byte first, so the little-endian word reads swapped.
  auto read = [this](std::uint16_t address, bool fast, std::uint16_t& word) {
    if (fast) return FastReadWords(address, std::span<std::uint16_t, 1>(&word, 1)) == LinkStatus::kOk;
    // The two parameters, address and word count, are queued ahead of the command that uses them.
    protocol_.PutWord(address);
    protocol_.PutWord(1);
    if (protocol_.SendCommand(cmd::kReadWordsQuick) != LinkStatus::kOk) return false;
    word = protocol_.NextReplyWord();
    return true;
  };
  const bool version2 = protocol_.jtag_version2();
  std::uint16_t number = 0;
  bool known = false;
  for (const std::uint16_t address : data::kIdentificationAddresses) {
    // Kept for the revision read below and for ReadIdBlock, which both start from the address
    // where the search stopped.
    info_.id_address = address;
    std::uint16_t word = 0;
    // Only the first address is read the fast way on version-2 chips.
    if (!read(address, version2 && address == data::kIdentificationAddresses[0], word)) return 0;
    number = SwapBytes(word);
    if (data::IsKnownIdentification(address, number)) {
      known = true;
      break;
    }
  }
  if (!known) number = 0;
  std::uint16_t revision_word = 0;
  if (!read(static_cast<std::uint16_t>(info_.id_address + 2), version2, revision_word)) return 0;
  // The revision is the byte at address + 2, the low byte of the little-endian word.
  state_.read_out_prohibited =
      data::IsReadOutProhibited(number, static_cast<std::uint8_t>(revision_word & 0xFF));
  return number;
}

// Reads 16 bytes from info_.id_address, so ReadDeviceId has to run first. Stores no result code on
// failure.
bool TargetControl::ReadIdBlock(std::array<std::uint8_t, 16>& block) {
  std::uint16_t words[8] = {};
  if (protocol_.jtag_version2()) {
    if (FastReadWords(info_.id_address, std::span(words)) != LinkStatus::kOk) return false;
  } else {
    protocol_.PutWord(info_.id_address);
    protocol_.PutWord(8);
    if (protocol_.SendCommand(cmd::kReadWordsQuick) != LinkStatus::kOk) return false;
    for (std::uint16_t& w : words) w = protocol_.NextReplyWord();
  }
  for (std::size_t i = 0; i < 8; ++i) {
    // Low byte first restores the byte order of the target's memory: words[2] = 0x1234 gives
    // block[4] = 0x34 and block[5] = 0x12.
    block[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    block[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return true;
}

bool TargetControl::ReadConfigFuses(std::uint16_t& value) {
  if (Send(kReadConfigFuses) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  value = ResultOf(kConfigFusesRecord);
  return true;
}

// Reads words by a macro that runs in the adapter. Every call uploads the macro and its start
// address again, so nothing is assumed about the adapter's memory. The CPU is halted for the read
// and released afterwards.
LinkStatus TargetControl::FastRead(std::uint16_t address, std::span<std::uint16_t> destination) {
  static constexpr auto kMacro = MacroBytes(kReadMacro);
  const std::uint8_t start[2] = {static_cast<std::uint8_t>(adapter_memory::kMacroArea & 0xFF),
                                 static_cast<std::uint8_t>(adapter_memory::kMacroArea >> 8)};
  LinkStatus status = commands_.WriteBytes(cmd::kWriteAdapter, adapter_memory::kMacroArea,
                                           kMacro.size(), kMacro.data());
  if (status == LinkStatus::kOk) {
    status = commands_.WriteBytes(cmd::kWriteAdapter, adapter_memory::kReadMacroStart,
                                  sizeof start, start);
  }
  if (status != LinkStatus::kOk) return status;
  SetCpuHalted(true);  // its status is not examined: the read below tells
  // Address low byte first, then the word count and a zero. Eight words from 0x1234 give 34 12 08
  // 00. The count has one byte, so destination may hold at most 255 words.
  const std::uint8_t request[4] = {static_cast<std::uint8_t>(address & 0xFF),
                                   static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(destination.size()), 0};
  status = protocol_.SendData(cmd::kReadMacro, request, sizeof request);
  if (status != LinkStatus::kOk) return status;
  // Copied before the release below overwrites the reply.
  for (std::size_t i = 0; i < destination.size(); ++i) {
    destination[i] = protocol_.ReplyWordAt(2 * i);
  }
  SetCpuHalted(false);
  return LinkStatus::kOk;
}

// Switches the programming voltage off first, then resets the chip, releases the CPU and turns
// JTAG off. target_connected is cleared only after all of this worked, so a failed release can be
// tried again.
bool TargetControl::ReleaseJtag() {
  if (!state_.target_connected) {
    state_.SetResult(VELDOR_E_TARGET_NOT_CONNECTED);
    return false;
  }
  if (commands_.SetVppSwitch(link::vpp::kOff) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  const ResetOutcome r = ResetTarget(ResetMode::kPuc);
  if (r != ResetOutcome::kOk) {
    state_.SetResult(r == ResetOutcome::kNoResetVector ? VELDOR_E_PUC_FAILED
                                                       : VELDOR_E_COMMUNICATION);
    return false;
  }
  if (Send(kReleaseCpu) != LinkStatus::kOk ||
      protocol_.SendCommand(cmd::kJtagOff) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  state_.target_connected = false;
  return true;
}

// Looks for the table entry that has the chip's number and the name of the selected device, and
// passes the extra checks its mask asks for. On success it replaces image with a new one built
// from that entry.
bool TargetControl::IdentifyTarget(const data::DeviceTable& table,
                                   std::unique_ptr<data::MemoryImage>& image) {
  if (!state_.target_connected) {
    state_.SetResult(VELDOR_E_TARGET_NOT_CONNECTED);
    return false;
  }
  const std::uint16_t number = ReadDeviceId();
  // Flash parts (numbers 0xF000 up) get their flash access register back to idle.
  if ((number & 0xF000) == 0xF000 && FlashRegisterInit() != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  if (number == 0) {
    state_.SetResult(VELDOR_E_UNKNOWN_TARGET);
    return false;
  }

  // The fuses and the block are read at most once, however many descriptions are compared.
  std::optional<std::uint16_t> fuses;
  std::optional<std::array<std::uint8_t, 16>> block;
  const data::DeviceDescription* matched = nullptr;
  for (const data::DeviceDescription& d : table.descriptions()) {
    const auto& words = d.identification;
    if (words[data::id_layout::kNumberWord] != number || d.name != state_.selected_device) continue;
    // The mask selects which further properties must agree. With a mask of 0, number and name
    // alone decide.
    const std::uint16_t mask = words[data::id_layout::kMaskWord];
    bool match = true;
    if ((mask & data::kCompareFuses) != 0) {
      if (!fuses) {
        std::uint16_t value = 0;
        if (!ReadConfigFuses(value)) {
          state_.SetResult(VELDOR_E_UNKNOWN_TARGET);
          return false;
        }
        fuses = value;
      }
      // Joins two table bytes into one word: low byte 0x34 and high byte 0x12 give 0x1234.
      const std::uint16_t expected = static_cast<std::uint16_t>(
          data::IdentificationByte(words, data::id_layout::kFuseLowByte) |
          (data::IdentificationByte(words, data::id_layout::kFuseHighByte) << 8));
      if (*fuses != expected) match = false;
    }
    if ((mask & data::kCompareJtagId) != 0 &&
        info_.jtag_id != data::IdentificationByte(words, data::id_layout::kJtagIdByte)) {
      match = false;
    }
    if ((mask & 0x1FFF) != 0) {
      if (!block) {
        std::array<std::uint8_t, 16> read{};
        if (!ReadIdBlock(read)) {
          state_.SetResult(VELDOR_E_COMMUNICATION);
          return false;
        }
        block = read;
      }
      if (!data::BlockMatches(words, *block)) match = false;
    }
    // The first matching entry wins, so the order of the table matters when several would fit.
    if (match) {
      matched = &d;
      break;
    }
  }
  if (matched == nullptr) {
    state_.SetResult(VELDOR_E_WRONG_TARGET);
    return false;
  }
  info_.device_number = data::DeviceNumber(matched->name);
  state_.limits.vprog = static_cast<std::uint16_t>(matched->vprog);

  // The old image is freed before the new one is allocated, so pointers into it end here. If a
  // step below fails, the caller is left with a null image.
  image.reset();
  image.reset(new (std::nothrow) data::MemoryImage());
  if (!image) {
    state_.SetResult(VELDOR_E_GENERAL);
    return false;
  }
  if (!data::AddDeviceMemory(*matched, *image)) {
    image.reset();
    state_.SetResult(VELDOR_E_GENERAL);
    return false;
  }
  // CheckReady requires this flag, so it is set only when the limits and the image belong to the
  // matched device.
  state_.target_identified = true;
  return true;
}

}  // namespace veldor::target
