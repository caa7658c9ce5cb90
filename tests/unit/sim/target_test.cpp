// The adapter's target commands against the simulated chip, framed as a host sends them.
#include <gtest/gtest.h>

#include "target_host.h"

namespace zora::sim::test {
namespace {

using namespace jtag;

// The chip under JTAG control with its watchdog held, by the shortest sequence there is: the
// adapter's reset (0x18) takes the CPU.
class SimTargetTest : public ::testing::Test {
 protected:
  explicit SimTargetTest(std::string_view chip = "ZORA16F216") : host_(chip) {}
  void Connect() {
    ASSERT_EQ(host_.PowerUp().Word(0), 1);
    ASSERT_EQ(host_.Send(0x18).Word(0), 0xFFFE);
    ASSERT_TRUE(host_.WriteWord(0x0120, 0x5A80));
  }
  TargetHost host_;
};

TEST_F(SimTargetTest, LinesOnReportsAnswerVersionAndReversedIdentification) {
  // Before any supply nothing answers; the reply still has its three words.
  auto a = host_.Send(0x07);
  ASSERT_TRUE(a.Replied());
  EXPECT_EQ(a.data, WordBytes({0, 0, 0}));
  a = host_.PowerUp();
  // 0x89 = 1000 1001 goes out as 1001 0001.
  EXPECT_EQ(a.data, WordBytes({1, 1, 0x91}));
  EXPECT_TRUE(host_.Send(0x06).Acknowledged());
  EXPECT_FALSE(host_.T().ChipAnswers());
  EXPECT_EQ(host_.Jtag({{1, kInstruction, kIrFuses}, {1, kShift8, 0}}),
            (Words{kFloatingAnswer, kFloatingAnswer}));
}

TEST(SimTargetPowerTest, TheChipAnswersOnlyWithinItsSupplyRange) {
  struct Case {
    std::string_view chip;
    std::uint32_t millivolts;
    bool answers;
  };
  const Case cases[] = {
      {"ZORA16F216", 1800, true},  {"ZORA16F216", 3600, true}, {"ZORA16F216", 1500, false},
      {"ZORA16F216", 4000, false}, {"ZORA16P3A6", 5000, true}, {"ZORA16P3A6", 2000, false},
      {"narrow-vcc", 2000, false}, {"narrow-vcc", 2700, true}, {"none", 3000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chip << " at " << c.millivolts << " mV");
    TargetHost host(c.chip);
    EXPECT_EQ(host.PowerUp(c.millivolts).Word(0), c.answers ? 1 : 0);
  }
}

TEST_F(SimTargetTest, SupplyOffAndOnAgainIsAPowerOnReset) {
  Connect();
  EXPECT_TRUE(host_.C().Cpu().UnderJtag());
  host_.SetVcc(0);
  EXPECT_EQ(host_.Send(0x07).Word(0), 0);
  EXPECT_EQ(host_.C().Cpu().mode, CpuMode::kOff);
  host_.SetVcc(3000);
  EXPECT_EQ(host_.Send(0x07).Word(0), 1);
  EXPECT_EQ(host_.C().LastPucCause(), PucCause::kPowerOn);
  EXPECT_EQ(host_.C().Cpu().mode, CpuMode::kRunning);
  EXPECT_FALSE(host_.C().WatchdogStatus().held);
}

TEST_F(SimTargetTest, PowerFaultSilencesTheChip) {
  Connect();
  host_.A().MutableState().chip_power_lost = true;
  EXPECT_EQ(host_.Send(0x07).Word(0), 0);
  EXPECT_EQ(host_.ReadWord(0x0120), 0xFFFF);
}

TEST_F(SimTargetTest, JtagRecordsAnswerOneWordEach) {
  host_.PowerUp();
  const auto r = host_.Jtag({{1, kInstruction, kIrControl},
                             {1, kShift16, 0x2201},
                             {1, kShift16, 0x2209},
                             {1, kInstruction, kIrFuses},
                             {1, kShift8, 0},
                             {0, kClock, 3},
                             {0, kPulse, 0}});
  EXPECT_EQ(r, (Words{0x89, 0x0000, 0x2201, 0x89, 0x0000, 0, 0}));
  EXPECT_TRUE(host_.C().Cpu().UnderJtag());
}

TEST_F(SimTargetTest, BadRecordListsAreRefusedWithoutRunningAnyRecord) {
  host_.PowerUp();
  const auto before = host_.C().Port().Registers();
  Bytes fifteen;
  for (int i = 0; i < 15; ++i) fifteen.insert(fifteen.end(), {1, kInstruction, kIrControl, 0});
  const Bytes bad_kind = {1, kInstruction, kIrControl, 0, 1, 4, 0x00, 0x22};
  const Bytes bad_level = {1, kInstruction, kIrControl, 0, 2, kShift16, 0x01, 0x22};
  const Bytes ragged = {1, kInstruction, kIrControl, 0, 1, kShift16};
  for (const auto& data : {fifteen, bad_kind, bad_level, ragged}) {
    EXPECT_TRUE(host_.Send(0x28, data).Refused());
  }
  EXPECT_EQ(host_.C().Port().Registers(), before);
  // Fourteen records are one frame's worth and fine.
  Bytes fourteen(fifteen.begin(), fifteen.end() - 4);
  EXPECT_EQ(host_.Send(0x28, fourteen).data.size(), 28u);
}

TEST_F(SimTargetTest, WordsAndBytesThroughJtag) {
  Connect();
  const Words pattern = {0x1111, 0x2222, 0x3333, 0xABCD};
  ASSERT_TRUE(host_.WriteWords(0x0200, pattern));
  EXPECT_EQ(host_.ReadWords(0x0200, 4), pattern);
  EXPECT_EQ(host_.ReadWords(0x0200, 4, 0x21), pattern);
  EXPECT_EQ(host_.C().PeekWord(0x0206), 0xABCD);
  // Bytes: 0x13 reads, 0x14 writes exactly the bytes the count gives, not the frame's pad byte.
  ASSERT_TRUE(host_.Write(0x14, 0x0203, Bytes{0x77, 0x88, 0x99}));
  EXPECT_EQ(host_.Read(0x13, 0x0202, 5, 5), (Bytes{0x22, 0x77, 0x88, 0x99, 0xCD}));
  // Byte registers of the peripherals are reached as bytes.
  ASSERT_TRUE(host_.Write(0x14, 0x0021, Bytes{0x5C}));
  EXPECT_EQ(host_.Read(0x13, 0x0020, 2, 2), (Bytes{0x00, 0x5C}));
  // The host's control register is as it was before the commands.
  EXPECT_EQ(host_.C().Port().Registers().control, 0x0201);
  // Open bus and the identification block read as the chip has them.
  EXPECT_EQ(host_.ReadWords(0x0FEE, 3, 0x21), (Words{0x3FFF, 0xA6F2, 0x0020}));
}

TEST_F(SimTargetTest, MultiFrameReadsAnswerAtMost58BytesPerRequest) {
  Connect();
  Words words(40);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0x100 + i);
  host_.C().LoadMemory(
      0x0200,
      [&] {
        Bytes b;
        for (auto w : words) Put(b, w);
        return b;
      }(),
      nullptr);
  const auto request = WordBytes({0x0200, 40});
  const auto first = host_.Send(0x11, request);
  const auto second = host_.Send(0xFE, request);
  ASSERT_EQ(first.data.size(), 58u);
  ASSERT_EQ(second.data.size(), 22u);
  EXPECT_EQ(first.Word(0), 0x100);
  EXPECT_EQ(second.Word(20), 0x100 + 39);
  // The transfer is over.
  EXPECT_TRUE(host_.Send(0xFE, request).Refused());
  // Past the end of the address space is refused.
  EXPECT_TRUE(host_.Send(0x11, WordBytes({0xFFF0, 9})).Refused());
  EXPECT_TRUE(host_.Send(0x11, WordBytes({0xFFF0})).Refused());
}

TEST_F(SimTargetTest, MultiFrameWritesPutEachFramesBytesAtTheRunningAddress) {
  Connect();
  Words words(30);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0xA000 + i);
  Bytes bytes;
  for (auto w : words) Put(bytes, w);
  // 30 words: 4 header bytes and 54 data bytes, then 6 bytes with 0xFE; the count says 60.
  auto first = WordBytes({0x0200, 60});
  first.insert(first.end(), bytes.begin(), bytes.begin() + 54);
  EXPECT_TRUE(host_.Send(0x12, first).Acknowledged());
  EXPECT_EQ(host_.C().PeekWord(0x0200 + 52), 0xA000 + 26);
  EXPECT_EQ(host_.C().PeekWord(0x0200 + 54), 0x0000);
  EXPECT_TRUE(host_.Send(0xFE, Bytes(bytes.begin() + 54, bytes.end())).Acknowledged());
  EXPECT_EQ(host_.ReadWords(0x0200, 30), words);
  EXPECT_EQ(host_.C().PeekWord(0x0200 + 60), 0x0000);

  // A count of words where a count of bytes is expected is plausible too.
  EXPECT_TRUE(host_.Write(0x12, 0x0300, Bytes{1, 2, 3, 4}, 2));
  EXPECT_EQ(host_.C().PeekWord(0x0302), 0x0403);
  // Implausible: no count, more data than even a word count allows, odd bytes of words.
  EXPECT_TRUE(host_.Send(0x12, WordBytes({0x0300, 0, 0x1111})).Refused());
  EXPECT_TRUE(host_.Send(0x12, WordBytes({0x0300, 1, 0x1111, 0x2222})).Refused());
  EXPECT_TRUE(host_.Send(0x12, WordBytes({0xFFFE, 4, 1, 2})).Refused());
  EXPECT_EQ(host_.C().PeekWord(0x0300), 0x0201);
  // After a refusal there is no transfer to continue.
  EXPECT_TRUE(host_.Send(0xFE, WordBytes({0x5555})).Refused());
}

TEST_F(SimTargetTest, MemoryIsRightOnlyWhenJtagControlsTheCpu) {
  host_.PowerUp();
  ASSERT_EQ(host_.C().Cpu().mode, CpuMode::kRunning);
  // Writes are lost; a read gives what the port's data latch holds.
  ASSERT_TRUE(host_.WriteWord(0x0200, 0x1234));
  EXPECT_EQ(host_.C().PeekWord(0x0200), 0x0000);
  EXPECT_EQ(host_.ReadWord(0x0120), 0x1234);
  EXPECT_FALSE(host_.C().WatchdogStatus().held);
  // Taken with 0x22, the same commands work.
  EXPECT_TRUE(host_.Send(0x22).Acknowledged());
  ASSERT_TRUE(host_.WriteWord(0x0120, 0x5A80));
  EXPECT_EQ(host_.ReadWord(0x0120), 0x6980);
  EXPECT_TRUE(host_.C().WatchdogStatus().held);
}

TEST_F(SimTargetTest, CompareFindsTheFirstDifferingWord) {
  Connect();
  ASSERT_TRUE(host_.WriteWords(0x0200, Words(16, 0xFFFF)));
  auto a = host_.Send(0x1B, WordBytes({0x0200, 16, 0xFFFF}));
  ASSERT_TRUE(a.Replied());
  EXPECT_EQ(a.Word(0), 0);
  ASSERT_TRUE(host_.WriteWord(0x0214, 0xFF7F));
  ASSERT_TRUE(host_.WriteWord(0x021A, 0x0000));
  a = host_.Send(0x1B, WordBytes({0x0200, 16, 0xFFFF}));
  EXPECT_NE(a.Word(0), 0);
  EXPECT_EQ(a.Word(2), 0x0214);
  // The count limits the comparison.
  EXPECT_EQ(host_.Send(0x1B, WordBytes({0x0200, 10, 0xFFFF})).Word(0), 0);
  // Erased flash against its erased value.
  EXPECT_EQ(host_.Send(0x1B, WordBytes({0xC000, 0x2000, 0xFFFF})).Word(0), 0);
}

// Command 0x16 only loads the held CPU's PC: the CPU starts there at the instruction 0x15 of
// the next list, so that neither the command's answer nor any time before that list runs it.
TEST_F(SimTargetTest, LoadPcKeepsTheCpuHeldUntilInstruction0x15ReleasesIt) {
  Connect();
  // 0x0200: jmp $, so that a CPU started there stays where it was started.
  ASSERT_TRUE(host_.C().LoadMemory(0x0200, Bytes{0xFF, 0x3F}, nullptr));
  const auto before = host_.C().Cpu();
  ASSERT_TRUE(before.UnderJtag());
  EXPECT_TRUE(host_.Send(0x16, WordBytes({0, 0x0200})).Acknowledged());
  host_.A().AdvanceTo(host_.A().Now() + 50'000);
  auto cpu = host_.C().Cpu();
  EXPECT_TRUE(cpu.UnderJtag());
  EXPECT_EQ(cpu.pc, 0x0200);
  EXPECT_EQ(cpu.cycles_run, before.cycles_run);
  // Released by 0x15, it runs for the 1000 TCLK cycles of the clock record (and the records'
  // own time) and is taken again by the test register's bit 5.
  host_.Jtag({{1, 3, 0x15}, {1, 2, 1000}, {1, 3, 0x11}, {1, 1, 0x22}});
  cpu = host_.C().Cpu();
  EXPECT_TRUE(cpu.UnderJtag());
  EXPECT_EQ(cpu.started_at, 0x0200);
  const auto ran = cpu.cycles_run - before.cycles_run;
  const std::uint64_t mclk = host_.C().CpuClockHz();
  EXPECT_GE(ran, mclk / 1000);
  EXPECT_LE(ran, mclk * 1003 / 1'000'000);
  // Data without the address is refused.
  EXPECT_TRUE(host_.Send(0x16, WordBytes({0})).Refused());
}

TEST_F(SimTargetTest, AdapterResetAnswersWhatTheCaptureShows) {
  host_.PowerUp();
  const auto a = host_.Send(0x18);
  ASSERT_TRUE(a.Replied());
  EXPECT_EQ(a.data, WordBytes({0xFFFE}));
  EXPECT_EQ(host_.C().PucCount(PucCause::kJtagControl), 1u);
  EXPECT_EQ(host_.C().LastPucCause(), PucCause::kJtagControl);
  EXPECT_TRUE(host_.C().Cpu().UnderJtag());
  // 0x22 and 0x24 keep it that way, and a held CPU gives the watchdog nothing to count.
  const auto pucs = host_.C().PucCount();
  EXPECT_TRUE(host_.Send(0x24).Acknowledged());
  EXPECT_TRUE(host_.Send(0x22).Acknowledged());
  host_.A().AdvanceTo(host_.A().Now() + 1'000'000);
  EXPECT_TRUE(host_.C().Cpu().UnderJtag());
  EXPECT_EQ(host_.C().PucCount(), pucs);
}

TEST(SimTargetResetTest, AdapterResetOnChipsThatDoNotShowTheVector) {
  struct Case {
    std::string_view chip;
    std::uint16_t answer;
  };
  for (const auto& c : {Case{"blown-fuse", 0x5555}, Case{"no-reset-vector", 0x0000},
                        Case{"ZORA16F5B0", 0xFFFE}, Case{"ZORA16C4E0", 0xFFFE}}) {
    SCOPED_TRACE(c.chip);
    TargetHost host(c.chip);
    host.PowerUp();
    EXPECT_EQ(host.Send(0x18).Word(0), c.answer);
  }
}

TEST(SimTargetFuseTest, BlownFuseCutsJtagFromTheChip) {
  TargetHost host("blown-fuse");
  const auto on = host.PowerUp();
  // The port itself answers.
  EXPECT_EQ(on.data, WordBytes({1, 1, 0x91}));
  EXPECT_TRUE(host.Send(0x22).Acknowledged());
  EXPECT_FALSE(host.C().Cpu().UnderJtag());
  EXPECT_EQ(host.Jtag({{1, kInstruction, kIrFuses}, {1, kShift16, 0}, {1, kClock, 2}}),
            (Words{0x5555, 0x5555, 0}));
  EXPECT_EQ(host.ReadWords(0x0FF0, 2, 0x21), (Words{0x5555, 0x5555}));
  EXPECT_TRUE(host.WriteWord(0x0200, 0x1234));
  EXPECT_EQ(host.C().PeekWord(0x0200), 0x0000);
  EXPECT_EQ(host.Read(0x13, 0x0200, 1, 1), Bytes{0x55});
  // The RST/NMI pin still resets it.
  host.WriteAdapterByte(0x004F, 1);
  host.WriteAdapterByte(0x004E, 1);
  EXPECT_EQ(host.C().PucCount(PucCause::kResetPin), 1u);
}

TEST_F(SimTargetTest, VppSwitchRoutesAsTheCodesSay) {
  host_.PowerUp();
  host_.SetVpp(12500);
  struct Step {
    std::uint16_t code;
    VppRoute route;
  };
  const Step steps[] = {
      {0x10, VppRoute::kTest},     {0x00, VppRoute::kOff},  {0x07, VppRoute::kOff},
      {0x0D, VppRoute::kReleased}, {0x07, VppRoute::kTdi},  {0x07, VppRoute::kOff},
      {0x0D, VppRoute::kReleased}, {0x10, VppRoute::kTest}, {0x0D, VppRoute::kReleased},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.code);
    EXPECT_TRUE(host_.Send(0x26, WordBytes({s.code})).Acknowledged());
    const auto vpp = host_.T().Vpp(host_.A().State());
    EXPECT_EQ(vpp.route, s.route);
    const bool on_pin = s.route == VppRoute::kTest || s.route == VppRoute::kTdi;
    EXPECT_EQ(vpp.millivolts, on_pin
                                  ? MillivoltsForCode(VoltageChannel::kVpp,
                                                      VoltageCodeFor(VoltageChannel::kVpp, 12500))
                                  : 0u);
  }
  EXPECT_TRUE(host_.Send(0x26, WordBytes({0x08})).Refused());
  EXPECT_TRUE(host_.Send(0x26, Bytes{}).Refused());
}

TEST_F(SimTargetTest, AdapterMemoryReadsAndWritesInFrames) {
  Bytes block(100);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(host_.Write(0x30, 0x0300, block));
  const auto request = WordBytes({0x0300, 100});
  const auto first = host_.Send(0x2F, request);
  const auto second = host_.Send(0xFE, request);
  EXPECT_EQ(first.data.size(), 58u);
  EXPECT_EQ(second.data.size(), 42u);
  Bytes got = first.data;
  got.insert(got.end(), second.data.begin(), second.data.end());
  EXPECT_EQ(got, block);
  // One byte goes in a frame with a pad byte, which is not written.
  ASSERT_TRUE(host_.Write(0x30, 0x0310, Bytes{0xA5}));
  EXPECT_EQ(host_.Read(0x2F, 0x0310, 2, 2), (Bytes{0xA5, block[0x11]}));
  // More than the count and a pad byte is not plausible.
  EXPECT_TRUE(host_.Send(0x30, Bytes{0x10, 0x03, 1, 0, 1, 2, 3, 4}).Refused());
  EXPECT_TRUE(host_.Send(0x14, Bytes{0x00, 0x02, 1, 0, 1, 2, 3, 4}).Refused());
  EXPECT_TRUE(host_.Send(0x2F, WordBytes({0x03F0, 17})).Refused());
  EXPECT_TRUE(host_.Send(0x30, Bytes{0xFF, 0x03, 2, 0, 1, 2}).Refused());
  EXPECT_TRUE(host_.Read(0x2F, 0x03FF, 1, 1));
}

TEST_F(SimTargetTest, RisingEdgeOfTheDrivenResetLineResetsTheChip) {
  host_.PowerUp();
  // The running watchdog resets the chip too while the frames arrive; only the pin counts here.
  auto resets = [&] { return host_.C().PucCount(PucCause::kResetPin); };
  // Undriven, the level byte changes nothing.
  host_.WriteAdapterByte(0x004E, 0);
  host_.WriteAdapterByte(0x004E, 1);
  EXPECT_EQ(resets(), 0u);
  // The host's pulse: level 1, drive, level 0, level 1, release. One reset, on the way up.
  host_.WriteAdapterByte(0x004F, 1);
  EXPECT_EQ(resets(), 0u);
  host_.WriteAdapterByte(0x004E, 0);
  EXPECT_EQ(resets(), 0u);
  host_.WriteAdapterByte(0x004E, 1);
  EXPECT_EQ(resets(), 1u);
  host_.WriteAdapterByte(0x004F, 0);
  EXPECT_EQ(resets(), 1u);
  // Released while driven low, the pull-up brings it up: that is a rising edge as well.
  host_.WriteAdapterByte(0x004E, 0);
  host_.WriteAdapterByte(0x004F, 1);
  host_.WriteAdapterByte(0x004F, 0);
  EXPECT_EQ(resets(), 2u);
  // Only bit 0 counts.
  host_.WriteAdapterByte(0x004F, 0xFE);
  host_.WriteAdapterByte(0x004E, 0xFE);
  host_.WriteAdapterByte(0x004E, 0xFF);
  EXPECT_EQ(resets(), 2u);
  EXPECT_EQ(host_.AdapterByte(0x004E), 0xFF);
}

// The read macro of the host, as bytes.
const Bytes kReadMacro = {0x00, 0x03, 0x83, 0x00, 0x00, 0xF0, 0x04, 0x00, 0x00, 0x03, 0x85, 0x00,
                          0x01, 0x05, 0x00, 0x00, 0x00, 0xF0, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF};

TEST_F(SimTargetTest, ReadMacroRunsOncePerWord) {
  Connect();
  ASSERT_TRUE(host_.WriteWords(0x0200, {0x0102, 0x0304, 0x0506}));
  ASSERT_TRUE(host_.Write(0x30, 0x0300, kReadMacro));
  ASSERT_TRUE(host_.Write(0x30, 0x0252, WordBytes({0x0300})));
  auto a = host_.Send(0x39, Bytes{0x00, 0x02, 3, 0});
  EXPECT_EQ(ToWords(a.data), (Words{0x0102, 0x0304, 0x0506}));
  a = host_.Send(0x39, Bytes{0xF0, 0x0F, 8, 0});
  EXPECT_EQ(ToWords(a.data),
            (Words{0xA6F2, 0x0020, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  // More than a frame's worth continues with 0xFE.
  const Bytes request = {0x00, 0xC0, 40, 0};
  EXPECT_EQ(host_.Send(0x39, request).data.size(), 58u);
  EXPECT_EQ(host_.Send(0xFE, request).data.size(), 22u);
}

TEST_F(SimTargetTest, ReadMacroThatIsWrongReadsWrongOrIsRefused) {
  Connect();
  ASSERT_TRUE(host_.WriteWords(0x0200, {0x0102, 0x0304}));
  ASSERT_TRUE(host_.Write(0x30, 0x0252, WordBytes({0x0300})));
  const Bytes read_two = {0x00, 0x02, 2, 0};

  // The address shifted before the address bus instruction: the data goes to the wrong
  // register and every word comes from wherever the address bus was.
  Bytes swapped = kReadMacro;
  std::swap_ranges(swapped.begin(), swapped.begin() + 4, swapped.begin() + 4);
  ASSERT_TRUE(host_.Write(0x30, 0x0300, swapped));
  EXPECT_NE(ToWords(host_.Send(0x39, read_two).data), (Words{0x0102, 0x0304}));

  // Without its end record the macro runs off the end of adapter memory: refused.
  Bytes endless(kReadMacro.begin(), kReadMacro.end() - 4);
  while (endless.size() < kAdapterMemorySize - 0x0300) {
    endless.insert(endless.end(), {kTclkLow, kClock, 0x00, 0x00});
  }
  ASSERT_TRUE(host_.Write(0x30, 0x0300, endless));
  EXPECT_TRUE(host_.Send(0x39, read_two).Refused());
  // A kind the port does not know: refused.
  Bytes unknown = kReadMacro;
  unknown[13] = 0x07;
  ASSERT_TRUE(host_.Write(0x30, 0x0300, unknown));
  EXPECT_TRUE(host_.Send(0x39, read_two).Refused());
  // With the halt sequence's R/W = read the macro reads; with R/W = write it would overwrite.
  ASSERT_TRUE(host_.Write(0x30, 0x0300, kReadMacro));
  host_.Jtag({{1, kInstruction, kIrControl}, {1, kShift16, 0x2200}});
  host_.Send(0x39, read_two);
  EXPECT_EQ(host_.C().PeekWord(0x0200), 0x0000);
}

TEST_F(SimTargetTest, ReleasedChipRunsAndItsWatchdogKeepsResettingIt) {
  Connect();
  host_.C().LoadMemory(kResetVectorAddress, Bytes{0x00, 0xC0}, nullptr);
  host_.C().LoadMemory(0xC000, Bytes{0xFF, 0x3F}, nullptr);  // jmp $
  host_.Send(0x18);
  host_.Jtag({{1, kInstruction, kIrRelease}});
  EXPECT_EQ(host_.C().Cpu().mode, CpuMode::kRunning);
  EXPECT_EQ(host_.C().Cpu().pc, 0xC000);
  const auto pucs = host_.C().PucCount();
  // Simulated time passes while the line is quiet: 0.1 s at 1 MHz is three watchdog periods.
  host_.A().AdvanceTo(host_.A().Now() + 100'000);
  EXPECT_EQ(host_.C().PucCount(), pucs + 3);
  EXPECT_EQ(host_.C().LastPucCause(), PucCause::kWatchdogTime);
  EXPECT_EQ(host_.C().Cpu().pc, 0xC000);
}

}  // namespace
}  // namespace zora::sim::test
