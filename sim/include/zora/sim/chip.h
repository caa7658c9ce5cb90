// One simulated ZORA16 chip built from its model: the bus with its memories and peripherals,
// the CPU's control state, resets, the supply, the programming voltage, the fuse, and the JTAG
// port on its pins.
//
// Time is the simulator's: AdvanceTo turns the microseconds that passed into CPU cycles at the
// clock rate the clock module gives now, and while the CPU runs it spends them in slices. The
// peripheral modules (watchdog, flash controller, clock module) keep their own time through the
// chip's timer queue (timers.h): a slice ends where one of them needs the core, and is short
// (kFineSliceCycles) while the CPU has just started (a program sets its clock up first) or a
// peripheral asks for it, long (kSliceCycles) otherwise, so that a change of the clock or of
// busy lands within a few cycles of where it belongs. While JTAG holds the CPU, or without
// supply, no CPU cycles pass, but time does (the flash controller's operations run on).
//
// The chip's pins are signals (signals.h) that the adapter drives: RST/NMI (a rising edge is a
// PUC), the programming voltage on TEST or TDI, and the adapter's EPROM/OTP programming pulse.
// EPROM and OTP take a bus write only during that pulse and only while the programming voltage
// is within 5 % of the chip's VPROG on the chip's programming pin; the fuse blows on the
// adapter's fuse pulse when the chip has one and it is at least 95 % of VFUSE on that pin.
//
// After a PUC every peripheral module is back at its reset state (the watchdog runs again, the
// flash controller is locked, the clock module at its reset values), the status register is
// cleared and the CPU presents the reset vector's address; a CPU that is not under JTAG control
// fetches the vector and runs at once, one under JTAG control when it is released. A PUC leaves
// JTAG control as it was. A PUC that the core's own bus access causes takes effect where the
// core stops, at the end of its slice.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zora/sim/bus.h"
#include "zora/sim/chip_model.h"
#include "zora/sim/clock_system.h"
#include "zora/sim/cpu.h"
#include "zora/sim/flash.h"
#include "zora/sim/jtag_port.h"
#include "zora/sim/peripherals.h"
#include "zora/sim/signals.h"
#include "zora/sim/timers.h"

namespace zora::sim {

// The instruction that jumps to itself; a CPU halted by JTAG on it keeps fetching at A and A + 2.
inline constexpr std::uint16_t kJumpToSelf = 0x3FFF;

struct WatchdogState {
  bool held = false;
  std::uint16_t control = 0;  // WDTCTL as read
  std::uint64_t count = 0;    // CPU cycles counted towards the time-out
};

// The pins the adapter drives.
struct ChipPins {
  Signal<DrivenPin> reset;          // RST/NMI, active low
  Signal<ProgrammingVoltage> vpp;   // the programming voltage on TEST or TDI
  Signal<bool> programming_pulse;   // the adapter's EPROM/OTP programming pulse
};

struct ChipStats {
  std::uint64_t fuse_reads = 0;  // shifts out of instruction 0x29
  // JTAG bus reads of each word of the identification block.
  std::array<std::uint64_t, kIdBlockSize / 2> id_word_reads{};
  std::uint64_t jtag_reads = 0;
  std::uint64_t jtag_writes = 0;
};

// What the chip's memories went through: the flash's operations, EPROM and OTP words, fuse
// pulses (and, counted by the adapter, its fuse commands).
struct ProgrammingCounters {
  FlashCounters flash;
  std::uint64_t otp_words_programmed = 0;  // EPROM and OTP words programmed
  std::uint64_t otp_words_refused = 0;     // words the programming command wrote without the
                                           // programming voltage right: left as they were
  std::uint64_t fuse_pulses = 0;           // fuse pulses the adapter gave (right guard words)
  std::uint64_t fuse_blow_attempts = 0;    // fuse commands, whatever their guard words
};

// Percent windows of the programming voltages.
inline constexpr std::uint32_t kVprogTolerancePercent = 5;
inline constexpr std::uint32_t kVfuseMinimumPercent = 95;

class Chip final : public JtagTarget,
                   public ResetLine,
                   public FlashEnvironment,
                   public OtpWriteHook {
 public:
  // Longest stretch of CPU cycles the core runs without the chip looking at its clock, and the
  // short one (for the first kFineCyclesAfterStart cycles of a run, and with flash unlocked).
  static constexpr std::uint64_t kSliceCycles = 256;
  static constexpr std::uint64_t kFineSliceCycles = 8;
  static constexpr std::uint64_t kFineCyclesAfterStart = 512;

  // Without a core the chip gets the ZORA16 instruction-set core.
  explicit Chip(const ChipModel& model, std::unique_ptr<CpuCore> core = nullptr);
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  const ChipModel& Model() const { return model_; }
  // A further peripheral module: it takes over its bus range and is reset by every PUC; it
  // keeps its time with Timers(). It must outlive the chip's use of it.
  void AddPeripheral(Peripheral& peripheral);
  TimerQueue& Timers() { return timers_; }
  JtagPort& Port() { return port_; }
  const JtagPort& Port() const { return port_; }
  Bus& GetBus() { return bus_; }

  // Supply on or off. Switching it on is a power-on reset: the JTAG registers are cleared and
  // the CPU runs from its reset vector.
  void SetPowered(bool on);
  // The supply's voltage while powered; until it is set the chip takes it as good enough for
  // flash programming.
  void SetSupplyMillivolts(std::uint32_t millivolts) { supply_mv_ = millivolts; }
  void AdvanceTo(std::uint64_t us);
  // The CPU clock (MCLK) as the clock module and the status register set it now.
  std::uint32_t CpuClockHz() const;

  ChipPins& Pins() { return pins_; }
  const ChipPins& Pins() const { return pins_; }
  // The adapter's EPROM/OTP programming pulse: bus writes into EPROM or OTP program while on.
  void SetProgrammingPulse(bool on) { pins_.programming_pulse.Set(on); }
  // The adapter's fuse pulse: blows the fuse when the chip has one, is powered and the voltage
  // on its programming pin is high enough. True when the fuse is blown afterwards.
  bool FusePulse();
  void CountFuseCommand() { ++programming_.fuse_blow_attempts; }
  ProgrammingCounters Programming() const;

  // With the address a capture would read now.
  CpuState Cpu() const;
  const CpuRegisters& Registers() const { return registers_; }
  // The adapter loads the PC of a CPU under JTAG control (command 0x16); it stays held and runs
  // from there once released. False when the CPU is not under JTAG control.
  bool LoadPc(std::uint16_t address);

  WatchdogState WatchdogStatus() const;
  const FlashController& Flash() const { return flash_; }
  const ClockModule& Clock() const { return clock_; }
  std::uint64_t PucCount() const { return puc_count_; }
  std::uint64_t PucCount(PucCause cause) const {
    return puc_by_cause_[static_cast<std::size_t>(cause)];
  }
  PucCause LastPucCause() const { return last_puc_cause_; }

  bool FuseBlown() const { return fuse_blown_; }
  void SetFuseBlown(bool blown) { fuse_blown_ = blown; }

  // Reads without going through JTAG and without being counted (the bus has no read side
  // effects).
  std::uint16_t PeekWord(std::uint16_t address);
  std::uint8_t PeekByte(std::uint16_t address);
  // Writes into the chip's memory areas directly, whatever their kind: loading a state file or
  // a test's contents. Fails, changing nothing, when a byte falls outside every memory area.
  bool LoadMemory(std::uint16_t address, std::span<const std::uint8_t> bytes, std::string* error);
  const std::vector<std::unique_ptr<MemoryDevice>>& Memories() const { return memories_; }

  const ChipStats& Stats() const { return stats_; }

  // JtagTarget
  bool Powered() const override { return powered_; }
  bool PortCutOff() const override { return fuse_blown_; }
  void Puc(PucCause cause) override;
  void TakeCpu() override;
  void ReleaseCpu() override;
  bool CpuUnderJtag() const override { return cpu_.UnderJtag(); }
  void TclkRise(bool halt, std::uint16_t instruction) override;
  std::uint16_t CapturedAddress() const override;
  std::uint16_t JtagRead(std::uint16_t address, Width width) override;
  void JtagWrite(std::uint16_t address, std::uint16_t value, Width width) override;
  std::uint16_t FuseValue() override;
  void SetFlashJtagAccess(bool enabled) override { flash_.SetJtagAccess(enabled); }
  void SetFlashAccessRegister(std::uint16_t value) override { flash_.SetAccessRegister(value); }

  // FlashEnvironment
  std::uint64_t NowPs() const override { return timers_.Ps(); }
  std::uint32_t FlashSourceHz(std::uint8_t source) const override;
  bool SupplyForProgramming() const override;
  std::uint16_t JtagAddressBus() const override { return port_.Registers().address_bus; }

  // OtpWriteHook
  void OnOtpWrite(MemoryDevice& memory, std::uint16_t address, std::uint16_t value,
                  Width width) override;

 private:
  void FetchVector();
  void Run(std::uint64_t target_ps);
  void ApplyPuc(PucCause cause);
  // Time alone moves on to `ps`; what falls due on the way is handled at its moment.
  void PassTime(std::uint64_t ps);
  MemoryDevice* MemoryAt(std::uint32_t address) const;
  std::uint32_t VppOnProgrammingPin() const;

  const ChipModel model_;
  std::unique_ptr<CpuCore> core_;
  Bus bus_;
  TimerQueue timers_;
  ChipPins pins_;
  RegisterFile peripheral_registers_;
  Watchdog watchdog_;
  FlashController flash_;
  ClockModule clock_;
  std::vector<std::unique_ptr<MemoryDevice>> memories_;
  IdBlock id_block_;
  JtagPort port_;
  // The peripheral modules: on the bus, and reset by every PUC.
  std::vector<Peripheral*> peripherals_;

  bool powered_ = false;
  bool fuse_blown_ = false;
  CpuState cpu_;
  CpuRegisters registers_;
  // The halted CPU's `jmp $`: its address and whether the next fetch is the following word.
  std::uint16_t halt_address_ = 0;
  std::uint16_t halt_instruction_ = 0;
  bool halt_phase_ = false;
  bool reset_happened_ = false;
  bool in_slice_ = false;
  std::optional<PucCause> pending_puc_;  // caused inside the running slice
  std::uint64_t fine_cycles_left_ = 0;
  std::optional<std::uint32_t> supply_mv_;
  ProgrammingCounters programming_;
  std::uint64_t puc_count_ = 0;
  std::array<std::uint64_t, kPucCauses> puc_by_cause_{};
  PucCause last_puc_cause_ = PucCause::kPowerOn;
  ChipStats stats_;
};

}  // namespace zora::sim
