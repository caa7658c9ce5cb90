// The ZORA16 CPU core: an interpreter of the instruction set with the cycle count of every
// instruction, running on the chip's bus.
//
// The machine: 16-bit, von Neumann, little-endian; R0 program counter, R1 stack pointer, R2
// status register, R3 constant generator, R4 to R15 general. Instructions are one to three
// words: the instruction word, then the source's extension word, then the destination's.
//
// Time: every instruction takes the cycles of the table in cpu_core.cpp, charged when it
// starts. A slice runs instructions while cycles of its budget are left; the last one may reach
// past the budget, and the cycles it still owes are paid at the start of the next slice, so that
// any split of the same time into slices executes the same instructions. When the registers are
// not as the core left them at the next slice (the chip loaded a PC or fetched the reset vector),
// what was owed is forgiven: that instruction's time belonged to the program that was left.
#pragma once

#include <cstdint>
#include <string_view>

#include "zora/sim/cpu.h"

namespace zora::sim {

namespace zora16 {

// Registers with a role of their own besides R0, the program counter (kPc).
inline constexpr std::size_t kSp = 1;
inline constexpr std::size_t kSr = 2;
inline constexpr std::size_t kCg = 3;  // constant generator: reads as a constant, writes vanish

// Status register bits.
inline constexpr std::uint16_t kCarry = 1u << 0;
inline constexpr std::uint16_t kZero = 1u << 1;
inline constexpr std::uint16_t kNegative = 1u << 2;
inline constexpr std::uint16_t kGie = 1u << 3;
inline constexpr std::uint16_t kCpuOff = 1u << 4;
inline constexpr std::uint16_t kOscOff = 1u << 5;
inline constexpr std::uint16_t kScg0 = 1u << 6;
inline constexpr std::uint16_t kScg1 = 1u << 7;
inline constexpr std::uint16_t kOverflow = 1u << 8;
inline constexpr std::uint16_t kArithmeticFlags = kCarry | kZero | kNegative | kOverflow;

// The cycles an instruction takes, from its first word alone (the addressing modes decide
// it, not the operands): the table in cpu_core.cpp. An invalid instruction word gives 1.
std::uint8_t InstructionCycles(std::uint16_t instruction);

}  // namespace zora16

struct Zora16Stats {
  std::uint64_t instructions = 0;  // executed, invalid ones included
  // Words that encode no instruction (below 0x1000, 0x1380 to 0x1FFF). Each runs as a one-cycle
  // no-op: a program that strays into data keeps moving and stays observable from outside
  // (address capture, the watchdog), where a real part's behaviour is undefined anyway.
  std::uint64_t invalid_instructions = 0;
  std::uint16_t last_invalid_address = 0;
  std::uint16_t last_invalid_word = 0;
  std::uint64_t sleep_cycles = 0;    // cycles that passed with CPUOFF set
  std::uint64_t slices_reset = 0;    // slices cut short by a reset from one of the core's accesses
};

class Zora16Core final : public CpuCore {
 public:
  std::string_view Name() const override { return "zora16"; }
  // Executes from registers.r[kPc] while the budget lasts; with CPUOFF set the cycles pass
  // without executing. Returns at once, without touching the registers again, when one of its
  // bus accesses resets the chip (the chip has then set the registers itself). The reset flag
  // must be clear when a slice or a step begins.
  std::uint64_t Run(CpuContext& context, std::uint64_t budget) override;
  // Executes exactly one instruction, whatever CPUOFF says, and returns its cycles; what a
  // slice still owed is forgiven (the caller accounts for the step's time). For single-stepping
  // and for tests.
  std::uint64_t Step(CpuContext& context);

  const Zora16Stats& Stats() const { return stats_; }

 private:
  Zora16Stats stats_;
  std::uint64_t owed_cycles_ = 0;
  CpuRegisters left_{};  // the registers as the last slice left them
};

}  // namespace zora::sim
