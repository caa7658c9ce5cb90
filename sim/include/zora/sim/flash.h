// The chip's flash: its memories, the flash controller that the CPU (or the adapter, through
// JTAG bus cycles) programs and erases them with, and the timing generator that JTAG runs
// through the flash access register.
//
// Two ways into the flash, never both at once:
//
// 1. The controller, while flash access through JTAG is off. Registers FCTL1 0x0128, FCTL2
//    0x012A, FCTL3 0x012C; writes need 0xA5 in the high byte (else PUC), reads give 0x96.
//      FCTL1  bit 1 segment erase, bit 2 mass erase, bit 6 write
//      FCTL2  bits 5-0 divider, bits 7-6 clock source (0 ACLK, 1 MCLK, 2 and 3 SMCLK, which
//             this chip runs from the same DCO as MCLK)
//      FCTL3  bit 0 busy (the controller's), bit 4 lock (set by every PUC)
//    A bus write into flash with FCTL3 unlocked and not busy does what FCTL1 says: write
//    programs the word or byte (bits from 1 to 0 only) and stays busy for 35 flash clocks;
//    segment erase erases the segment holding the address (4819 flash clocks), mass erase the
//    whole main or information memory holding it (5297 flash clocks). A write while busy, while
//    locked or with nothing selected is lost. The flash clock is the source over divider + 1
//    and must lie within 257-476 kHz; outside, a program leaves the highest bit it should have
//    cleared at 1 and an erase the last word of each segment as it was.
//
// 2. The timing generator, run by JTAG through the flash access register (instruction 0x19)
//    while the test register's flash access bit is set. Bits 11 and 7 together turn flash
//    access through JTAG on (0x0880 idle; 0x0800, 0x0080 and 0 are off): bus writes into flash
//    then only latch address and data. Bit 8 picks the information memory, bit 12 program,
//    bit 4 erase (bit 5 with it: mass erase), bit 0 arms, bit 2 runs the generator (see
//    FlashGenerator). A finished operation takes effect with the TCLK cycles it ran for:
//      program         ANDs the latched data into the latched word            (30 cycles)
//      segment erase   the segment holding the JTAG bus address (as it starts) (10,000)
//      mass erase      every segment of the main or information memory        (200,000)
//    (the chip model's FlashTiming may ask for more). Short of them, a program clears only
//    that share of the bits it should clear (the lowest first), an erase erases only that share
//    of the words of each segment (the first ones).
//
// An operation through JTAG on memory of the other kind than bit 8 selects changes nothing.
// Either way, below the chip's lowest supply for flash programming nothing changes, and a
// stuck bit stays 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zora/sim/bus.h"
#include "zora/sim/chip_model.h"
#include "zora/sim/peripherals.h"
#include "zora/sim/timers.h"

namespace zora::sim {

class FlashMemory;

// What a bus write into flash turns into: the flash controller implements it.
class FlashWriteHook {
 public:
  virtual ~FlashWriteHook() = default;
  virtual void OnFlashWrite(FlashMemory& flash, std::uint16_t address, std::uint16_t value,
                            Width width) = 0;
};

// Main or information flash: read on the bus, writes handed to the flash controller.
class FlashMemory final : public MemoryDevice {
 public:
  FlashMemory(const MemoryArea& area, FlashWriteHook& hook)
      : MemoryDevice(area, 0xFF), hook_(hook) {}
  void Write(std::uint16_t address, std::uint16_t value, Width width) override {
    hook_.OnFlashWrite(*this, address, value, width);
  }
  std::uint32_t SegmentSize() const { return Area().length; }
  bool Information() const { return Area().kind == MemoryKind::kFlashInfo; }

  std::uint16_t WordAt(std::uint16_t address) const;
  void SetWord(std::uint16_t address, std::uint16_t value);

 private:
  FlashWriteHook& hook_;
};

enum class FlashOperation : std::uint8_t { kProgram, kSegmentErase, kMassErase };
std::string_view FlashOperationName(FlashOperation op);

// The timing generator behind the flash access register: a state machine fed with every new
// value of the register (and of the test register's flash access bit) and with TCLK cycles.
//
//   Idle     --value with access on, arm (bit 0) and one operation bit, no run bit--> Armed
//   Armed    --the same operation bit with arm and run (bit 2)---------------------> Running
//   Running  --run bit or the operation bit cleared, or access off---------------> (finished)
//
// Program is bit 12, erase bit 4; bit 5 at the start makes the erase a mass erase, bit 8 picks
// the information memory. Any other value leaves Idle or Armed for Idle (so a run bit without a
// previous arm starts nothing); while Running, values that keep the run and operation bits
// change nothing. A finished operation is reported once with its TCLK cycles (the rising
// edges counted while it ran), and the value that ended it is then taken as from Idle.
class FlashGenerator {
 public:
  static constexpr std::uint16_t kArm = 0x0001;
  static constexpr std::uint16_t kRun = 0x0004;
  static constexpr std::uint16_t kErase = 0x0010;
  static constexpr std::uint16_t kMass = 0x0020;
  static constexpr std::uint16_t kEnable = 0x0880;  // bits 11 and 7, both needed
  static constexpr std::uint16_t kInformation = 0x0100;
  static constexpr std::uint16_t kProgram = 0x1000;

  enum class State : std::uint8_t { kIdle, kArmed, kRunning };

  struct Event {
    enum class Kind : std::uint8_t { kNone, kStarted, kFinished } kind = Kind::kNone;
    FlashOperation op = FlashOperation::kProgram;
    bool information = false;
    std::uint64_t cycles = 0;  // of a finished operation
  };

  // Bits 11 and 7 of the register, with the test register's bit: flash access through JTAG.
  static bool AccessOn(std::uint16_t value, bool test_bit) {
    return test_bit && (value & kEnable) == kEnable;
  }

  // The transition function. A value that ends an operation and starts the next gives the
  // finished one; the start is then visible in GetState().
  Event Write(std::uint16_t value, bool test_bit);
  void Tclk() {
    if (state_ == State::kRunning) ++cycles_;
  }

  State GetState() const { return state_; }
  bool Running() const { return state_ == State::kRunning; }
  FlashOperation Operation() const { return op_; }
  std::uint64_t Cycles() const { return cycles_; }

 private:
  Event Enter(std::uint16_t value, bool test_bit);

  State state_ = State::kIdle;
  FlashOperation op_ = FlashOperation::kProgram;
  std::uint16_t armed_bit_ = 0;
  bool information_ = false;
  std::uint64_t cycles_ = 0;
};

// What the controller needs from the chip around it.
class FlashEnvironment {
 public:
  virtual ~FlashEnvironment() = default;
  // The chip's time, in picoseconds.
  virtual std::uint64_t NowPs() const = 0;
  // The clock FCTL2's source bits select (0 ACLK, 1 MCLK, 2 and 3 SMCLK).
  virtual std::uint32_t FlashSourceHz(std::uint8_t source) const = 0;
  // The supply is at least the chip's lowest for flash programming.
  virtual bool SupplyForProgramming() const = 0;
  // The JTAG address bus: where the generator's segment erase goes.
  virtual std::uint16_t JtagAddressBus() const = 0;
};

struct FlashCounters {
  std::uint64_t segment_erases = 0;
  std::uint64_t mass_erases_main = 0;
  std::uint64_t mass_erases_info = 0;
  std::uint64_t words_programmed = 0;       // program operations on a flash word or byte
  std::uint64_t incomplete_operations = 0;  // too few cycles, flash clock outside its window,
                                            // supply too low, or the other memory selected
  std::uint64_t lost_writes = 0;     // bus writes into flash while busy, locked or with nothing
                                     // selected
  std::uint64_t latched_writes = 0;  // bus writes that only latched (access through JTAG)
};

class FlashController final : public Peripheral, public FlashWriteHook, public Timed {
 public:
  static constexpr std::uint16_t kFctl1 = 0x0128;
  static constexpr std::uint16_t kFctl2 = 0x012A;
  static constexpr std::uint16_t kFctl3 = 0x012C;
  static constexpr std::uint16_t kLast = 0x012D;
  static constexpr std::uint16_t kPassword = 0xA500;
  static constexpr std::uint16_t kReadSignature = 0x9600;
  static constexpr std::uint16_t kErase = 0x0002;
  static constexpr std::uint16_t kMassErase = 0x0004;
  static constexpr std::uint16_t kWrite = 0x0040;
  static constexpr std::uint16_t kBusy = 0x0001;
  static constexpr std::uint16_t kLock = 0x0010;
  static constexpr std::uint8_t kDividerMask = 0x3F;
  // After a PUC: nothing selected, divider 2 from clock source 1, locked.
  static constexpr std::uint8_t kFctl2AfterReset = 0x42;

  // The window of the flash clock, and how long the controller's operations take in it.
  static constexpr std::uint32_t kMinFlashClockHz = 257'000;
  static constexpr std::uint32_t kMaxFlashClockHz = 476'000;
  static constexpr std::uint32_t kWordProgramClocks = 35;
  static constexpr std::uint32_t kSegmentEraseClocks = 4819;
  static constexpr std::uint32_t kMassEraseClocks = 5297;

  FlashController(ResetLine& reset, const FlashEnvironment& environment, TimerQueue& timers,
                  const FlashTiming& timing);
  // The flash memories the controller serves (mass erases reach all of one kind).
  void AddMemory(FlashMemory& memory) { memories_.push_back(&memory); }

  std::string_view Name() const override { return "flash controller"; }
  std::uint16_t First() const override { return kFctl1; }
  std::uint16_t Last() const override { return kLast; }
  std::uint16_t Read(std::uint16_t address, Width width) override;
  void Write(std::uint16_t address, std::uint16_t value, Width width) override;
  void OnFlashWrite(FlashMemory& flash, std::uint16_t address, std::uint16_t value,
                    Width width) override;

  // Every PUC: registers to their reset values, locked, the controller's operation cut off.
  void Reset() override;
  // Timed: the controller's operation ends. Nothing to do but let the CPU see busy go away;
  // while it is unlocked it asks for short slices, since a write's busy time starts at the
  // time its slice began.
  void OnDue() override {}
  bool Locked() const { return (fctl3_ & kLock) != 0; }
  bool Busy() const;
  // When the controller's current operation ends (0: none), for the CPU to stop there.
  std::uint64_t BusyUntilPs() const { return busy_until_ps_; }
  std::uint16_t Fctl1() const { return static_cast<std::uint16_t>(kReadSignature | fctl1_); }
  std::uint16_t Fctl2() const { return static_cast<std::uint16_t>(kReadSignature | fctl2_); }
  std::uint16_t Fctl3() const;
  // FCTL2's source over its divider + 1.
  std::uint32_t FlashClockHz() const;
  bool FlashClockInWindow() const;

  // JTAG side.
  void SetJtagAccess(bool enabled);
  bool JtagAccess() const { return jtag_access_; }
  void SetAccessRegister(std::uint16_t value);
  std::uint16_t AccessRegister() const { return access_register_; }
  // Bus writes into flash only latch (test bit and register bits 11 and 7).
  bool JtagFlashAccessOn() const {
    return FlashGenerator::AccessOn(access_register_, jtag_access_);
  }
  // One TCLK rising edge: the generator's clock.
  void OnTclkCycle() { generator_.Tclk(); }
  const FlashGenerator& Generator() const { return generator_; }

  const FlashCounters& Counters() const { return counters_; }

 private:
  struct Latch {
    std::uint16_t address = 0;
    std::uint16_t data = 0xFFFF;
  };
  // How much of an operation happened: the TCLK cycles it ran against those it needs, or all
  // but its last step (a flash clock outside its window).
  struct Completion {
    std::uint64_t done = 1;
    std::uint64_t needed = 1;
    bool one_short = false;
    std::uint64_t Of(std::uint64_t n) const;
    bool Complete() const { return !one_short && done >= needed; }
  };

  void Handle(const FlashGenerator::Event& event);
  void Finish(const FlashGenerator::Event& event);
  FlashMemory* MemoryAt(std::uint16_t address) const;
  // Programs `data` into the word at `address` (a byte: the other half 0xFF), clearing the
  // completed share of the bits it should clear, the lowest first; the stuck bit stays 1.
  void Program(FlashMemory& memory, std::uint16_t address, std::uint16_t data,
               const Completion& completion);
  // Erases the completed share of the words of the segment holding `address`, the first ones.
  void EraseSegment(FlashMemory& memory, std::uint16_t address, const Completion& completion);
  void EraseAll(bool information, const Completion& completion);
  void CountMassErase(bool information);
  void StartBusy(std::uint32_t flash_clocks);

  ResetLine& reset_;
  const FlashEnvironment& env_;
  TimerQueue& timers_;
  FlashTiming timing_;
  std::vector<FlashMemory*> memories_;

  std::uint8_t fctl1_ = 0;
  std::uint8_t fctl2_ = kFctl2AfterReset;
  std::uint8_t fctl3_ = kLock;
  std::uint64_t busy_until_ps_ = 0;

  bool jtag_access_ = false;
  std::uint16_t access_register_ = 0;
  FlashGenerator generator_;
  std::optional<Latch> latch_;
  std::uint16_t erase_address_ = 0;

  FlashCounters counters_;
};

}  // namespace zora::sim
