// The CPU as the rest of the chip sees it: who controls it, where it is, and the core that
// executes instructions while it runs.
//
// The chip owns the control state (running, under JTAG control, halted by JTAG). A CpuCore only
// executes: the chip hands it a budget of CPU cycles whenever simulated time passes while the
// CPU runs, in slices that end where the watchdog would run out.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "zora/sim/bus.h"

namespace zora::sim {

enum class CpuMode : std::uint8_t {
  kOff,         // no supply
  kRunning,     // released: executes at its clock rate while time passes
  kJtag,        // under JTAG control: stopped, the bus is JTAG's
  kJtagHalted,  // under JTAG control, executing the instruction JTAG put on the data bus
};
std::string_view CpuModeName(CpuMode mode);

inline constexpr std::size_t kCpuRegisters = 16;
inline constexpr std::size_t kPc = 0;

struct CpuRegisters {
  std::array<std::uint16_t, kCpuRegisters> r{};
};

struct CpuState {
  CpuMode mode = CpuMode::kOff;
  std::uint16_t pc = 0;
  // Reset since it last ran: it presents the reset vector's address and fetches the vector
  // when it is released.
  bool vector_fetch_pending = false;
  std::uint16_t captured_address = 0;  // what an address capture (instruction 0x84) reads now
  std::uint64_t cycles_run = 0;        // CPU cycles spent running since power-on
  // Where the CPU last began to run: the reset vector's target, or the PC it was released at.
  // The PC itself moves on as soon as time passes.
  std::uint16_t started_at = 0;

  bool UnderJtag() const { return mode == CpuMode::kJtag || mode == CpuMode::kJtagHalted; }
};

// What a core works with for one slice.
struct CpuContext {
  Bus& bus;
  CpuRegisters& registers;
  // Set by the chip when a bus access of this slice reset it: the core must return at once.
  const bool& reset_happened;
};

class CpuCore {
 public:
  virtual ~CpuCore() = default;
  virtual std::string_view Name() const = 0;
  // Executes from registers.r[kPc] for at most `budget` cycles (budget > 0). Returns the cycles
  // used, at least 1 and at most `budget`.
  virtual std::uint64_t Run(CpuContext& context, std::uint64_t budget) = 0;
};

// A core that executes nothing: its cycles pass where it stands, which is what the watchdog
// counts. For tests of the chip's control and time that must not depend on what memory holds.
class IdleCore final : public CpuCore {
 public:
  std::string_view Name() const override { return "idle"; }
  std::uint64_t Run(CpuContext&, std::uint64_t budget) override { return budget; }
};

}  // namespace zora::sim
