// The words the target steps speak to the chip's JTAG port: the instruction codes, the bits of
// the registers they select and the values the steps write into them, the target and adapter
// addresses the sequences touch, and the record (TCLK level, kind, value) with small helpers to
// write one. The sequences themselves are in jtag_sequences.h.
//
// All values are those of JTAG versions 0 and 1; QueueJtag moves the control register's
// take-control bit and the test register's flash-access bit for version-2 chips.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "veldor/link/target_commands.h"

namespace veldor::target::jtag {

// ---- records ----

enum Tclk : std::uint8_t { kLow = 0, kHigh = 1 };

// One record as the adapter executes it: TCLK is set to `level` first, then the kind acts.
struct Record {
  std::uint8_t level = kLow;
  std::uint8_t kind = 0;
  std::uint16_t value = 0;

  friend constexpr bool operator==(const Record&, const Record&) = default;
};

// An instruction register shift.
constexpr Record Ir(Tclk level, std::uint8_t code) {
  return {level, link::jtag::kInstruction, code};
}
// A 16-bit and an 8-bit data register shift.
constexpr Record Data16(Tclk level, std::uint16_t value) {
  return {level, link::jtag::kData16, value};
}
// The adapter shifts the value's low byte; a few lists carry a whole control word in it.
constexpr Record Data8(Tclk level, std::uint16_t value) {
  return {level, link::jtag::kData8, value};
}
// TCLK set to the level (cycles 0), or that many clock cycles.
constexpr Record Clock(Tclk level, std::uint16_t cycles = 0) {
  return {level, link::jtag::kClock, cycles};
}
// One full TCLK pulse.
constexpr Record Pulse(Tclk level) { return {level, link::jtag::kPulse, 0}; }

// Records only macros hold: a 16-bit shift of a value the adapter supplies for the current
// word, and the end of the macro.
namespace macro_value {
constexpr std::uint16_t kWordAddress = 4;
constexpr std::uint16_t kWordData = 2;  // the word to write, or for the read macro the word read
}  // namespace macro_value
constexpr Record MacroShift(Tclk level, std::uint16_t supplied) {
  return {level, link::jtag::kMacroValue, supplied};
}
constexpr Record MacroEnd(Tclk level) { return {level, link::jtag::kMacroEnd, 0xFFFF}; }

// ---- instructions (kind 3) and the registers they select ----

namespace ir {
constexpr std::uint8_t kTestRegister = 0x11;    // test register, 8 bits
constexpr std::uint8_t kControlSignals = 0x13;  // control signal register, 16 bits
constexpr std::uint8_t kRelease = 0x15;         // by being loaded: the CPU leaves JTAG and runs
constexpr std::uint8_t kFlashAccess = 0x19;     // flash access register, 16 bits
constexpr std::uint8_t kConfigFuses = 0x29;     // shifts out the configuration fuse value
constexpr std::uint8_t kDataBus = 0x41;         // the data bus: an instruction for a halted CPU
constexpr std::uint8_t kAddressBus = 0x83;      // the bus address
constexpr std::uint8_t kAddressCapture = 0x84;  // shifts out the address the CPU presents
constexpr std::uint8_t kDataToAddress = 0x85;   // the word at the bus address, read or written
}  // namespace ir

// ---- control signal register (instruction 0x13) ----
//
//   bit 0   R/W: 1 read, 0 write, for the bus cycles through "data to address"
//   bit 3   halt: at every rising TCLK edge the held CPU executes the word on the data bus
//   bit 6, 12, 13, 14   further signals of the chip's debug logic; the steps write them as the
//           sequences were laid down, nothing they check depends on one of them alone (bit 14
//           goes with the EPROM and fuse programming pulses)
//   bit 9   JTAG takes the CPU (bit 10 on version-2 chips; QueueJtag moves it)
//   bit 11  power-on reset held while set: clearing it gives a PUC
namespace control {
constexpr std::uint16_t kRead = 0x0001;
constexpr std::uint16_t kHalt = 0x0008;
constexpr std::uint16_t kBit6 = 0x0040;
constexpr std::uint16_t kTakeCpu = 0x0200;
constexpr std::uint16_t kPorHold = 0x0800;
constexpr std::uint16_t kBit12 = 0x1000;
constexpr std::uint16_t kBit13 = 0x2000;
constexpr std::uint16_t kBit14 = 0x4000;

// CPU taken, bus reads (0x2201); with halt (0x2209).
constexpr std::uint16_t kTakenRead = kBit13 | kTakeCpu | kRead;
constexpr std::uint16_t kTakenHaltRead = kBit13 | kTakeCpu | kHalt | kRead;
// A PUC through the control register: reset held (0x2A41), then released (0x2241).
constexpr std::uint16_t kPorHeld = kBit13 | kPorHold | kTakeCpu | kBit6 | kRead;
constexpr std::uint16_t kPorReleased = kBit13 | kTakeCpu | kBit6 | kRead;
// Flash through JTAG: the halted CPU (0x3209), then bus writes (0x0208) and a read (0x0209).
constexpr std::uint16_t kFlashHalted = kBit13 | kBit12 | kTakeCpu | kHalt | kRead;
constexpr std::uint16_t kFlashHaltWrite = kTakeCpu | kHalt;
constexpr std::uint16_t kFlashHaltRead = kTakeCpu | kHalt | kRead;
// Flash writing with the program macro: halted, bus writes (0x0248).
constexpr std::uint16_t kMacroWrite = kTakeCpu | kBit6 | kHalt;
// With the programming voltage (EPROM and OTP writing, the fuse): bus writes with the CPU taken
// (0x2240) and halted (0x2248), with bit 14 for the long programming pulse (0x6240, 0x6248);
// with R/W set at the pulses' end (0x6241, 0x6249, 0x2249); reads with the CPU taken after it
// (0x2241).
constexpr std::uint16_t kVppWrite = kBit13 | kTakeCpu | kBit6;
constexpr std::uint16_t kVppHaltWrite = kVppWrite | kHalt;
constexpr std::uint16_t kVppLongWrite = kBit14 | kVppWrite;
constexpr std::uint16_t kVppHaltLongWrite = kBit14 | kVppHaltWrite;
constexpr std::uint16_t kVppDone = kVppWrite | kRead;
static_assert(kTakenRead == 0x2201 && kTakenHaltRead == 0x2209 && kPorHeld == 0x2A41 &&
              kPorReleased == 0x2241 && kFlashHalted == 0x3209 && kFlashHaltWrite == 0x0208 &&
              kFlashHaltRead == 0x0209 && kMacroWrite == 0x0248 && kVppWrite == 0x2240 &&
              kVppHaltWrite == 0x2248 && kVppLongWrite == 0x6240 && kVppHaltLongWrite == 0x6248 &&
              kVppDone == 0x2241);
}  // namespace control

// ---- test register (instruction 0x11), 8 bits ----
//
//   bit 1   flash access through JTAG (bit 2 on version-2 chips; QueueJtag moves bit 1)
//   bit 3   reset request: clearing it gives a PUC
//   bit 4   a further signal that the sequences set together with bit 5
//   bit 5   JTAG owns the CPU: it stops
namespace test {
constexpr std::uint8_t kFlashAccess = 0x02;
constexpr std::uint8_t kFlashAccessV2 = 0x04;  // in lists sent to version-2 chips only
constexpr std::uint8_t kResetRequest = 0x08;
constexpr std::uint8_t kBit4 = 0x10;
constexpr std::uint8_t kOwnCpu = 0x20;

constexpr std::uint8_t kFlashOnly = kFlashAccess;                       // 0x02
constexpr std::uint8_t kCpuTaken = kOwnCpu | kFlashAccess;              // 0x22
constexpr std::uint8_t kCpuHeld = kOwnCpu | kBit4 | kFlashAccess;       // 0x32
constexpr std::uint8_t kResetRequested = kCpuHeld | kResetRequest;      // 0x3A
constexpr std::uint8_t kCpuHeldV2 = kOwnCpu | kBit4 | kFlashAccessV2;   // 0x34
constexpr std::uint8_t kResetRequestedV2 = kCpuHeldV2 | kResetRequest;  // 0x3C
static_assert(kCpuTaken == 0x22 && kCpuHeld == 0x32 && kResetRequested == 0x3A &&
              kCpuHeldV2 == 0x34 && kResetRequestedV2 == 0x3C);
}  // namespace test

// ---- flash access register (instruction 0x19), 16 bits ----
//
//   bits 11 and 7   flash access through JTAG: on only with both (kIdle); kOff keeps bit 11
//   bit 8   the information memory instead of the main memory
//   bit 12  program, bit 4 segment erase, bit 5 mass erase: the operation
//   bit 0   arms the generator, bit 2 runs it: the operation counts TCLK cycles while both it
//           and bit 2 are set, and takes effect when either is cleared
//   bits 1 and 3   further steps of the program sequence of the macro
namespace flash_access {
constexpr std::uint16_t kArm = 0x0001;
constexpr std::uint16_t kBit1 = 0x0002;
constexpr std::uint16_t kRun = 0x0004;
constexpr std::uint16_t kBit3 = 0x0008;
constexpr std::uint16_t kSegmentErase = 0x0010;
constexpr std::uint16_t kMassErase = 0x0020;
constexpr std::uint16_t kEnableLow = 0x0080;
constexpr std::uint16_t kInformation = 0x0100;
constexpr std::uint16_t kEnableHigh = 0x0800;
constexpr std::uint16_t kProgram = 0x1000;

constexpr std::uint16_t kIdle = kEnableHigh | kEnableLow;  // 0x0880
constexpr std::uint16_t kOff = kEnableHigh;                // 0x0800
constexpr std::uint16_t kHalfOn = kEnableLow;              // 0x0080
constexpr std::uint16_t kAllOff = 0;
constexpr std::uint16_t kProgramIdle = kProgram | kIdle;   // 0x1880
// The memory a mass or segment erase or a macro write acts on.
constexpr std::uint16_t Memory(bool information) { return information ? kInformation : 0; }
}  // namespace flash_access

// ---- target registers and memory ----

namespace target_address {
constexpr std::uint16_t kWatchdogControl = 0x0120;  // WDTCTL
constexpr std::uint16_t kEpromControl = 0x0054;     // written 0 before EPROM and OTP writing
constexpr std::uint16_t kFlashControl1 = 0x0128;    // FCTL1: bit 6 write, bit 1 segment erase
constexpr std::uint16_t kFlashControl2 = 0x012A;    // FCTL2: clock source and divider
constexpr std::uint16_t kFlashControl3 = 0x012C;    // FCTL3: bit 0 busy
constexpr std::uint16_t kResetVector = 0xFFFE;      // the address a reset CPU presents
}  // namespace target_address

// Values of the flash control registers; 0xA5 in the high byte is their key.
namespace flash_control {
constexpr std::uint16_t kIdle = 0xA500;          // FCTL1 nothing to do, FCTL3 unlocked
constexpr std::uint16_t kWrite = 0xA540;         // FCTL1 bit 6: write
constexpr std::uint16_t kSegmentErase = 0xA502;  // FCTL1 bit 1: segment erase
constexpr std::uint16_t kClockMclk = 0xA540;     // FCTL2 bits 7-6 = 01: MCLK; divider in bits 5-0
}  // namespace flash_control

// The watchdog held: what the steps write (key 0x5A, hold bit 7) and what reads back (0x69).
constexpr std::uint16_t kWatchdogHoldWrite = 0x5A80;
constexpr std::uint16_t kWatchdogHeld = 0x6980;

// `jmp $`: a halted CPU keeps executing it while JTAG works on the bus.
constexpr std::uint16_t kJumpToSelf = 0x3FFF;

// What the steps shift in where only the shifted-out value counts: the address capture after a
// reset, and the polls of the programming routine's address.
constexpr std::uint16_t kCapturePattern = 0xAAAA;
constexpr std::uint16_t kPollPattern = 0x5555;

// What the chip's port answers to every shift, and the adapter's reset, once the fuse is blown.
constexpr std::uint16_t kBlownFuseAnswer = 0x5555;

// ---- the adapter ----

// Adapter memory (commands 0x2F and 0x30).
namespace adapter_memory {
constexpr std::uint16_t kResetLevel = 0x004E;  // bit 0: the level of RST/NMI
constexpr std::uint16_t kResetDrive = 0x004F;  // bit 0: the adapter drives RST/NMI
constexpr std::uint8_t kLineBit = 0x01;
constexpr std::uint16_t kProgramMacroStart = 0x0250;  // holds the program macro's address
constexpr std::uint16_t kReadMacroStart = 0x0252;     // holds the read macro's address
constexpr std::uint16_t kMacroArea = 0x0300;          // both macros live here
}  // namespace adapter_memory

// Voltage channel 1 (Vpp) between programming actions, in millivolts.
constexpr int kVppRestMillivolts = 6000;

}  // namespace veldor::target::jtag
