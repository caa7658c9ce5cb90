// The chip's flash: the timing generator behind the flash access register, operation by
// operation with its cycle thresholds, and the flash controller that CPU and adapter writes
// go through (key, lock, busy, the flash clock window).
#include "zora/sim/flash.h"

#include <gtest/gtest.h>

#include "zora/sim/chip.h"

namespace zora::sim::test {
namespace {

using namespace jtag;
using Kind = FlashGenerator::Event::Kind;
using State = FlashGenerator::State;

const ChipModel& Model(std::string_view name) {
  const auto* m = FindChipModel(name);
  EXPECT_NE(m, nullptr) << name;
  return *m;
}

// ---- the generator, transition by transition ----

TEST(SimFlashGeneratorTest, TransitionsOfTheStateMachine) {
  struct Step {
    std::uint16_t value;
    bool test_bit;
    int tclk;  // cycles after the write
    State state;
    Kind event;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    FlashOperation op;
    bool information;
    std::uint64_t cycles;  // of the finished operation
  };
  const Case cases[] = {
      {"program: arm, run, clear",
       {{0x0880, true, 5, State::kIdle, Kind::kNone},
        {0x1883, true, 5, State::kArmed, Kind::kNone},
        {0x1887, true, 40, State::kRunning, Kind::kStarted},
        {0x188F, true, 20, State::kRunning, Kind::kNone},  // run and program stay: on it goes
        {0x1885, true, 0, State::kRunning, Kind::kNone},
        {0x0880, true, 0, State::kIdle, Kind::kFinished}},
       FlashOperation::kProgram,
       false,
       60},
      {"segment erase ends when its bit goes",
       {{0x0991, true, 0, State::kArmed, Kind::kNone},
        {0x0995, true, 13, State::kRunning, Kind::kStarted},
        {0x0985, true, 0, State::kIdle, Kind::kFinished}},
       FlashOperation::kSegmentErase,
       true,
       13},
      {"mass erase picked by bit 5 at the start",
       {{0x08B1, true, 0, State::kArmed, Kind::kNone},
        {0x08B5, true, 7, State::kRunning, Kind::kStarted},
        {0x0895, true, 3, State::kRunning, Kind::kNone},     // bit 5 later changes nothing
        {0x0891, true, 0, State::kArmed, Kind::kFinished}},  // run off; armed again
       FlashOperation::kMassErase,
       false,
       10},
      {"test bit cleared while running ends it",
       {{0x1881, true, 0, State::kArmed, Kind::kNone},
        {0x1885, true, 4, State::kRunning, Kind::kStarted},
        {0x1885, false, 0, State::kIdle, Kind::kFinished}},
       FlashOperation::kProgram,
       false,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlashGenerator g;
    FlashGenerator::Event last;
    for (const auto& s : c.steps) {
      SCOPED_TRACE(s.value);
      const auto e = g.Write(s.value, s.test_bit);
      EXPECT_EQ(g.GetState(), s.state);
      EXPECT_EQ(e.kind, s.event);
      if (e.kind == Kind::kFinished) last = e;
      for (int i = 0; i < s.tclk; ++i) g.Tclk();
    }
    EXPECT_EQ(last.op, c.op);
    EXPECT_EQ(last.information, c.information);
    EXPECT_EQ(last.cycles, c.cycles);
  }
}

TEST(SimFlashGeneratorTest, NothingStartsWithoutAccessArmOrOneOperation) {
  struct Case {
    const char* name;
    std::uint16_t arm;
    std::uint16_t run;
    bool test_bit;
  };
  const Case cases[] = {
      {"run without arming first", 0x0880, 0x1887, true},
      {"no arm bit", 0x1882, 0x1886, true},
      {"bit 11 missing", 0x1083, 0x1087, true},
      {"bit 7 missing", 0x1803, 0x1807, true},
      {"test register bit clear", 0x1883, 0x1887, false},
      {"program and erase at once", 0x1893, 0x1897, true},
      {"armed for erase, run as program", 0x0891, 0x1885, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlashGenerator g;
    g.Write(c.arm, c.test_bit);
    const auto e = g.Write(c.run, c.test_bit);
    EXPECT_EQ(e.kind, Kind::kNone);
    EXPECT_NE(g.GetState(), State::kRunning);
    g.Tclk();
    EXPECT_EQ(g.Cycles(), 0u);
  }
}

// ---- the flash through JTAG ----

// A powered chip with its JTAG lines on, the CPU under JTAG control with R/W on write, and the
// test register's flash access bit set: as the programmer leaves it before flash work.
class SimFlashJtagTest : public ::testing::Test {
 protected:
  explicit SimFlashJtagTest(std::string_view chip = "ZORA16F216") : chip_(Model(chip)) {
    chip_.SetPowered(true);
    chip_.SetSupplyMillivolts(3000);
    chip_.Port().SetLines(true);
    J(0, kInstruction, kIrTest);
    J(0, kShift8, TestFlashValue());
    J(0, kInstruction, kIrControl);
    J(0, kShift16, static_cast<std::uint16_t>(chip_.Port().TakeCpuBit()));  // write
  }

  std::uint16_t TestFlashValue() {
    return static_cast<std::uint16_t>(kTestOwnCpu | chip_.Port().FlashAccessBit());
  }
  // Every record at TCLK low: only clock records make rising edges.
  std::uint16_t J(std::uint8_t level, std::uint8_t kind, std::uint16_t value) {
    return chip_.Port().Apply({level, kind, value});
  }
  void Access(std::uint16_t value) {
    J(0, kInstruction, kIrFlashAccess);
    J(0, kShift16, value);
  }
  void BusWrite(std::uint16_t address, std::uint16_t value) {
    J(0, kInstruction, kIrAddressBus);
    J(0, kShift16, address);
    J(0, kInstruction, kIrDataToAddress);
    J(0, kShift16, value);
  }
  void AddressBus(std::uint16_t address) {
    J(0, kInstruction, kIrAddressBus);
    J(0, kShift16, address);
  }
  void Clock(std::uint32_t n) {
    while (n > 0) {
      const auto part = static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 0xFFFF));
      J(0, kClock, part);
      n -= part;
    }
  }
  // Arm, run for `cycles`, then clear the operation's bit.
  void Program(std::uint16_t address, std::uint16_t data, std::uint32_t cycles,
               bool information = false) {
    const std::uint16_t y = information ? 0x1900 : 0x1800;
    Access(0x0880);
    BusWrite(address, data);
    Access(static_cast<std::uint16_t>(y | 0x83));
    Access(static_cast<std::uint16_t>(y | 0x87));
    Clock(cycles);
    Access(0x0880);
  }
  void SegmentErase(std::uint16_t address, std::uint32_t cycles, bool information = false) {
    const std::uint16_t x = information ? 0x0900 : 0x0800;
    AddressBus(address);
    Access(static_cast<std::uint16_t>(x | 0x91));
    Access(static_cast<std::uint16_t>(x | 0x95));
    Clock(cycles);
    Access(static_cast<std::uint16_t>(x | 0x85));
    Access(0x0880);
  }
  void MassErase(std::uint32_t cycles, bool information = false) {
    const std::uint16_t a = information ? 0x09B1 : 0x08B1;
    Access(a);
    Access(static_cast<std::uint16_t>(a + 4));
    Clock(cycles);
    Access(static_cast<std::uint16_t>(a - 12));
    Access(0x0880);
  }
  void Fill(std::uint16_t address, std::size_t bytes, std::uint8_t value) {
    ASSERT_TRUE(chip_.LoadMemory(address, std::vector<std::uint8_t>(bytes, value), nullptr));
  }
  std::uint16_t Word(std::uint16_t address) { return chip_.PeekWord(address); }
  // Words of [first, last) that are erased.
  int Erased(std::uint16_t first, std::uint32_t last) {
    int n = 0;
    for (std::uint32_t a = first; a < last; a += 2)
      n += Word(static_cast<std::uint16_t>(a)) == 0xFFFF;
    return n;
  }
  const FlashCounters& Counters() { return chip_.Flash().Counters(); }

  Chip chip_;
};

TEST_F(SimFlashJtagTest, ProgramNeedsThirtyCycles) {
  struct Case {
    std::uint32_t cycles;
    std::uint16_t word;  // 0x1234 programmed into an erased word
  };
  // Short of 30 cycles only that share of the bits to clear is cleared, the lowest first:
  // 0x1234 clears 11 bits of 0xFFFF; 29 cycles clear 10 of them (all but bit 15), 15 cycles
  // the lowest 5 (0x00CB).
  for (const auto& c : {Case{30, 0x1234}, Case{1000, 0x1234}, Case{29, 0x9234}, Case{15, 0xFF34},
                        Case{0, 0xFFFF}}) {
    SCOPED_TRACE(c.cycles);
    chip_.LoadMemory(0xC100, std::vector<std::uint8_t>{0xFF, 0xFF}, nullptr);
    Program(0xC100, 0x1234, c.cycles);
    EXPECT_EQ(Word(0xC100), c.word);
  }
  EXPECT_EQ(Counters().words_programmed, 5u);
  EXPECT_EQ(Counters().incomplete_operations, 3u);
  EXPECT_EQ(Counters().latched_writes, 5u);
}

TEST_F(SimFlashJtagTest, ProgramOnlyClearsBitsAndUsesTheLatchOnce) {
  Program(0xC000, 0xF0F0, 60);
  Program(0xC000, 0x00FF, 60);
  EXPECT_EQ(Word(0xC000), 0x00F0);
  // While access is on, a bus write only latched: the word changed only by the programs.
  Access(0x0880);
  BusWrite(0xC002, 0x0000);
  EXPECT_EQ(Word(0xC002), 0xFFFF);
  Access(0x1883);
  Access(0x1887);
  Clock(60);
  Access(0x0880);
  EXPECT_EQ(Word(0xC002), 0x0000);
  // A second program without a new write has nothing to program.
  const auto programmed = Counters().words_programmed;
  Access(0x1883);
  Access(0x1887);
  Clock(60);
  Access(0x0880);
  EXPECT_EQ(Counters().words_programmed, programmed);
}

TEST_F(SimFlashJtagTest, SegmentEraseNeedsTenThousandCycles) {
  struct Case {
    std::uint32_t cycles;
    int erased;  // of the segment's 256 words, the first ones
  };
  for (const auto& c :
       {Case{10'000, 256}, Case{13'333, 256}, Case{9'999, 255}, Case{5'000, 128}, Case{0, 0}}) {
    SCOPED_TRACE(c.cycles);
    Fill(0xC000, 0x600, 0x00);
    SegmentErase(0xC3FE, c.cycles);  // any address inside the segment 0xC200-0xC3FF
    EXPECT_EQ(Erased(0xC200, 0xC400), c.erased);
    EXPECT_EQ(Erased(0xC200, static_cast<std::uint32_t>(0xC200 + 2 * c.erased)), c.erased);
    // The neighbours keep their contents.
    EXPECT_EQ(Erased(0xC000, 0xC200), 0);
    EXPECT_EQ(Erased(0xC400, 0xC600), 0);
  }
  EXPECT_EQ(Counters().segment_erases, 5u);
  EXPECT_EQ(Counters().incomplete_operations, 3u);
}

TEST_F(SimFlashJtagTest, MassEraseNeedsTwoHundredThousandCycles) {
  struct Case {
    std::uint32_t cycles;
    bool information;
    int erased_per_segment;
  };
  for (const auto& c :
       {Case{200'000, false, 256}, Case{266'662, true, 64}, Case{199'999, false, 255},
        Case{199'999, true, 63}, Case{100'000, false, 128}}) {
    SCOPED_TRACE(testing::Message() << c.cycles << (c.information ? " info" : " main"));
    Fill(0xC000, 0x4000, 0x00);
    Fill(0x1000, 0x100, 0x00);
    MassErase(c.cycles, c.information);
    const std::uint32_t first = c.information ? 0x1000 : 0xC000;
    const std::uint32_t segment = c.information ? 0x80 : 0x200;
    const std::uint32_t end = c.information ? 0x1100 : 0x10000;
    for (std::uint32_t s = first; s < end; s += segment) {
      EXPECT_EQ(Erased(static_cast<std::uint16_t>(s), s + segment), c.erased_per_segment) << s;
    }
    // The other memory is left alone.
    if (c.information) {
      EXPECT_EQ(Erased(0xC000, 0x10000), 0);
    } else {
      EXPECT_EQ(Erased(0x1000, 0x1100), 0);
    }
  }
  EXPECT_EQ(Counters().mass_erases_main, 3u);
  EXPECT_EQ(Counters().mass_erases_info, 2u);
  EXPECT_EQ(Counters().incomplete_operations, 3u);
}

TEST_F(SimFlashJtagTest, OperationsOnTheMemoryBit8DoesNotSelectChangeNothing) {
  Fill(0xC000, 0x200, 0x00);
  Fill(0x1000, 0x80, 0x00);
  SegmentErase(0xC000, 20'000, true);  // main segment, information selected
  EXPECT_EQ(Erased(0xC000, 0xC200), 0);
  SegmentErase(0x1000, 20'000, false);
  EXPECT_EQ(Erased(0x1000, 0x1080), 0);
  Program(0x1080, 0x1234, 60, false);
  EXPECT_EQ(Word(0x1080), 0xFFFF);
  Program(0x1080, 0x1234, 60, true);
  EXPECT_EQ(Word(0x1080), 0x1234);
  EXPECT_EQ(Counters().incomplete_operations, 3u);
}

TEST_F(SimFlashJtagTest, WithAccessOffBusWritesGoToTheLockedController) {
  // 0x0800, 0x0080 and 0 are off: the write is the controller's, which is locked.
  for (std::uint16_t off : {std::uint16_t{0x0800}, std::uint16_t{0x0080}, std::uint16_t{0}}) {
    SCOPED_TRACE(off);
    Access(off);
    BusWrite(0xC000, 0x0000);
    EXPECT_EQ(Word(0xC000), 0xFFFF);
    Access(static_cast<std::uint16_t>(off | 0x1003));
    Access(static_cast<std::uint16_t>(off | 0x1007));
    EXPECT_FALSE(chip_.Flash().Generator().Running());
  }
  // The test register's bit clear: the register's value alone does not do it.
  J(0, kInstruction, kIrTest);
  J(0, kShift8, kTestOwnCpu);
  Program(0xC000, 0x0000, 60);
  EXPECT_EQ(Word(0xC000), 0xFFFF);
  EXPECT_EQ(Counters().latched_writes, 0u);
  EXPECT_EQ(Counters().lost_writes, 4u);
}

TEST_F(SimFlashJtagTest, RunningGeneratorReadsBusy) {
  Access(0x0880);
  BusWrite(0xC000, 0x0000);
  Access(0x1883);
  Access(0x1887);
  EXPECT_TRUE(chip_.Flash().Busy());
  EXPECT_EQ(chip_.Flash().Fctl3() & FlashController::kBusy, FlashController::kBusy);
  Clock(30);
  Access(0x0880);
  EXPECT_FALSE(chip_.Flash().Busy());
}

TEST_F(SimFlashJtagTest, BelowTheSupplyForProgrammingNothingChanges) {
  Fill(0xC000, 0x200, 0x00);
  chip_.SetSupplyMillivolts(2600);  // its lowest for flash programming is 2.7 V
  SegmentErase(0xC000, 20'000);
  Program(0xC200, 0x0000, 60);
  EXPECT_EQ(Erased(0xC000, 0xC200), 0);
  EXPECT_EQ(Word(0xC200), 0xFFFF);
  chip_.SetSupplyMillivolts(2700 - kSupplyMarginMv);
  SegmentErase(0xC000, 20'000);
  EXPECT_EQ(Erased(0xC000, 0xC200), 256);
}

class SimStuckBitTest : public SimFlashJtagTest {
 protected:
  SimStuckBitTest() : SimFlashJtagTest("stuck-bit") {}
};

TEST_F(SimStuckBitTest, StuckBitNeverGoesToZero) {
  Program(0xC000, 0x0000, 60);
  EXPECT_EQ(Word(0xC000), 0x0010);
  Program(0xC002, 0x0000, 60);
  EXPECT_EQ(Word(0xC002), 0x0000);
  // Erased it is 1 like the others.
  SegmentErase(0xC000, 20'000);
  EXPECT_EQ(Word(0xC000), 0xFFFF);
}

// ---- the controller: CPU and adapter writes ----

// The CPU's clock at the programmer's setting, the CPU held, the controller unlocked for
// writing with the divider `d`.
class SimFlashControllerTest : public ::testing::Test {
 protected:
  explicit SimFlashControllerTest(std::uint32_t dco_hz = 4'700'000)
      : model_(Base(dco_hz)), chip_(model_) {
    chip_.SetPowered(true);
    chip_.Port().SetLines(true);
    chip_.Port().Apply({0, kInstruction, kIrControl});
    chip_.Port().Apply({0, kShift16, 0x2201});  // JTAG holds the CPU: no cycles run
    B().Write(0x0057, 0x85, Width::kByte);
    B().Write(0x0056, 0xC0, Width::kByte);
  }
  static ChipModel Base(std::uint32_t dco_hz) {
    ChipModel m = *FindChipModel("ZORA16F216");
    m.dco_hz = dco_hz;
    return m;
  }
  void Setup(std::uint16_t fctl2, std::uint16_t fctl1 = 0xA540) {
    B().WriteWord(FlashController::kFctl2, fctl2);
    B().WriteWord(FlashController::kFctl3, 0xA500);
    B().WriteWord(FlashController::kFctl1, fctl1);
  }
  // Lets the controller's operation end.
  void Pass(std::uint64_t us) {
    now_us_ += us;
    chip_.AdvanceTo(now_us_);
  }
  Bus& B() { return chip_.GetBus(); }
  const FlashCounters& Counters() { return chip_.Flash().Counters(); }

  ChipModel model_;
  Chip chip_;
  std::uint64_t now_us_ = 0;
};

TEST_F(SimFlashControllerTest, WriteProgramsWhenUnlockedAndStaysBusyFor35FlashClocks) {
  ASSERT_EQ(chip_.CpuClockHz(), 4'700'000u);
  Setup(0xA540 | 15);  // 4.7 MHz / 16 = 293.75 kHz: 35 clocks take 119.1 µs
  EXPECT_EQ(chip_.Flash().FlashClockHz(), 293'750u);
  B().WriteWord(0xC000, 0x1234);
  EXPECT_EQ(chip_.PeekWord(0xC000), 0x1234);
  EXPECT_TRUE(chip_.Flash().Busy());
  EXPECT_EQ(B().ReadWord(FlashController::kFctl3), 0x9601);
  // A write while busy is lost.
  B().WriteWord(0xC002, 0x0000);
  EXPECT_EQ(chip_.PeekWord(0xC002), 0xFFFF);
  EXPECT_EQ(Counters().lost_writes, 1u);
  Pass(118);
  EXPECT_TRUE(chip_.Flash().Busy());
  Pass(2);
  EXPECT_FALSE(chip_.Flash().Busy());
  // Bits only go from 1 to 0; a byte write programs its byte.
  B().WriteWord(0xC000, 0xFF00);
  EXPECT_EQ(chip_.PeekWord(0xC000), 0x1200);
  Pass(120);
  B().Write(0xC003, 0x0F, Width::kByte);
  EXPECT_EQ(chip_.PeekWord(0xC002), 0x0FFF);
  EXPECT_EQ(Counters().words_programmed, 3u);
  EXPECT_EQ(Counters().incomplete_operations, 0u);
}

TEST_F(SimFlashControllerTest, LockedOrNothingSelectedLosesTheWrite) {
  Setup(0xA540 | 15);
  B().WriteWord(FlashController::kFctl3, 0xA510);  // lock
  B().WriteWord(0xC000, 0x0000);
  EXPECT_EQ(chip_.PeekWord(0xC000), 0xFFFF);
  B().WriteWord(FlashController::kFctl3, 0xA500);
  B().WriteWord(FlashController::kFctl1, 0xA500);  // nothing selected
  B().WriteWord(0xC000, 0x0000);
  EXPECT_EQ(chip_.PeekWord(0xC000), 0xFFFF);
  EXPECT_EQ(Counters().lost_writes, 2u);
  // A PUC locks it again.
  B().WriteWord(FlashController::kFctl1, 0xA540);
  chip_.Puc(PucCause::kResetPin);
  B().WriteWord(0xC000, 0x0000);
  EXPECT_EQ(chip_.PeekWord(0xC000), 0xFFFF);
  EXPECT_EQ(Counters().lost_writes, 3u);
}

TEST_F(SimFlashControllerTest, EraseAndMassEraseThroughTheController) {
  ASSERT_TRUE(chip_.LoadMemory(0xC000, std::vector<std::uint8_t>(0x400, 0x00), nullptr));
  ASSERT_TRUE(chip_.LoadMemory(0x1000, std::vector<std::uint8_t>(0x100, 0x00), nullptr));
  Setup(0xA540 | 15, 0xA502);
  B().WriteWord(0xC210, 0x0000);  // the dummy write picks the segment
  EXPECT_EQ(chip_.PeekWord(0xC200), 0xFFFF);
  EXPECT_EQ(chip_.PeekWord(0xC3FE), 0xFFFF);
  EXPECT_EQ(chip_.PeekWord(0xC1FE), 0x0000);
  Pass(4819 * 1'000'000ull / 293'750 + 1);
  B().WriteWord(FlashController::kFctl1, 0xA504);
  B().WriteWord(0x1000, 0x0000);
  EXPECT_EQ(chip_.PeekWord(0x10FE), 0xFFFF);
  EXPECT_EQ(chip_.PeekWord(0xC000), 0x0000);
  EXPECT_EQ(Counters().segment_erases, 1u);
  EXPECT_EQ(Counters().mass_erases_info, 1u);
}

// Flash clocks exactly at both ends of the window and one divider step beyond.
TEST(SimFlashClockWindowTest, ProgramsRightOnlyWithinTheWindow) {
  struct Case {
    std::uint32_t dco_hz;
    std::uint16_t fctl2;
    std::uint32_t flash_hz;
    bool right;
  };
  const Case cases[] = {
      {4'112'000, 0xA540 | 15, 257'000, true},   // lowest
      {4'112'000, 0xA540 | 16, 241'882, false},  // too slow
      {4'760'000, 0xA540 | 9, 476'000, true},    // highest
      {4'760'000, 0xA540 | 8, 528'888, false},   // too fast
      {4'700'000, 0xA500 | 0, 32'768, false},    // ACLK
      {4'700'000, 0xA580 | 15, 293'750, true},   // SMCLK runs from the DCO too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dco_hz << " " << std::hex << c.fctl2);
    ChipModel m = *FindChipModel("ZORA16F216");
    m.dco_hz = c.dco_hz;
    Chip chip(m);
    chip.SetPowered(true);
    chip.Port().SetLines(true);
    chip.Port().Apply({0, kInstruction, kIrControl});
    chip.Port().Apply({0, kShift16, 0x2201});
    auto& b = chip.GetBus();
    b.Write(0x0057, 0x85, Width::kByte);
    b.Write(0x0056, 0xC0, Width::kByte);
    b.WriteWord(FlashController::kFctl2, c.fctl2);
    b.WriteWord(FlashController::kFctl3, 0xA500);
    b.WriteWord(FlashController::kFctl1, 0xA540);
    EXPECT_EQ(chip.Flash().FlashClockHz(), c.flash_hz);
    b.WriteWord(0xC000, 0x0F0F);
    // Outside the window the highest bit it should have cleared stays 1.
    EXPECT_EQ(chip.PeekWord(0xC000), c.right ? 0x0F0F : 0x8F0F);
    EXPECT_EQ(chip.Flash().Counters().incomplete_operations, c.right ? 0u : 1u);
  }
}

}  // namespace
}  // namespace zora::sim::test
