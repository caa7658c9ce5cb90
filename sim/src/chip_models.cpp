// The chip models: one per device type of the programmer's DEVICE.CFG, under the type's name,
// and a few chips made to match none of them.
//
// Every ZORA16 identification block has the same layout: bytes 0-1 the identification number
// (high byte first), byte 2 the revision (silicon revision in the high nibble, minor revision in
// the low one), byte 3 the option byte (the memory option of a die sold in several sizes),
// bytes 4-5 the sub-family and memory code on the F5 parts (0xFF elsewhere), bytes 6-15 0xFF.
// Parts with programmable memory carry it in their boot ROM at 0x0FF0, mask ROM parts in the
// ROM itself at 0xCFF0 (16 KB of ROM or more) or 0xEFF0 (8 KB).
#include <algorithm>

#include "zora/sim/chip_model.h"

namespace zora::sim {

const std::string_view kDefaultChipName = "ZORA16F216";

namespace {

constexpr std::uint16_t kBootRomId = 0x0FF0;
constexpr std::uint16_t kRom16Id = 0xCFF0;
constexpr std::uint16_t kRom8Id = 0xEFF0;

constexpr std::uint8_t kNoSubFamily = 0xFF;

std::array<std::uint8_t, kIdBlockSize> Block(std::uint16_t number, std::uint8_t revision,
                                             std::uint8_t option,
                                             std::uint8_t sub_family = kNoSubFamily,
                                             std::uint8_t memory_code = kNoSubFamily) {
  std::array<std::uint8_t, kIdBlockSize> b{};
  b.fill(0xFF);
  b[0] = static_cast<std::uint8_t>(number >> 8);
  b[1] = static_cast<std::uint8_t>(number & 0xFF);
  b[2] = revision;
  b[3] = option;
  b[4] = sub_family;
  b[5] = memory_code;
  return b;
}

MemoryArea Ram(std::uint16_t start, std::uint32_t size) {
  return {MemoryKind::kRam, start, size, 1};
}
MemoryArea Info(std::uint16_t start, std::uint32_t segment, std::uint32_t count) {
  return {MemoryKind::kFlashInfo, start, segment, count};
}
MemoryArea Flash(std::uint16_t start, std::uint32_t segment, std::uint32_t count) {
  return {MemoryKind::kFlashMain, start, segment, count};
}
MemoryArea Otp(std::uint16_t start, std::uint32_t size) {
  return {MemoryKind::kOtp, start, size, 1};
}
MemoryArea Eprom(std::uint16_t start, std::uint32_t size) {
  return {MemoryKind::kEprom, start, size, 1};
}
MemoryArea Rom(std::uint16_t start, std::uint32_t size) {
  return {MemoryKind::kRom, start, size, 1};
}

// The voltages of a chip: supply range, lowest supply for flash programming, VPROG, VFUSE.
struct Voltages {
  std::uint32_t vcc_min, vcc_max, vcc_flash_min, vprog, vfuse;
};
constexpr Voltages kFlashLowVolt{1800, 3600, 2700, 0, 6500};
constexpr Voltages kFlashFrom2V2{1800, 3600, 2200, 0, 6500};
constexpr Voltages kF5{1800, 3600, 2200, 0, 0};
constexpr Voltages kRomPart{1800, 3600, 1800, 0, 0};

ChipModel Make(std::string name, std::string summary, std::vector<MemoryArea> memory,
               std::uint16_t id_address, std::array<std::uint8_t, kIdBlockSize> block,
               std::uint8_t jtag_version, std::uint8_t jtag_id, std::uint16_t fuse_value,
               Voltages v, ProgrammingPin pin, ClockSystem clock, std::uint32_t dco_hz) {
  ChipModel m;
  m.name = std::move(name);
  m.summary = std::move(summary);
  m.memory = std::move(memory);
  m.id_address = id_address;
  m.id_block = block;
  m.jtag_version = jtag_version;
  m.jtag_id = jtag_id;
  m.fuse_value = fuse_value;
  m.vcc_min_mv = v.vcc_min;
  m.vcc_max_mv = v.vcc_max;
  m.vcc_flash_min_mv = v.vcc_flash_min;
  m.vprog_mv = v.vprog;
  m.vfuse_mv = v.vfuse;
  m.has_fuse = v.vfuse != 0;
  m.programming_pin = pin;
  m.clock = clock;
  m.dco_hz = dco_hz;
  return m;
}

using enum ProgrammingPin;
using enum ClockSystem;

// The JTAG identification of every port generation before the F5's, and the F5's.
constexpr std::uint8_t kJtagId = 0x89;
constexpr std::uint8_t kJtagIdF5 = 0x91;

std::vector<ChipModel> BuildModels() {
  std::vector<ChipModel> m;
  // ---- the device types ----
  // Make(name, summary, memory map, identification address, block, JTAG version, JTAG
  //      identification, configuration fuses, voltages, programming pin, clock system, DCO at
  //      the programmer's clock setting)
  // The DCO frequencies at the programmer's setting differ from chip to chip as real ones do.
  // The programmer measures the clock by the count of a 6-cycle loop during the 64,000 TCLK
  // cycles of one clock record and divides it by about 48 x 470 / 7, which puts the flash clock
  // between 257 and 302 kHz for any CPU clock from about 1.8 MHz up to the 12 MHz that its
  // count can hold.
  // The 14- and 20-pin parts have no TEST pin: their fuse voltage goes onto TDI.
  m.push_back(Make("ZORA16F114", "20-pin flash, 4 KB + 2 x 128 B info, 256 B RAM, JTAG v1",
                   {Ram(0x0200, 0x0100), Info(0x1000, 0x80, 2), Flash(0xF000, 0x200, 8)},
                   kBootRomId, Block(0xF164, 0x21, 0x00), 1, kJtagId, 0x0000, kFlashLowVolt, kTdi,
                   kFll, 3'700'000));
  m.push_back(Make("ZORA16F124", "14-pin flash, 2 KB + 2 x 128 B info, 128 B RAM, JTAG v1",
                   {Ram(0x0200, 0x0080), Info(0x1000, 0x80, 2), Flash(0xF800, 0x200, 4)},
                   kBootRomId, Block(0xF1A2, 0x10, 0x00), 1, kJtagId, 0x0000, kFlashFrom2V2, kTdi,
                   kFll, 3'800'000));
  m.push_back(Make("ZORA16F216", "flash, 16 KB + 2 x 128 B info, 512 B RAM, basic clock, JTAG v1",
                   {Ram(0x0200, 0x0200), Info(0x1000, 0x80, 2), Flash(0xC000, 0x200, 32)},
                   kBootRomId, Block(0xF2A6, 0x20, 0x00), 1, kJtagId, 0x0000, kFlashLowVolt, kTest,
                   kBasicClock, 4'700'000));
  m.push_back(Make("ZORA16F232", "F2 die as 32 KB flash (option 0x20), 1 KB RAM, JTAG v1",
                   {Ram(0x0200, 0x0400), Info(0x1000, 0x80, 2), Flash(0x8000, 0x200, 64)},
                   kBootRomId, Block(0xF2C6, 0x31, 0x20), 1, kJtagId, 0x0000, kFlashLowVolt, kTest,
                   kBasicClock, 3'100'000));
  m.push_back(Make("ZORA16F248", "F2 die as 48 KB flash (option 0x30), 2 KB RAM, JTAG v1",
                   {Ram(0x0200, 0x0800), Info(0x1000, 0x80, 2), Flash(0x4000, 0x200, 96)},
                   kBootRomId, Block(0xF2C6, 0x31, 0x30), 1, kJtagId, 0x0000, kFlashLowVolt, kTest,
                   kBasicClock, 6'200'000));
  m.push_back(Make("ZORA16F4A6", "LCD flash, 32 KB, 1 KB RAM, FLL, fuses 0x0C2E, JTAG v1",
                   {Ram(0x0200, 0x0400), Info(0x1000, 0x80, 2), Flash(0x8000, 0x200, 64)},
                   kBootRomId, Block(0xF4E2, 0x12, 0x00), 1, kJtagId, 0x0C2E, kFlashLowVolt, kTest,
                   kFll, 2'600'000));
  m.push_back(Make("ZORA16F4C8", "LCD flash, 48 KB, 2 KB RAM, FLL, fuses 0x0C6E, JTAG v1",
                   {Ram(0x0200, 0x0800), Info(0x1000, 0x80, 2), Flash(0x4000, 0x200, 96)},
                   kBootRomId, Block(0xF4F8, 0x12, 0x00), 1, kJtagId, 0x0C6E, kFlashLowVolt, kTest,
                   kFll, 7'400'000));
  m.push_back(Make("ZORA16F5B0", "F5 flash, 32 KB, 2 KB RAM, JTAG v2 (id 0x91), no fuse",
                   {Ram(0x0200, 0x0800), Info(0x1000, 0x80, 2), Flash(0x8000, 0x200, 64)},
                   kBootRomId, Block(0xF5B4, 0x11, 0x00, 0x5B, 0x01), 2, kJtagIdF5, 0x0000, kF5,
                   kNone, kBasicClock, 5'500'000));
  m.push_back(Make("ZORA16F5B8", "F5 flash, 56 KB, 2 KB RAM, JTAG v2 (id 0x91), no fuse",
                   {Ram(0x0200, 0x0800), Info(0x1000, 0x80, 2), Flash(0x2000, 0x200, 112)},
                   kBootRomId, Block(0xF5D8, 0x11, 0x00, 0x5B, 0x08), 2, kJtagIdF5, 0x0000, kF5,
                   kNone, kBasicClock, 3'900'000));
  m.push_back(Make("ZORA16P3A6", "OTP, 16 KB, 512 B RAM, VPROG 12.5 V on TEST, JTAG v1",
                   {Ram(0x0200, 0x0200), Otp(0xC000, 0x4000)}, kBootRomId,
                   Block(0x53A6, 0x10, 0x00), 1, kJtagId, 0x0000, {2500, 5500, 2700, 12500, 6500},
                   kTest, kFll, 3'800'000));
  m.push_back(Make("ZORA16E3A6", "EPROM twin of the P3A6, 16 KB, VPROG 12.5 V on TEST, no fuse",
                   {Ram(0x0200, 0x0200), Eprom(0xC000, 0x4000)}, kBootRomId,
                   Block(0x53E6, 0x10, 0x00), 1, kJtagId, 0x0000, {2500, 5500, 2700, 12500, 0},
                   kTest, kFll, 3'700'000));
  m.push_back(Make("ZORA16P12A", "14-pin OTP, 8 KB, 256 B RAM, VPROG 12.0 V on TDI, JTAG v0",
                   {Ram(0x0200, 0x0100), Otp(0xE000, 0x2000)}, kBootRomId,
                   Block(0x51C2, 0x20, 0x00), 0, kJtagId, 0x0000, {2500, 5500, 2700, 12000, 6500},
                   kTdi, kFll, 4'000'000));
  m.push_back(Make("ZORA16P4A2", "LCD OTP, 32 KB, 1 KB RAM, VPROG 12.5 V on TEST, JTAG v1",
                   {Ram(0x0200, 0x0400), Otp(0x8000, 0x8000)}, kBootRomId,
                   Block(0x54A2, 0x12, 0x00), 1, kJtagId, 0x0000, {2500, 5500, 2700, 12500, 6500},
                   kTest, kFll, 4'300'000));
  m.push_back(Make("ZORA16C2D0", "mask ROM, 16 KB at 0xC000, id at 0xCFF0, JTAG v0",
                   {Ram(0x0200, 0x0200), Rom(0xC000, 0x4000)}, kRom16Id, Block(0x4C2D, 0x10, 0x00),
                   0, kJtagId, 0x0000, kRomPart, kNone, kBasicClock, 4'700'000));
  m.push_back(Make("ZORA16C2D4", "mask ROM, 32 KB at 0x8000, id at 0xCFF0, JTAG v1 (id 0x8B)",
                   {Ram(0x0200, 0x0400), Rom(0x8000, 0x8000)}, kRom16Id, Block(0x4C2F, 0x20, 0x00),
                   1, 0x8B, 0x0000, kRomPart, kNone, kBasicClock, 4'600'000));
  // Its RAM exists but is nothing the programmer uses, so the device type leaves it out.
  m.push_back(Make("ZORA16C4E0", "LCD mask ROM, 8 KB at 0xE000, id at 0xEFF0, JTAG v0",
                   {Ram(0x0200, 0x0100), Rom(0xE000, 0x2000)}, kRom8Id, Block(0x4E4E, 0x10, 0x00),
                   0, kJtagId, 0x0000, kRomPart, kNone, kFll, 3'800'000));

  // ---- chips that match no device type, each for one failure of the identification ----
  auto variant = [&](std::string_view base, std::string name, std::string summary) -> ChipModel& {
    const auto it =
        std::find_if(m.begin(), m.end(), [&](const ChipModel& c) { return c.name == base; });
    ChipModel copy = *it;
    copy.name = std::move(name);
    copy.summary = std::move(summary);
    m.push_back(std::move(copy));
    return m.back();
  };
  variant("ZORA16F216", "unknown-number", "a ZORA16F216 reporting 0xF2A7, a number nobody knows")
      .id_block = Block(0xF2A7, 0x20, 0x00);
  variant("ZORA16F114", "other-revision", "a ZORA16F114 (0xF164) of revision 0x22 instead of 0x21")
      .id_block = Block(0xF164, 0x22, 0x00);
  variant("ZORA16C2D4", "wrong-jtag-id",
          "a ZORA16C2D4 of the first lot: JTAG identification 0x89 instead of 0x8B")
      .jtag_id = kJtagId;
  variant("ZORA16F4A6", "wrong-fuses",
          "a ZORA16F4A6 whose configuration fuses hold 0x0C1E instead of 0x0C2E")
      .fuse_value = 0x0C1E;
  variant("ZORA16F5B0", "jtag-v3", "a ZORA16F5B0 with a version 3 JTAG port").jtag_version = 3;
  variant("ZORA16F216", "no-reset-vector",
          "a ZORA16F216 whose CPU presents 0x0000 instead of the reset vector after a reset")
      .reset_fetch_address = 0x0000;
  variant("ZORA16F216", "blown-fuse", "a ZORA16F216 whose fuse is blown: JTAG answers 0x5555")
      .fuse_blown = true;
  {
    auto& c = variant("ZORA16F216", "narrow-vcc",
                      "a ZORA16F216 that works from 2.7 V only (its type allows 1.8 V)");
    c.vcc_min_mv = 2700;
  }

  // ---- chips whose programming goes wrong, each in one way ----
  // Bit 4 of the first flash word, where programs begin, never goes to 0.
  variant("ZORA16F216", "stuck-bit", "a ZORA16F216 whose flash bit 4 at 0xC000 never goes to 0")
      .flash.stuck_bit = StuckBit{0xC000, 4};
  // Five times the DCO: the 64 ms count passes 131071, the programmer takes its high word as
  // 0, and the divider it computes from the rest puts the flash clock far above 476 kHz.
  variant("ZORA16F216", "fast-dco",
          "a ZORA16F216 with a 23.5 MHz DCO: the computed flash divider is far too small")
      .dco_hz = 23'500'000;
  // Needs more erase time than the programmer's 266662 (mass) and 13333 (segment) cycles.
  {
    auto& c = variant("ZORA16F216", "slow-erase",
                      "a ZORA16F216 needing 300000/15000 cycles to mass/segment erase: erases "
                      "stay incomplete");
    c.flash.mass_erase_cycles = 300'000;
    c.flash.segment_erase_cycles = 15'000;
  }
  // The same stuck bit on a chip whose flash JTAG writes (PMODE 0).
  variant("ZORA16F114", "stuck-bit-jtag",
          "a ZORA16F114 whose flash bit 4 at 0xF000 never goes to 0")
      .flash.stuck_bit = StuckBit{0xF000, 4};
  // A fuse that wants 8 V: the 6.5 V of its type's description stays below 95 % of that.
  variant("ZORA16F216", "hard-fuse",
          "a ZORA16F216 whose fuse needs 8 V: the 6.5 V of its type leave it intact")
      .vfuse_mv = 8000;
  return m;
}

}  // namespace

std::span<const ChipModel> ChipModels() {
  static const std::vector<ChipModel> models = BuildModels();
  return models;
}

const ChipModel* FindChipModel(std::string_view name) {
  for (const auto& m : ChipModels()) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

std::string_view MemoryKindName(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::kRam:
      return "RAM";
    case MemoryKind::kEprom:
      return "EPROM";
    case MemoryKind::kFlashMain:
      return "flash";
    case MemoryKind::kFlashInfo:
      return "information flash";
    case MemoryKind::kRom:
      return "ROM";
    case MemoryKind::kOtp:
      return "OTP";
  }
  return "?";
}

std::string_view ProgrammingPinName(ProgrammingPin pin) {
  switch (pin) {
    case ProgrammingPin::kNone:
      return "none";
    case ProgrammingPin::kTest:
      return "TEST";
    case ProgrammingPin::kTdi:
      return "TDI";
  }
  return "?";
}

bool IsNonVolatile(MemoryKind kind) { return kind != MemoryKind::kRam; }

bool IsFlash(MemoryKind kind) {
  return kind == MemoryKind::kFlashMain || kind == MemoryKind::kFlashInfo;
}

bool SupplyInRange(const ChipModel& model, std::uint32_t millivolts) {
  return millivolts + kSupplyMarginMv >= model.vcc_min_mv &&
         millivolts <= model.vcc_max_mv + kSupplyMarginMv;
}

}  // namespace zora::sim
