#include "zora/sim/cpu_core.h"

#include <algorithm>
#include <array>

namespace zora::sim {

using namespace zora16;

namespace {

// Instruction word layouts:
//   double operand  oooo ssss aBAA dddd   o opcode 4..15, s source register, a Ad, B byte,
//                                         A As, d destination register
//   single operand  0001 00oo oBAA rrrr   o operation 0..6 (7 unused)
//   jump            001c ccxx xxxx xxxx   c condition, x signed word offset
// Everything below 0x1000 and 0x1380 to 0x1FFF is unused.
constexpr std::uint16_t kFirstDoubleOperand = 0x4000;
constexpr std::uint16_t kJumpMask = 0xE000;
constexpr std::uint16_t kJumpPattern = 0x2000;
constexpr std::uint16_t kSingleMask = 0xFC00;
constexpr std::uint16_t kSinglePattern = 0x1000;
constexpr std::uint16_t kByteBit = 0x0040;
constexpr std::uint16_t kJumpOffsetMask = 0x03FF;
constexpr std::uint16_t kJumpOffsetSign = 0x0200;
constexpr int kJumpOffsetRange = 0x0400;

enum class DoubleOp : std::uint8_t {
  kMov = 4, kAdd, kAddc, kSubc, kSub, kCmp, kDadd, kBit, kBic, kBis, kXor, kAnd
};
enum class SingleOp : std::uint8_t { kRrc, kSwpb, kRra, kSxt, kPush, kCall, kReti, kUnused };
enum class Condition : std::uint8_t { kNe, kEq, kNc, kC, kN, kGe, kL, kAlways };

constexpr unsigned kModeRegister = 0;
constexpr unsigned kModeIndexed = 1;
constexpr unsigned kModeIndirect = 2;
constexpr unsigned kModeAutoIncrement = 3;

// R3 by As: 0, 1, 2, -1. R2 gives 4 and 8 for As 10 and 11 (00 is SR itself, 01 absolute).
constexpr std::array<std::uint16_t, 4> kR3Constants = {0x0000, 0x0001, 0x0002, 0xFFFF};
constexpr std::uint16_t kR2Constant4 = 4;
constexpr std::uint16_t kR2Constant8 = 8;

// ---- the cycle table ----
//
// A source operand falls into one of five classes by what it costs; the constant generator
// (R3 in every mode, R2 with As 10 and 11) costs what a register does, since no memory is read.
enum SourceClass : std::uint8_t {
  kSrcRegister,   // Rn, constants
  kSrcIndirect,   // @Rn
  kSrcIncrement,  // @Rn+
  kSrcImmediate,  // #N (@PC+)
  kSrcIndexed,    // x(Rn), symbolic (x(PC)), absolute (&addr)
  kSourceClasses
};
enum DestinationClass : std::uint8_t { kDstRegister, kDstPc, kDstMemory, kDestinationClasses };

// Format I (two operands):
//                         Rm    PC    x(Rm), symbolic, &addr
//   Rn, constant           1     2     4
//   @Rn                    2     3     5
//   @Rn+                   2     3     5
//   #N                     2     3     5
//   x(Rn), symbolic, &addr 3     3     6
// A destination in memory is read and written (MOV, CMP and BIT cost the same as the others);
// a new PC costs one cycle to refill the fetch, already hidden behind the indexed source's.
constexpr std::uint8_t kDoubleCycles[kSourceClasses][kDestinationClasses] = {
    {1, 2, 4}, {2, 3, 5}, {2, 3, 5}, {2, 3, 5}, {3, 3, 6}};

// Format II (one operand), by the operand's class:
//                         RRC RRA SWPB SXT   PUSH   CALL
//   Rn, constant               1              3      4
//   @Rn                        3              4      4
//   @Rn+                       3              5      5
//   #N                         3              4      5
//   x(Rn), symbolic, &addr     4              5      5
// RETI 5. Every jump 2, taken or not. An unused instruction word 1.
constexpr std::uint8_t kShiftCycles[kSourceClasses] = {1, 3, 3, 3, 4};
constexpr std::uint8_t kPushCycles[kSourceClasses] = {3, 4, 5, 4, 5};
constexpr std::uint8_t kCallCycles[kSourceClasses] = {4, 4, 5, 5, 5};
constexpr std::uint8_t kRetiCycles = 5;
constexpr std::uint8_t kJumpCycles = 2;
constexpr std::uint8_t kUnusedCycles = 1;

SourceClass ClassOfSource(unsigned reg, unsigned as) {
  if (reg == kCg) return kSrcRegister;
  if (reg == kSr && as >= kModeIndirect) return kSrcRegister;
  switch (as) {
    case kModeRegister:
      return kSrcRegister;
    case kModeIndexed:
      return kSrcIndexed;
    case kModeIndirect:
      return kSrcIndirect;
    default:
      return reg == kPc ? kSrcImmediate : kSrcIncrement;
  }
}

unsigned Field(std::uint16_t word, unsigned shift, unsigned mask) {
  return (static_cast<unsigned>(word) >> shift) & mask;
}

bool IsDoubleOperand(std::uint16_t word) { return word >= kFirstDoubleOperand; }
bool IsJump(std::uint16_t word) { return (word & kJumpMask) == kJumpPattern; }
bool IsSingleOperand(std::uint16_t word) {
  return (word & kSingleMask) == kSinglePattern &&
         static_cast<SingleOp>(Field(word, 7, 7)) != SingleOp::kUnused;
}

std::uint16_t MaskOf(Width width) { return width == Width::kByte ? 0x00FF : 0xFFFF; }
std::uint16_t SignOf(Width width) { return width == Width::kByte ? 0x0080 : 0x8000; }
std::uint16_t Low(unsigned value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

// Where an operand lives once its addressing mode has been worked out.
struct Operand {
  enum class Where : std::uint8_t { kRegister, kMemory, kConstant };
  Where where = Where::kConstant;
  std::size_t reg = 0;
  std::uint16_t address = 0;
  std::uint16_t constant = 0;

  static Operand Register(std::size_t r) { return {Where::kRegister, r, 0, 0}; }
  static Operand Memory(std::uint16_t a) { return {Where::kMemory, 0, a, 0}; }
  static Operand Constant(std::uint16_t c) { return {Where::kConstant, 0, 0, c}; }
};

// One instruction at a time on a register file. Once a bus access has reset the chip, nothing
// more reaches the bus: the instruction runs out on open-bus values and its caller throws its
// register changes away.
class Machine {
 public:
  Machine(Bus& bus, CpuRegisters& registers, const bool& reset_happened, Zora16Stats& stats)
      : bus_(bus), r_(registers.r), reset_(reset_happened), stats_(stats) {}

  // Executes the instruction at PC and returns its cycles.
  std::uint8_t Execute() {
    const std::uint16_t at = r_[kPc];
    const std::uint16_t word = Fetch();
    ++stats_.instructions;
    if (IsDoubleOperand(word)) {
      DoubleOperand(word);
    } else if (IsJump(word)) {
      Jump(word);
    } else if (IsSingleOperand(word)) {
      SingleOperand(word);
    } else {
      ++stats_.invalid_instructions;
      stats_.last_invalid_address = at;
      stats_.last_invalid_word = word;
    }
    return InstructionCycles(word);
  }

 private:
  std::uint16_t Read(std::uint16_t address, Width width) {
    if (reset_) return width == Width::kByte ? (kUnmappedWord & 0xFF) : kUnmappedWord;
    return bus_.Read(address, width);
  }
  void Write(std::uint16_t address, std::uint16_t value, Width width) {
    if (!reset_) bus_.Write(address, value, width);
  }

  // The word at PC; PC moves past it.
  std::uint16_t Fetch() {
    const std::uint16_t word = Read(r_[kPc], Width::kWord);
    r_[kPc] = Low(r_[kPc] + 2u);
    return word;
  }

  void Push(std::uint16_t value, Width width) {
    r_[kSp] = Low(r_[kSp] - 2u);
    Write(r_[kSp], value, width);
  }
  std::uint16_t Pop() {
    const std::uint16_t value = Read(r_[kSp], Width::kWord);
    r_[kSp] = Low(r_[kSp] + 2u);
    return value;
  }

  // A source operand (and the one operand of format II). Reads the extension word of the
  // indexed modes; applies the increment of @Rn+.
  Operand Source(unsigned reg, unsigned as, Width width) {
    if (reg == kCg) return Operand::Constant(kR3Constants[as]);
    if (reg == kSr) {
      if (as == kModeIndirect) return Operand::Constant(kR2Constant4);
      if (as == kModeAutoIncrement) return Operand::Constant(kR2Constant8);
    }
    switch (as) {
      case kModeRegister:
        return Operand::Register(reg);
      case kModeIndexed:
        return Indexed(reg);
      case kModeIndirect:
        return Operand::Memory(r_[reg]);
      default: {
        // PC and SP stay even: a byte taken from the instruction stream or the stack still
        // uses a whole word of it.
        const std::uint16_t address = r_[reg];
        const bool byte_step = width == Width::kByte && reg != kPc && reg != kSp;
        r_[reg] = Low(address + (byte_step ? 1u : 2u));
        return Operand::Memory(address);
      }
    }
  }

  Operand Destination(unsigned reg, unsigned ad) {
    if (ad == 0) return Operand::Register(reg);
    return Indexed(reg);
  }

  // x(Rn). With R0 the base is the address of the extension word itself (symbolic mode: the
  // PC when the word is fetched); with R2 it is 0 (absolute &addr). R3 also counts as base 0:
  // as a register it only ever reads 0.
  Operand Indexed(unsigned reg) {
    const std::uint16_t base = (reg == kSr || reg == kCg) ? 0 : r_[reg];
    const std::uint16_t offset = Fetch();
    return Operand::Memory(Low(base + offset));
  }

  std::uint16_t Load(const Operand& operand, Width width) {
    switch (operand.where) {
      case Operand::Where::kRegister: {
        const std::uint16_t value = operand.reg == kCg ? 0 : r_[operand.reg];
        return value & MaskOf(width);
      }
      case Operand::Where::kMemory:
        return Read(operand.address, width);
      case Operand::Where::kConstant:
        break;
    }
    return operand.constant & MaskOf(width);
  }

  // A byte written to a register clears its high byte; PC and SP have no bit 0; R3 keeps
  // nothing. A constant has no place to go back to.
  void Store(const Operand& operand, std::uint16_t value, Width width) {
    switch (operand.where) {
      case Operand::Where::kRegister: {
        const std::size_t reg = operand.reg;
        if (reg == kCg) return;
        std::uint16_t v = value & MaskOf(width);
        if (reg == kPc || reg == kSp) v &= 0xFFFE;
        r_[reg] = v;
        return;
      }
      case Operand::Where::kMemory:
        Write(operand.address, value, width);
        return;
      case Operand::Where::kConstant:
        return;
    }
  }

  bool Flag(std::uint16_t bit) const { return (r_[kSr] & bit) != 0; }
  void SetFlags(bool c, bool z, bool n, bool v) {
    std::uint16_t sr = r_[kSr] & static_cast<std::uint16_t>(~kArithmeticFlags);
    if (c) sr |= kCarry;
    if (z) sr |= kZero;
    if (n) sr |= kNegative;
    if (v) sr |= kOverflow;
    r_[kSr] = sr;
  }

  // d + s + carry in. V when both addends have the same sign and the result the other.
  std::uint16_t Add(std::uint16_t d, std::uint16_t s, unsigned carry, Width width) {
    const std::uint16_t mask = MaskOf(width);
    const std::uint16_t sign = SignOf(width);
    const unsigned sum = unsigned{d} + s + carry;
    const std::uint16_t result = Low(sum & mask);
    const bool overflow = ((~(d ^ s)) & (d ^ result) & sign) != 0;
    SetFlags(sum > mask, result == 0, (result & sign) != 0, overflow);
    return result;
  }

  // Decimal addition digit by digit with the carry; V is undefined on this operation and left
  // as it was.
  std::uint16_t DecimalAdd(std::uint16_t d, std::uint16_t s, Width width) {
    const unsigned digits = width == Width::kByte ? 2 : 4;
    unsigned carry = Flag(kCarry) ? 1 : 0;
    unsigned result = 0;
    for (unsigned i = 0; i < digits; ++i) {
      const unsigned shift = 4 * i;
      unsigned digit = ((static_cast<unsigned>(d) >> shift) & 0xFu) +
                       ((static_cast<unsigned>(s) >> shift) & 0xFu) + carry;
      if (digit > 9) digit += 6;
      carry = digit > 0xF ? 1 : 0;
      result |= (digit & 0xFu) << shift;
    }
    const std::uint16_t r = Low(result);
    const bool overflow = Flag(kOverflow);
    SetFlags(carry != 0, r == 0, (r & SignOf(width)) != 0, overflow);
    return r;
  }

  // AND, BIT and XOR: C is "result not zero".
  void SetLogicFlags(std::uint16_t result, bool overflow, Width width) {
    SetFlags(result != 0, result == 0, (result & SignOf(width)) != 0, overflow);
  }

  void DoubleOperand(std::uint16_t word) {
    const auto op = static_cast<DoubleOp>(Field(word, 12, 0xF));
    const unsigned sreg = Field(word, 8, 0xF);
    const unsigned ad = Field(word, 7, 1);
    const Width width = (word & kByteBit) ? Width::kByte : Width::kWord;
    const unsigned as = Field(word, 4, 3);
    const unsigned dreg = Field(word, 0, 0xF);
    const std::uint16_t mask = MaskOf(width);

    const Operand source = Source(sreg, as, width);
    const std::uint16_t s = Load(source, width);
    const Operand destination = Destination(dreg, ad);
    if (op == DoubleOp::kMov) {  // the only one that does not read its destination
      Store(destination, s, width);
      return;
    }
    const std::uint16_t d = Load(destination, width);
    const unsigned carry = Flag(kCarry) ? 1 : 0;
    // With SR as the destination the flags are set first and the result written over them:
    // what the instruction writes into SR is what SR holds.
    std::uint16_t result = 0;
    switch (op) {
      case DoubleOp::kAdd:
        result = Add(d, s, 0, width);
        break;
      case DoubleOp::kAddc:
        result = Add(d, s, carry, width);
        break;
      case DoubleOp::kSubc:  // d + ~s + C: C set means no borrow
        result = Add(d, Low(~s & mask), carry, width);
        break;
      case DoubleOp::kSub:
        result = Add(d, Low(~s & mask), 1, width);
        break;
      case DoubleOp::kCmp:
        Add(d, Low(~s & mask), 1, width);
        return;
      case DoubleOp::kDadd:
        result = DecimalAdd(d, s, width);
        break;
      case DoubleOp::kBit:
        SetLogicFlags(s & d, false, width);
        return;
      case DoubleOp::kBic:
        result = d & Low(~s & mask);
        break;
      case DoubleOp::kBis:
        result = d | s;
        break;
      case DoubleOp::kXor: {
        result = s ^ d;
        const std::uint16_t sign = SignOf(width);
        SetLogicFlags(result, (s & sign) != 0 && (d & sign) != 0, width);
        break;
      }
      case DoubleOp::kAnd:
        result = s & d;
        SetLogicFlags(result, false, width);
        break;
      case DoubleOp::kMov:
        break;
    }
    Store(destination, result, width);
  }

  void SingleOperand(std::uint16_t word) {
    const auto op = static_cast<SingleOp>(Field(word, 7, 7));
    if (op == SingleOp::kReti) {
      r_[kSr] = Pop();
      r_[kPc] = Pop() & 0xFFFE;
      return;
    }
    // SWPB, SXT and CALL always work on words; their B/W bit is ignored.
    const bool byte_op = (word & kByteBit) != 0 &&
                         (op == SingleOp::kRrc || op == SingleOp::kRra || op == SingleOp::kPush);
    const Width width = byte_op ? Width::kByte : Width::kWord;
    const std::uint16_t sign = SignOf(width);
    const Operand operand = Source(Field(word, 0, 0xF), Field(word, 4, 3), width);
    const std::uint16_t v = Load(operand, width);
    switch (op) {
      case SingleOp::kRrc: {
        const std::uint16_t r = Low((v >> 1) | (Flag(kCarry) ? sign : 0u));
        SetFlags((v & 1) != 0, r == 0, (r & sign) != 0, false);
        Store(operand, r, width);
        return;
      }
      case SingleOp::kRra: {
        const std::uint16_t r = Low((v >> 1) | (v & sign));
        SetFlags((v & 1) != 0, r == 0, (r & sign) != 0, false);
        Store(operand, r, width);
        return;
      }
      case SingleOp::kSwpb:
        Store(operand, Low((v << 8) | (v >> 8)), width);
        return;
      case SingleOp::kSxt: {
        const std::uint16_t r = (v & 0x0080) ? Low(v | 0xFF00u) : Low(v & 0x00FFu);
        SetFlags(r != 0, r == 0, (r & 0x8000) != 0, false);
        Store(operand, r, width);
        return;
      }
      case SingleOp::kPush:
        Push(v, width);
        return;
      case SingleOp::kCall:
        // The return address is the word after the whole instruction, extension included.
        Push(r_[kPc], Width::kWord);
        r_[kPc] = v & 0xFFFE;
        return;
      case SingleOp::kReti:
      case SingleOp::kUnused:
        return;
    }
  }

  void Jump(std::uint16_t word) {
    int offset = static_cast<int>(word & kJumpOffsetMask);
    if (offset & kJumpOffsetSign) offset -= kJumpOffsetRange;
    const bool n = Flag(kNegative);
    const bool v = Flag(kOverflow);
    bool taken = false;
    switch (static_cast<Condition>(Field(word, 10, 7))) {
      case Condition::kNe:
        taken = !Flag(kZero);
        break;
      case Condition::kEq:
        taken = Flag(kZero);
        break;
      case Condition::kNc:
        taken = !Flag(kCarry);
        break;
      case Condition::kC:
        taken = Flag(kCarry);
        break;
      case Condition::kN:
        taken = n;
        break;
      case Condition::kGe:
        taken = n == v;
        break;
      case Condition::kL:
        taken = n != v;
        break;
      case Condition::kAlways:
        taken = true;
        break;
    }
    // PC already points past the jump: target = jump address + 2 + 2 * offset.
    if (taken) r_[kPc] = Low(static_cast<unsigned>(r_[kPc] + 2 * offset));
  }

  Bus& bus_;
  std::array<std::uint16_t, kCpuRegisters>& r_;
  const bool& reset_;
  Zora16Stats& stats_;
};

// Bit 0 of PC and SP does not exist.
void AlignPointers(CpuRegisters& registers) {
  registers.r[kPc] &= 0xFFFE;
  registers.r[kSp] &= 0xFFFE;
}

}  // namespace

std::uint8_t zora16::InstructionCycles(std::uint16_t instruction) {
  if (IsDoubleOperand(instruction)) {
    const SourceClass source =
        ClassOfSource(Field(instruction, 8, 0xF), Field(instruction, 4, 3));
    const unsigned dreg = Field(instruction, 0, 0xF);
    DestinationClass destination = kDstRegister;
    if (Field(instruction, 7, 1) != 0) {
      destination = kDstMemory;
    } else if (dreg == kPc) {
      destination = kDstPc;
    }
    return kDoubleCycles[source][destination];
  }
  if (IsJump(instruction)) return kJumpCycles;
  if (!IsSingleOperand(instruction)) return kUnusedCycles;
  const SourceClass operand = ClassOfSource(Field(instruction, 0, 0xF), Field(instruction, 4, 3));
  switch (static_cast<SingleOp>(Field(instruction, 7, 7))) {
    case SingleOp::kPush:
      return kPushCycles[operand];
    case SingleOp::kCall:
      return kCallCycles[operand];
    case SingleOp::kReti:
      return kRetiCycles;
    case SingleOp::kUnused:
      return kUnusedCycles;
    default:
      return kShiftCycles[operand];
  }
}

std::uint64_t Zora16Core::Run(CpuContext& context, std::uint64_t budget) {
  if (budget == 0) return 0;
  if (context.registers.r != left_.r) owed_cycles_ = 0;
  std::uint64_t used = std::min(owed_cycles_, budget);
  owed_cycles_ -= used;

  // The slice works on its own copy of the registers: a reset replaces the chip's registers,
  // and nothing of the interrupted instruction may be written over them afterwards.
  CpuRegisters registers = context.registers;
  AlignPointers(registers);
  Machine machine(context.bus, registers, context.reset_happened, stats_);
  while (used < budget) {
    if (registers.r[kSr] & kCpuOff) {
      stats_.sleep_cycles += budget - used;
      used = budget;
      break;
    }
    used += machine.Execute();
    if (context.reset_happened) {
      ++stats_.slices_reset;
      return std::min(used, budget);
    }
  }
  if (used > budget) {
    owed_cycles_ = used - budget;
    used = budget;
  }
  context.registers = registers;
  left_ = registers;
  return used;
}

std::uint64_t Zora16Core::Step(CpuContext& context) {
  owed_cycles_ = 0;
  CpuRegisters registers = context.registers;
  AlignPointers(registers);
  Machine machine(context.bus, registers, context.reset_happened, stats_);
  const std::uint8_t cycles = machine.Execute();
  if (context.reset_happened) {
    ++stats_.slices_reset;
    return cycles;
  }
  context.registers = registers;
  left_ = registers;
  return cycles;
}

}  // namespace zora::sim
