// The adapter's target side: the JTAG lines to the chip, the bus cycles the adapter's firmware
// runs through the chip's JTAG port, the adapter's own 1 KB memory with the RST/NMI line and
// the macros, the programming-voltage switch, and the chip's supply.
//
// The adapter reaches the chip only through JtagPort::Apply. Its memory commands are JTAG
// sequences like any other: set the control register's R/W (and byte) bit, shift the address
// into the address bus, shift the data through "data to address". So memory is right only when
// the host has brought the chip under JTAG control; otherwise a read answers the port's data bus
// latch and a write is lost; an unpowered chip (or lines off) answers 0xFFFF, a blown fuse
// 0x5555.
//
// Bus cycle of the adapter (one word or byte; the control register is set once per command to
// its value with R/W and byte bit for the access, and put back afterwards):
//   (1, 3, 0x83) (1, 0, address) (0, 3, 0x85) (1, 5, 0) (0, 0, data)
// The firmware keeps the rest of the control register as it finds it, so a command never takes
// or releases the CPU by itself.
//
// Programming commands: 0x3A runs the program macro from adapter memory once per word; 0x1C
// writes each word with that bus cycle while it gives the chip its programming pulse; 0x20
// gives the chip the fuse pulse when the three guard words are right. All three are
// acknowledged whatever the chip makes of them: the host finds out by reading back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zora/sim/chip.h"
#include "zora/sim/clock.h"
#include "zora/sim/jtag_port.h"
#include "zora/sim/module.h"
#include "zora/sim/vpp_switch.h"

namespace zora::sim {

// Adapter memory (commands 0x2F and 0x30).
inline constexpr std::size_t kAdapterMemorySize = 1024;
namespace adapter_memory {
inline constexpr std::uint16_t kResetLevel = 0x004E;  // bit 0: level of RST/NMI
inline constexpr std::uint16_t kResetDrive = 0x004F;  // bit 0: the adapter drives RST/NMI
inline constexpr std::uint16_t kProgramMacroStart = 0x0250;
inline constexpr std::uint16_t kReadMacroStart = 0x0252;
inline constexpr std::uint16_t kMacroArea = 0x0300;
}  // namespace adapter_memory

// Records that only macros hold.
namespace macro {
inline constexpr std::uint8_t kSupplied = 0xF0;  // a 16-bit shift of a value of the current word
inline constexpr std::uint16_t kWordAddress = 4;
inline constexpr std::uint16_t kWordData = 2;
inline constexpr std::uint8_t kEnd = 0xFF;
inline constexpr std::uint16_t kEndValue = 0xFFFF;
inline constexpr std::size_t kMaxRecords = 64;
}  // namespace macro

// Time the adapter spends on one JTAG record, and the TCLK rate of its clock records.
inline constexpr std::uint64_t kJtagRecordUs = 1;
inline constexpr std::uint32_t kTclkHz = 1'000'000;
// The adapter's programming pulse for one EPROM or OTP word, and its fuse pulse.
inline constexpr std::uint64_t kOtpPulseUs = 100;
inline constexpr std::uint64_t kFusePulseUs = 1000;

// The fuse command's guard words: the adapter gives the fuse pulse only when all three are
// right, so that a damaged or stray frame can never blow it.
inline constexpr std::array<std::uint16_t, 3> kFuseGuardWords = {0x5AF0, 0xA50F, 0x0FF0};

class TargetSystem {
 public:
  // nullptr: no chip on the cable.
  explicit TargetSystem(const ChipModel* model);

  Chip* GetChip() { return chip_.get(); }
  const Chip* GetChip() const { return chip_.get(); }

  // Follows the adapter's supply (voltage channel 0, the power fault) and simulated time; every
  // target command calls it first, and so does every look from outside.
  void Sync(const AdapterState& state, std::uint64_t now_us);

  // The JTAG lines (commands 0x06 and 0x07).
  void SetLines(bool on);
  // The chip is there, powered within its range and the lines are on (0x07 word 0).
  bool ChipAnswers() const;

  // One record through the port, with its time.
  std::uint16_t Jtag(const JtagRecord& record, SimClock& clock);

  // Bus cycles through the port.
  std::vector<std::uint16_t> Read(std::uint16_t address, std::size_t count, Width width,
                                  SimClock& clock);
  void Write(std::uint16_t address, std::span<const std::uint16_t> values, Width width,
             SimClock& clock);
  // The address of the first of `count` words from `start` that differs from `pattern`.
  std::optional<std::uint16_t> Compare(std::uint16_t start, std::size_t count,
                                       std::uint16_t pattern, SimClock& clock);
  // Checks the read macro at the address in 0x0252 (the program macro at 0x0250): false when
  // it runs past adapter memory or past kMaxRecords without its end record, or holds a record
  // the port does not know.
  bool ReadMacroValid() const;
  bool ProgramMacroValid() const;
  // Runs the read macro once per word; the word read is the result of its data record.
  std::vector<std::uint16_t> RunReadMacro(std::uint16_t address, std::size_t count,
                                          SimClock& clock);
  // Command 0x3A: runs the program macro once per word, its address record shifting the word's
  // address and its data record the word.
  void RunProgramMacro(std::uint16_t address, std::span<const std::uint16_t> words,
                       SimClock& clock);
  // Command 0x1C: one bus write cycle per word with the programming pulse on, each with its
  // pulse time. Whether the words take is the chip's (its programming voltage and pin).
  void ProgramOtp(std::uint16_t address, std::span<const std::uint16_t> words, SimClock& clock);
  // Command 0x20: the fuse pulse when the guard words are right.
  void BlowFuse(std::span<const std::uint16_t, 3> guards, SimClock& clock);
  ProgrammingCounters Programming() const;
  // Simulated time spent so far on the chip's own work: the TCLK cycles of clock records (the
  // erase and program times they make, the clock measurement), programming and fuse pulses.
  std::uint64_t ChipTimeUs() const { return chip_time_us_; }

  // Command 0x18: PUC through the control register with JTAG taking the CPU, then an address
  // capture, whose result it answers.
  std::uint16_t ResetInAdapter(SimClock& clock);
  // Command 0x22: the control register gets the take-control bit.
  void TakeCpu(SimClock& clock);
  // Command 0x16: the PC of the held CPU is loaded; the CPU stays held until an instruction
  // 0x15 releases it.
  void LoadPc(std::uint16_t address);

  std::span<const std::uint8_t> AdapterMemory() const { return adapter_memory_; }
  // Writes adapter memory; a change of the RST/NMI bytes drives the chip's pin.
  void WriteAdapterMemory(std::uint16_t address, std::uint8_t value);
  // The RST/NMI line: driven level, or high through the chip's pull-up when released.
  bool ResetLineHigh() const { return ResetPin().High(); }

  // Command 0x26; false for a code the switch does not have.
  bool SetVppSwitch(std::uint16_t code);
  VppState Vpp(const AdapterState& state) const;

 private:
  class Access;
  // The macro whose start address adapter memory holds at `pointer`.
  std::optional<std::vector<JtagRecord>> Macro(std::uint16_t pointer) const;
  std::uint16_t Cycle(std::uint16_t address, std::uint16_t data, SimClock& clock);
  // What adapter memory's RST/NMI bytes make of the pin.
  DrivenPin ResetPin() const;
  // Drives the chip's programming voltage from the switch and channel 1.
  void RouteVpp();

  std::unique_ptr<Chip> chip_;
  bool lines_on_ = false;
  std::array<std::uint8_t, kAdapterMemorySize> adapter_memory_{};
  VppSwitch vpp_switch_;
  std::optional<std::uint32_t> vpp_setting_mv_;  // voltage channel 1, once set
  std::uint64_t chip_time_us_ = 0;
};

// The adapter commands on the target, as modules: JTAG (0x06, 0x07, 0x16, 0x18, 0x22, 0x24,
// 0x28), target memory (0x11, 0x12, 0x13, 0x14, 0x1B, 0x21, 0x39), programming (0x1C, 0x20,
// 0x3A), adapter memory (0x2F, 0x30) and the Vpp switch (0x26). They share the target system.
std::vector<std::unique_ptr<AdapterModule>> MakeTargetModules(std::shared_ptr<TargetSystem> target);

}  // namespace zora::sim
