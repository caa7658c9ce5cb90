#include "veldor/target/memory_steps.h"

#include <cmath>

#include "veldor.h"

namespace veldor::target {
namespace {

using link::LinkStatus;
namespace cmd = link::command;
using namespace jtag;

// Target RAM layout of the routines.
constexpr std::uint16_t kRamStart = 0x0200;
constexpr std::uint16_t kCounterHigh = 0x0202;
constexpr std::uint16_t kCounterLow = 0x0204;
constexpr std::uint16_t kRoutineStart = 0x0202;
constexpr std::uint16_t kBlockHeader = 0x024C;
constexpr std::uint16_t kFailedAddress = 0x0250;
constexpr std::uint16_t kRoutineIdle = 0x0200;  // jumps to itself between blocks, or at 0x0202
constexpr std::uint16_t kRoutineFailed = 0x0240;  // likewise after a word that did not verify
constexpr int kMaxPolls = 256;

// Sets the CPU's clock system up, then counts a 32-bit number at 0x0202 (high) and 0x0204 (low)
// for as long as it runs: the count over a known number of TCLK cycles gives its clock rate.
// The two differ only in their clock register writes (basic clock for PMODE 1, the
// frequency-locked loop for PMODE 2).
constexpr std::uint16_t kClockRoutinePmode1[] = {
    0x3C02, 0x0000, 0x0000, 0x40B2, 0x5A80, 0x0120, 0xC0F2, 0x0032, 0x0000, 0xC232,
    0x40F2, 0x0085, 0x0057, 0x43C2, 0x0058, 0x40F2, 0x00C0, 0x0056, 0x4382, 0x0202,
    0x4382, 0x0204, 0x5392, 0x0204, 0x2BFD, 0x5392, 0x0202, 0x3FFA};
constexpr std::uint16_t kClockRoutinePmode2[] = {
    0x3C02, 0x0000, 0x0000, 0x40B2, 0x5A80, 0x0120, 0xC0F2, 0x0032, 0x0000, 0xC232, 0xD032,
    0x0040, 0x43C2, 0x0050, 0x40F2, 0x0098, 0x0051, 0x43C2, 0x0052, 0x43C2, 0x0053, 0x43C2,
    0x0054, 0x4382, 0x0202, 0x4382, 0x0204, 0x5392, 0x0204, 0x2BFD, 0x5392, 0x0202, 0x3FFA};
// Programs the block at 0x024C (address, count, words) word by word, waiting for the flash's
// busy bit, then compares every word with its RAM copy: back to 0x0200 when all agree, else the
// address of the first that does not into 0x0250 and a stop at 0x0240.
constexpr std::uint16_t kProgramRoutine[] = {
    0x3FFF, 0xC232, 0x403A, 0x024C, 0x4A3F, 0x4A3E, 0x40B2, 0xA540, 0x0128, 0xB392,
    0x012C, 0x23FD, 0x4ABF, 0x0000, 0x532F, 0x831E, 0x23F8, 0xB392, 0x012C, 0x23FD,
    0x40B2, 0xA500, 0x0128, 0x403A, 0x024C, 0x4A3F, 0x4A3E, 0x9ABF, 0x0000, 0x2403,
    0x4F82, 0x0250, 0x3FFF, 0x532F, 0x831E, 0x23F7, 0x3FDB};

bool DeviceNumberRoutesVppOntoTdi(std::uint16_t number) {
  const std::uint8_t low = static_cast<std::uint8_t>(number & 0xFF);
  return low == 0x11 || low == 0x21;  // the small packages have no TEST pin of their own
}

}  // namespace

MemorySteps::MemorySteps(ConnectionState& state, TargetControl& control)
    : state_(state),
      control_(control),
      commands_(control.commands()),
      protocol_(control.commands().protocol()) {}

template <std::size_t N>
bool MemorySteps::Send(const List<N>& list) {
  return control_.Send(list) == LinkStatus::kOk;
}

bool MemorySteps::Fail(int code) {
  state_.SetResult(code);
  return false;
}

bool MemorySteps::PrepareFlashJtag() {
  if (!control_.HoldWatchdog()) return false;
  return Send(kPrepareFlashJtag) || Fail();
}

bool MemorySteps::MassErase(bool information) {
  if (!control_.HoldWatchdog()) return false;
  return (Send(kMassEraseSelect) && Send(jtag::MassErase(information))) || Fail();
}

bool MemorySteps::EraseSegment(std::uint16_t address, bool information) {
  return (Send(EraseSegmentSetup(address)) && Send(EraseSegmentRun(information)) &&
          Send(kEraseSegmentEnd)) ||
         Fail();
}

bool MemorySteps::EndErase() { return Send(kEndErase) || Fail(); }

bool MemorySteps::LoadFlashMacro(bool information) {
  const auto macro = MacroBytes(ProgramMacro(information));
  std::size_t offset = 0;
  for (std::size_t i = 0; i < kProgramMacroBlocks.size(); ++i) {
    if (commands_.WriteBytes(cmd::kWriteAdapter, kProgramMacroBlocks[i],
                             kProgramMacroBlockBytes[i], macro.data() + offset) != LinkStatus::kOk) {
      return Fail();
    }
    offset += kProgramMacroBlockBytes[i];
  }
  const std::uint8_t start[2] = {static_cast<std::uint8_t>(kProgramMacroBlocks[0] & 0xFF),
                                 static_cast<std::uint8_t>(kProgramMacroBlocks[0] >> 8)};
  return commands_.WriteBytes(cmd::kWriteAdapter, adapter_memory::kProgramMacroStart, 2, start) ==
             LinkStatus::kOk ||
         Fail();
}

bool MemorySteps::BeginFlashWrite(bool information) {
  if (!control_.CheckReady(true) || !control_.HoldWatchdog() || !LoadFlashMacro(information)) {
    return false;
  }
  if (control_.SetCpuHalted(true) != LinkStatus::kOk) return Fail();
  return Send(kBeginFlashWrite) || Fail();
}

bool MemorySteps::EndFlashWrite() {
  if (!Send(kEndFlashWriteIdle)) return Fail();
  if (control_.SetCpuHalted(false) != LinkStatus::kOk) return Fail();
  return Send(kEndFlashWrite) || Fail();
}

std::uint16_t MemorySteps::FlashDivider(std::uint32_t count) {
  // The routine's loop takes six CPU cycles per count over 64000 TCLK cycles at 1 MHz; the flash
  // clock is the CPU clock over divider + 1, and this lands it between 257 and 476 kHz. The
  // factors are 1/48 rounded to single precision and 1/470.
  const double d = std::trunc(static_cast<double>(count) * 7.0 * 0.02083333395421505 *
                              0.002127659574468085);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(d) & 0xFFFF);
}

bool MemorySteps::LoadFunclet(bool /*information*/) {
  if (!control_.CheckReady(true) || !control_.HoldWatchdog()) return false;
  // Keep what the RAM routines overwrite.
  const std::uint16_t parts[3][2] = {{0, 24}, {24, 24}, {48, 16}};
  for (const auto& p : parts) {
    if (commands_.ReadWords(cmd::kReadWordsQuick, static_cast<std::uint16_t>(kRamStart + 2 * p[0]),
                            p[1], ram_save_.data() + p[0]) != LinkStatus::kOk) {
      return Fail();
    }
  }
  const bool fll = state_.limits.pmode == 2;
  const std::uint16_t* routine = fll ? kClockRoutinePmode2 : kClockRoutinePmode1;
  const std::size_t words = fll ? std::size(kClockRoutinePmode2) : std::size(kClockRoutinePmode1);
  if (commands_.WriteWords(cmd::kWriteWords, kRamStart, words, routine) != LinkStatus::kOk) {
    return Fail();
  }
  // The CPU's PC at the routine; it counts from the release for 64000 TCLK cycles.
  protocol_.PutWord(0);
  protocol_.PutWord(kRamStart);
  if (protocol_.SendCommand(cmd::kRunFrom) != LinkStatus::kOk) return Fail();
  if (!Send(kClockMeasurement)) return Fail();
  std::uint16_t counter[2] = {};
  if (commands_.ReadWords(cmd::kReadWordsQuick, kCounterHigh, 2, counter) != LinkStatus::kOk) {
    return Fail();
  }
  const std::uint32_t high = counter[0] > 1 ? 0 : counter[0];
  const std::uint32_t count = (high << 16) | counter[1];
  const std::uint16_t timing[3] = {
      flash_control::kIdle,
      static_cast<std::uint16_t>(flash_control::kClockMclk + FlashDivider(count)),
      flash_control::kIdle};
  if (commands_.WriteWords(cmd::kWriteWords, target_address::kFlashControl1, 3, timing) !=
          LinkStatus::kOk ||
      commands_.WriteWords(cmd::kWriteWords, kRamStart, std::size(kProgramRoutine),
                           kProgramRoutine) != LinkStatus::kOk) {
    return Fail();
  }
  return true;
}

BlockVerdict MemorySteps::ProgramBlockVerified(std::uint8_t code, std::uint16_t address,
                                               std::span<const std::uint16_t> words) {
  using Outcome = BlockVerdict::Outcome;
  if (words.size() > kMaxVerifiedBlockWords) return {Outcome::kRefused};
  const auto count = static_cast<std::uint16_t>(words.size());
  // The block header and words land at 0x024C; the count field holds words, header included.
  std::array<std::uint8_t, 8 + 2 * kMaxVerifiedBlockWords> frame{};
  const std::uint16_t header[4] = {kBlockHeader, static_cast<std::uint16_t>(count + 2), address,
                                   count};
  for (std::size_t i = 0; i < 4; ++i) {
    frame[2 * i] = static_cast<std::uint8_t>(header[i] & 0xFF);
    frame[2 * i + 1] = static_cast<std::uint8_t>(header[i] >> 8);
  }
  for (std::size_t i = 0; i < count; ++i) {
    frame[8 + 2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    frame[9 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  if (protocol_.SendData(code, frame.data(), 8 + 2u * count) != LinkStatus::kOk) {
    return {Outcome::kLinkFailed};
  }
  protocol_.PutWord(0);
  protocol_.PutWord(kRoutineStart);
  if (protocol_.SendCommand(cmd::kRunFrom) != LinkStatus::kOk || !Send(kStartRoutine)) {
    return {Outcome::kLinkFailed};
  }

  // Watch where the CPU is: twice in a row in the idle loop means done, twice in the failure
  // loop means a word did not verify. The routine starts at 0x0202, which is also the idle
  // loop's second word: a CPU that never runs (it does not start, or sleeps) shows 0x0202 at
  // every poll, and taking that for done would report a block that was never written as
  // written. So done also needs the loop's own address seen in one of the two polls; the
  // running `jmp $` shows it about every other poll.
  bool done = false;
  bool failed = false;
  std::optional<std::uint16_t> previous;
  auto in = [](std::uint16_t w, std::uint16_t loop) { return w == loop || w == loop + 2; };
  for (int poll = 0; poll < kMaxPolls && !done && !failed; ++poll) {
    if (!Send(kPollAddress)) return {Outcome::kLinkFailed};
    const std::uint16_t w = control_.ResultOf(0);
    if (previous) {
      done = in(w, kRoutineIdle) && in(*previous, kRoutineIdle) &&
             (w == kRoutineIdle || *previous == kRoutineIdle);
      failed = in(w, kRoutineFailed) && in(*previous, kRoutineFailed);
    }
    previous = w;
  }
  if (!Send(kTakeCpu)) return {Outcome::kLinkFailed};
  if (!done && !failed) return {Outcome::kNoAnswer};
  if (failed) {
    std::uint16_t first = 0;
    if (commands_.ReadWords(cmd::kReadWordsQuick, kFailedAddress, 1, &first) != LinkStatus::kOk) {
      return {Outcome::kLinkFailed};
    }
    return {Outcome::kDiffers, first};
  }
  return {Outcome::kVerified};
}

bool MemorySteps::RestoreRam() {
  return commands_.WriteWords(cmd::kWriteWords, kRamStart, ram_save_.size(), ram_save_.data()) ==
             LinkStatus::kOk ||
         Fail();
}

bool MemorySteps::ApplyVpp(int millivolts) {
  if (protocol_.SetVoltage(1, millivolts) != LinkStatus::kOk) return Fail();
  LinkStatus routed;
  if (DeviceNumberRoutesVppOntoTdi(control_.info().device_number)) {
    // Onto TDI: only valid right after the routing was released.
    routed = commands_.SetVppSwitch(link::vpp::kRelease);
    if (routed == LinkStatus::kOk) routed = commands_.SetVppSwitch(link::vpp::kOntoTdi);
  } else {
    routed = commands_.SetVppSwitch(link::vpp::kOntoTest);
  }
  return routed == LinkStatus::kOk || Fail();
}

bool MemorySteps::BeginOtpWrite() {
  if (!control_.CheckReady(true) || !control_.JtagPuc()) return false;
  k3_ = (control_.info().device_number & 0x000F) == 3;
  std::uint16_t first = control::kVppWrite;
  std::uint16_t last = control::kVppLongWrite;
  if (control_.info().jtag_version != 0) {
    if (control_.SetCpuHalted(true) != LinkStatus::kOk) return Fail();
    first = control::kVppHaltWrite;
    last = k3_ ? control::kVppHaltLongWrite : control::kVppHaltWrite;
  }
  if (!Send(jtag::BeginOtpWrite(first, last))) return Fail();
  return ApplyVpp(state_.limits.vprog);
}

bool MemorySteps::EndOtpWrite() {
  using namespace control;
  const std::uint16_t value = control_.info().jtag_version == 0 ? (kVppLongWrite | kRead)
                              : k3_                             ? (kVppHaltLongWrite | kRead)
                                                                : (kVppHaltWrite | kRead);
  if (!Send(EndOtpPulse(value))) return Fail();
  if (commands_.SetVppSwitch(link::vpp::kRelease) != LinkStatus::kOk ||
      protocol_.SetVoltage(1, jtag::kVppRestMillivolts) != LinkStatus::kOk) {
    return Fail();
  }
  if (!Send(kEndOtpWrite)) return Fail();
  control_.SetCpuHalted(false);
  return control_.JtagPuc();
}

bool MemorySteps::BlowFuseSequence() {
  if (!control_.CheckReady(true)) return false;
  if (state_.limits.vfuse == 0) return Fail(VELDOR_E_FUSE_NOT_RELEASED);
  const bool f = DeviceNumberRoutesVppOntoTdi(control_.info().device_number);
  if (!control_.JtagPuc()) return false;
  std::uint16_t value = control::kVppLongWrite;
  if (control_.info().jtag_version != 0) {
    control_.SetCpuHalted(true);
    value = f ? control::kVppHaltWrite : control::kVppHaltLongWrite;
  }
  if (!Send(FuseControl(value))) return Fail();
  if (!ApplyVpp(state_.limits.vfuse)) return false;
  std::array<std::uint8_t, 6> guards{};
  for (std::size_t i = 0; i < kFuseGuardWords.size(); ++i) {
    guards[2 * i] = static_cast<std::uint8_t>(kFuseGuardWords[i] & 0xFF);
    guards[2 * i + 1] = static_cast<std::uint8_t>(kFuseGuardWords[i] >> 8);
  }
  if (protocol_.SendData(cmd::kBlowFuse, guards.data(), guards.size()) != LinkStatus::kOk) {
    return Fail();
  }
  if (!Send(kReleaseCpu) || protocol_.SendCommand(cmd::kJtagOff) != LinkStatus::kOk) return Fail();
  if (!control_.ConnectJtag()) return false;
  if (control_.GainCpuControl()) return Fail(VELDOR_E_BLOW_FUSE_FAILED);
  if (state_.pending_result == VELDOR_E_FUSE_BLOWN) {
    // The target now answers like a blown fuse: that is success. Its connection is gone.
    state_.TakeResult();
    return true;
  }
  return Fail();
}

}  // namespace veldor::target
