// The ZORA16 CPU core: every instruction class with its encoding, effects, flags and cycles,
// the slice accounting, resets and CPUOFF, and the routines the programming library loads into
// target RAM, run on a small bus of their own.
#include "zora/sim/cpu_core.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace zora::sim::test {
namespace {

using zora16::kCarry;
using zora16::kCpuOff;
using zora16::kGie;
using zora16::kNegative;
using zora16::kOverflow;
using zora16::kScg0;
using zora16::kSp;
using zora16::kSr;
using zora16::kZero;

// The four result flags of SR together. As a case's starting SR it shows whether an instruction
// leaves the flags alone or rewrites them, and as a mask it takes them out of SR where the last
// ADD or CMP has left them in a state that does not matter.
constexpr std::uint16_t kAllFlags = kCarry | kZero | kNegative | kOverflow;
// RAM covers 0x0200 to 0x09FF, 2048 bytes or 1024 words. The clock and programming routines below
// contain absolute addresses inside it, so the base cannot move without changing their words too.
constexpr std::uint16_t kRamFirst = 0x0200;
constexpr std::uint16_t kRamLast = 0x09FF;
// The instruction table depends on this value: its symbolic operands, return addresses and jump
// targets are written as plain numbers. CALL R4, for example, expects 0x0402 on the stack, the
// word after a one-word instruction at 0x0400.
constexpr std::uint16_t kCodeAt = 0x0400;
// SP before each table case, unless the case sets its own. A push lowers SP by two first, so the
// pushed word lands at 0x05FE, well clear of the code at 0x0400 and the operands around 0x0500.
constexpr std::uint16_t kStackTop = 0x0600;

// Plain memory over [first, last].
class Ram final : public BusDevice {
 public:
  // Both bounds belong to the range, hence the + 1: 0x0200 to 0x09FF gives 2048 bytes. The memory
  // starts out as zeros, and some tests rely on that to tell that a store has not happened yet.
  Ram(std::uint16_t first, std::uint16_t last)
      : first_(first), bytes_(static_cast<std::size_t>(last - first + 1), 0) {}
  std::string_view Name() const override { return "ram"; }
  // Words are little-endian: with 0xEF at 0x0500 and 0xBE at 0x0501 a word read at 0x0500 gives
  // 0xBEEF, and a byte read at 0x0501 gives 0x00BE with the high half clear.
  std::uint16_t Read(std::uint16_t address, Width width) override {
    if (width == Width::kByte) return At(address);
    return static_cast<std::uint16_t>(At(address) | (At(address + 1u) << 8));
  }
  // A byte write stores the low half of the value and leaves the neighbouring byte as it was.
  // Writing 0x1234 as a byte at 0x0507 over 0xFFFF therefore turns the word at 0x0506 into 0x34FF.
  void Write(std::uint16_t address, std::uint16_t value, Width width) override {
    At(address) = static_cast<std::uint8_t>(value & 0xFF);
    if (width == Width::kWord) At(address + 1u) = static_cast<std::uint8_t>(value >> 8);
  }
  // A copy of the whole memory as words, so that a test can compare it before and after an
  // instruction. Element i is the word at first + 2 * i, joined in the same byte order as Read
  // uses.
  std::vector<std::uint16_t> Words() {
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i + 1 < bytes_.size(); i += 2) {
      words.push_back(static_cast<std::uint16_t>(bytes_[i] | (bytes_[i + 1] << 8)));
    }
    return words;
  }

 private:
  // The checked at() turns an access outside the range into an exception instead of a stray read
  // or write. An address below first_ is caught as well, because the unsigned subtraction wraps
  // round to a huge index.
  std::uint8_t& At(unsigned address) { return bytes_.at(address - first_); }
  unsigned first_;
  std::vector<std::uint8_t> bytes_;
};

// One logged write. The width is part of the comparison, so a byte store where a word store is
// expected fails a test even when address and value agree.
struct BusWrite {
  std::uint16_t address;
  std::uint16_t value;
  Width width;
  bool operator==(const BusWrite&) const = default;
};

// The peripheral space: keeps what is written and logs every write.
class RegisterLog final : public BusDevice {
 public:
  std::string_view Name() const override { return "registers"; }
  std::uint16_t Read(std::uint16_t address, Width width) override {
    return ram_.Read(address, width);
  }
  // Writes made by the test itself through the bus are logged like the CPU's. A test that compares
  // the log has to clear it after its own setup, as SimCpuClockRoutineTest::Start does.
  void Write(std::uint16_t address, std::uint16_t value, Width width) override {
    writes.push_back({address, value, width});
    ram_.Write(address, value, width);
  }
  std::vector<BusWrite> writes;

 private:
  Ram ram_{0x0000, 0x01FF};
};

// The bus, the registers and the reset flag live in the fixture, not in the core, which gets them
// anew with each Step or Run. Tests can therefore change registers between calls just as the
// surrounding chip would, while statistics and owed cycles stay in core_ from call to call.
class SimCpuTest : public ::testing::Test {
 protected:
  // The peripherals take the whole range 0x0000 to 0x01FF. Derived fixtures attach their own
  // device over a few of these addresses afterwards, and their tests count on the later attachment
  // getting the accesses there.
  SimCpuTest() {
    bus_.Attach(peripherals_, 0x0000, 0x01FF);
    bus_.Attach(ram_, kRamFirst, kRamLast);
  }

  // Stores the words one after another, two bytes apart, through the bus like any other write.
  // Loading into the peripheral range would thus end up in the write log.
  void Load(std::uint16_t address, const std::vector<std::uint16_t>& words) {
    for (const auto w : words) {
      bus_.WriteWord(address, w);
      address = static_cast<std::uint16_t>(address + 2);
    }
  }
  std::uint16_t Word(std::uint16_t address) { return bus_.ReadWord(address); }
  // Runs a single instruction to its end and gives its full cycle count, with no budget involved.
  // This is what the instruction table needs to compare costs exactly.
  std::uint64_t Step() {
    CpuContext context{bus_, regs_, reset_};
    return core_.Step(context);
  }
  // Runs for a slice of `budget` cycles and returns the cycles spent. That is the whole budget
  // unless a reset ends the slice early. The last instruction may cost more than is left; the core
  // then carries the rest over into the next call.
  std::uint64_t Run(std::uint64_t budget) {
    CpuContext context{bus_, regs_, reset_};
    return core_.Run(context, budget);
  }
  // Returns a reference, so tests both read and set registers with it. Setting one between two
  // slices counts as a change from outside, which cancels the cycles the core still owes.
  std::uint16_t& R(std::size_t n) { return regs_.r[n]; }

  Bus bus_;
  RegisterLog peripherals_;
  Ram ram_{kRamFirst, kRamLast};
  // Set by a device to tell the core that the chip was reset in the middle of an instruction.
  // Nothing in the core clears it for the tests; they set it back to false themselves before the
  // next slice.
  bool reset_ = false;
  CpuRegisters regs_;
  Zora16Core core_;
};

// ---- the instruction table ----

using RegisterValues = std::map<std::size_t, std::uint16_t>;
using MemoryWords = std::map<std::uint16_t, std::uint16_t>;

// One row of the table: the state before an instruction, the state expected after it, and its
// cost. Fields left out take their defaults, so a row names just what matters to it, and whatever
// it does not name is checked to be unchanged.
struct InstructionCase {
  std::string_view text;
  std::vector<std::uint16_t> code;  // at kCodeAt
  RegisterValues regs_in = {};      // on top of Rn = n * 0x1111, SP = kStackTop
  MemoryWords mem_in = {};
  std::uint16_t sr_in = 0;
  RegisterValues regs_out = {};  // every register not named keeps its value
  MemoryWords mem_out = {};      // every RAM word not named keeps its value
  // The whole expected SR, not just the flags. It does not default to sr_in: a row that starts
  // with a nonzero SR has to repeat the value here even if the instruction leaves it alone, as the
  // jump rows do.
  std::uint16_t sr_out = 0;
  // Needed for whatever changes the flow: taken jumps, branches, calls and returns. A conditional
  // jump that is not taken leaves it empty and so is expected to go on at 0x0402.
  std::optional<std::uint16_t> pc_out = {};  // default: just past the code
  std::uint64_t cycles = 0;
};

// clang-format off
const InstructionCase kInstructions[] = {
    // Addressing modes, with MOV: it leaves every flag as it was.
    {.text = "MOV R4,R5", .code = {0x4405}, .regs_in = {{4, 0x1234}}, .sr_in = kAllFlags,
     .regs_out = {{5, 0x1234}}, .sr_out = kAllFlags, .cycles = 1},
    {.text = "MOV.B R4,R5 clears the high byte", .code = {0x4445}, .regs_in = {{4, 0x1234}},
     .regs_out = {{5, 0x0034}}, .cycles = 1},
    {.text = "MOV PC,R5 reads the next word's address", .code = {0x4005},
     .regs_out = {{5, 0x0402}}, .cycles = 1},
    {.text = "MOV R4,PC", .code = {0x4400}, .regs_in = {{4, 0x0700}}, .pc_out = 0x0700,
     .cycles = 2},
    {.text = "MOV @R4,R5", .code = {0x4425}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0500, 0xBEEF}}, .regs_out = {{5, 0xBEEF}}, .cycles = 2},
    {.text = "MOV @R4+,R5", .code = {0x4435}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0500, 0xBEEF}}, .regs_out = {{4, 0x0502}, {5, 0xBEEF}}, .cycles = 2},
    {.text = "MOV.B @R4+,R5 steps by one", .code = {0x4475}, .regs_in = {{4, 0x0501}},
     .mem_in = {{0x0500, 0xBEEF}}, .regs_out = {{4, 0x0502}, {5, 0x00BE}}, .cycles = 2},
    {.text = "MOV.B @SP+,R5 steps SP by two", .code = {0x4175}, .regs_in = {{kSp, 0x0500}},
     .mem_in = {{0x0500, 0xBEEF}}, .regs_out = {{kSp, 0x0502}, {5, 0x00EF}}, .cycles = 2},
    {.text = "MOV #0x1234,R5", .code = {0x4035, 0x1234}, .regs_out = {{5, 0x1234}}, .cycles = 2},
    {.text = "MOV.B #0x12,R5 steps PC by two", .code = {0x4075, 0xAB12},
     .regs_out = {{5, 0x0012}}, .cycles = 2},
    {.text = "MOV 2(R4),R5", .code = {0x4415, 0x0002}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0502, 0x5678}}, .regs_out = {{5, 0x5678}}, .cycles = 3},
    {.text = "MOV -2(R4),R5", .code = {0x4415, 0xFFFE}, .regs_in = {{4, 0x0502}},
     .mem_in = {{0x0500, 0x5678}}, .regs_out = {{5, 0x5678}}, .cycles = 3},
    {.text = "MOV 0x0500,R5 (symbolic: from the extension word at 0x0402)",
     .code = {0x4015, 0x00FE}, .mem_in = {{0x0500, 0x9ABC}}, .regs_out = {{5, 0x9ABC}},
     .cycles = 3},
    {.text = "MOV &0x0500,R5", .code = {0x4215, 0x0500}, .mem_in = {{0x0500, 0x9ABC}},
     .regs_out = {{5, 0x9ABC}}, .cycles = 3},
    {.text = "MOV R4,4(R6)", .code = {0x4486, 0x0004}, .regs_in = {{4, 0x1234}, {6, 0x0500}},
     .mem_out = {{0x0504, 0x1234}}, .cycles = 4},
    {.text = "MOV R4,&0x0506", .code = {0x4482, 0x0506}, .regs_in = {{4, 0x1234}},
     .mem_out = {{0x0506, 0x1234}}, .cycles = 4},
    {.text = "MOV R4,0x0508 (symbolic)", .code = {0x4480, 0x0106}, .regs_in = {{4, 0x1234}},
     .mem_out = {{0x0508, 0x1234}}, .cycles = 4},
    {.text = "MOV.B R4,&0x0507 writes one byte", .code = {0x44C2, 0x0507},
     .regs_in = {{4, 0x1234}}, .mem_in = {{0x0506, 0xFFFF}}, .mem_out = {{0x0506, 0x34FF}},
     .cycles = 4},
    {.text = "MOV #0xABCD,&0x0500", .code = {0x40B2, 0xABCD, 0x0500},
     .mem_out = {{0x0500, 0xABCD}}, .cycles = 5},
    {.text = "MOV @R4,0(R6)", .code = {0x44A6, 0x0000}, .regs_in = {{4, 0x0500}, {6, 0x0510}},
     .mem_in = {{0x0500, 0x1111}}, .mem_out = {{0x0510, 0x1111}}, .cycles = 5},
    {.text = "MOV @R4+,2(R6)", .code = {0x44B6, 0x0002}, .regs_in = {{4, 0x0500}, {6, 0x0510}},
     .mem_in = {{0x0500, 0x2222}}, .regs_out = {{4, 0x0502}}, .mem_out = {{0x0512, 0x2222}},
     .cycles = 5},
    {.text = "MOV 2(R4),4(R6)", .code = {0x4496, 0x0002, 0x0004},
     .regs_in = {{4, 0x0500}, {6, 0x0510}}, .mem_in = {{0x0502, 0x3333}},
     .mem_out = {{0x0514, 0x3333}}, .cycles = 6},
    {.text = "MOV &0x0500,&0x0502", .code = {0x4292, 0x0500, 0x0502},
     .mem_in = {{0x0500, 0x4444}}, .mem_out = {{0x0502, 0x4444}}, .cycles = 6},
    {.text = "BR #0x0700", .code = {0x4030, 0x0700}, .pc_out = 0x0700, .cycles = 3},
    {.text = "BR @R4", .code = {0x4420}, .regs_in = {{4, 0x0500}}, .mem_in = {{0x0500, 0x0700}},
     .pc_out = 0x0700, .cycles = 3},
    {.text = "BR 2(R4)", .code = {0x4410, 0x0002}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0502, 0x0700}}, .pc_out = 0x0700, .cycles = 3},
    {.text = "RET (MOV @SP+,PC)", .code = {0x4130}, .regs_in = {{kSp, 0x05FE}},
     .mem_in = {{0x05FE, 0x0700}}, .regs_out = {{kSp, 0x0600}}, .pc_out = 0x0700, .cycles = 3},
    {.text = "ADD R4,PC", .code = {0x5400}, .regs_in = {{4, 0x0010}}, .sr_in = kAllFlags,
     .pc_out = 0x0412, .cycles = 2},
    {.text = "MOV R4,R3 keeps nothing", .code = {0x4403}, .regs_in = {{4, 0x1234}}, .cycles = 1},

    // The constant generator: no extension word, the cost of a register.
    {.text = "MOV #0,R5 (R3 As=00)", .code = {0x4305}, .regs_out = {{5, 0x0000}}, .cycles = 1},
    {.text = "MOV #1,R5 (R3 As=01)", .code = {0x4315}, .regs_out = {{5, 0x0001}}, .cycles = 1},
    {.text = "MOV #2,R5 (R3 As=10)", .code = {0x4325}, .regs_out = {{5, 0x0002}}, .cycles = 1},
    {.text = "MOV #-1,R5 (R3 As=11)", .code = {0x4335}, .regs_out = {{5, 0xFFFF}}, .cycles = 1},
    {.text = "MOV.B #-1,R5", .code = {0x4375}, .regs_out = {{5, 0x00FF}}, .cycles = 1},
    {.text = "MOV #4,R5 (R2 As=10)", .code = {0x4225}, .regs_out = {{5, 0x0004}}, .cycles = 1},
    {.text = "MOV #8,R5 (R2 As=11)", .code = {0x4235}, .regs_out = {{5, 0x0008}}, .cycles = 1},
    {.text = "MOV SR,R5", .code = {0x4205}, .sr_in = 0x0109, .regs_out = {{5, 0x0109}},
     .sr_out = 0x0109, .cycles = 1},
    {.text = "MOV #-1,&0x0500", .code = {0x43B2, 0x0500}, .mem_in = {{0x0500, 0x0000}},
     .mem_out = {{0x0500, 0xFFFF}}, .cycles = 4},
    {.text = "ADD #1,&0x0500", .code = {0x5392, 0x0500}, .mem_in = {{0x0500, 0xFFFF}},
     .mem_out = {{0x0500, 0x0000}}, .sr_out = kCarry | kZero, .cycles = 4},
    {.text = "ADD #8,R5", .code = {0x5235}, .regs_in = {{5, 0x0008}},
     .regs_out = {{5, 0x0010}}, .cycles = 1},

    // Arithmetic: C, Z, N and V of every class.
    {.text = "ADD 0x7FFF+1", .code = {0x5405}, .regs_in = {{4, 0x0001}, {5, 0x7FFF}},
     .regs_out = {{5, 0x8000}}, .sr_out = kNegative | kOverflow, .cycles = 1},
    {.text = "ADD 0xFFFF+1", .code = {0x5405}, .regs_in = {{4, 0x0001}, {5, 0xFFFF}},
     .regs_out = {{5, 0x0000}}, .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "ADD 0x8000+0x8000", .code = {0x5405}, .regs_in = {{4, 0x8000}, {5, 0x8000}},
     .regs_out = {{5, 0x0000}}, .sr_out = kCarry | kZero | kOverflow, .cycles = 1},
    {.text = "ADD clears flags", .code = {0x5405}, .regs_in = {{4, 0x1111}, {5, 0x1234}},
     .sr_in = kAllFlags | kGie, .regs_out = {{5, 0x2345}}, .sr_out = kGie, .cycles = 1},
    {.text = "ADD.B carries out of bit 7", .code = {0x5445},
     .regs_in = {{4, 0x12FF}, {5, 0x3401}}, .regs_out = {{5, 0x0000}},
     .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "ADD.B 0x7F+1", .code = {0x5445}, .regs_in = {{4, 0x0001}, {5, 0xFF7F}},
     .regs_out = {{5, 0x0080}}, .sr_out = kNegative | kOverflow, .cycles = 1},
    {.text = "ADDC with carry", .code = {0x6405}, .regs_in = {{4, 0x0001}, {5, 0xFFFE}},
     .sr_in = kCarry, .regs_out = {{5, 0x0000}}, .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "ADDC without carry", .code = {0x6405}, .regs_in = {{4, 0x0001}, {5, 0xFFFE}},
     .regs_out = {{5, 0xFFFF}}, .sr_out = kNegative, .cycles = 1},
    {.text = "SUB 5-3", .code = {0x8405}, .regs_in = {{4, 3}, {5, 5}}, .regs_out = {{5, 2}},
     .sr_out = kCarry, .cycles = 1},
    {.text = "SUB 3-5 borrows", .code = {0x8405}, .regs_in = {{4, 5}, {5, 3}},
     .regs_out = {{5, 0xFFFE}}, .sr_out = kNegative, .cycles = 1},
    {.text = "SUB 5-5", .code = {0x8405}, .regs_in = {{4, 5}, {5, 5}}, .regs_out = {{5, 0}},
     .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "SUB 0x8000-1", .code = {0x8405}, .regs_in = {{4, 1}, {5, 0x8000}},
     .regs_out = {{5, 0x7FFF}}, .sr_out = kCarry | kOverflow, .cycles = 1},
    {.text = "SUB 0x7FFF-(-1)", .code = {0x8405}, .regs_in = {{4, 0xFFFF}, {5, 0x7FFF}},
     .regs_out = {{5, 0x8000}}, .sr_out = kNegative | kOverflow, .cycles = 1},
    {.text = "SUB.B 0-1", .code = {0x8445}, .regs_in = {{4, 0x0001}, {5, 0x1200}},
     .regs_out = {{5, 0x00FF}}, .sr_out = kNegative, .cycles = 1},
    {.text = "SUBC 5-3 with borrow", .code = {0x7405}, .regs_in = {{4, 3}, {5, 5}},
     .regs_out = {{5, 1}}, .sr_out = kCarry, .cycles = 1},
    {.text = "SUBC 5-3 without borrow", .code = {0x7405}, .regs_in = {{4, 3}, {5, 5}},
     .sr_in = kCarry, .regs_out = {{5, 2}}, .sr_out = kCarry, .cycles = 1},
    {.text = "SUBC 3-3 with borrow", .code = {0x7405}, .regs_in = {{4, 3}, {5, 3}},
     .regs_out = {{5, 0xFFFF}}, .sr_out = kNegative, .cycles = 1},
    {.text = "CMP 3-5 keeps the destination", .code = {0x9405}, .regs_in = {{4, 5}, {5, 3}},
     .sr_out = kNegative, .cycles = 1},
    {.text = "CMP equal", .code = {0x9405}, .regs_in = {{4, 5}, {5, 5}},
     .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "CMP.B compares low bytes", .code = {0x9445}, .regs_in = {{4, 0x1280}, {5, 0x3480}},
     .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "CMP #0x10,&0x0500", .code = {0x90B2, 0x0010, 0x0500},
     .mem_in = {{0x0500, 0x0010}}, .sr_out = kCarry | kZero, .cycles = 5},
    {.text = "DADD 1234+4321", .code = {0xA405}, .regs_in = {{4, 0x1234}, {5, 0x4321}},
     .sr_in = kOverflow, .regs_out = {{5, 0x5555}}, .sr_out = kOverflow, .cycles = 1},
    {.text = "DADD 9999+1", .code = {0xA405}, .regs_in = {{4, 0x0001}, {5, 0x9999}},
     .regs_out = {{5, 0x0000}}, .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "DADD 199+1+C", .code = {0xA405}, .regs_in = {{4, 0x0001}, {5, 0x0199}},
     .sr_in = kCarry, .regs_out = {{5, 0x0201}}, .cycles = 1},
    {.text = "DADD 4000+4000", .code = {0xA405}, .regs_in = {{4, 0x4000}, {5, 0x4000}},
     .regs_out = {{5, 0x8000}}, .sr_out = kNegative, .cycles = 1},
    {.text = "DADD.B 99+1", .code = {0xA445}, .regs_in = {{4, 0x0001}, {5, 0x1299}},
     .regs_out = {{5, 0x0000}}, .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "BIT zero", .code = {0xB405}, .regs_in = {{4, 0x00F0}, {5, 0x0F00}},
     .sr_in = kAllFlags, .sr_out = kZero, .cycles = 1},
    {.text = "BIT negative", .code = {0xB405}, .regs_in = {{4, 0x8000}, {5, 0x8001}},
     .sr_out = kNegative | kCarry, .cycles = 1},
    {.text = "BIT #1,&0x0500", .code = {0xB392, 0x0500}, .mem_in = {{0x0500, 0x0001}},
     .sr_out = kCarry, .cycles = 4},
    {.text = "AND", .code = {0xF405}, .regs_in = {{4, 0xFF00}, {5, 0x0F0F}}, .sr_in = kOverflow,
     .regs_out = {{5, 0x0F00}}, .sr_out = kCarry, .cycles = 1},
    {.text = "AND.B", .code = {0xF445}, .regs_in = {{4, 0x12F0}, {5, 0x34F0}},
     .regs_out = {{5, 0x00F0}}, .sr_out = kNegative | kCarry, .cycles = 1},
    {.text = "XOR of two negatives", .code = {0xE405}, .regs_in = {{4, 0x8000}, {5, 0x8001}},
     .regs_out = {{5, 0x0001}}, .sr_out = kCarry | kOverflow, .cycles = 1},
    {.text = "XOR to zero", .code = {0xE405}, .regs_in = {{4, 0x1234}, {5, 0x1234}},
     .sr_in = kAllFlags, .regs_out = {{5, 0x0000}}, .sr_out = kZero, .cycles = 1},
    {.text = "XOR.B of two negatives", .code = {0xE445}, .regs_in = {{4, 0x0080}, {5, 0x00FF}},
     .regs_out = {{5, 0x007F}}, .sr_out = kCarry | kOverflow, .cycles = 1},
    {.text = "BIC leaves the flags", .code = {0xC405}, .regs_in = {{4, 0x00F0}, {5, 0xFFFF}},
     .sr_in = kAllFlags, .regs_out = {{5, 0xFF0F}}, .sr_out = kAllFlags, .cycles = 1},
    {.text = "BIS leaves the flags", .code = {0xD405}, .regs_in = {{4, 0x00F0}, {5, 0x0F00}},
     .regs_out = {{5, 0x0FF0}}, .cycles = 1},
    {.text = "BIC #8,SR (disable interrupts)", .code = {0xC232}, .sr_in = 0x010F,
     .sr_out = 0x0107, .cycles = 1},
    {.text = "BIS.B R4,&0x0501", .code = {0xD4C2, 0x0501}, .regs_in = {{4, 0x0001}},
     .mem_in = {{0x0500, 0x1234}}, .mem_out = {{0x0500, 0x1334}}, .cycles = 4},
    {.text = "XOR R4,SR: the written value wins over the flags", .code = {0xE402},
     .regs_in = {{4, 0x0004}}, .sr_in = kNegative, .sr_out = 0x0000, .cycles = 1},

    // Single operand.
    {.text = "RRC R5 with carry", .code = {0x1005}, .regs_in = {{5, 0x0001}},
     .sr_in = kCarry | kOverflow, .regs_out = {{5, 0x8000}}, .sr_out = kCarry | kNegative,
     .cycles = 1},
    {.text = "RRC R5 without carry", .code = {0x1005}, .regs_in = {{5, 0x0002}},
     .regs_out = {{5, 0x0001}}, .cycles = 1},
    {.text = "RRC.B R5", .code = {0x1045}, .regs_in = {{5, 0x1201}}, .regs_out = {{5, 0x0000}},
     .sr_out = kCarry | kZero, .cycles = 1},
    {.text = "RRC.B R5 carry into bit 7", .code = {0x1045}, .regs_in = {{5, 0x1202}},
     .sr_in = kCarry, .regs_out = {{5, 0x0081}}, .sr_out = kNegative, .cycles = 1},
    {.text = "SWPB R5", .code = {0x1085}, .regs_in = {{5, 0x1234}}, .sr_in = kAllFlags,
     .regs_out = {{5, 0x3412}}, .sr_out = kAllFlags, .cycles = 1},
    {.text = "RRA R5", .code = {0x1105}, .regs_in = {{5, 0x8001}}, .sr_in = kOverflow,
     .regs_out = {{5, 0xC000}}, .sr_out = kCarry | kNegative, .cycles = 1},
    {.text = "RRA.B R5", .code = {0x1145}, .regs_in = {{5, 0x1281}}, .regs_out = {{5, 0x00C0}},
     .sr_out = kCarry | kNegative, .cycles = 1},
    {.text = "SXT R5 negative", .code = {0x1185}, .regs_in = {{5, 0x1280}}, .sr_in = kOverflow,
     .regs_out = {{5, 0xFF80}}, .sr_out = kNegative | kCarry, .cycles = 1},
    {.text = "SXT R5 zero", .code = {0x1185}, .regs_in = {{5, 0x1200}},
     .regs_out = {{5, 0x0000}}, .sr_out = kZero, .cycles = 1},
    {.text = "RRA @R4", .code = {0x1124}, .regs_in = {{4, 0x0500}}, .mem_in = {{0x0500, 0x0004}},
     .mem_out = {{0x0500, 0x0002}}, .cycles = 3},
    {.text = "RRA @R4+", .code = {0x1134}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0500, 0x0004}}, .regs_out = {{4, 0x0502}}, .mem_out = {{0x0500, 0x0002}},
     .cycles = 3},
    {.text = "RRA.B @R4+", .code = {0x1174}, .regs_in = {{4, 0x0501}},
     .mem_in = {{0x0500, 0x8200}}, .regs_out = {{4, 0x0502}}, .mem_out = {{0x0500, 0xC100}},
     .sr_out = kNegative, .cycles = 3},
    {.text = "RRA 2(R4)", .code = {0x1114, 0x0002}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0502, 0x0008}}, .mem_out = {{0x0502, 0x0004}}, .cycles = 4},
    {.text = "SWPB &0x0500", .code = {0x1092, 0x0500}, .mem_in = {{0x0500, 0x1234}},
     .mem_out = {{0x0500, 0x3412}}, .cycles = 4},
    {.text = "PUSH R4", .code = {0x1204}, .regs_in = {{4, 0x1234}},
     .regs_out = {{kSp, 0x05FE}}, .mem_out = {{0x05FE, 0x1234}}, .cycles = 3},
    {.text = "PUSH.B R4", .code = {0x1244}, .regs_in = {{4, 0x1234}},
     .mem_in = {{0x05FE, 0xFFFF}}, .regs_out = {{kSp, 0x05FE}}, .mem_out = {{0x05FE, 0xFF34}},
     .cycles = 3},
    {.text = "PUSH #0x1234", .code = {0x1230, 0x1234}, .regs_out = {{kSp, 0x05FE}},
     .mem_out = {{0x05FE, 0x1234}}, .cycles = 4},
    {.text = "PUSH @R4", .code = {0x1224}, .regs_in = {{4, 0x0500}}, .mem_in = {{0x0500, 0x5555}},
     .regs_out = {{kSp, 0x05FE}}, .mem_out = {{0x05FE, 0x5555}}, .cycles = 4},
    {.text = "PUSH @R4+", .code = {0x1234}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0500, 0x5555}}, .regs_out = {{4, 0x0502}, {kSp, 0x05FE}},
     .mem_out = {{0x05FE, 0x5555}}, .cycles = 5},
    {.text = "PUSH 2(R4)", .code = {0x1214, 0x0002}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0502, 0x6666}}, .regs_out = {{kSp, 0x05FE}}, .mem_out = {{0x05FE, 0x6666}},
     .cycles = 5},
    {.text = "PUSH #8 (constant)", .code = {0x1232}, .regs_out = {{kSp, 0x05FE}},
     .mem_out = {{0x05FE, 0x0008}}, .cycles = 3},
    {.text = "PUSH SR", .code = {0x1202}, .sr_in = 0x0105, .regs_out = {{kSp, 0x05FE}},
     .mem_out = {{0x05FE, 0x0105}}, .sr_out = 0x0105, .cycles = 3},
    {.text = "CALL R4", .code = {0x1284}, .regs_in = {{4, 0x0700}}, .regs_out = {{kSp, 0x05FE}},
     .mem_out = {{0x05FE, 0x0402}}, .pc_out = 0x0700, .cycles = 4},
    {.text = "CALL #0x0700", .code = {0x12B0, 0x0700}, .regs_out = {{kSp, 0x05FE}},
     .mem_out = {{0x05FE, 0x0404}}, .pc_out = 0x0700, .cycles = 5},
    {.text = "CALL @R4", .code = {0x12A4}, .regs_in = {{4, 0x0500}}, .mem_in = {{0x0500, 0x0700}},
     .regs_out = {{kSp, 0x05FE}}, .mem_out = {{0x05FE, 0x0402}}, .pc_out = 0x0700,
     .cycles = 4},
    {.text = "CALL @R4+", .code = {0x12B4}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0500, 0x0700}}, .regs_out = {{4, 0x0502}, {kSp, 0x05FE}},
     .mem_out = {{0x05FE, 0x0402}}, .pc_out = 0x0700, .cycles = 5},
    {.text = "CALL &0x0500", .code = {0x1292, 0x0500}, .mem_in = {{0x0500, 0x0700}},
     .regs_out = {{kSp, 0x05FE}}, .mem_out = {{0x05FE, 0x0404}}, .pc_out = 0x0700,
     .cycles = 5},
    {.text = "CALL 2(R4)", .code = {0x1294, 0x0002}, .regs_in = {{4, 0x0500}},
     .mem_in = {{0x0502, 0x0700}}, .regs_out = {{kSp, 0x05FE}},
     .mem_out = {{0x05FE, 0x0404}}, .pc_out = 0x0700, .cycles = 5},
    {.text = "RETI pops SR, then PC", .code = {0x1300}, .regs_in = {{kSp, 0x05FC}},
     .mem_in = {{0x05FC, 0x010F}, {0x05FE, 0x0700}}, .regs_out = {{kSp, 0x0600}},
     .sr_out = 0x010F, .pc_out = 0x0700, .cycles = 5},

    // Jumps: 2 cycles taken or not, flags untouched.
    {.text = "JMP +0x10", .code = {0x3C10}, .sr_in = kAllFlags, .sr_out = kAllFlags,
     .pc_out = 0x0422, .cycles = 2},
    {.text = "JMP -0x10", .code = {0x3FF0}, .pc_out = 0x03E2, .cycles = 2},
    {.text = "JMP $ (0x3FFF)", .code = {0x3FFF}, .pc_out = 0x0400, .cycles = 2},
    {.text = "JMP +511", .code = {0x3DFF}, .pc_out = 0x0800, .cycles = 2},
    {.text = "JMP -512", .code = {0x3E00}, .pc_out = 0x0002, .cycles = 2},
    {.text = "JNE taken", .code = {0x2004}, .pc_out = 0x040A, .cycles = 2},
    {.text = "JNE not taken", .code = {0x2004}, .sr_in = kZero, .sr_out = kZero, .cycles = 2},
    {.text = "JEQ taken", .code = {0x2404}, .sr_in = kZero, .sr_out = kZero, .pc_out = 0x040A,
     .cycles = 2},
    {.text = "JEQ not taken", .code = {0x2404}, .cycles = 2},
    {.text = "JNC taken", .code = {0x2804}, .pc_out = 0x040A, .cycles = 2},
    {.text = "JNC not taken", .code = {0x2804}, .sr_in = kCarry, .sr_out = kCarry, .cycles = 2},
    {.text = "JC taken", .code = {0x2C04}, .sr_in = kCarry, .sr_out = kCarry, .pc_out = 0x040A,
     .cycles = 2},
    {.text = "JC not taken", .code = {0x2C04}, .cycles = 2},
    {.text = "JN taken", .code = {0x3004}, .sr_in = kNegative, .sr_out = kNegative,
     .pc_out = 0x040A, .cycles = 2},
    {.text = "JN not taken", .code = {0x3004}, .cycles = 2},
    {.text = "JGE taken with N=V=0", .code = {0x3404}, .pc_out = 0x040A, .cycles = 2},
    {.text = "JGE taken with N=V=1", .code = {0x3404}, .sr_in = kNegative | kOverflow,
     .sr_out = kNegative | kOverflow, .pc_out = 0x040A, .cycles = 2},
    {.text = "JGE not taken with N only", .code = {0x3404}, .sr_in = kNegative,
     .sr_out = kNegative, .cycles = 2},
    {.text = "JGE not taken with V only", .code = {0x3404}, .sr_in = kOverflow,
     .sr_out = kOverflow, .cycles = 2},
    {.text = "JL taken with N only", .code = {0x3804}, .sr_in = kNegative, .sr_out = kNegative,
     .pc_out = 0x040A, .cycles = 2},
    {.text = "JL taken with V only", .code = {0x3804}, .sr_in = kOverflow, .sr_out = kOverflow,
     .pc_out = 0x040A, .cycles = 2},
    {.text = "JL not taken with N=V=1", .code = {0x3804}, .sr_in = kNegative | kOverflow,
     .sr_out = kNegative | kOverflow, .cycles = 2},
};
// clang-format on

TEST_F(SimCpuTest, InstructionTable) {
  // Memory and registers are set up afresh for each row, so the rows do not depend on their order.
  // The core itself is the same throughout.
  for (const auto& c : kInstructions) {
    SCOPED_TRACE(c.text);
    // Fills RAM with a pattern that differs from word to word, such as 0x5F5A at 0x0500. A read
    // from a wrong address then gives a wrong value, and a stray write shows up in the comparison
    // at the end.
    for (std::uint32_t a = kRamFirst; a <= kRamLast; a += 2) {
      bus_.WriteWord(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a ^ 0x5A5A));
    }
    // The row's operands and then its code go on top of the pattern, so both must come after the
    // fill.
    for (const auto& [address, value] : c.mem_in) bus_.WriteWord(address, value);
    Load(kCodeAt, c.code);
    // Gives each register a value of its own, 0x4444 for R4 up to 0xFFFF for R15, so that an
    // instruction that picks the wrong register is noticed. The special registers among them get
    // their proper values in the next lines.
    for (std::size_t n = 0; n < kCpuRegisters; ++n) R(n) = static_cast<std::uint16_t>(n * 0x1111);
    R(kPc) = kCodeAt;
    R(kSp) = kStackTop;
    R(kSr) = c.sr_in;
    // The constant generator's register has to start at 0 and stay there. The row that moves R4
    // into R3 names no result, so it passes only if the written value is dropped.
    R(zora16::kCg) = 0;
    // Comes last so that a row can replace the defaults set above, SP included: RET starts with SP
    // at 0x05FE instead of 0x0600.
    for (const auto& [reg, value] : c.regs_in) R(reg) = value;

    // The expectation starts as a copy of the state before the step and is then changed by what
    // the row names. An unexpected side effect, such as a source register incremented by mistake,
    // therefore fails without the row having to mention it.
    auto expected_regs = regs_;
    // Without a target of its own, PC must have passed the opcode and its extension words: MOV
    // #0xABCD,&0x0500 has three words, so 0x0400 + 6 = 0x0406.
    expected_regs.r[kPc] =
        c.pc_out.value_or(static_cast<std::uint16_t>(kCodeAt + 2 * c.code.size()));
    expected_regs.r[kSr] = c.sr_out;
    for (const auto& [reg, value] : c.regs_out) expected_regs.r[reg] = value;
    // Taken after the operands and the code are in place and before the step, so that the
    // difference is the instruction's work alone.
    auto expected_ram = ram_.Words();
    for (const auto& [address, value] : c.mem_out) {
      // Turns an address into an index of Words(): 0x0504 gives (0x0504 - 0x0200) / 2 = 386. A row
      // that names an address outside RAM makes at() throw.
      expected_ram.at(static_cast<std::size_t>(address - kRamFirst) / 2) = value;
    }

    // Just one instruction runs, so a jump or call target such as 0x0700 needs no code. JMP -512
    // may even land at 0x0002, in the peripheral range, because nothing is fetched from there.
    EXPECT_EQ(Step(), c.cycles);
    for (std::size_t n = 0; n < kCpuRegisters; ++n) {
      EXPECT_EQ(regs_.r[n], expected_regs.r[n]) << "R" << n;
    }
    const auto ram = ram_.Words();
    // Compares the whole of RAM, not just the destination, so that a byte write that spoils its
    // neighbour or a push to the wrong slot is found. The message turns the index back into an
    // address.
    for (std::size_t i = 0; i < ram.size(); ++i) {
      EXPECT_EQ(ram[i], expected_ram[i]) << "word at 0x" << std::hex << (kRamFirst + 2 * i);
    }
  }
}

// The words are the two ends of each unused range: below the single-operand group, the slot after
// RETI inside that group, and from there up to the first jump at 0x2000. Each must cost one cycle,
// move PC by two and change nothing else that is looked at here.
TEST_F(SimCpuTest, UnusedInstructionWordsRunAsCountedOneCycleNoOps) {
  const std::uint16_t words[] = {0x0000, 0x0FFF, 0x1380, 0x13FF, 0x1400, 0x1FFF};
  std::uint64_t seen = 0;
  for (const auto word : words) {
    SCOPED_TRACE(word);
    Load(kCodeAt, {word});
    R(kPc) = kCodeAt;
    R(kSr) = kAllFlags;
    R(4) = 0x0500;
    EXPECT_EQ(Step(), 1u);
    EXPECT_EQ(R(kPc), kCodeAt + 2);
    EXPECT_EQ(R(kSr), kAllFlags);
    EXPECT_EQ(R(4), 0x0500);
    EXPECT_TRUE(peripherals_.writes.empty());
    // The counter belongs to the core and runs on through the loop, so the expected value rises
    // from 1 to 6 with the words instead of starting again.
    EXPECT_EQ(core_.Stats().invalid_instructions, ++seen);
    EXPECT_EQ(core_.Stats().last_invalid_address, kCodeAt);
    EXPECT_EQ(core_.Stats().last_invalid_word, word);
  }
}

// ---- slices, owed cycles, CPUOFF and resets ----

TEST_F(SimCpuTest, JumpToSelfSpendsTheWholeBudgetWhereItStands) {
  // A jump to itself costs 2 cycles, so a budget of 1000 must count as exactly 500 instructions,
  // with PC still on the jump.
  Load(kCodeAt, {0x3FFF});
  R(kPc) = kCodeAt;
  EXPECT_EQ(Run(1000), 1000u);
  EXPECT_EQ(R(kPc), kCodeAt);
  EXPECT_EQ(core_.Stats().instructions, 500u);
}

// MOV #0x1111,&0x0300 (5 cycles); MOV #0x2222,&0x0302 (5); and elsewhere MOV #0x3333,&0x0304.
class SimCpuSliceTest : public SimCpuTest {
 protected:
  // The code lies at 0x0400, 0x0406 and 0x040C, where a jump to itself ends it. Each MOV stores a
  // different value at a different address, so the tests can tell from memory which of them have
  // run. The MOV at 0x0700 is reached only if a test sets PC there.
  SimCpuSliceTest() {
    Load(kCodeAt, {0x40B2, 0x1111, 0x0300, 0x40B2, 0x2222, 0x0302, 0x3FFF});
    Load(0x0700, {0x40B2, 0x3333, 0x0304, 0x3FFF});
    R(kPc) = kCodeAt;
  }
};

// An instruction takes effect at its first cycle and is paid for afterwards. The first slice
// covers 1 of the MOV's 5 cycles, and the second, of 4, pays off exactly the rest, so the second
// MOV must wait for the third slice.
TEST_F(SimCpuSliceTest, AnInstructionLongerThanItsSliceIsPaidForByTheNext) {
  EXPECT_EQ(Run(1), 1u);  // the first MOV runs at once and owes 4 cycles
  EXPECT_EQ(Word(0x0300), 0x1111);
  EXPECT_EQ(Run(4), 4u);  // paying them
  EXPECT_NE(Word(0x0302), 0x2222);
  EXPECT_EQ(Run(1), 1u);
  EXPECT_EQ(Word(0x0302), 0x2222);
}

// Owed cycles belong to the flow that was running. After the first slice 4 are still open; if they
// outlived the new PC, the next single cycle would go into paying them and 0x0304 would still be
// 0. That the MOV at 0x0700 runs at once shows that they are gone.
TEST_F(SimCpuSliceTest, WhatIsOwedIsForgivenWhenTheRegistersWereChangedOutside) {
  EXPECT_EQ(Run(1), 1u);
  R(kPc) = 0x0700;  // the chip loads a new PC
  EXPECT_EQ(Run(1), 1u);
  EXPECT_EQ(Word(0x0304), 0x3333);
  EXPECT_NE(Word(0x0302), 0x2222);
}

// BIS takes 2 of the 100 cycles and switches the CPU off, and the other 98 pass as sleep. The
// slice is still used up in full, so time goes on for the rest of the chip, and PC stays on the
// MOV, which is the next to run after waking.
TEST_F(SimCpuTest, CpuOffLetsCyclesPassWithoutExecuting) {
  // BIS #0x10,SR (2 cycles); MOV #-1,&0x0300.
  Load(kCodeAt, {0xD032, 0x0010, 0x43B2, 0x0300});
  bus_.WriteWord(0x0300, 0);
  R(kPc) = kCodeAt;
  EXPECT_EQ(Run(100), 100u);
  EXPECT_EQ(R(kPc), kCodeAt + 4);
  EXPECT_EQ(R(kSr), kCpuOff);
  EXPECT_EQ(Word(0x0300), 0);
  EXPECT_EQ(core_.Stats().sleep_cycles, 98u);
  // A slice that begins asleep behaves like one that falls asleep halfway: the time is spent and
  // the MOV still does not run.
  EXPECT_EQ(Run(50), 50u);
  EXPECT_EQ(Word(0x0300), 0);

  // Clearing SR from outside stands for a wake-up. The MOV costs 4 cycles as its source comes from
  // the constant generator, so this slice fits it exactly.
  R(kSr) = 0;  // woken
  EXPECT_EQ(Run(4), 4u);
  EXPECT_EQ(Word(0x0300), 0xFFFF);
}

// A watchdog that resets the chip on a write without its password, as the chip does: the
// registers start afresh at the reset vector.
class ResettingWatchdog final : public BusDevice {
 public:
  // Keeps references to the fixture's reset flag and registers, so a write can change both while
  // the core is still in the middle of the instruction that made it. That is the situation the
  // reset tests are about.
  ResettingWatchdog(bool& reset, CpuRegisters& registers, std::uint16_t vector)
      : reset_(reset), registers_(registers), vector_(vector) {}
  std::string_view Name() const override { return "watchdog"; }
  std::uint16_t Read(std::uint16_t, Width) override { return 0x6900; }
  void Write(std::uint16_t, std::uint16_t value, Width) override {
    // The password is the high byte: 0x5A80 passes and does nothing here, while 0x1234 leads to a
    // reset.
    if ((value & 0xFF00) == 0x5A00) return;
    ++resets;
    reset_ = true;
    // Clears the registers first and sets PC after that; the other way round the vector would be
    // lost.
    registers_ = CpuRegisters{};
    registers_.r[kPc] = vector_;
  }
  int resets = 0;

 private:
  bool& reset_;
  CpuRegisters& registers_;
  std::uint16_t vector_;
};

class SimCpuResetTest : public SimCpuTest {
 protected:
  // The watchdog takes 0x0120 over from the peripherals. R4 points at 0x0500, which holds 0x1234,
  // so the first MOV writes a wrong password and resets the chip while its own increment of R4 is
  // still due. The words at 0x0300 and 0x0302 start at 0 and show which code ran afterwards.
  SimCpuResetTest() {
    bus_.Attach(watchdog_, 0x0120, 0x0121);
    // MOV @R4+,&0x0120 with a wrong password in 0x0500; then MOV #-1,&0x0302.
    Load(kCodeAt, {0x44B2, 0x0120, 0x43B2, 0x0302});
    // At the reset vector: MOV #-1,&0x0300.
    Load(kVector, {0x43B2, 0x0300, 0x3FFF});
    bus_.WriteWord(0x0500, 0x1234);
    bus_.WriteWord(0x0300, 0);
    bus_.WriteWord(0x0302, 0);
    R(kPc) = kCodeAt;
    R(4) = 0x0500;
    R(kSp) = kStackTop;
  }
  static constexpr std::uint16_t kVector = 0x0700;
  // Bound to members of the base fixture, which exist by the time this one is built. It is itself
  // complete before the constructor's body attaches it to the bus.
  ResettingWatchdog watchdog_{reset_, regs_, kVector};
};

// The slice must stop at the resetting instruction: Run gives back 5 of 1000 cycles, so the caller
// learns how much time went by before the reset. If the core finished its usual work afterwards,
// it would write 0x0502 to R4 or an address after 0x0400 to PC and spoil the reset state.
TEST_F(SimCpuResetTest, AResetByTheCoresOwnWriteEndsTheSliceAndLeavesTheRegistersAlone) {
  EXPECT_EQ(Run(1000), 5u);  // just the MOV's cycles
  EXPECT_EQ(watchdog_.resets, 1);
  // The registers are the reset's: no increment of R4, no PC past the instruction.
  EXPECT_EQ(R(kPc), kVector);
  EXPECT_EQ(R(4), 0);
  EXPECT_EQ(R(kSp), 0);
  EXPECT_EQ(Word(0x0300), 0);  // neither the vector's code
  EXPECT_EQ(Word(0x0302), 0);  // nor the next instruction ran
  EXPECT_EQ(core_.Stats().slices_reset, 1u);

  // With the flag cleared the core goes on from the vector. Its MOV #-1,&0x0300 costs 4 cycles,
  // the budget given, and nothing is left to pay from before the reset.
  reset_ = false;  // the chip clears it for the next slice
  EXPECT_EQ(Run(4), 4u);
  EXPECT_EQ(Word(0x0300), 0xFFFF);
}

// The MOV costs 5 cycles and the slice has 2, so Run reports 2, never more than it was given. The
// other 3 are dropped with the reset: were they still owed, the single cycle below would go into
// them and 0x0300 would stay 0.
TEST_F(SimCpuResetTest, ASliceShorterThanTheResettingInstructionOwesNothing) {
  EXPECT_EQ(Run(2), 2u);
  EXPECT_EQ(R(kPc), kVector);
  reset_ = false;
  EXPECT_EQ(Run(1), 1u);  // runs the vector's MOV at once
  EXPECT_EQ(Word(0x0300), 0xFFFF);
}

// The same rule without a budget: Step reports the full 5 cycles, yet writes neither PC nor R4
// after the reset.
TEST_F(SimCpuResetTest, StepLeavesTheRegistersToTheReset) {
  EXPECT_EQ(Step(), 5u);
  EXPECT_EQ(R(kPc), kVector);
  EXPECT_EQ(R(4), 0);
}

// ---- the library's target RAM routines ----

// Clock routine for PMODE 1:
//   0200 3C02            JMP 0x0206                 2
//   0202 0000 0000       counter, high and low words
//   0206 40B2 5A80 0120  MOV #0x5A80,&0x0120        5  watchdog held
//   020C C0F2 0032 0000  BIC.B #0x32,&0x0000        5
//   0212 C232            DINT                       1
//   0214 40F2 0085 0057  MOV.B #0x85,&0x0057        5  basic clock
//   021A 43C2 0058       MOV.B #0,&0x0058           4
//   021E 40F2 00C0 0056  MOV.B #0xC0,&0x0056        5
//   0224 4382 0202       MOV #0,&0x0202             4
//   0228 4382 0204       MOV #0,&0x0204             4  35 cycles to here
//   022C 5392 0204       ADD #1,&0x0204             4
//   0230 2BFD            JNC 0x022C                 2
//   0232 5392 0202       ADD #1,&0x0202             4
//   0236 3FFA            JMP 0x022C                 2
const std::vector<std::uint16_t> kClockRoutine1 = {
    0x3C02, 0x0000, 0x0000, 0x40B2, 0x5A80, 0x0120, 0xC0F2, 0x0032, 0x0000, 0xC232,
    0x40F2, 0x0085, 0x0057, 0x43C2, 0x0058, 0x40F2, 0x00C0, 0x0056, 0x4382, 0x0202,
    0x4382, 0x0204, 0x5392, 0x0204, 0x2BFD, 0x5392, 0x0202, 0x3FFA};
// PMODE 2: after DINT, BIS #0x40,SR (2: SCG0, the loop's own control) and the frequency-locked
// loop's bytes 0x0050 to 0x0054 (4, 5, 4, 4, 4): 44 cycles to the counting loop.
const std::vector<std::uint16_t> kClockRoutine2 = {
    0x3C02, 0x0000, 0x0000, 0x40B2, 0x5A80, 0x0120, 0xC0F2, 0x0032, 0x0000, 0xC232, 0xD032,
    0x0040, 0x43C2, 0x0050, 0x40F2, 0x0098, 0x0051, 0x43C2, 0x0052, 0x43C2, 0x0053, 0x43C2,
    0x0054, 0x4382, 0x0202, 0x4382, 0x0204, 0x5392, 0x0204, 0x2BFD, 0x5392, 0x0202, 0x3FFA};

// A routine and what can be seen of it from outside. `words` refers to the vectors defined above,
// which have to come earlier in the file so that they are built before the table uses them.
struct ClockRoutine {
  std::string_view name;
  const std::vector<std::uint16_t>& words;
  // The sum of the cycles up to the counting loop: for PMODE 1 it is 2 + 5 + 5 + 1 + 5 + 4 + 5 + 4
  // + 4 = 35. The expected counts are all reckoned from it, so a wrong instruction cost in the
  // setup shifts them.
  std::uint64_t setup_cycles;  // until the first ADD #1,&0x0204
  std::vector<BusWrite> clock_writes;
  // SR without the result flags. DINT has cleared GIE in both routines, and PMODE 2 leaves SCG0
  // set.
  std::uint16_t sr_after;
};

const ClockRoutine kClockRoutines[] = {
    {"PMODE 1", kClockRoutine1, 35,
     {{0x0057, 0x85, Width::kByte}, {0x0058, 0x00, Width::kByte}, {0x0056, 0xC0, Width::kByte}},
     0x0000},
    {"PMODE 2", kClockRoutine2, 44,
     {{0x0050, 0x00, Width::kByte},
      {0x0051, 0x98, Width::kByte},
      {0x0052, 0x00, Width::kByte},
      {0x0053, 0x00, Width::kByte},
      {0x0054, 0x00, Width::kByte}},
     kScg0},
};

class SimCpuClockRoutineTest : public SimCpuTest {
 protected:
  // Puts a routine back to its beginning and can be called again and again in one test. The new PC
  // also frees the core of cycles owed from the run before. The order matters: loading writes
  // zeros into the counter words, so the left-overs go in after it.
  void Start(const ClockRoutine& routine) {
    Load(kRamFirst, routine.words);
    bus_.WriteWord(0x0202, 0x1234);  // left-overs the routine must clear
    bus_.WriteWord(0x0204, 0x5678);
    // With all bits set beforehand, the routine's BIC.B shows exactly which bits it clears. The
    // log is emptied after this write so that it holds the routine's own writes alone.
    bus_.Write(0x0000, 0xFF, Width::kByte);
    peripherals_.writes.clear();
    regs_ = CpuRegisters{};
    R(kPc) = kRamFirst;
    // Interrupts start enabled, because otherwise a DINT that did nothing would go unnoticed.
    R(kSr) = kGie;
  }
  // Joins the counter as the routine keeps it, high word at 0x0202 and low word at 0x0204. Between
  // the wrap of the low word and the following ADD to the high word the result is 65536 too small,
  // a gap that CarriesIntoTheHighWord looks at closely.
  std::uint32_t Count() { return (std::uint32_t{Word(0x0202)} << 16) | Word(0x0204); }
};

TEST_F(SimCpuClockRoutineTest, CountsOncePerSixCycles) {
  for (const auto& routine : kClockRoutines) {
    SCOPED_TRACE(routine.name);
    const std::uint64_t s = routine.setup_cycles;
    // An instruction runs when its first cycle falls inside the time given: the n-th ADD starts
    // at s + 6 (n - 1).
    const struct {
      std::uint64_t cycles;
      std::uint32_t count;
    } points[] = {{s, 0}, {s + 1, 1}, {s + 6, 1}, {s + 7, 2}, {s + 600, 100}, {s + 601, 101},
                  {64000, static_cast<std::uint32_t>((64000 - s + 5) / 6)}};
    // The last point rounds up to count an ADD that has just begun: for PMODE 1, (64000 - 35 + 5)
    // / 6 = 10661, since the 10661st ADD starts at cycle 35 + 6 * 10660 = 63995. The pairs such as
    // s + 600 and s + 601 lie on both sides of an ADD's first cycle, so a timing error of one
    // cycle is found.
    for (const auto& p : points) {
      SCOPED_TRACE(p.cycles);
      // Each point starts from the beginning rather than from the point before, so the times are
      // totals and no cycles are carried over.
      Start(routine);
      EXPECT_EQ(Run(p.cycles), p.cycles);
      EXPECT_EQ(Count(), p.count);
    }
  }
}

TEST_F(SimCpuClockRoutineTest, CarriesIntoTheHighWord) {
  for (const auto& routine : kClockRoutines) {
    SCOPED_TRACE(routine.name);
    // The first ADD starts right at setup_cycles, so the 65536th comes 65535 rounds of 6 cycles
    // later: for PMODE 1 that is 35 + 393210 = 393245.
    const std::uint64_t wrap = routine.setup_cycles + 6 * 65535;  // the 65536th ADD starts here
    Start(routine);
    Run(wrap + 1);
    EXPECT_EQ(Word(0x0202), 0);  // low word wrapped, high word not yet counted
    EXPECT_EQ(Word(0x0204), 0);
    Start(routine);
    Run(wrap + 6 + 1);  // ADD 4 + JNC not taken 2: ADD #1,&0x0202 starts
    EXPECT_EQ(Word(0x0202), 1);
    EXPECT_EQ(Word(0x0204), 0);
    Start(routine);
    Run(wrap + 12);  // the JMP back (2) still runs
    EXPECT_EQ(Word(0x0204), 0);
    Start(routine);
    // The round that wraps takes 12 cycles instead of 6: ADD 4, JNC 2, ADD to the high word 4 and
    // JMP 2. The next low ADD therefore starts at wrap + 12 and needs one cycle more in the budget
    // to show.
    Run(wrap + 12 + 1);
    EXPECT_EQ(Word(0x0202), 1);
    EXPECT_EQ(Word(0x0204), 1);
  }
}

TEST_F(SimCpuClockRoutineTest, HoldsTheWatchdogAndWritesTheClockRegisters) {
  for (const auto& routine : kClockRoutines) {
    SCOPED_TRACE(routine.name);
    Start(routine);
    Run(1000);
    // The log keeps the order, so this also checks that the watchdog is held before anything else
    // is written. The counter is in RAM and its writes do not appear in this log.
    std::vector<BusWrite> expected = {{0x0120, 0x5A80, Width::kWord},
                                      {0x0000, 0xCD, Width::kByte}};  // 0xFF without 0x32
    expected.insert(expected.end(), routine.clock_writes.begin(), routine.clock_writes.end());
    EXPECT_EQ(peripherals_.writes, expected);
    // The flags are masked out because they depend on where in the counting loop the slice ended.
    EXPECT_EQ(R(kSr) & ~kAllFlags, routine.sr_after);  // interrupts off
    // In the counting loop, its last six words.
    EXPECT_GE(R(kPc), kRamFirst + 2 * (routine.words.size() - 6));
    // PMODE 1 has 28 words, so its loop covers 0x022C up to but not including 0x0238. PC must lie
    // inside it after 1000 cycles.
    EXPECT_LT(R(kPc), kRamFirst + 2 * routine.words.size());
  }
}

// How the time is cut up must not change the outcome. The first run takes the total in one slice
// and serves as the reference; the second takes it in many small ones, which often end in the
// middle of an instruction and leave cycles to carry over.
TEST_F(SimCpuClockRoutineTest, AnySplitIntoSlicesCountsTheSame) {
  constexpr std::uint64_t kTotal = 64000;
  Start(kClockRoutines[0]);
  Run(kTotal);
  const auto whole = regs_;
  const auto whole_count = Count();

  Start(kClockRoutines[0]);
  // The fixed seed gives the same random sequence on each run, so a failure can be repeated. Sizes
  // from 1 to 13 lie below, at and above the cost of the loop's instructions of 2 and 4 cycles.
  std::mt19937 random(6);
  std::uniform_int_distribution<std::uint64_t> size(1, 13);
  std::uint64_t spent = 0;
  while (spent < kTotal) {
    // Cuts the last slice short so that the two runs cover exactly 64000 cycles; one cycle too
    // many could already start another ADD.
    const auto slice = std::min(size(random), kTotal - spent);
    const auto used = Run(slice);
    // A slice that used nothing would keep this loop going for ever, and one that used more than
    // it was given would let the total run past the end. ASSERT stops the test in either case.
    ASSERT_GE(used, 1u);
    ASSERT_LE(used, slice);
    spent += used;
  }
  EXPECT_EQ(Count(), whole_count);
  EXPECT_EQ(regs_.r, whole.r);
}

// The programming routine, idle at 0x0200, started at 0x0202:
//   0200 3FFF            JMP $                       idle / done
//   0202 C232            DINT
//   0204 403A 024C       MOV #0x024C,R10             the block: address, count, words
//   0208 4A3F            MOV @R10+,R15
//   020A 4A3E            MOV @R10+,R14
//   020C 40B2 A540 0128  MOV #0xA540,&0x0128         write mode
//   0212 B392 012C       BIT #1,&0x012C              busy?
//   0216 23FD            JNE 0x0212
//   0218 4ABF 0000       MOV @R10+,0(R15)
//   021C 532F            INCD R15
//   021E 831E            DEC R14
//   0220 23F8            JNE 0x0212
//   0222 B392 012C       BIT #1,&0x012C
//   0226 23FD            JNE 0x0222
//   0228 40B2 A500 0128  MOV #0xA500,&0x0128         write mode off
//   022E 403A 024C       MOV #0x024C,R10             compare
//   0232 4A3F            MOV @R10+,R15
//   0234 4A3E            MOV @R10+,R14
//   0236 9ABF 0000       CMP @R10+,0(R15)
//   023A 2403            JEQ 0x0242
//   023C 4F82 0250       MOV R15,&0x0250             the failed address
//   0240 3FFF            JMP $
//   0242 532F            INCD R15
//   0244 831E            DEC R14
//   0246 23F7            JNE 0x0236
//   0248 3FDB            JMP 0x0200
const std::vector<std::uint16_t> kProgrammingRoutine = {
    0x3FFF, 0xC232, 0x403A, 0x024C, 0x4A3F, 0x4A3E, 0x40B2, 0xA540, 0x0128, 0xB392,
    0x012C, 0x23FD, 0x4ABF, 0x0000, 0x532F, 0x831E, 0x23F8, 0xB392, 0x012C, 0x23FD,
    0x40B2, 0xA500, 0x0128, 0x403A, 0x024C, 0x4A3F, 0x4A3E, 0x9ABF, 0x0000, 0x2403,
    0x4F82, 0x0250, 0x3FFF, 0x532F, 0x831E, 0x23F7, 0x3FDB};
// Where the routine expects its input: the flash address here, the number of words at 0x024E and
// the words from 0x0250. The address is written into the routine in two MOV instructions, which
// must agree with this constant. The routine's 37 words end before 0x024A, so the two do not
// overlap.
constexpr std::uint16_t kBlock = 0x024C;
// A jump to itself on which the routine rests, both before a block and after one that compared
// equal. PC here after a run therefore means success.
constexpr std::uint16_t kIdle = 0x0200;
constexpr std::uint16_t kStart = 0x0202;
// The other resting place, a second jump to itself, reached when a word read back differs. The
// address of that word is then at 0x0250, over the first data word.
constexpr std::uint16_t kFailed = 0x0240;

// The flash controller's registers and a main flash at 0xC000-0xFFFF. A word written in write
// mode (FCTL1 0xA540) programs bits from 1 to 0 and keeps FCTL3's busy bit set for the next
// `busy_reads` reads of FCTL3; a word can be given bits that stay 1.
class FakeFlash final : public BusDevice {
 public:
  static constexpr std::uint16_t kFctl1 = 0x0128;
  static constexpr std::uint16_t kFctl3 = 0x012C;
  static constexpr std::uint16_t kFirst = 0xC000;

  std::string_view Name() const override { return "flash"; }
  // Reading FCTL3 has side effects: it is counted, and it uses up one of the busy reads left. With
  // busy_reads at 3 a write is followed by three reads of 0x9601 and then 0x9600. Busy time is
  // thus measured in polls and not in cycles.
  std::uint16_t Read(std::uint16_t address, Width) override {
    if (address >= kFirst) return words_[Index(address)];
    if (address == kFctl3) {
      ++fctl3_reads;
      const bool busy = busy_left_ > 0;
      if (busy) --busy_left_;
      return busy ? 0x9601 : 0x9600;
    }
    if (address == kFctl1) return static_cast<std::uint16_t>(0x9600 | fctl1_);
    return 0x9600;
  }
  void Write(std::uint16_t address, std::uint16_t value, Width width) override {
    if (address < kFirst) {
      // Takes a write to FCTL1 only as a word whose high byte is 0xA5, and keeps the low byte as
      // the mode: 0xA540 gives 0x40 and 0xA500 gives 0. Other writes to the registers are dropped
      // without being logged.
      if (address == kFctl1 && width == Width::kWord && (value >> 8) == 0xA5) {
        fctl1_writes.push_back(value);
        fctl1_ = static_cast<std::uint8_t>(value & 0xFF);
      }
      return;
    }
    // A write that comes too early is counted and has no effect on the memory. This check comes
    // first, so a write that is also in the wrong mode counts here and not as refused.
    if (busy_left_ > 0) {
      ++writes_while_busy;
      return;
    }
    if (fctl1_ != 0x40 || width != Width::kWord) {
      ++writes_refused;
      return;
    }
    // Bits that stay 1 are looked up by address; an address without an entry has none.
    const auto stuck = stuck_bits.find(address);
    const std::uint16_t ones = stuck == stuck_bits.end() ? 0 : stuck->second;
    // Programming can only clear bits, which the AND does. An erased 0xFFFF takes the value as it
    // is, but with 0x0100 stuck a value of 0x0000 leaves 0x0100 behind, and the routine's
    // comparison finds the difference.
    words_[Index(address)] &= static_cast<std::uint16_t>(value | ones);
    ++programmed;
    busy_left_ = busy_reads;
  }
  // Lets a test look at the flash without going through the bus, so it changes neither the busy
  // state nor the number of FCTL3 reads. The address has to be kFirst or above.
  std::uint16_t At(std::uint16_t address) const { return words_[Index(address)]; }

  int busy_reads = 3;
  std::map<std::uint16_t, std::uint16_t> stuck_bits;
  int programmed = 0;
  int writes_while_busy = 0;
  int writes_refused = 0;
  int fctl3_reads = 0;
  std::vector<std::uint16_t> fctl1_writes;

 private:
  // The flash is kept as words, so 0xC010 is element 8.
  static std::size_t Index(std::uint16_t address) { return (address - kFirst) / 2u; }
  std::uint8_t fctl1_ = 0;
  int busy_left_ = 0;
  // Erased flash: 8192 words of 0xFFFF, which is also how the tests recognise a word that was
  // never programmed.
  std::vector<std::uint16_t> words_ = std::vector<std::uint16_t>((0x10000 - kFirst) / 2, 0xFFFF);
};

class SimCpuProgrammingRoutineTest : public SimCpuTest {
 protected:
  // One device is attached twice, so that the controller's registers and the memory they rule
  // share their state. The routine is loaded here once; it does not change its own code, so Start
  // can run it again without loading it anew.
  SimCpuProgrammingRoutineTest() {
    bus_.Attach(flash_, 0x0128, 0x012D);
    bus_.Attach(flash_, FakeFlash::kFirst, 0xFFFF);
    Load(kRamFirst, kProgrammingRoutine);
  }
  // Writes the block and sends PC past the idle jump, as a host would to start the routine. There
  // has to be at least one word: the routine counts down before it tests, so a count of 0 would
  // become 0xFFFF and go on.
  void Start(std::uint16_t address, const std::vector<std::uint16_t>& words) {
    std::vector<std::uint16_t> block = {address, static_cast<std::uint16_t>(words.size())};
    block.insert(block.end(), words.begin(), words.end());
    Load(kBlock, block);
    R(kPc) = kStart;
    // SP just past the end of RAM, where an empty stack belongs. The routine neither pushes nor
    // calls, so nothing is written there.
    R(kSp) = 0x0A00;
  }
  // Data in which neighbouring words differ, so that a skipped or repeated word is noticed:
  // 0x1357, 0x26AE and so on. The product is cut to 16 bits, the 14th word being 0x0EC2.
  static std::vector<std::uint16_t> Words(std::size_t count) {
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < count; ++i) {
      words.push_back(static_cast<std::uint16_t>(0x1357 * (i + 1)));
    }
    return words;
  }
  FakeFlash flash_;
};

// The cases run from a single word without any busy time to words that stay busy for ten polls.
// The address moves with the count, 0xC110 for 1 word and 0xD910 for 25.
TEST_F(SimCpuProgrammingRoutineTest, ProgramsVerifiesAndReturnsToIdle) {
  const struct {
    std::size_t count;
    int busy_reads;
  } cases[] = {{1, 0}, {5, 3}, {25, 1}, {7, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // Assigning a new value erases the flash and zeroes the counters but keeps the same object, so
    // the attachments made in the constructor still hold.
    flash_ = FakeFlash{};
    // Must come after the assignment above, which sets it back to 3. It decides how often FCTL3 is
    // read: 5 words at 3 busy reads take 1 + 5 * 4 = 21 reads, the fourth of each word being the
    // one that finds it ready.
    flash_.busy_reads = c.busy_reads;
    const std::uint16_t address = static_cast<std::uint16_t>(0xC010 + 0x100 * c.count);
    const auto words = Words(c.count);
    Start(address, words);
    EXPECT_EQ(Run(50000), 50000u);
    EXPECT_EQ(R(kPc), kIdle);
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(flash_.At(static_cast<std::uint16_t>(address + 2 * i)), words[i]) << i;
    }
    // The words just before and just after the block must still be erased, which shows that the
    // routine neither starts early nor goes on past its count.
    EXPECT_EQ(flash_.At(static_cast<std::uint16_t>(address - 2)), 0xFFFF);
    EXPECT_EQ(flash_.At(static_cast<std::uint16_t>(address + 2 * c.count)), 0xFFFF);
    EXPECT_EQ(flash_.programmed, static_cast<int>(c.count));
    EXPECT_EQ(flash_.writes_while_busy, 0);
    EXPECT_EQ(flash_.writes_refused, 0);
    // Once before the first word, then through each word's busy time.
    EXPECT_EQ(flash_.fctl3_reads, 1 + static_cast<int>(c.count) * (c.busy_reads + 1));
    // Write mode is switched on once for the whole block and off once after it.
    EXPECT_EQ(flash_.fctl1_writes, (std::vector<std::uint16_t>{0xA540, 0xA500}));
    EXPECT_EQ(Word(0x0250), words[0]);  // no failed address written over the first word
  }
}

// The routine programs the whole block first and compares afterwards, so a bad word does not keep
// later ones from being written. With several bad words the lowest address counts, whatever order
// the case lists them in: 24 and 7 must report 7.
TEST_F(SimCpuProgrammingRoutineTest, StopsAtTheFirstWordThatDiffers) {
  const struct {
    std::size_t count;
    std::vector<std::size_t> bad;  // indexes of words with a bit stuck at 1
    std::size_t first_bad;
  } cases[] = {{5, {2}, 2}, {5, {0}, 0}, {5, {4}, 4}, {25, {24, 7}, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_bad);
    flash_ = FakeFlash{};
    const std::uint16_t address = 0xE000;
    auto words = Words(c.count);
    for (const auto i : c.bad) {
      // The word asks for all bits clear while one bit is held at 1, so the flash reads back
      // 0x0100 instead of 0 and the comparison is sure to fail there.
      words[i] = 0x0000;
      flash_.stuck_bits[static_cast<std::uint16_t>(address + 2 * i)] = 0x0100;
    }
    Start(address, words);
    Run(50000);
    EXPECT_EQ(R(kPc), kFailed);
    // The routine stores its address register before moving it on, so this is the address of the
    // bad word itself: index 2 gives 0xE000 + 4 = 0xE004.
    EXPECT_EQ(Word(0x0250), address + 2 * c.first_bad);
    EXPECT_EQ(flash_.programmed, static_cast<int>(c.count));  // every word was written first
    EXPECT_EQ(flash_.writes_while_busy, 0);
    EXPECT_EQ(flash_.fctl1_writes, (std::vector<std::uint16_t>{0xA540, 0xA500}));
  }
}

// Slices of 3 cycles are shorter than many of the routine's instructions, such as the 5-cycle MOV
// to FCTL1, so their cost spreads over several slices. The routine must still poll, program and
// compare as it does in one long run.
TEST_F(SimCpuProgrammingRoutineTest, RunsTheSameInShortSlices) {
  const auto words = Words(10);
  Start(0xC000, words);
  // Adds up what Run reports, so the total may pass 20000 by a cycle or two. That does no harm, as
  // the routine has long been idle by then.
  std::uint64_t spent = 0;
  while (spent < 20000) spent += Run(3);
  EXPECT_EQ(R(kPc), kIdle);
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(flash_.At(static_cast<std::uint16_t>(0xC000 + 2 * i)), words[i]) << i;
  }
  EXPECT_EQ(flash_.writes_while_busy, 0);
}

}  // namespace
}  // namespace zora::sim::test
