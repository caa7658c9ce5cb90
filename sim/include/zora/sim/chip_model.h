// Chip models: what distinguishes one simulated ZORA16 chip from another. Pure data; the table
// of all models is in chip_models.cpp, and Chip builds a working chip from one entry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zora::sim {

// Memory kinds in the order of the device descriptions' kind indexes (R, E, F, I, C, P).
enum class MemoryKind : std::uint8_t { kRam, kEprom, kFlashMain, kFlashInfo, kRom, kOtp };

std::string_view MemoryKindName(MemoryKind kind);
// Never written by the CPU: keeps its contents without power and goes to the state file.
bool IsNonVolatile(MemoryKind kind);
bool IsFlash(MemoryKind kind);

// `count` consecutive sections of `length` bytes from `start`: for flash the sections are its
// erasable segments.
struct MemoryArea {
  MemoryKind kind = MemoryKind::kRam;
  std::uint16_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t count = 1;

  std::uint32_t Size() const { return length * count; }
  std::uint32_t End() const { return start + Size(); }  // one past the last byte
};

// The clock module whose registers set the CPU clock.
enum class ClockSystem : std::uint8_t {
  kBasicClock,  // registers 0x0056-0x0058
  kFll,         // frequency-locked loop, registers 0x0050-0x0054
};

// The pin an EPROM or OTP chip takes its programming voltage on, and every chip with a fuse its
// fuse voltage.
enum class ProgrammingPin : std::uint8_t { kNone, kTest, kTdi };
std::string_view ProgrammingPinName(ProgrammingPin pin);

// One bit of one flash word that never goes to 0 (a defective cell).
struct StuckBit {
  std::uint16_t address = 0;  // even
  std::uint8_t bit = 0;       // 0-15
};

// What the flash needs from its timing generator when JTAG runs it (flash access register):
// the TCLK cycles an operation must last to be complete. Fewer leave it visibly incomplete.
struct FlashTiming {
  std::uint32_t program_cycles = 30;
  std::uint32_t segment_erase_cycles = 10'000;
  std::uint32_t mass_erase_cycles = 200'000;
  std::optional<StuckBit> stuck_bit;
};

inline constexpr std::uint16_t kResetVectorAddress = 0xFFFE;
inline constexpr std::size_t kIdBlockSize = 16;

struct ChipModel {
  std::string name;     // the device type's name, as the host selects it
  std::string summary;  // one line for --list-chips

  std::vector<MemoryArea> memory;
  std::uint16_t id_address = 0x0FF0;  // 0x0FF0, 0xCFF0 or 0xEFF0
  // Bytes 0 and 1: the identification number, high byte first. The rest as the chip's
  // description expects them.
  std::array<std::uint8_t, kIdBlockSize> id_block{};

  std::uint8_t jtag_version = 1;  // 0, 1 or 2 (3: a port generation the host does not know)
  std::uint8_t jtag_id = 0;       // as the port holds it (the adapter reports it bit-reversed)
  std::uint16_t fuse_value = 0;   // what instruction 0x29 shifts out

  // Supply range in which the chip works; outside it the chip does not answer.
  std::uint32_t vcc_min_mv = 1800;
  std::uint32_t vcc_max_mv = 3600;
  std::uint32_t vcc_flash_min_mv = 2700;  // lowest supply for flash programming
  std::uint32_t vprog_mv = 0;             // EPROM and OTP programming voltage; 0: none
  std::uint32_t vfuse_mv = 0;             // fuse blowing voltage; 0: no fuse
  ProgrammingPin programming_pin = ProgrammingPin::kNone;

  ClockSystem clock = ClockSystem::kBasicClock;
  // The DCO's frequency at the setting the programmer's clock routines choose: basic clock
  // RSEL 5, DCO 6, MOD 0; frequency-locked loop with its loop off, tap 19 of range 0. Every
  // other setting follows from it by the clock module's steps (clock_system.h); after a reset a
  // basic clock chip runs at 1/4.7 of it, a loop chip at 1.048576 MHz.
  std::uint32_t dco_hz = 4'700'000;

  FlashTiming flash;

  bool has_fuse = true;
  bool fuse_blown = false;  // when the chip comes fresh (no state file)
  // The address the CPU presents after a reset while it fetches the reset vector. Every working
  // chip presents kResetVectorAddress.
  std::uint16_t reset_fetch_address = kResetVectorAddress;

  std::uint16_t IdNumber() const {
    return static_cast<std::uint16_t>(id_block[0] << 8 | id_block[1]);
  }
};

// A chip works a little beyond the limits its description allows, so that every supply the
// adapter's converter produces for a value within them (its steps are about 50 mV) keeps it
// running; outside this margin it stops answering.
inline constexpr std::uint32_t kSupplyMarginMv = 60;
bool SupplyInRange(const ChipModel& model, std::uint32_t millivolts);

// Name of the model that serves when none is chosen.
extern const std::string_view kDefaultChipName;
// Name that puts no chip on the cable: the adapter works, nothing answers on JTAG.
inline constexpr std::string_view kNoChipName = "none";

std::span<const ChipModel> ChipModels();
// The model of that name (exact, case-sensitive), or nullptr.
const ChipModel* FindChipModel(std::string_view name);

}  // namespace zora::sim
