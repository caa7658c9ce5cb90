// The programmer's memory and flash steps replayed as a host sends them, on a flash chip of
// each programming mode, on OTP and EPROM chips and on the chips made to fail: the chip's
// memory afterwards must be what the steps meant, and a wrong count or a bad chip must show
// in it.
#include <gtest/gtest.h>

#include "programming_host.h"

namespace zora::sim::test {
namespace {

constexpr std::uint32_t kBaud = 115200;
constexpr std::uint32_t kVcc = 3000;

// A word pattern with zeros and ones in both bytes, different at every address.
std::uint16_t Pattern(std::uint32_t address) {
  return static_cast<std::uint16_t>((address * 0x9E37u) ^ 0x5A3Cu);
}

Words Image(std::uint16_t address, std::size_t words) {
  Words w;
  for (std::size_t i = 0; i < words; ++i)
    w.push_back(Pattern(static_cast<std::uint32_t>(address + 2 * i)));
  return w;
}

const MemoryArea& AreaOf(const ChipModel& m, MemoryKind kind) {
  for (const auto& a : m.memory) {
    if (a.kind == kind) return a;
  }
  ADD_FAILURE() << m.name << " has no such memory";
  return m.memory.front();
}

// A chip connected as the programmer's connection steps leave it, with the programming steps
// of its device type on top.
class Session {
 public:
  // `device`: the device type the host selected, when the chip is not named after one.
  Session(std::string_view chip, int pmode, std::uint32_t baud = kBaud,
          std::string_view device = {})
      : host(chip, baud), c(host), p(host, c, DeviceNumber(device.empty() ? chip : device)) {
    const auto& m = host.C().Model();
    p.pmode = pmode;
    p.vprog_mv = m.vprog_mv;
    p.vfuse_mv = m.vfuse_mv;
    EXPECT_EQ(c.ConnectJtag(kVcc), 0);
    EXPECT_EQ(c.GainCpuControl(), 0);
    if ((m.IdNumber() & 0xF000) == 0xF000) c.FlashRegisterInit();
  }

  Chip& C() { return host.C(); }
  std::uint16_t Word(std::uint16_t address) { return C().PeekWord(address); }
  void Fill(std::uint16_t address, std::size_t bytes, std::uint8_t value) {
    ASSERT_TRUE(C().LoadMemory(address, Bytes(bytes, value), nullptr));
  }
  // Words from `address` that differ from `expected`; none when the memory holds them.
  std::vector<std::uint16_t> Differences(std::uint16_t address, const Words& expected) {
    std::vector<std::uint16_t> at;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto a = static_cast<std::uint16_t>(address + 2 * i);
      if (Word(a) != expected[i]) at.push_back(a);
    }
    return at;
  }
  bool AllErased(const MemoryArea& area) {
    for (std::uint32_t a = area.start; a < area.End(); a += 2) {
      if (Word(static_cast<std::uint16_t>(a)) != 0xFFFF) return false;
    }
    return true;
  }

  // Flash writing of the device's mode: JTAG with the program macro (blocks of 27), or the
  // routine in target RAM (blocks of 25, each verified). False when a block did not verify;
  // `bad` then holds the first address it reported.
  bool WriteFlash(std::uint16_t address, const Words& words, bool information,
                  std::uint16_t* bad = nullptr) {
    if (p.pmode == 0) {
      p.PrepareFlashJtag();
      p.EndErase();
      p.BeginFlashWrite(information);
      for (std::size_t at = 0; at < words.size(); at += 27) {
        const Words block(
            words.begin() + static_cast<std::ptrdiff_t>(at),
            words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), at + 27)));
        EXPECT_TRUE(p.ProgramBlock(0x3A, static_cast<std::uint16_t>(address + 2 * at), block)
                        .Acknowledged());
      }
      p.EndFlashWrite();
      return true;
    }
    p.LoadFunclet();
    bool verified = true;
    for (std::size_t at = 0; at < words.size() && verified; at += 25) {
      Words block(words.begin() + static_cast<std::ptrdiff_t>(at),
                  words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), at + 25)));
      EXPECT_EQ(p.ProgramBlockVerified(static_cast<std::uint16_t>(address + 2 * at), block), 0);
      if (block[0] != 0xFFFF) {
        verified = false;
        if (bad) *bad = block[0];
      }
    }
    p.RestoreRam();
    return verified;
  }

  void MassErase(bool information) {
    p.PrepareFlashJtag();
    p.MassErase(information);
    p.EndErase();
  }
  void EraseSegment(std::uint16_t address, bool information) {
    p.PrepareFlashJtag();
    p.EraseSegment(address, information);
    p.EndErase();
  }

  TargetHost host;
  ConnectionHost c;
  ProgrammingHost p;
};

struct FlashChip {
  const char* name;
  int pmode;
  friend void PrintTo(const FlashChip& c, std::ostream* os) { *os << c.name; }
};

class SimFlashStepsTest : public ::testing::TestWithParam<FlashChip> {};

TEST_P(SimFlashStepsTest, EraseThenProgramLeavesTheImageAndTheRestAsItWas) {
  Session s(GetParam().name, GetParam().pmode);
  const auto& main = AreaOf(s.C().Model(), MemoryKind::kFlashMain);
  const auto& info = AreaOf(s.C().Model(), MemoryKind::kFlashInfo);
  s.Fill(main.start, main.Size(), 0x00);
  s.Fill(info.start, info.Size(), 0x00);
  const Bytes ram = {0x11, 0x22, 0x33, 0x44};
  ASSERT_TRUE(s.C().LoadMemory(0x0200, ram, nullptr));

  // A mass erase of the main memory leaves the information memory; a segment erase of the
  // first information segment leaves the second.
  const auto before = s.host.A().Now();
  s.MassErase(false);
  EXPECT_GE(s.host.A().Now() - before, 266'662u);  // its TCLK cycles at 1 MHz
  EXPECT_TRUE(s.AllErased(main));
  EXPECT_EQ(s.Word(info.start), 0x0000);
  s.EraseSegment(info.start, true);
  for (std::uint32_t a = info.start; a < info.End(); a += 2) {
    EXPECT_EQ(s.Word(static_cast<std::uint16_t>(a)), a < info.start + info.length ? 0xFFFF : 0)
        << std::hex << a;
  }
  auto counters = s.C().Programming().flash;
  EXPECT_EQ(counters.mass_erases_main, 1u);
  EXPECT_EQ(counters.mass_erases_info, 0u);
  EXPECT_EQ(counters.segment_erases, 1u);
  EXPECT_EQ(counters.incomplete_operations, 0u);

  // Blocks of odd length across the main memory, the reset vector, an information word.
  const auto first = Image(main.start, 61);
  const auto top = static_cast<std::uint16_t>(main.End() - 8);
  const auto last = Image(top, 4);
  const auto inf = Image(static_cast<std::uint16_t>(info.start + 0x10), 3);
  EXPECT_TRUE(s.WriteFlash(main.start, first, false));
  EXPECT_TRUE(s.WriteFlash(top, last, false));
  EXPECT_TRUE(s.WriteFlash(static_cast<std::uint16_t>(info.start + 0x10), inf, true));
  EXPECT_EQ(s.Differences(main.start, first), std::vector<std::uint16_t>{});
  EXPECT_EQ(s.Differences(top, last), std::vector<std::uint16_t>{});
  EXPECT_EQ(s.Differences(static_cast<std::uint16_t>(info.start + 0x10), inf),
            std::vector<std::uint16_t>{});
  EXPECT_EQ(s.Word(static_cast<std::uint16_t>(main.start + 2 * 61)), 0xFFFF);
  EXPECT_EQ(s.Word(static_cast<std::uint16_t>(info.start + info.length)), 0x0000);
  counters = s.C().Programming().flash;
  EXPECT_EQ(counters.words_programmed, 61u + 4u + 3u);
  EXPECT_EQ(counters.incomplete_operations, 0u);
  if (GetParam().pmode != 0) {
    // The routine ran with a flash clock inside its window, and RAM is back as it was.
    EXPECT_GE(s.C().Flash().FlashClockHz(), FlashController::kMinFlashClockHz);
    EXPECT_LE(s.C().Flash().FlashClockHz(), FlashController::kMaxFlashClockHz);
    EXPECT_EQ(s.C().PeekWord(0x0200), 0x2211);
    EXPECT_EQ(s.C().PeekWord(0x0202), 0x4433);
  }
}

TEST_P(SimFlashStepsTest, ProgrammingOverContentsOnlyClearsBits) {
  Session s(GetParam().name, GetParam().pmode);
  const auto& main = AreaOf(s.C().Model(), MemoryKind::kFlashMain);
  // Without an erase, words that need a 0 to become 1 come out as the AND; the routine in RAM
  // reports the first such word.
  s.Fill(main.start, 4, 0x0F);
  std::uint16_t bad = 0;
  const bool verified = s.WriteFlash(main.start, {0xFF00, 0x00FF, 0x1234}, false, &bad);
  EXPECT_EQ(s.Word(main.start), 0x0F00);
  EXPECT_EQ(s.Word(static_cast<std::uint16_t>(main.start + 2)), 0x000F);
  EXPECT_EQ(s.Word(static_cast<std::uint16_t>(main.start + 4)), 0x1234);
  if (GetParam().pmode != 0) {
    EXPECT_FALSE(verified);
    EXPECT_EQ(bad, main.start);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryProgrammingMode, SimFlashStepsTest,
                         ::testing::Values(FlashChip{"ZORA16F114", 0}, FlashChip{"ZORA16F124", 0},
                                           FlashChip{"ZORA16F216", 1}, FlashChip{"ZORA16F248", 1},
                                           FlashChip{"ZORA16F5B0", 1}, FlashChip{"ZORA16F4A6", 2},
                                           FlashChip{"ZORA16F4C8", 2}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- the clock measurement ----

// The clock routine counts once per 6 CPU cycles from the instruction 0x15 that releases it to
// the test register write that takes it: the 64,000 TCLK cycles of the clock record, less the
// routine's set-up at the reset clock. The line's rate and a host that waits after the start
// command do not enter the count, and the divider puts every chip's flash clock in its window.
TEST(SimFunctletClockTest, TheCountCoversTheClockRecordAloneAtEveryRateAndDelay) {
  struct Line {
    std::uint32_t baud;
    std::uint64_t pause_us;
  };
  for (const auto& chip :
       {FlashChip{"ZORA16F216", 1}, FlashChip{"ZORA16F232", 1}, FlashChip{"ZORA16F248", 1},
        FlashChip{"ZORA16F5B0", 1}, FlashChip{"ZORA16F5B8", 1}, FlashChip{"ZORA16F4A6", 2},
        FlashChip{"ZORA16F4C8", 2}}) {
    std::optional<std::uint32_t> first_count;
    for (const Line line : {Line{9600, 0}, Line{19200, 10'000}, Line{115200, 0},
                            Line{115200, 10'000}}) {
      SCOPED_TRACE(testing::Message() << chip.name << " at " << line.baud << ", "
                                      << line.pause_us << " us after 0x16");
      Session s(chip.name, chip.pmode, line.baud);
      s.p.pause_after_start_us = line.pause_us;
      s.p.LoadFunclet();
      const std::uint64_t mclk = s.C().Model().dco_hz;
      EXPECT_EQ(s.C().CpuClockHz(), mclk);
      EXPECT_GE(s.p.count, mclk * 63'900 / 6'000'000);
      EXPECT_LE(s.p.count, mclk * 64'003 / 6'000'000);
      if (!first_count) first_count = s.p.count;
      EXPECT_EQ(s.p.count, *first_count);
      EXPECT_EQ(s.C().Flash().Fctl2(), 0x9640 | s.p.divider);
      EXPECT_TRUE(s.C().Flash().FlashClockInWindow()) << s.C().Flash().FlashClockHz();
    }
  }
}

// The programming routine starts at the 0x15 after its start command as well: at 9600 baud,
// with the host pausing after every start command, blocks program and verify, and a word that
// cannot take its value is still reported.
TEST(SimFunctletClockTest, ASlowLineAndALateHostStillProgramAndVerify) {
  Session s("ZORA16F216", 1, 9600);
  s.p.pause_after_start_us = 10'000;
  const auto& main = AreaOf(s.C().Model(), MemoryKind::kFlashMain);
  const auto image = Image(main.start, 30);
  EXPECT_TRUE(s.WriteFlash(main.start, image, false));
  EXPECT_EQ(s.Differences(main.start, image), std::vector<std::uint16_t>{});
  EXPECT_TRUE(s.C().Flash().FlashClockInWindow()) << s.C().Flash().FlashClockHz();
  EXPECT_EQ(s.C().Programming().flash.incomplete_operations, 0u);
  // Over those contents, a word that needs a bit back at 1 does not verify.
  std::uint16_t bad = 0;
  const auto at = static_cast<std::uint16_t>(main.start + 4);
  EXPECT_FALSE(s.WriteFlash(at, {static_cast<std::uint16_t>(~s.Word(at))}, false, &bad));
  EXPECT_EQ(bad, at);
}

// A user's program that put the CPU to sleep (CPUOFF) before the programmer connected: the
// connection's reset clears the status register, so the routines started later run.
TEST(SimFunctletClockTest, AProgramThatWentToSleepDoesNotKeepTheRoutinesAsleep) {
  Session s("ZORA16F216", 1);
  // 0xC000: bis #0x10, sr; jmp $.
  ASSERT_TRUE(s.C().LoadMemory(0xC000, Bytes{0x32, 0xD0, 0x10, 0x00, 0xFF, 0x3F}, nullptr));
  ASSERT_TRUE(s.C().LoadMemory(kResetVectorAddress, Bytes{0x00, 0xC0}, nullptr));
  ASSERT_EQ(s.c.ReleaseJtag(), 0);
  s.host.A().AdvanceTo(s.host.A().Now() + 1000);
  EXPECT_EQ(s.C().Registers().r[2] & 0x0010, 0x0010);
  ASSERT_EQ(s.c.ConnectJtag(kVcc), 0);
  ASSERT_EQ(s.c.GainCpuControl(), 0);
  s.c.FlashRegisterInit();
  EXPECT_TRUE(s.WriteFlash(0xC100, Image(0xC100, 10), false));
  EXPECT_EQ(s.Differences(0xC100, Image(0xC100, 10)), std::vector<std::uint16_t>{});
  EXPECT_GT(s.p.count, 40'000u);
}

// ---- chips that must not come out as programmed ----

TEST(SimFailingChipTest, StuckBitShowsInTheRoutinesVerifyAndInTheReadBack) {
  {
    Session s("stuck-bit", 1, kBaud, "ZORA16F216");
    std::uint16_t bad = 0;
    EXPECT_FALSE(s.WriteFlash(0xC000, {0x0000, 0x0000}, false, &bad));
    EXPECT_EQ(bad, 0xC000);
    EXPECT_EQ(s.Word(0xC000), 0x0010);
  }
  {
    Session s("stuck-bit-jtag", 0, kBaud, "ZORA16F114");
    s.WriteFlash(0xF000, {0x0000, 0x0000}, false);
    EXPECT_EQ(s.host.ReadWords(0xF000, 2, 0x21), (Words{0x0010, 0x0000}));
  }
}

TEST(SimFailingChipTest, FastDcoMakesTheComputedDividerMissTheWindow) {
  Session s("fast-dco", 1, kBaud, "ZORA16F216");
  std::uint16_t bad = 0;
  EXPECT_FALSE(s.WriteFlash(0xC000, Image(0xC000, 25), false, &bad));
  EXPECT_GT(s.C().Flash().FlashClockHz(), FlashController::kMaxFlashClockHz);
  EXPECT_NE(s.Differences(0xC000, Image(0xC000, 25)), std::vector<std::uint16_t>{});
  EXPECT_GT(s.C().Programming().flash.incomplete_operations, 0u);
}

TEST(SimFailingChipTest, EraseCutShortLeavesWordsUnerased) {
  Session s("slow-erase", 1, kBaud, "ZORA16F216");
  const auto& main = AreaOf(s.C().Model(), MemoryKind::kFlashMain);
  s.Fill(main.start, main.Size(), 0x00);
  s.MassErase(false);
  EXPECT_FALSE(s.AllErased(main));
  // The erase check finds it: the compare command names the first word still programmed.
  const auto check = s.host.Send(0x1B, WordBytes({main.start, 0x100, 0xFFFF}));
  EXPECT_EQ(check.Word(0), 1);
  s.EraseSegment(0xC200, false);
  EXPECT_NE(s.Word(0xC3FE), 0xFFFF);
  EXPECT_EQ(s.C().Programming().flash.incomplete_operations, 2u);
}

// ---- wrong counts in the host's lists show on the chip ----

TEST(SimWrongStepsTest, TooFewCyclesInTheListsLeaveTheFlashIncomplete) {
  {
    Session s("ZORA16F114", 0);
    s.Fill(0xF000, 0x200, 0x00);
    s.p.segment_erase_cycles = 9'999;
    s.EraseSegment(0xF000, false);
    EXPECT_EQ(s.Word(0xF1FE), 0x0000);
    EXPECT_EQ(s.Word(0xF1FC), 0xFFFF);
  }
  {
    Session s("ZORA16F114", 0);
    s.p.macro_program_cycles = 29;
    s.WriteFlash(0xF000, {0x0000}, false);
    EXPECT_EQ(s.Word(0xF000), 0x8000);
  }
}

// ---- EPROM and OTP ----

struct OtpChip {
  const char* name;
  std::uint16_t address;
  friend void PrintTo(const OtpChip& c, std::ostream* os) { *os << c.name; }
};

class SimOtpStepsTest : public ::testing::TestWithParam<OtpChip> {};

TEST_P(SimOtpStepsTest, BeginWriteEndProgramsTheBlocksAndEndsWithVppOff) {
  Session s(GetParam().name, 0);
  const auto address = GetParam().address;
  const auto image = Image(address, 40);
  s.p.BeginOtpWrite();
  EXPECT_EQ(
      s.host.T().Vpp(s.host.A().State()).route,
      s.C().Model().programming_pin == ProgrammingPin::kTdi ? VppRoute::kTdi : VppRoute::kTest);
  EXPECT_TRUE(
      s.p.ProgramBlock(0x1C, address, Words(image.begin(), image.begin() + 27)).Acknowledged());
  EXPECT_TRUE(s.p.ProgramBlock(0x1C, static_cast<std::uint16_t>(address + 54),
                               Words(image.begin() + 27, image.end()))
                  .Acknowledged());
  s.p.EndOtpWrite();
  EXPECT_EQ(s.Differences(address, image), std::vector<std::uint16_t>{});
  EXPECT_EQ(s.Word(static_cast<std::uint16_t>(address + 80)), 0xFFFF);
  EXPECT_EQ(s.C().Programming().otp_words_programmed, 40u);
  EXPECT_EQ(s.host.T().Vpp(s.host.A().State()).route, VppRoute::kReleased);
  EXPECT_TRUE(s.C().Cpu().UnderJtag());
}

TEST_P(SimOtpStepsTest, WithTheWrongProgrammingVoltageNothingIsWritten) {
  Session s(GetParam().name, 0);
  s.p.vprog_mv = s.C().Model().vprog_mv - 1000;
  s.p.BeginOtpWrite();
  s.p.ProgramBlock(0x1C, GetParam().address, {0x0000, 0x0000});
  s.p.EndOtpWrite();
  EXPECT_EQ(s.Word(GetParam().address), 0xFFFF);
  EXPECT_EQ(s.C().Programming().otp_words_refused, 2u);
}

INSTANTIATE_TEST_SUITE_P(OtpAndEprom, SimOtpStepsTest,
                         ::testing::Values(OtpChip{"ZORA16P3A6", 0xC000},
                                           OtpChip{"ZORA16E3A6", 0xC000},
                                           OtpChip{"ZORA16P12A", 0xE000},
                                           OtpChip{"ZORA16P4A2", 0x8000}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- the fuse ----

TEST(SimFuseStepsTest, BlowFuseSequenceLeavesTheChipAnsweringLikeABlownFuse) {
  for (const auto* chip : {"ZORA16F216", "ZORA16F114", "ZORA16P12A", "ZORA16P3A6"}) {
    SCOPED_TRACE(chip);
    Session s(chip, 0);
    EXPECT_EQ(s.p.BlowFuseSequence(kVcc), 0);
    EXPECT_TRUE(s.C().FuseBlown());
    EXPECT_EQ(s.C().Programming().fuse_blow_attempts, 1u);
  }
}

TEST(SimFuseStepsTest, WrongGuardWordsOrTooLowAVoltageLeaveTheFuse) {
  {
    Session s("ZORA16F216", 1);
    s.p.guard_words[1] = 0xA50E;
    EXPECT_EQ(s.p.BlowFuseSequence(kVcc), -13);
    EXPECT_FALSE(s.C().FuseBlown());
  }
  {
    Session s("ZORA16F216", 1);
    s.p.vfuse_mv = 6000;
    EXPECT_EQ(s.p.BlowFuseSequence(kVcc), -13);
    EXPECT_FALSE(s.C().FuseBlown());
  }
}

}  // namespace
}  // namespace zora::sim::test
