// The chip: its bus and peripherals, resets, the CPU's control and simulated time.
#include "zora/sim/chip.h"

#include <gtest/gtest.h>

namespace zora::sim::test {
namespace {

using namespace jtag;
using Bytes = std::vector<std::uint8_t>;

const ChipModel& Model(std::string_view name) {
  const auto* m = FindChipModel(name);
  EXPECT_NE(m, nullptr) << name;
  return *m;
}

// A powered ZORA16F216 (RAM 0x0200-0x03FF, information flash 0x1000-0x10FF, flash
// 0xC000-0xFFFF, basic clock, identification at 0x0FF0) with its JTAG lines on.
class SimChipTest : public ::testing::Test {
 protected:
  // A core that only spends cycles: these tests are about control, time and the bus.
  SimChipTest() : chip_(Model("ZORA16F216"), std::make_unique<IdleCore>()) {
    chip_.SetPowered(true);
    chip_.Port().SetLines(true);
  }

  std::uint16_t Jtag(std::uint8_t level, std::uint8_t kind, std::uint16_t value) {
    return chip_.Port().Apply({level, kind, value});
  }
  // JTAG takes the CPU through the control register.
  void Take() {
    Jtag(1, kInstruction, kIrControl);
    Jtag(1, kShift16, 0x2201);
  }
  void Release() { Jtag(1, kInstruction, kIrRelease); }
  Bus& B() { return chip_.GetBus(); }

  Chip chip_;
};

TEST_F(SimChipTest, MemoryMapAndOpenBus) {
  struct Case {
    std::uint16_t address;
    std::uint16_t word_after_write;  // after writing 0x1234 there
  };
  const Case cases[] = {
      {0x0200, 0x1234},  // RAM
      {0x03FE, 0x1234},
      {0x0400, 0x3FFF},  // past the RAM: nothing there
      {0x0800, 0x3FFF},
      {0x1000, 0xFFFF},  // information flash, erased; bus writes do not program
                         // it
      {0x10FE, 0xFFFF},
      {0x1100, 0x3FFF},
      {0xBFFE, 0x3FFF},
      {0xC000, 0xFFFF},  // main flash
      {0xFFFE, 0xFFFF},
      {0x0FF0, 0xA6F2},  // the identification block, number high byte first: read
                         // only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    B().WriteWord(c.address, 0x1234);
    EXPECT_EQ(B().ReadWord(c.address), c.word_after_write);
  }
  // Unmapped bytes are the halves of 0x3FFF; a word access drops address bit 0.
  EXPECT_EQ(B().Read(0x0800, Width::kByte), 0xFF);
  EXPECT_EQ(B().Read(0x0801, Width::kByte), 0x3F);
  EXPECT_EQ(B().ReadWord(0x0201), 0x1234);
  // The identification block reads as the model's bytes, low address first.
  EXPECT_EQ(B().ReadWord(0x0FF2), 0x0020);
  EXPECT_EQ(B().ReadWord(0x0FF4), 0xFFFF);
  EXPECT_EQ(B().Read(0x0FF0, Width::kByte), 0xF2);
}

TEST(SimChipMemoryTest, ReadOnlyKindsKeepTheirContentsAgainstBusWrites) {
  struct Case {
    std::string_view chip;
    std::uint16_t address;
  };
  for (const auto& c :
       {Case{"ZORA16P3A6", 0xC000}, Case{"ZORA16E3A6", 0xC000}, Case{"ZORA16C2D0", 0xC000},
        Case{"ZORA16F114", 0xF000}, Case{"ZORA16F114", 0x1000}}) {
    SCOPED_TRACE(testing::Message() << c.chip << " " << c.address);
    Chip chip(Model(c.chip));
    chip.SetPowered(true);
    const std::uint8_t contents[] = {0x34, 0x12};
    ASSERT_TRUE(chip.LoadMemory(c.address, contents, nullptr));
    chip.GetBus().WriteWord(c.address, 0x0000);
    chip.GetBus().Write(c.address, 0x00, Width::kByte);
    EXPECT_EQ(chip.GetBus().ReadWord(c.address), 0x1234);
  }
}

TEST(SimChipMemoryTest, MaskRomPartsCarryTheirIdentificationInTheRom) {
  for (auto name : {"ZORA16C2D0", "ZORA16C2D4", "ZORA16C4E0"}) {
    SCOPED_TRACE(name);
    Chip chip(Model(name));
    const auto& m = chip.Model();
    EXPECT_EQ(chip.PeekByte(m.id_address), m.id_block[0]);
    EXPECT_EQ(chip.PeekByte(static_cast<std::uint16_t>(m.id_address + 2)), m.id_block[2]);
    // Where the parts with programmable memory have their boot ROM, nothing answers.
    EXPECT_EQ(chip.PeekWord(0x0FF0), kUnmappedWord);
    // The ROM holds the block, so it goes into the saved contents with the ROM.
    const auto& rom = *chip.Memories().back();
    EXPECT_EQ(rom.Fetch(m.id_address), m.id_block[0]);
  }
}

TEST_F(SimChipTest, PeripheralRegistersKeepWhatWasWritten) {
  // Byte registers below 0x0100, word registers above; the clock registers read back too.
  B().Write(0x0021, 0xA5, Width::kByte);
  B().Write(0x0022, 0x5A, Width::kByte);
  EXPECT_EQ(B().Read(0x0021, Width::kByte), 0xA5);
  EXPECT_EQ(B().ReadWord(0x0022), 0x005A);
  B().WriteWord(0x0160, 0xBEEF);
  EXPECT_EQ(B().ReadWord(0x0160), 0xBEEF);
  EXPECT_EQ(B().Read(0x0161, Width::kByte), 0xBE);
  B().Write(0x0057, 0x87, Width::kByte);
  EXPECT_EQ(B().Read(0x0057, Width::kByte), 0x87);
  EXPECT_EQ(chip_.PucCount(), 1u);  // only the power-on reset
}

TEST_F(SimChipTest, WatchdogPasswordAndHold) {
  EXPECT_EQ(B().ReadWord(Watchdog::kAddress), 0x6900);
  EXPECT_FALSE(chip_.WatchdogStatus().held);
  const auto pucs = chip_.PucCount();
  B().WriteWord(Watchdog::kAddress, 0x5A80);
  EXPECT_EQ(chip_.PucCount(), pucs);
  EXPECT_TRUE(chip_.WatchdogStatus().held);
  EXPECT_EQ(B().ReadWord(Watchdog::kAddress), 0x6980);
  EXPECT_EQ(B().Read(Watchdog::kAddress + 1, Width::kByte), 0x69);
  // The counter-clear bit reads 0.
  B().WriteWord(Watchdog::kAddress, 0x5A88);
  EXPECT_EQ(B().ReadWord(Watchdog::kAddress), 0x6980);

  struct Bad {
    const char* name;
    std::uint16_t value;
    Width width;
  };
  for (const auto& bad :
       {Bad{"read signature as password", 0x6980, Width::kWord},
        Bad{"no password", 0x0080, Width::kWord}, Bad{"byte write", 0x80, Width::kByte}}) {
    SCOPED_TRACE(bad.name);
    B().WriteWord(Watchdog::kAddress, 0x5A80);
    const auto before = chip_.PucCount();
    B().Write(Watchdog::kAddress, bad.value, bad.width);
    EXPECT_EQ(chip_.PucCount(), before + 1);
    EXPECT_EQ(chip_.LastPucCause(), PucCause::kWatchdogKey);
    // The reset starts the watchdog again.
    EXPECT_FALSE(chip_.WatchdogStatus().held);
    EXPECT_EQ(B().ReadWord(Watchdog::kAddress), 0x6900);
  }
}

TEST_F(SimChipTest, RunningWatchdogResetsAfter32768CpuCycles) {
  // The CPU runs since power-on at time 0, at the clock a reset gives (about 1 MHz).
  const double us_per_cycle = 1e6 / chip_.CpuClockHz();
  auto at = [&](double cycles) { return static_cast<std::uint64_t>(cycles * us_per_cycle); };
  const auto pucs = chip_.PucCount();
  chip_.AdvanceTo(at(32768) - 2);
  EXPECT_EQ(chip_.PucCount(), pucs);
  EXPECT_GE(chip_.WatchdogStatus().count, 32765u);
  chip_.AdvanceTo(at(32768) + 2);
  EXPECT_EQ(chip_.PucCount(), pucs + 1);
  EXPECT_EQ(chip_.LastPucCause(), PucCause::kWatchdogTime);
  chip_.AdvanceTo(at(32768 * 3 + 10));
  EXPECT_EQ(chip_.PucCount(), pucs + 3);
  EXPECT_NEAR(static_cast<double>(chip_.WatchdogStatus().count), 10, 3);

  // Held, it counts nothing; under JTAG control the CPU spends no cycles for it to count.
  B().WriteWord(Watchdog::kAddress, 0x5A80);
  chip_.AdvanceTo(1'000'000);
  EXPECT_EQ(chip_.PucCount(), pucs + 3);
  B().WriteWord(Watchdog::kAddress, 0x5A08);  // running again, counter cleared
  Take();
  chip_.AdvanceTo(2'000'000);
  EXPECT_EQ(chip_.PucCount(), pucs + 3);
  EXPECT_EQ(chip_.WatchdogStatus().count, 0u);
  Release();
  chip_.AdvanceTo(2'000'000 + at(32768) + 2);
  EXPECT_EQ(chip_.PucCount(), pucs + 4);
}

// With the instruction-set core the released CPU runs its program; a PUC clears its status
// register even while JTAG holds it, so that a program that went to sleep does not keep a later
// started routine asleep.
TEST(SimChipCpuTest, ReleasedCpuRunsFromTheResetVectorAndAPucWakesItsStatus) {
  Chip chip(Model("ZORA16F216"));
  // 0xC000: jmp 0xC010; 0xC010: bis #0x10, sr (CPUOFF); then it sleeps.
  ASSERT_TRUE(chip.LoadMemory(0xC000, Bytes{0x07, 0x3C}, nullptr));
  ASSERT_TRUE(chip.LoadMemory(0xC010, Bytes{0x32, 0xD0, 0x10, 0x00, 0xFF, 0x3F}, nullptr));
  ASSERT_TRUE(chip.LoadMemory(kResetVectorAddress, Bytes{0x00, 0xC0}, nullptr));
  chip.SetPowered(true);
  chip.Port().SetLines(true);
  chip.AdvanceTo(1000);
  EXPECT_EQ(chip.Cpu().started_at, 0xC000);
  EXPECT_EQ(chip.Cpu().pc, 0xC014);
  EXPECT_EQ(chip.Registers().r[2] & 0x0010, 0x0010);
  chip.Port().Apply({1, kInstruction, kIrControl});
  chip.Port().Apply({1, kShift16, 0x2201});
  chip.Puc(PucCause::kJtagControl);
  EXPECT_EQ(chip.Registers().r[2], 0x0000);
  // Started elsewhere by the adapter, it runs from there.
  ASSERT_TRUE(chip.LoadMemory(0x0200, Bytes{0xFF, 0x3F}, nullptr));
  ASSERT_TRUE(chip.LoadPc(0x0200));
  chip.ReleaseCpu();
  chip.AdvanceTo(2000);
  EXPECT_EQ(chip.Cpu().started_at, 0x0200);
  EXPECT_EQ(chip.Cpu().pc, 0x0200);
  EXPECT_GT(chip.Cpu().cycles_run, 900u);
}

TEST_F(SimChipTest, FlashControllerPasswordsAndLock) {
  EXPECT_EQ(B().ReadWord(FlashController::kFctl1), 0x9600);
  EXPECT_EQ(B().ReadWord(FlashController::kFctl2), 0x9642);
  EXPECT_EQ(B().ReadWord(FlashController::kFctl3), 0x9610);  // locked after the reset
  B().WriteWord(FlashController::kFctl2, 0xA540 | 19);
  B().WriteWord(FlashController::kFctl3, 0xA500);
  B().WriteWord(FlashController::kFctl1, 0xA540);
  EXPECT_EQ(B().ReadWord(FlashController::kFctl2), 0x9653);
  EXPECT_EQ(B().ReadWord(FlashController::kFctl3), 0x9600);
  EXPECT_EQ(B().ReadWord(FlashController::kFctl1), 0x9640);
  EXPECT_FALSE(chip_.Flash().Locked());
  // Busy is the controller's.
  B().WriteWord(FlashController::kFctl3, 0xA501);
  EXPECT_EQ(B().ReadWord(FlashController::kFctl3), 0x9600);

  const auto pucs = chip_.PucCount();
  for (auto address : {FlashController::kFctl1, FlashController::kFctl2, FlashController::kFctl3}) {
    SCOPED_TRACE(address);
    B().WriteWord(FlashController::kFctl3, 0xA500);
    B().WriteWord(address, 0x9600);
    EXPECT_EQ(chip_.LastPucCause(), PucCause::kFlashKey);
    EXPECT_TRUE(chip_.Flash().Locked());
    EXPECT_EQ(B().ReadWord(FlashController::kFctl1), 0x9600);
  }
  EXPECT_EQ(chip_.PucCount(), pucs + 3);
  // Any other reset locks it too.
  B().WriteWord(FlashController::kFctl3, 0xA500);
  chip_.Puc(PucCause::kResetPin);
  EXPECT_EQ(B().ReadWord(FlashController::kFctl3), 0x9610);
}

TEST_F(SimChipTest, CpuFetchesItsResetVectorWhenItRuns) {
  const std::uint8_t vector[] = {0x00, 0xC4};
  ASSERT_TRUE(chip_.LoadMemory(kResetVectorAddress, vector, nullptr));
  // Running, a reset makes it fetch the vector at once.
  chip_.Puc(PucCause::kResetPin);
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kRunning);
  EXPECT_EQ(chip_.Cpu().pc, 0xC400);
  EXPECT_FALSE(chip_.Cpu().vector_fetch_pending);

  // Under JTAG control a reset leaves it presenting the vector's address until released.
  Take();
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kJtag);
  chip_.LoadMemory(kResetVectorAddress, std::array<std::uint8_t, 2>{0x00, 0xC8}, nullptr);
  chip_.Puc(PucCause::kJtagTest);
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kJtag);
  EXPECT_TRUE(chip_.Cpu().vector_fetch_pending);
  Jtag(0, kInstruction, kIrAddressCapture);
  EXPECT_EQ(Jtag(1, kShift16, 0xAAAA), 0xFFFE);
  chip_.AdvanceTo(1'000'000);
  EXPECT_EQ(Jtag(1, kShift16, 0xAAAA), 0xFFFE);
  Release();
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kRunning);
  EXPECT_EQ(chip_.Cpu().pc, 0xC800);
  Jtag(0, kInstruction, kIrAddressCapture);
  EXPECT_EQ(Jtag(1, kShift16, 0xAAAA), 0xC800);
}

TEST_F(SimChipTest, HaltedOnJumpToSelfTheCaptureReadsAOrAPlusTwo) {
  Take();
  ASSERT_TRUE(chip_.LoadPc(0xC010));
  // The host's halt: control 0x2201, 0x3FFF on the data bus, control 0x2209, TCLK up.
  Jtag(1, kInstruction, kIrDataBus);
  Jtag(1, kShift16, kJumpToSelf);
  Jtag(0, kInstruction, kIrControl);
  Jtag(0, kShift16, 0x2209);
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kJtag);  // not before the TCLK edge
  Jtag(1, kClock, 0);
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kJtagHalted);
  Jtag(1, kInstruction, kIrAddressCapture);
  std::vector<std::uint16_t> seen;
  for (int i = 0; i < 4; ++i) {
    seen.push_back(Jtag(1, kShift16, 0));
    Jtag(1, kPulse, 0);
  }
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{0xC010, 0xC012, 0xC010, 0xC012}));
  // Release of the halt: control without bit 3 and a TCLK edge.
  Jtag(0, kInstruction, kIrControl);
  Jtag(0, kShift16, 0x2201);
  Jtag(1, kClock, 0);
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kJtag);
}

TEST_F(SimChipTest, SupplyOffStopsEverythingAndOnIsAPowerOnReset) {
  Take();
  Jtag(1, kInstruction, kIrTest);
  Jtag(1, kShift8, 0x32);
  chip_.SetPowered(false);
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kOff);
  EXPECT_EQ(Jtag(1, kShift8, 0x00), kFloatingAnswer);
  const auto pucs = chip_.PucCount();
  chip_.SetPowered(true);
  EXPECT_EQ(chip_.PucCount(), pucs + 1);
  EXPECT_EQ(chip_.LastPucCause(), PucCause::kPowerOn);
  EXPECT_EQ(chip_.Cpu().mode, CpuMode::kRunning);
  EXPECT_EQ(chip_.Port().Registers().test, 0x00);
  EXPECT_EQ(chip_.Port().Registers().ir, kIrAfterReset);
  EXPECT_TRUE(chip_.Port().Registers().lines_on);
}

TEST_F(SimChipTest, LoadMemoryOnlyIntoMemoryAreas) {
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  EXPECT_TRUE(chip_.LoadMemory(0x03FE, std::span(bytes).first(2), nullptr));
  std::string error;
  // 0x0400 is past the RAM: nothing is written, not even the part that would fit.
  EXPECT_FALSE(chip_.LoadMemory(0x03FE, bytes, &error));
  EXPECT_NE(error.find("0x00400"), std::string::npos) << error;
  EXPECT_EQ(chip_.PeekWord(0x03FE), 0x0201);
  EXPECT_FALSE(chip_.LoadMemory(0x0120, std::span(bytes).first(2), &error));
  EXPECT_FALSE(chip_.LoadMemory(0xFFFF, std::span(bytes).first(2), &error));
}

TEST_F(SimChipTest, JtagReadsOfTheIdentificationBlockAreCounted) {
  Take();
  for (std::uint16_t a = 0x0FF0; a < 0x1000; a += 2) chip_.JtagRead(a, Width::kWord);
  chip_.JtagRead(0x0FF0, Width::kWord);
  chip_.JtagRead(0x0FF3, Width::kByte);
  chip_.PeekWord(0x0FF0);  // not through JTAG: not counted
  const auto& s = chip_.Stats();
  EXPECT_EQ(s.id_word_reads[0], 2u);
  EXPECT_EQ(s.id_word_reads[1], 2u);
  for (std::size_t i = 2; i < s.id_word_reads.size(); ++i) EXPECT_EQ(s.id_word_reads[i], 1u);
}

}  // namespace
}  // namespace zora::sim::test
