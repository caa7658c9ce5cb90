#include "veldor/target/target_control.h"

#include <cstring>
#include <new>
#include <optional>

#include "veldor.h"
#include "veldor/data/device_number.h"
#include "veldor/data/identification_tables.h"

namespace veldor::target {
namespace {

using link::LinkStatus;
namespace cmd = link::command;
namespace jtag = link::jtag;

constexpr int kControlAttempts = 25;
constexpr std::uint32_t kPowerUpSettleMs = 250;
constexpr std::uint32_t kPinResetSettleMs = 500;
constexpr int kVppRestMillivolts = 6000;
constexpr std::uint16_t kMaxFastReadWords = 29;

// JTAG instructions.
constexpr std::uint8_t kIrTestRegister = 0x11;
constexpr std::uint8_t kIrControlSignals = 0x13;
constexpr std::uint8_t kIrRelease = 0x15;
constexpr std::uint8_t kIrFlashAccess = 0x19;
constexpr std::uint8_t kIrConfigFuses = 0x29;
constexpr std::uint8_t kIrDataBus = 0x41;
constexpr std::uint8_t kIrAddressBus = 0x83;
constexpr std::uint8_t kIrAddressCapture = 0x84;
constexpr std::uint8_t kIrDataToAddress = 0x85;

// The read macro: set the address bus, read through "data to address" with one TCLK pulse, and
// hand the data shifted out back as the word read.
constexpr std::uint8_t kReadMacro[24] = {
    0x00, 0x03, kIrAddressBus, 0x00,  0x00, jtag::kMacroValue, 0x04, 0x00,
    0x00, 0x03, kIrDataToAddress, 0x00, 0x01, jtag::kPulse, 0x00, 0x00,
    0x00, jtag::kMacroValue, 0x02, 0x00, 0x00, jtag::kMacroEnd, 0xFF, 0xFF};
constexpr std::uint16_t kMacroAddress = 0x0300;
constexpr std::uint16_t kReadMacroStart = 0x0252;
constexpr std::uint16_t kAdapterRstLevel = 0x004E;
constexpr std::uint16_t kAdapterRstDrive = 0x004F;

// `jmp $`: a halted CPU keeps executing it while JTAG works on the bus.
constexpr std::uint16_t kJumpToSelf = 0x3FFF;

std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if ((b & (1u << i)) != 0) r = static_cast<std::uint8_t>(r | (0x80u >> i));
  }
  return r;
}

std::uint16_t SwapBytes(std::uint16_t w) {
  return static_cast<std::uint16_t>((w >> 8) | (w << 8));
}

}  // namespace

TargetControl::TargetControl(ConnectionState& state, link::TargetCommands& commands)
    : state_(state), commands_(commands), protocol_(commands.protocol()) {}

bool TargetControl::SendJtag() { return protocol_.SendCommand(cmd::kJtag) == LinkStatus::kOk; }

bool TargetControl::ReadWord(std::uint8_t code, std::uint16_t address, std::uint16_t& word) {
  return commands_.ReadWords(code, address, 1, &word) == LinkStatus::kOk;
}

bool TargetControl::SelectVcc(int millivolts) {
  if (millivolts == 0) {
    // Off: the programming channel back to rest, then the supply. The selection is kept, so the
    // next connection powers the target as before.
    if (protocol_.SetVoltage(1, kVppRestMillivolts) != LinkStatus::kOk ||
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
  if (millivolts < state_.limits.vcc_min || millivolts > state_.limits.vcc_max) {
    state_.SetResult(VELDOR_E_WRONG_VCC);
    return false;
  }
  state_.selected_vcc = static_cast<std::uint16_t>(millivolts);
  state_.vcc_selected = true;
  return true;
}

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
  if (protocol_.SendCommand(cmd::kJtagOff) != LinkStatus::kOk ||
      protocol_.SetVoltage(0, state_.selected_vcc) != LinkStatus::kOk ||
      protocol_.SetVoltage(1, kVppRestMillivolts) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  protocol_.link().Pause(kPowerUpSettleMs);  // the supply settles before the lines come on
  if (protocol_.SendCommand(cmd::kJtagOn) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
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
  protocol_.set_jtag_version2(version == 2);
  info_.jtag_id = ReverseBits(static_cast<std::uint8_t>(protocol_.ReplyWordAt(4) & 0xFF));
  state_.target_connected = true;
  return true;
}

bool TargetControl::GainCpuControl() {
  if (!state_.target_connected) {
    state_.SetResult(VELDOR_E_TARGET_NOT_CONNECTED);
    return false;
  }
  for (int attempt = 0; attempt < kControlAttempts; ++attempt) {
    int r = ResetTarget(kResetPuc);
    if (r != kResetOk) {
      // A chip whose JTAG does not answer a PUC may still come back after a reset pulse.
      if (ResetTarget(kResetPin) != kResetOk) {
        state_.SetResult(VELDOR_E_PUC_FAILED);
        return false;
      }
      r = ResetTarget(kResetPuc);
      if (r != kResetOk) {
        state_.SetResult(r == kResetFuseBlown  ? VELDOR_E_FUSE_BLOWN
                         : r == kResetNoVector ? VELDOR_E_PUC_FAILED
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
    if (!ReadWord(cmd::kReadWords, kWatchdogControl, watchdog)) {
      state_.SetResult(VELDOR_E_COMMUNICATION);
      return false;
    }
    if (watchdog == kWatchdogHeld) return true;
  }
  // Some chips never read back the held state; they are usable all the same.
  return true;
}

bool TargetControl::HoldWatchdog() {
  commands_.QueueJtag(1, jtag::kInstruction, kIrTestRegister);
  commands_.QueueJtag(1, jtag::kData8, 0x32);
  std::uint16_t readback = 0;
  if (!SendJtag() ||
      commands_.WriteWords(cmd::kWriteWords, kWatchdogControl, 1, &kWatchdogHoldWrite) !=
          LinkStatus::kOk ||
      !ReadWord(cmd::kReadWords, kWatchdogControl, readback)) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  return true;
}

int TargetControl::ResetTarget(int mode) {
  if (mode == kResetPin) {
    if (protocol_.SendCommand(cmd::kJtagOff) != LinkStatus::kOk) return kResetLinkFailed;
    // Drive the line high, then low, then high again, then let go of it.
    if (!ChangeAdapterBit(kAdapterRstLevel, true) || !ChangeAdapterBit(kAdapterRstDrive, true) ||
        !ChangeAdapterBit(kAdapterRstLevel, false) || !ChangeAdapterBit(kAdapterRstLevel, true) ||
        !ChangeAdapterBit(kAdapterRstDrive, false)) {
      return kResetLinkFailed;
    }
    protocol_.link().Pause(kPinResetSettleMs);
    if (protocol_.SendCommand(cmd::kJtagOn) != LinkStatus::kOk) return kResetLinkFailed;
    return protocol_.ReplyWordAt(0) == 1 ? kResetOk : kResetNoAnswer;
  }

  std::uint16_t w = 0;
  if (!protocol_.jtag_version2()) {
    if (protocol_.SendCommand(cmd::kResetTarget) != LinkStatus::kOk) return kResetLinkFailed;
    w = protocol_.ReplyWordAt(0);
    if (w == kResetVectorAddress) return kResetOk;
    if (w == kBlownFuseAnswer) return kResetFuseBlown;
  } else {
    // Version 2: a reset request through the test register, then a look at the address the CPU
    // fetches from.
    commands_.QueueJtag(1, jtag::kInstruction, kIrTestRegister);
    commands_.QueueJtag(1, jtag::kData8, 0x34);
    commands_.QueueJtag(1, jtag::kData8, 0x3C);
    commands_.QueueJtag(0, jtag::kPulse, 0);
    commands_.QueueJtag(1, jtag::kData8, 0x34);
    if (!SendJtag()) return kResetLinkFailed;
    commands_.QueueJtag(0, jtag::kInstruction, kIrAddressCapture);
    commands_.QueueJtag(1, jtag::kData16, 0xAAAA);
    if (!SendJtag()) return kResetLinkFailed;
    w = protocol_.ReplyWordAt(2);
    if (w == kResetVectorAddress) {
      return protocol_.SendCommand(cmd::kAfterReset) == LinkStatus::kOk ? kResetOk
                                                                          : kResetLinkFailed;
    }
    if (w == kBlownFuseAnswer) return kResetFuseBlown;
  }

  // Full reset: power-on reset held and released through the control register, then a reset
  // request through the test register with the CPU kept by JTAG.
  commands_.QueueJtag(1, jtag::kInstruction, kIrControlSignals);
  commands_.QueueJtag(1, jtag::kData16, 0x2A41);
  commands_.QueueJtag(0, jtag::kClock, 0);
  commands_.QueueJtag(1, jtag::kData16, 0x2241);
  commands_.QueueJtag(0, jtag::kClock, 0);
  commands_.QueueJtag(1, jtag::kClock, 0);
  if (!SendJtag()) return kResetLinkFailed;
  commands_.QueueJtag(1, jtag::kInstruction, kIrRelease);
  commands_.QueueJtag(1, jtag::kInstruction, kIrTestRegister);
  commands_.QueueJtag(1, jtag::kData8, 0x32);
  commands_.QueueJtag(1, jtag::kData8, 0x3A);
  commands_.QueueJtag(0, jtag::kClock, 0);
  commands_.QueueJtag(1, jtag::kData8, 0x22);
  if (!SendJtag()) return kResetLinkFailed;
  commands_.QueueJtag(0, jtag::kInstruction, kIrAddressCapture);
  commands_.QueueJtag(1, jtag::kData16, 0xAAAA);
  if (!SendJtag()) return kResetLinkFailed;
  // Shifted out while 0xAAAA went in: the address the CPU holds.
  w = protocol_.ReplyWordAt(2);
  if (w == kResetVectorAddress) {
    if (protocol_.SendCommand(cmd::kAfterReset) != LinkStatus::kOk ||
        FlashRegisterInit() != 0) {
      return kResetLinkFailed;
    }
    return kResetOk;
  }
  return w == kBlownFuseAnswer ? kResetFuseBlown : kResetNoVector;
}

bool TargetControl::ChangeAdapterBit(std::uint16_t address, bool set) {
  std::uint8_t byte = 0;
  if (commands_.ReadBytes(cmd::kReadAdapter, address, 1, &byte) != LinkStatus::kOk) return false;
  byte = static_cast<std::uint8_t>(set ? (byte | 0x01) : (byte & ~0x01));
  return commands_.WriteBytes(cmd::kWriteAdapter, address, 1, &byte) == LinkStatus::kOk;
}

bool TargetControl::JtagPuc() {
  commands_.QueueJtag(1, jtag::kInstruction, kIrControlSignals);
  commands_.QueueJtag(1, jtag::kData16, 0x2A41);
  commands_.QueueJtag(0, jtag::kPulse, 0);
  commands_.QueueJtag(1, jtag::kData16, 0x2241);
  commands_.QueueJtag(0, jtag::kInstruction, kIrAddressCapture);
  commands_.QueueJtag(1, jtag::kData16, 0xAAAA);
  if (!SendJtag()) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  if (protocol_.ReplyWordAt(10) != kResetVectorAddress) {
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

int TargetControl::SetCpuHalted(bool halt) {
  if (halt) {
    commands_.QueueJtag(1, jtag::kInstruction, kIrControlSignals);
    commands_.QueueJtag(1, jtag::kData16, 0x2201);
    commands_.QueueJtag(1, jtag::kInstruction, kIrDataBus);
    commands_.QueueJtag(1, jtag::kData16, kJumpToSelf);
    commands_.QueueJtag(0, jtag::kInstruction, kIrControlSignals);
    commands_.QueueJtag(0, jtag::kData16, 0x2209);
    commands_.QueueJtag(1, jtag::kClock, 0);
  } else {
    commands_.QueueJtag(0, jtag::kInstruction, kIrControlSignals);
    commands_.QueueJtag(0, jtag::kData16, 0x2201);
    commands_.QueueJtag(0, jtag::kInstruction, kIrAddressCapture);
    commands_.QueueJtag(1, jtag::kClock, 0);
  }
  return SendJtag() ? 0 : -3;
}

int TargetControl::FlashRegisterInit() {
  // Flash access through JTAG on, the flash access register through its idle states, off again.
  commands_.QueueJtag(1, jtag::kInstruction, kIrTestRegister);
  commands_.QueueJtag(1, jtag::kData8, 0x02);
  commands_.QueueJtag(1, jtag::kInstruction, kIrFlashAccess);
  commands_.QueueJtag(1, jtag::kData16, 0x0080);
  commands_.QueueJtag(1, jtag::kData16, 0x0880);
  commands_.QueueJtag(1, jtag::kData16, 0x0080);
  commands_.QueueJtag(1, jtag::kData16, 0x0880);
  commands_.QueueJtag(1, jtag::kData16, 0);
  commands_.QueueJtag(1, jtag::kInstruction, kIrTestRegister);
  commands_.QueueJtag(1, jtag::kData8, 0x22);
  return SendJtag() ? 0 : -3;
}

std::uint16_t TargetControl::ReadDeviceId() {
  // The number is stored high byte first, so the little-endian word reads swapped.
  auto read = [this](std::uint16_t address, bool fast, std::uint16_t& word) {
    if (fast) return FastReadWords(address, 1, &word) == 0;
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

bool TargetControl::ReadIdBlock(std::array<std::uint8_t, 16>& block) {
  std::uint16_t words[8] = {};
  if (protocol_.jtag_version2()) {
    if (FastReadWords(info_.id_address, 8, words) != 0) return false;
  } else {
    protocol_.PutWord(info_.id_address);
    protocol_.PutWord(8);
    if (protocol_.SendCommand(cmd::kReadWordsQuick) != LinkStatus::kOk) return false;
    for (std::uint16_t& w : words) w = protocol_.NextReplyWord();
  }
  for (std::size_t i = 0; i < 8; ++i) {
    block[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    block[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return true;
}

bool TargetControl::ReadConfigFuses(std::uint16_t& value) {
  commands_.QueueJtag(1, jtag::kInstruction, kIrConfigFuses);
  commands_.QueueJtag(1, jtag::kData8, 0);
  if (!SendJtag()) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  value = protocol_.ReplyWordAt(2);
  return true;
}

int TargetControl::FastReadWords(std::uint16_t address, std::uint16_t count,
                                 std::uint16_t* destination) {
  if (count > kMaxFastReadWords) return -3;  // one reply frame holds 29 words
  const std::uint8_t start[2] = {static_cast<std::uint8_t>(kMacroAddress & 0xFF),
                                 static_cast<std::uint8_t>(kMacroAddress >> 8)};
  if (commands_.WriteBytes(cmd::kWriteAdapter, kMacroAddress, sizeof kReadMacro, kReadMacro) !=
          LinkStatus::kOk ||
      commands_.WriteBytes(cmd::kWriteAdapter, kReadMacroStart, sizeof start, start) !=
          LinkStatus::kOk) {
    return -3;
  }
  SetCpuHalted(true);
  const std::uint8_t request[4] = {static_cast<std::uint8_t>(address & 0xFF),
                                   static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(count), 0};
  const LinkStatus status = protocol_.SendData(cmd::kReadMacro, request, sizeof request);
  if (status != LinkStatus::kOk) return -3;
  // Copied before the release below overwrites the reply.
  for (std::uint16_t i = 0; i < count; ++i) destination[i] = protocol_.ReplyWordAt(2u * i);
  SetCpuHalted(false);
  return 0;
}

bool TargetControl::ReleaseJtag() {
  if (!state_.target_connected) {
    state_.SetResult(VELDOR_E_TARGET_NOT_CONNECTED);
    return false;
  }
  if (commands_.SetVppSwitch(link::vpp::kOff) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  const int r = ResetTarget(kResetPuc);
  if (r != kResetOk) {
    state_.SetResult(r == kResetNoVector ? VELDOR_E_PUC_FAILED : VELDOR_E_COMMUNICATION);
    return false;
  }
  commands_.QueueJtag(1, jtag::kInstruction, kIrRelease);
  if (!SendJtag() || protocol_.SendCommand(cmd::kJtagOff) != LinkStatus::kOk) {
    state_.SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  state_.target_connected = false;
  return true;
}

bool TargetControl::IdentifyTarget(const data::DeviceTable& table,
                                   std::unique_ptr<data::MemoryImage>& image) {
  if (!state_.target_connected) {
    state_.SetResult(VELDOR_E_TARGET_NOT_CONNECTED);
    return false;
  }
  const std::uint16_t number = ReadDeviceId();
  // Flash parts (numbers 0xF000 up) get their flash access register back to idle.
  if ((number & 0xF000) == 0xF000 && FlashRegisterInit() != 0) {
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

  image.reset();
  image.reset(new (std::nothrow) data::MemoryImage());
  if (!image) {
    state_.SetResult(VELDOR_E_GENERAL);
    return false;
  }
  // Every area stands for `count` sections one behind the other; addresses wrap in 16 bits.
  for (const data::MemoryArea& area : matched->areas) {
    for (std::uint32_t i = 0; i < area.count; ++i) {
      image->AddMemorySection(data::MemoryKindBit(area.kind_index),
                              static_cast<std::uint16_t>(area.start + i * area.length),
                              static_cast<std::uint16_t>(area.length), true);
    }
  }
  for (const data::ProtectedRange& range : matched->protected_ranges) {
    image->ProtectRange(static_cast<std::uint16_t>(range.start),
                        static_cast<std::uint16_t>(range.length), data::ProtectLevel::kDevice);
  }
  state_.target_identified = true;
  return true;
}

}  // namespace veldor::target
