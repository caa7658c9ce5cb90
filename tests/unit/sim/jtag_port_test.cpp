// The JTAG port transition by transition, against a target that records what reaches it.
#include "zora/sim/jtag_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zora::sim::test {
namespace {

using namespace jtag;

// Records every effect the port has on the chip.
class RecordingTarget final : public JtagTarget {
 public:
  bool Powered() const override { return powered; }
  bool PortCutOff() const override { return cut_off; }
  void Puc(PucCause cause) override { pucs.push_back(cause); }
  // Besides counting, this flips the flag that CpuUnderJtag answers, so the port sees the effect
  // of its own call in later shifts.
  void TakeCpu() override {
    ++takes;
    under_jtag = true;
  }
  void ReleaseCpu() override {
    ++releases;
    under_jtag = false;
  }
  bool CpuUnderJtag() const override { return under_jtag; }
  void TclkRise(bool halt, std::uint16_t instruction) override {
    rises.push_back({halt, instruction});
  }
  std::uint16_t CapturedAddress() const override { return captured; }
  // The answer is memory_word whatever the address and width, and JtagWrite leaves it alone. A
  // test that wants another value has to set it first.
  std::uint16_t JtagRead(std::uint16_t address, Width width) override {
    reads.push_back({address, width});
    return memory_word;
  }
  void JtagWrite(std::uint16_t address, std::uint16_t value, Width width) override {
    writes.push_back({address, value, width});
  }
  std::uint16_t FuseValue() override { return 0x0C2E; }
  void SetFlashJtagAccess(bool enabled) override { flash_access.push_back(enabled); }
  void SetFlashAccessRegister(std::uint16_t value) override { access_register.push_back(value); }

  struct Rise {
    bool halt;
    std::uint16_t instruction;
    // The defaulted comparison lets the tests compare whole vectors of records, which checks order
    // and count along with the values.
    friend bool operator==(const Rise&, const Rise&) = default;
  };
  struct Read {
    std::uint16_t address;
    Width width;
    friend bool operator==(const Read&, const Read&) = default;
  };
  struct Write {
    std::uint16_t address;
    std::uint16_t value;
    Width width;
    friend bool operator==(const Write&, const Write&) = default;
  };

  // The first five fields are what the chip tells the port, and tests may change them at any time;
  // the rest collect the calls that came in, in order.
  bool powered = true;
  bool cut_off = false;
  bool under_jtag = false;
  std::uint16_t captured = 0xFFFE;
  std::uint16_t memory_word = 0x1234;
  std::vector<PucCause> pucs;
  int takes = 0;
  int releases = 0;
  std::vector<Rise> rises;
  std::vector<Read> reads;
  std::vector<Write> writes;
  std::vector<bool> flash_access;
  std::vector<std::uint16_t> access_register;
};

constexpr std::uint8_t kId = 0x89;

class SimJtagPortTest : public ::testing::Test {
 protected:
  // A port starts out here with its lines switched on; without that it would answer
  // kFloatingAnswer. The version has a default because TEST_F needs a fixture it can construct
  // without arguments.
  explicit SimJtagPortTest(std::uint8_t version = 1) : port_(target_, version, kId) {
    port_.SetLines(true);
  }
  std::uint16_t Apply(std::uint8_t level, std::uint8_t kind, std::uint16_t value) {
    return port_.Apply({level, kind, value});
  }
  // The target has to stay declared before the port: members are built in this order, and the port
  // is constructed from the target.
  RecordingTarget target_;
  JtagPort port_;
};

// One transition: the record, what it answers, and the registers after it.
struct Step {
  JtagRecord record;
  std::uint16_t result;
  std::uint8_t ir;
  bool tclk;
  std::uint16_t control;
  std::uint8_t test;
};

TEST_F(SimJtagPortTest, ShiftsAnswerTheOldContentsAndShortShiftsReplaceTheLowByte) {
  // The rows form one sequence, each starting from the registers the row before left. The address
  // bus has no column, so its contents show only in the next answer: 0xC000 with an 8-bit shift of
  // 0x12 becomes 0xC012, which the last row reads out.
  const Step steps[] = {
      // An instruction shift answers the port's identification.
      {{1, kInstruction, kIrControl}, kId, kIrControl, true, 0x0000, 0x00},
      {{1, kShift16, 0x2401}, 0x0000, kIrControl, true, 0x2401, 0x00},
      {{0, kShift16, 0x2501}, 0x2401, kIrControl, false, 0x2501, 0x00},
      // 8 bits into the 16-bit control register: only its low byte changes.
      {{1, kShift8, 0x1F09}, 0x2501, kIrControl, true, 0x2509, 0x00},
      {{1, kInstruction, kIrTest}, kId, kIrTest, true, 0x2509, 0x00},
      {{1, kShift8, 0x0030}, 0x0000, kIrTest, true, 0x2509, 0x30},
      // 16 bits into the 8-bit test register keep its low byte.
      {{1, kShift16, 0x1210}, 0x0030, kIrTest, true, 0x2509, 0x10},
      // The instruction register takes the low byte of the value.
      {{0, kInstruction, 0x7F83}, kId, kIrAddressBus, false, 0x2509, 0x10},
      {{0, kShift16, 0xC000}, 0x0000, kIrAddressBus, false, 0x2509, 0x10},
      {{0, kShift8, 0x0012}, 0xC000, kIrAddressBus, false, 0x2509, 0x10},
      {{0, kShift16, 0x0000}, 0xC012, kIrAddressBus, false, 0x2509, 0x10},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto& s = steps[i];
    EXPECT_EQ(port_.Apply(s.record), s.result);
    const auto& r = port_.Registers();
    EXPECT_EQ(r.ir, s.ir);
    EXPECT_EQ(r.tclk, s.tclk);
    EXPECT_EQ(r.control, s.control);
    EXPECT_EQ(r.test, s.test);
  }
}

TEST_F(SimJtagPortTest, TclkEdgesOfLevelsPulsesAndClockRecords) {
  struct Case {
    JtagRecord record;
    bool tclk_before;
    std::size_t rising_edges;
    bool tclk_after;
  };
  const Case cases[] = {
      {{1, kClock, 0}, false, 1, true},    // the level alone: a rising edge
      {{1, kClock, 0}, true, 0, true},     // already high
      {{0, kClock, 0}, true, 0, false},    // falling only
      {{0, kPulse, 0}, true, 1, false},    // falls, then one full pulse
      {{1, kPulse, 0}, false, 2, true},    // rises with the level, then one more cycle
      {{0, kClock, 5}, false, 5, false},   // five cycles from low
      {{1, kClock, 3}, true, 3, true},     // three from high
      {{1, kShift16, 0}, false, 1, true},  // a shift sets the level too
  };
  for (const auto& c : cases) {
    // The casts keep the 8-bit fields from being printed as characters.
    SCOPED_TRACE(testing::Message() << "kind " << int(c.record.kind) << " value " << c.record.value
                                    << " level " << int(c.record.level));
    // A clock record with count 0 only sets the level, which puts TCLK where the case wants it.
    // The edge this may cause is cleared away before the record under test runs.
    port_.Apply({static_cast<std::uint8_t>(c.tclk_before), kClock, 0});
    target_.rises.clear();
    EXPECT_EQ(port_.Apply(c.record), 0u);
    EXPECT_EQ(target_.rises.size(), c.rising_edges);
    EXPECT_EQ(port_.Registers().tclk, c.tclk_after);
  }
}

TEST_F(SimJtagPortTest, RisingEdgesCarryTheHaltBitAndTheDataBus) {
  Apply(0, kInstruction, kIrControl);
  Apply(0, kShift16, 0x2209);
  Apply(0, kInstruction, kIrDataBus);
  Apply(0, kShift16, 0x3FFF);
  // The setup kept TCLK low, and clearing here leaves just the two edges that follow. The control
  // values differ in bit 3, the halt bit: 0x2209 has it, 0x2201 does not. The second edge still
  // carries 0x3FFF although the control register is selected by then, so the data bus keeps its
  // value across instructions.
  target_.rises.clear();
  Apply(1, kClock, 0);
  Apply(0, kInstruction, kIrControl);
  Apply(0, kShift16, 0x2201);
  Apply(1, kClock, 0);
  EXPECT_EQ(target_.rises, (std::vector<RecordingTarget::Rise>{{true, 0x3FFF}, {false, 0x3FFF}}));
}

TEST_F(SimJtagPortTest, PucOnlyWhenResetBitsAreReleased) {
  Apply(1, kInstruction, kIrControl);
  Apply(1, kShift16, 0x2A41);  // power-on reset held
  EXPECT_TRUE(target_.pucs.empty());
  Apply(1, kShift16, 0x2A41);  // still held
  EXPECT_TRUE(target_.pucs.empty());
  // 0x2A41 and 0x2241 differ only in bit 11, and it is its fall from 1 to 0 that causes the PUC.
  // The same value shifted once more below adds none.
  Apply(1, kShift16, 0x2241);  // released
  EXPECT_EQ(target_.pucs, std::vector<PucCause>{PucCause::kJtagControl});
  Apply(1, kShift16, 0x2241);
  Apply(1, kInstruction, kIrTest);
  Apply(1, kShift8, 0x3A);  // reset request
  Apply(1, kShift8, 0x3A);
  EXPECT_EQ(target_.pucs.size(), 1u);
  // From 0x3A to 0x32 only bit 3 falls. The two registers report different causes, so the target
  // can tell which one reset it.
  Apply(1, kShift8, 0x32);  // released
  EXPECT_EQ(target_.pucs, (std::vector<PucCause>{PucCause::kJtagControl, PucCause::kJtagTest}));
}

TEST_F(SimJtagPortTest, TakeAndReleaseOfTheCpu) {
  Apply(1, kInstruction, kIrControl);
  Apply(1, kShift16, 0x2001);
  EXPECT_EQ(target_.takes, 0);
  Apply(1, kShift16, 0x2209);  // take-control bit 9 (and halt)
  EXPECT_EQ(target_.takes, 1);
  EXPECT_TRUE(target_.under_jtag);
  // Loading instruction 0x15 releases it and gives the control signals back.
  Apply(1, kInstruction, kIrRelease);
  EXPECT_EQ(target_.releases, 1);
  EXPECT_FALSE(target_.under_jtag);
  // The control register held 0x2209; the release cleared bit 9 (take control) and bit 3 (halt)
  // and kept the rest.
  EXPECT_EQ(port_.Registers().control, 0x2001);
  // The test register's bit 5 takes it as well.
  Apply(1, kInstruction, kIrTest);
  // Bit 4 alone takes nothing. The CPU was released just before, so the step from 1 to 2 below is
  // a new take through bit 5.
  Apply(1, kShift8, 0x10);
  EXPECT_EQ(target_.takes, 1);
  Apply(1, kShift8, 0x20);
  EXPECT_EQ(target_.takes, 2);
}

TEST_F(SimJtagPortTest, FlashAccessBitAndRegisterReachTheFlash) {
  Apply(1, kInstruction, kIrTest);
  Apply(1, kShift8, 0x02);
  Apply(1, kShift8, 0x04);  // bit 2 means nothing on this generation
  Apply(1, kInstruction, kIrFlashAccess);
  EXPECT_EQ(Apply(1, kShift16, 0x0880), 0x0000);
  // The short shift replaces the low byte only, so 0x0880 becomes 0x0800, and the flash is given
  // the merged 16-bit value rather than the 8 bits shifted.
  EXPECT_EQ(Apply(1, kShift8, 0x0000), 0x0880);
  // The false comes from bit 1 being clear again in 0x04.
  EXPECT_EQ(target_.flash_access, (std::vector<bool>{true, false}));
  EXPECT_EQ(target_.access_register, (std::vector<std::uint16_t>{0x0880, 0x0800}));
  EXPECT_EQ(port_.Registers().flash_access, 0x0800);
}

TEST_F(SimJtagPortTest, FusesAndCaptureAnswerWhateverIsShiftedIn) {
  Apply(1, kInstruction, kIrFuses);
  EXPECT_EQ(Apply(1, kShift8, 0), 0x0C2E);  // 16 bits even for a short shift
  EXPECT_EQ(Apply(1, kShift16, 0xFFFF), 0x0C2E);
  Apply(0, kInstruction, kIrAddressCapture);
  EXPECT_EQ(Apply(1, kShift16, 0xAAAA), 0xFFFE);
  // The captured address is fetched from the target at each shift, so a change shows at once
  // without loading the instruction again.
  target_.captured = 0xC004;
  EXPECT_EQ(Apply(1, kShift16, 0xAAAA), 0xC004);
  // The 0xAAAA shifted in is dropped and does not land in the address register.
  EXPECT_EQ(port_.Registers().address_bus, 0x0000);
}

TEST_F(SimJtagPortTest, DataToAddressReadsAndWritesTheBusOnlyUnderJtagControl) {
  Apply(1, kInstruction, kIrAddressBus);
  Apply(1, kShift16, 0x0120);
  Apply(1, kInstruction, kIrDataToAddress);
  // Not under JTAG control: the register is cut from the bus and answers what it holds.
  EXPECT_EQ(Apply(1, kShift16, 0x5A80), 0x0000);
  EXPECT_EQ(Apply(1, kShift16, 0x0000), 0x5A80);
  EXPECT_TRUE(target_.reads.empty());
  EXPECT_TRUE(target_.writes.empty());

  // Control is granted on the target directly, so the control words below can leave bit 9 clear
  // and vary only the access bits.
  target_.under_jtag = true;
  // Control R/W = 0: write the shifted value; the answer is the contents before.
  Apply(1, kInstruction, kIrControl);
  Apply(1, kShift16, 0x2400);
  Apply(1, kInstruction, kIrDataToAddress);
  // The answer 0x1234 can only come from JtagRead, so a write reads the address as well. That is
  // why the read below is checked with back() and not against the whole list.
  EXPECT_EQ(Apply(0, kShift16, 0x5A80), 0x1234);
  EXPECT_EQ(target_.writes, (std::vector<RecordingTarget::Write>{{0x0120, 0x5A80, Width::kWord}}));
  // R/W = 1 with the byte bit: a byte read.
  Apply(1, kInstruction, kIrControl);
  // Bit 0 selects the read and bit 4 the byte width: 0x2411 has both, 0x2400 neither.
  Apply(1, kShift16, 0x2411);
  Apply(1, kInstruction, kIrDataToAddress);
  target_.memory_word = 0x0042;
  EXPECT_EQ(Apply(0, kShift16, 0xFFFF), 0x0042);
  EXPECT_EQ(target_.writes.size(), 1u);
  EXPECT_EQ(target_.reads.back(), (RecordingTarget::Read{0x0120, Width::kByte}));
  // After a read the data register holds what came from the bus, not the 0xFFFF shifted in.
  EXPECT_EQ(port_.Registers().data_bus, 0x0042);
}

TEST_F(SimJtagPortTest, DeadOrCutOffPortsAnswerFixedValuesAndChangeNothing) {
  struct Case {
    const char* name;
    bool powered;
    bool lines;
    bool cut_off;
    std::uint16_t answer;
  };
  // Each case breaks one condition and leaves the other two in order, so the answer can be put
  // down to that one.
  for (const auto& c : {Case{"unpowered", false, true, false, kFloatingAnswer},
                        Case{"lines off", true, false, false, kFloatingAnswer},
                        Case{"blown fuse", true, true, true, kBlownFuseAnswer}}) {
    SCOPED_TRACE(c.name);
    RecordingTarget target;
    JtagPort port(target, 1, kId);
    target.powered = c.powered;
    target.cut_off = c.cut_off;
    port.SetLines(c.lines);
    // Taken after SetLines, because the state of the lines is part of the registers being
    // compared.
    const auto before = port.Registers();
    EXPECT_EQ(port.Apply({1, kInstruction, kIrControl}), c.answer);
    EXPECT_EQ(port.Apply({1, kShift16, 0x2A41}), c.answer);
    EXPECT_EQ(port.Apply({1, kShift8, 0x41}), c.answer);
    // A clock record answers 0 even here; the fixed answers belong to shifts. Its ten cycles must
    // not reach the target, which the empty rises check below.
    EXPECT_EQ(port.Apply({1, kClock, 10}), 0u);
    EXPECT_EQ(port.Apply({1, kInstruction, kIrRelease}), c.answer);
    EXPECT_EQ(port.Registers(), before);
    EXPECT_TRUE(target.pucs.empty());
    EXPECT_TRUE(target.rises.empty());
    EXPECT_EQ(target.takes + target.releases, 0);
  }
}

TEST_F(SimJtagPortTest, InvalidRecordsAreIgnored) {
  EXPECT_FALSE(IsValidRecord({2, kShift16, 0}));
  EXPECT_FALSE(IsValidRecord({0, 4, 0}));
  EXPECT_FALSE(IsValidRecord({0, 0xF0, 4}));
  EXPECT_TRUE(IsValidRecord({1, kPulse, 0}));
  const auto before = port_.Registers();
  // An unknown kind answers 0 and the whole record is dropped, so its value reaches no register.
  EXPECT_EQ(Apply(1, 6, 0x13), 0u);
  EXPECT_EQ(port_.Registers(), before);
}

TEST_F(SimJtagPortTest, PowerOnResetClearsTheRegistersButNotTheLines) {
  Apply(1, kInstruction, kIrControl);
  Apply(1, kShift16, 0x2401);
  port_.PowerOnReset();
  // A default JtagRegisters is the state after reset, apart from the lines: those follow SetLines
  // and need no switching on again.
  JtagRegisters expected;
  expected.lines_on = true;
  EXPECT_EQ(port_.Registers(), expected);
}

class SimJtagPortV2Test : public SimJtagPortTest {
 protected:
  SimJtagPortV2Test() : SimJtagPortTest(2) {}
};

TEST_F(SimJtagPortV2Test, VersionTwoMovesTakeControlAndFlashAccessUpOneBit) {
  Apply(1, kInstruction, kIrControl);
  // On version 1 this value would take the CPU; here bit 10, as in 0x2401, does. The release then
  // clears bit 10, leaving 0x2001.
  Apply(1, kShift16, 0x2201);  // bit 9 is nothing here
  EXPECT_EQ(target_.takes, 0);
  Apply(1, kShift16, 0x2401);
  EXPECT_EQ(target_.takes, 1);
  Apply(1, kInstruction, kIrRelease);
  EXPECT_EQ(port_.Registers().control, 0x2001);
  Apply(1, kInstruction, kIrTest);
  Apply(1, kShift8, 0x02);
  Apply(1, kShift8, 0x04);
  // Bit 2 is the access bit here. The leading false shows that the shift of 0x02 is reported too,
  // although it left that bit clear as before.
  EXPECT_EQ(target_.flash_access, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace zora::sim::test
