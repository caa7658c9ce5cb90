// The clock systems: the CPU clock the basic clock and the frequency-locked loop give for their
// register settings, the programmer's settings included, and the chip running at it.
#include "zora/sim/clock_system.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zora/sim/chip.h"

namespace zora::sim::test {
namespace {

constexpr std::uint32_t kDco = 4'700'000;

struct Setting {
  const char* name;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;  // byte registers
  std::uint16_t status = 0;                                    // the CPU's status register
  double hz;
};

void Check(ClockSystem kind, const std::vector<Setting>& settings) {
  for (const auto& s : settings) {
    SCOPED_TRACE(s.name);
    ClockModule clock(kind, kDco);
    for (const auto& [address, value] : s.writes) clock.Write(address, value, Width::kByte);
    EXPECT_NEAR(clock.MclkHz(s.status), s.hz, 1.0);
  }
}

TEST(SimClockSystemTest, BasicClockFollowsDcoRselModAndDivider) {
  const double dco = kDco;
  Check(ClockSystem::kBasicClock,
        {
            {"after reset: RSEL 4, tap 3", {}, 0, dco / 1.7 / std::pow(1.404, 3)},
            {"the programmer's setting", {{0x57, 0x85}, {0x58, 0x00}, {0x56, 0xC0}}, 0, dco},
            {"one RSEL up", {{0x57, 0x86}, {0x56, 0xC0}}, 0, dco * 1.7},
            {"one tap up", {{0x57, 0x85}, {0x56, 0xE0}}, 0, dco * 1.404},
            {"half way to the next tap", {{0x57, 0x85}, {0x56, 0xD0}}, 0, dco * (1 + 0.404 / 2)},
            {"tap 7 has no next tap", {{0x57, 0x85}, {0x56, 0xFF}}, 0, dco * 1.404},
            {"MCLK divided by 4", {{0x57, 0x85}, {0x56, 0xC0}, {0x58, 0x20}}, 0, dco / 4},
            {"MCLK from LFXT1", {{0x57, 0x85}, {0x56, 0xC0}, {0x58, 0xC0}}, 0, 32768},
            {"XT2 missing: the DCO", {{0x57, 0x85}, {0x56, 0xC0}, {0x58, 0x80}}, 0, dco},
            {"the status register changes nothing", {{0x57, 0x85}, {0x56, 0xC0}}, 0x0040, dco},
        });
}

TEST(SimClockSystemTest, FrequencyLockedLoopLocksOrStaysAtItsTap) {
  const double dco = kDco;
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> programmer = {
      {0x50, 0x00}, {0x51, 0x98}, {0x52, 0x00}, {0x53, 0x00}, {0x54, 0x00}};
  auto with = [&](std::vector<std::pair<std::uint16_t, std::uint8_t>> more) {
    auto w = programmer;
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  Check(ClockSystem::kFll,
        {
            {"after reset: locked to 32 x 32768 Hz", {}, 0, 32.0 * 32768},
            {"the programmer's setting, loop off", programmer, 0x0040, dco},
            {"the same with the loop on: N = 0 locks to 32768 Hz", programmer, 0, 32768},
            {"loop on, N = 121", {{0x52, 121}}, 0, 122.0 * 32768},
            {"loop on, D = 2 with DCOPLUS", {{0x52, 31}, {0x53, 0x80}}, 0, 2 * 32.0 * 32768},
            {"one tap up", with({{0x51, 0xA0}}), 0x0040, dco * 1.07},
            {"range 1", with({{0x50, 0x04}}), 0x0040, dco * 2},
            {"range 4", with({{0x50, 0x20}}), 0x0040, dco * 16},
            {"D = 4 without DCOPLUS", with({{0x50, 0x80}}), 0x0040, dco / 4},
            {"MOD 16 of 32", with({{0x51, 0x9C}}), 0x0040, dco * (1 + 0.07 / 2)},
        });
}

TEST(SimClockSystemTest, RegistersReadBackAndResetToTheirPucValues) {
  ClockModule basic(ClockSystem::kBasicClock, kDco);
  EXPECT_EQ(basic.Read(0x0056, Width::kWord), 0x8460);
  EXPECT_EQ(basic.Read(0x0058, Width::kByte), 0x00);
  basic.Write(0x0056, 0xC0, Width::kByte);
  EXPECT_EQ(basic.Read(0x0056, Width::kByte), 0xC0);
  basic.Reset();
  EXPECT_EQ(basic.Read(0x0056, Width::kByte), 0x60);
  ClockModule fll(ClockSystem::kFll, kDco);
  EXPECT_EQ(fll.Read(0x0050, Width::kWord), 0x0040);
  EXPECT_EQ(fll.Read(0x0052, Width::kWord), 0x031F);
  // The EPROM steps write a word of 0 at 0x0054: FLL_CTL1, and 0x0055 is none of the module's.
  fll.Write(0x0054, 0x0000, Width::kWord);
  EXPECT_EQ(fll.Read(0x0054, Width::kByte), 0x00);
}

// The chip runs at the clock the registers give now: a write by the bus changes how many
// cycles (here: the watchdog's) a stretch of time holds, and a PUC brings the reset clock back.
TEST(SimClockSystemTest, TheChipRunsAtTheClockItsRegistersGive) {
  // A core that only spends its cycles: what runs does not matter here, how many do.
  Chip chip(*FindChipModel("ZORA16F216"), std::make_unique<IdleCore>());
  chip.SetPowered(true);
  const auto reset_hz = chip.CpuClockHz();
  EXPECT_NEAR(reset_hz, 4'700'000 / 1.7 / std::pow(1.404, 3), 1.0);
  chip.GetBus().Write(0x0057, 0x85, Width::kByte);
  chip.GetBus().Write(0x0056, 0xC0, Width::kByte);
  EXPECT_EQ(chip.CpuClockHz(), 4'700'000u);
  chip.GetBus().WriteWord(Watchdog::kAddress, 0x5A08);  // counter cleared, running
  chip.AdvanceTo(5'000);                                // 5 ms at 4.7 MHz
  EXPECT_NEAR(static_cast<double>(chip.WatchdogStatus().count), 23'500, 2.0);
  const auto pucs = chip.PucCount();
  chip.AdvanceTo(8'000);  // 37600 cycles in all: past the watchdog's 32768
  EXPECT_EQ(chip.PucCount(), pucs + 1);
  EXPECT_EQ(chip.CpuClockHz(), reset_hz);
}

TEST(SimClockSystemTest, EveryChipRunsItsDcoAtTheProgrammersSetting) {
  for (const auto& m : ChipModels()) {
    SCOPED_TRACE(m.name);
    Chip chip(m);
    chip.SetPowered(true);
    auto& b = chip.GetBus();
    if (m.clock == ClockSystem::kBasicClock) {
      b.Write(0x0057, 0x85, Width::kByte);
      b.Write(0x0058, 0x00, Width::kByte);
      b.Write(0x0056, 0xC0, Width::kByte);
      EXPECT_EQ(chip.CpuClockHz(), m.dco_hz);
    } else {
      b.Write(0x0050, 0x00, Width::kByte);
      b.Write(0x0051, 0x98, Width::kByte);
      b.Write(0x0053, 0x00, Width::kByte);
      EXPECT_EQ(chip.Clock().MclkHz(kStatusScg0), m.dco_hz);
      EXPECT_EQ(chip.CpuClockHz(), 32u * 32768);  // its loop is still on
    }
  }
}

}  // namespace
}  // namespace zora::sim::test
