// The JTAG lists of the target steps, written in the vocabulary of jtag_vocabulary.h: the fixed
// ones as constexpr record arrays, the ones that depend on an address, a memory or a device as
// small builders. Each array is one command 0x28, sent whole by TargetControl::Send; its size is
// checked there against the 14 records a frame holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "veldor/target/jtag_vocabulary.h"

namespace veldor::target::jtag {

template <std::size_t N>
using List = std::array<Record, N>;

// The parts one after the other.
template <std::size_t... N>
constexpr List<(N + ...)> Concat(const List<N>&... parts) {
  List<(N + ...)> out{};
  std::size_t at = 0;
  ((
       [&] {
         for (const Record& r : parts) out[at++] = r;
       }()),
   ...);
  return out;
}

// A bus write: the address onto the address bus, the value through "data to address"; the
// value's record carries `level`.
constexpr List<4> BusWrite(Tclk level, std::uint16_t address, std::uint16_t value) {
  return {Ir(kLow, ir::kAddressBus), Data16(kLow, address), Ir(kLow, ir::kDataToAddress),
          Data16(level, value)};
}

// ---- CPU control and resets ----

// The test register takes the CPU and keeps flash access through JTAG on (HoldWatchdog, and
// the end of the flash steps).
constexpr List<2> kHoldCpu = {Ir(kHigh, ir::kTestRegister), Data8(kHigh, test::kCpuHeld)};
// Takes the CPU after a routine in RAM ran.
constexpr List<2> kTakeCpu = {Ir(kHigh, ir::kTestRegister), Data8(kHigh, test::kCpuTaken)};
// Hands the control signals back: the CPU runs.
constexpr List<1> kReleaseCpu = {Ir(kHigh, ir::kRelease)};

// The address the CPU presents; the result of record 1.
constexpr List<2> kCaptureAddress = {Ir(kLow, ir::kAddressCapture),
                                     Data16(kHigh, kCapturePattern)};
constexpr std::size_t kCapturedAddressRecord = 1;

// Version-2 quick reset: a reset request through the test register with the CPU held.
constexpr List<5> kResetRequestV2 = {Ir(kHigh, ir::kTestRegister), Data8(kHigh, test::kCpuHeldV2),
                                     Data8(kHigh, test::kResetRequestedV2), Pulse(kLow),
                                     Data8(kHigh, test::kCpuHeldV2)};

// Full reset: power-on reset held and released through the control register, then a reset
// request through the test register with the CPU kept by JTAG; kCaptureAddress follows.
constexpr List<6> kFullResetPor = {Ir(kHigh, ir::kControlSignals),
                                   Data16(kHigh, control::kPorHeld),
                                   Clock(kLow),
                                   Data16(kHigh, control::kPorReleased),
                                   Clock(kLow),
                                   Clock(kHigh)};
constexpr List<6> kFullResetRequest = {Ir(kHigh, ir::kRelease),
                                       Ir(kHigh, ir::kTestRegister),
                                       Data8(kHigh, test::kCpuHeld),
                                       Data8(kHigh, test::kResetRequested),
                                       Clock(kLow),
                                       Data8(kHigh, test::kCpuTaken)};

// A PUC through the control register with the capture of the reset address in the same list;
// the captured address is the result of record 5.
constexpr List<6> kJtagPuc = {Ir(kHigh, ir::kControlSignals),   Data16(kHigh, control::kPorHeld),
                              Pulse(kLow),                      Data16(kHigh, control::kPorReleased),
                              Ir(kLow, ir::kAddressCapture),    Data16(kHigh, kCapturePattern)};
constexpr std::size_t kJtagPucAddressRecord = 5;

// The CPU halted on `jmp $` (it keeps executing it), and let go of again.
constexpr List<7> kHaltCpu = {Ir(kHigh, ir::kControlSignals), Data16(kHigh, control::kTakenRead),
                              Ir(kHigh, ir::kDataBus),        Data16(kHigh, kJumpToSelf),
                              Ir(kLow, ir::kControlSignals),  Data16(kLow, control::kTakenHaltRead),
                              Clock(kHigh)};
constexpr List<4> kUnhaltCpu = {Ir(kLow, ir::kControlSignals), Data16(kLow, control::kTakenRead),
                                Ir(kLow, ir::kAddressCapture), Clock(kHigh)};

// Flash access through JTAG on, the flash access register through its idle states, off again.
constexpr List<10> kFlashRegisterInit = {
    Ir(kHigh, ir::kTestRegister),           Data8(kHigh, test::kFlashOnly),
    Ir(kHigh, ir::kFlashAccess),            Data16(kHigh, flash_access::kHalfOn),
    Data16(kHigh, flash_access::kIdle),     Data16(kHigh, flash_access::kHalfOn),
    Data16(kHigh, flash_access::kIdle),     Data16(kHigh, flash_access::kAllOff),
    Ir(kHigh, ir::kTestRegister),           Data8(kHigh, test::kCpuTaken)};

// The configuration fuse value: the result of record 1.
constexpr List<2> kReadConfigFuses = {Ir(kHigh, ir::kConfigFuses), Data8(kHigh, 0)};
constexpr std::size_t kConfigFusesRecord = 1;

// ---- flash through JTAG ----

// Flash access on and the CPU halted on `jmp $`, ready for erases and for the program macro.
constexpr List<10> kPrepareFlashJtag = {
    Ir(kHigh, ir::kFlashAccess),    Data16(kHigh, flash_access::kIdle),
    Ir(kHigh, ir::kControlSignals), Data16(kHigh, control::kFlashHalted),
    Ir(kHigh, ir::kDataBus),        Data16(kHigh, kJumpToSelf),
    Clock(kLow),                    Clock(kHigh),
    Ir(kLow, ir::kControlSignals),  Data16(kLow, control::kFlashHaltWrite)};

// Mass erase: flash access on and the register selected, then the operation with the generator
// running for 4 x 65535 + 4522 = 266662 TCLK cycles.
constexpr List<3> kMassEraseSelect = {Ir(kHigh, ir::kTestRegister), Data8(kHigh, test::kFlashOnly),
                                      Ir(kHigh, ir::kFlashAccess)};
constexpr std::uint32_t kMassEraseCycles = 266'662;
constexpr List<11> MassErase(bool information) {
  using namespace flash_access;
  const auto armed = static_cast<std::uint16_t>(kIdle | Memory(information) | kMassErase |
                                                kSegmentErase | kArm);
  const auto running = static_cast<std::uint16_t>(armed | kRun);
  const auto done = static_cast<std::uint16_t>(running & ~kSegmentErase);
  return {Data16(kHigh, armed),   Data16(kHigh, running), Clock(kHigh, 0xFFFF),
          Clock(kHigh, 0xFFFF),   Clock(kHigh, 0xFFFF),   Clock(kHigh, 0xFFFF),
          Clock(kHigh, 0x11AA),   Data16(kHigh, done),    Data16(kHigh, kIdle),
          Ir(kHigh, ir::kTestRegister), Data8(kHigh, test::kCpuTaken)};
}
static_assert(MassErase(true)[0].value == 0x09B1 && MassErase(true)[1].value == 0x09B5 &&
              MassErase(true)[7].value == 0x09A5 && MassErase(false)[0].value == 0x08B1);
static_assert(4u * 0xFFFF + 0x11AA == kMassEraseCycles);

// Segment erase: the flash controller set up for an erase through bus writes and the segment's
// address on the bus; then the operation with the generator running for 13333 TCLK cycles; then
// flash access back to idle, the CPU's control signals back, and the controller idle.
constexpr std::uint16_t kSegmentEraseCycles = 13'333;
constexpr List<13> EraseSegmentSetup(std::uint16_t address) {
  return Concat(BusWrite(kLow, target_address::kFlashControl1, flash_control::kSegmentErase),
                List<1>{Clock(kHigh)},
                BusWrite(kLow, target_address::kFlashControl3, flash_control::kIdle),
                List<3>{Clock(kHigh), Ir(kLow, ir::kAddressBus), Data16(kLow, address)},
                List<1>{Clock(kHigh)});
}
constexpr List<5> EraseSegmentRun(bool information) {
  using namespace flash_access;
  const auto armed =
      static_cast<std::uint16_t>(kIdle | Memory(information) | kSegmentErase | kArm);
  const auto running = static_cast<std::uint16_t>(armed | kRun);
  const auto done = static_cast<std::uint16_t>(running & ~kSegmentErase);
  return {Ir(kLow, ir::kFlashAccess), Data16(kLow, armed), Data16(kLow, running),
          Clock(kLow, kSegmentEraseCycles), Data16(kLow, done)};
}
static_assert(EraseSegmentRun(false)[1].value == 0x0891 &&
              EraseSegmentRun(false)[2].value == 0x0895 &&
              EraseSegmentRun(false)[4].value == 0x0885 && EraseSegmentRun(true)[1].value == 0x0991);
constexpr List<12> kEraseSegmentEnd =
    Concat(List<7>{Data16(kLow, flash_access::kProgramIdle), Data16(kLow, flash_access::kIdle),
                   Ir(kLow, ir::kControlSignals), Data16(kLow, control::kFlashHaltRead),
                   Clock(kHigh), Ir(kLow, ir::kControlSignals),
                   Data16(kLow, control::kFlashHaltWrite)},
           BusWrite(kLow, target_address::kFlashControl1, flash_control::kIdle),
           List<1>{Clock(kHigh)});

// After erasing: the CPU's control signals and flash access back, the CPU held.
constexpr List<6> kEndErase = {Ir(kLow, ir::kControlSignals), Data8(kLow, control::kTakenRead),
                               Ir(kLow, ir::kFlashAccess),    Data8(kLow, flash_access::kOff),
                               Ir(kHigh, ir::kTestRegister),  Data8(kHigh, test::kCpuHeld)};

// Flash writing with the program macro: bus writes on the halted CPU, the controller set to
// write, flash access idle; the macro does the rest per word. At the end the controller goes
// idle, and after the CPU's release flash access goes off and the CPU is held.
constexpr List<12> kBeginFlashWrite =
    Concat(List<2>{Ir(kHigh, ir::kControlSignals), Data16(kHigh, control::kMacroWrite)},
           BusWrite(kHigh, target_address::kFlashControl1, flash_control::kWrite),
           BusWrite(kHigh, target_address::kFlashControl3, flash_control::kIdle),
           List<2>{Ir(kLow, ir::kFlashAccess), Data16(kLow, flash_access::kIdle)});
constexpr List<4> kEndFlashWriteIdle =
    BusWrite(kHigh, target_address::kFlashControl1, flash_control::kIdle);
constexpr List<4> kEndFlashWrite = {Ir(kLow, ir::kFlashAccess), Data16(kLow, flash_access::kOff),
                                    Ir(kHigh, ir::kTestRegister), Data8(kHigh, test::kCpuHeld)};

// The program macro, run by the adapter once per word of a command 0x3A: the word's address
// and data onto the bus, then the flash access register through arm, program and run for 60
// TCLK cycles and back; then FCTL3 unlocked. Stored as three blocks of 20, 20 and 24 bytes.
constexpr std::uint16_t kMacroProgramCycles = 0x3C;
constexpr List<16> ProgramMacro(bool information) {
  using namespace flash_access;
  const auto base = static_cast<std::uint16_t>(kProgram | kEnableHigh | Memory(information) |
                                               kEnableLow | kArm);
  const auto armed = static_cast<std::uint16_t>(base | kBit1);
  const auto running = static_cast<std::uint16_t>(armed | kRun);
  const auto stepped = static_cast<std::uint16_t>(running | kBit3);
  const auto done = static_cast<std::uint16_t>(base | kRun);
  return {Ir(kLow, ir::kAddressBus),
          MacroShift(kLow, macro_value::kWordAddress),
          Ir(kLow, ir::kDataToAddress),
          MacroShift(kHigh, macro_value::kWordData),
          Ir(kLow, ir::kFlashAccess),
          Data16(kLow, armed),
          Data16(kLow, running),
          Data16(kLow, stepped),
          Clock(kLow, kMacroProgramCycles),
          Data16(kLow, done),
          Data16(kLow, kIdle),
          Ir(kLow, ir::kAddressBus),
          Data16(kLow, target_address::kFlashControl3),
          Ir(kLow, ir::kDataToAddress),
          Data16(kHigh, flash_control::kIdle),
          MacroEnd(kHigh)};
}
static_assert(ProgramMacro(false)[5].value == 0x1883 && ProgramMacro(false)[6].value == 0x1887 &&
              ProgramMacro(false)[7].value == 0x188F && ProgramMacro(false)[9].value == 0x1885 &&
              ProgramMacro(true)[5].value == 0x1983);
constexpr std::array<std::size_t, 3> kProgramMacroBlockBytes = {20, 20, 24};
constexpr std::array<std::uint16_t, 3> kProgramMacroBlocks = {0x0300, 0x0314, 0x0328};

// The read macro, run once per word of a command 0x39: the word's address onto the bus, one
// TCLK pulse through "data to address", the word shifted out as the word read.
constexpr List<6> kReadMacro = {Ir(kLow, ir::kAddressBus),
                                MacroShift(kLow, macro_value::kWordAddress),
                                Ir(kLow, ir::kDataToAddress),
                                Pulse(kHigh),
                                MacroShift(kLow, macro_value::kWordData),
                                MacroEnd(kLow)};

// Macro records as adapter memory stores them: level, kind, value low byte first.
template <std::size_t N>
constexpr std::array<std::uint8_t, 4 * N> MacroBytes(const List<N>& records) {
  std::array<std::uint8_t, 4 * N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    bytes[4 * i] = records[i].level;
    bytes[4 * i + 1] = records[i].kind;
    bytes[4 * i + 2] = static_cast<std::uint8_t>(records[i].value & 0xFF);
    bytes[4 * i + 3] = static_cast<std::uint8_t>(records[i].value >> 8);
  }
  return bytes;
}

// ---- routines in target RAM ----

// The clock routine runs while the adapter clocks 64000 TCLK cycles, then JTAG takes the CPU.
constexpr std::uint16_t kClockMeasurementCycles = 0xFA00;
constexpr List<4> kClockMeasurement =
    Concat(List<2>{Ir(kHigh, ir::kRelease), Clock(kHigh, kClockMeasurementCycles)}, kTakeCpu);
// The programming routine starts; the next records capture the address it runs at.
constexpr List<2> kStartRoutine = {Ir(kHigh, ir::kRelease), Ir(kHigh, ir::kAddressCapture)};
constexpr List<1> kPollAddress = {Data16(kHigh, kPollPattern)};

// ---- EPROM, OTP and the fuse ----

// Before EPROM and OTP writing: the control signals for bus writes, the watchdog held and the
// EPROM control register cleared, then the control signals for the programming pulses.
constexpr List<13> BeginOtpWrite(std::uint16_t first, std::uint16_t last) {
  return Concat(List<2>{Ir(kLow, ir::kControlSignals), Data16(kLow, first)},
                BusWrite(kHigh, target_address::kWatchdogControl, kWatchdogHoldWrite),
                BusWrite(kHigh, target_address::kEpromControl, 0),
                List<3>{Ir(kLow, ir::kControlSignals), Data16(kLow, last), Pulse(kHigh)});
}
// The end of the pulses; instruction 0x13 is still loaded from BeginOtpWrite.
constexpr List<2> EndOtpPulse(std::uint16_t value) { return {Data16(kLow, value), Pulse(kHigh)}; }
constexpr List<2> kEndOtpWrite = {Ir(kLow, ir::kControlSignals), Data16(kLow, control::kVppDone)};

// The control signals for the fuse's pulse.
constexpr List<2> FuseControl(std::uint16_t value) {
  return {Ir(kHigh, ir::kControlSignals), Data16(kLow, value)};
}

}  // namespace veldor::target::jtag
