// The adapter's programming commands on the chip: the program macro (0x3A), EPROM and OTP words
// (0x1C) with the programming voltage's level and routing, and the fuse (0x20) with its guard
// words, level and routing, kept in the chip's state file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "connection_host.h"
#include "zora/sim/state_file.h"

namespace zora::sim::test {
namespace {

using namespace jtag;
namespace fs = std::filesystem;

// A chip under JTAG control, as after the programmer's connection steps.
class Connected {
 public:
  explicit Connected(std::string_view chip) : host(chip), c(host) {
    EXPECT_EQ(c.ConnectJtag(3000), 0);
    EXPECT_EQ(c.GainCpuControl(), 0);
  }
  // Vpp at `mv`, then the switch codes in order.
  void Vpp(std::uint32_t mv, std::initializer_list<std::uint16_t> codes) {
    host.SetVpp(mv);
    for (auto code : codes) EXPECT_TRUE(host.Send(0x26, WordBytes({code})).Acknowledged());
  }
  ProgrammingCounters Counters() { return host.C().Programming(); }

  TargetHost host;
  ConnectionHost c;
};

// ---- program macro ----

TEST(SimProgramMacroTest, RunsTheMacroAt0x0250OncePerWord) {
  Connected t("ZORA16F216");
  // A macro that writes each word where its address says: address bus, then the word through
  // "data to address" with R/W on write.
  ASSERT_TRUE(t.host.Write(
      0x30, 0x0300,
      Records({{0, 3, 0x83}, {0, 0xF0, 4}, {0, 3, 0x85}, {1, 0xF0, 2}, {1, 0xFF, 0xFFFF}})));
  // The read macro's pointer names another macro: 0x3A must not take it.
  ASSERT_TRUE(t.host.Write(0x30, 0x0340, Records({{1, 0xFF, 0xFFFF}})));
  ASSERT_TRUE(t.host.Write(0x30, 0x0250, WordBytes({0x0300, 0x0340})));
  t.c.List({{1, 3, 0x13}, {1, 0, 0x2200}});
  const auto writes = t.host.C().Stats().jtag_writes;
  EXPECT_TRUE(t.host.Send(0x3A, WordBytes({0x0210, 3, 0x1111, 0x2222, 0x3333})).Acknowledged());
  EXPECT_EQ(t.host.C().PeekWord(0x0210), 0x1111);
  EXPECT_EQ(t.host.C().PeekWord(0x0212), 0x2222);
  EXPECT_EQ(t.host.C().PeekWord(0x0214), 0x3333);
  EXPECT_EQ(t.host.C().PeekWord(0x0216), 0x0000);
  EXPECT_EQ(t.host.C().Stats().jtag_writes, writes + 3);
}

TEST(SimProgramMacroTest, BrokenMacroOrShortBlockIsRefusedWithoutRunning) {
  Connected t("ZORA16F216");
  t.c.List({{1, 3, 0x13}, {1, 0, 0x2200}});
  ASSERT_TRUE(t.host.Write(0x30, 0x0250, WordBytes({0x0300})));
  struct Case {
    const char* name;
    Bytes macro;
    Bytes command;
  };
  const Bytes good =
      Records({{0, 3, 0x83}, {0, 0xF0, 4}, {0, 3, 0x85}, {1, 0xF0, 2}, {1, 0xFF, 0xFFFF}});
  const Case cases[] = {
      {"no end record",
       Records({{0, 3, 0x83},
                {0, 0xF0, 4},
                {0, 3, 0x85},
                {1, 0xF0, 2},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83},
                {0, 3, 0x83}}),
       WordBytes({0x0220, 1, 0x4444})},
      {"a kind the port does not know",
       Records({{0, 3, 0x83}, {0, 0xF0, 4}, {0, 3, 0x85}, {1, 0xF0, 3}, {1, 0xFF, 0xFFFF}}),
       WordBytes({0x0220, 1, 0x4444})},
      {"fewer words than the count", good, WordBytes({0x0220, 2, 0x4444})},
      {"no count", good, WordBytes({0x0220})},
      {"past the address space", good, WordBytes({0xFFFE, 2, 0x4444, 0x4444})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(t.host.Write(0x30, 0x0300, c.macro));
    EXPECT_TRUE(t.host.Send(0x3A, c.command).Refused());
    EXPECT_EQ(t.host.C().PeekWord(0x0220), 0x0000);
  }
}

// ---- EPROM and OTP ----

TEST(SimOtpProgrammingTest, WordsTakeOnlyWithVppRightAndOnTheChipsPin) {
  struct Case {
    const char* chip;
    std::uint16_t address;
    std::uint32_t vpp_mv;
    std::initializer_list<std::uint16_t> codes;
    bool programs;
  };
  const Case cases[] = {
      // ZORA16P3A6: VPROG 12.5 V on TEST.
      {"ZORA16P3A6", 0xC000, 12500, {0x10}, true},
      {"ZORA16P3A6", 0xC000, 11950, {0x10}, true},   // 4.4 % low
      {"ZORA16P3A6", 0xC000, 11800, {0x10}, false},  // 5.6 % low
      {"ZORA16P3A6", 0xC000, 6000, {0x10}, false},
      {"ZORA16P3A6", 0xC000, 12500, {0x0D, 0x07}, false},  // on TDI
      {"ZORA16P3A6", 0xC000, 12500, {0x0D}, false},        // released
      {"ZORA16P3A6", 0xC000, 12500, {0x10, 0x00}, false},  // switched off again
      // ZORA16P12A: VPROG 12.0 V on TDI, which takes code 7 only right after 0x0D.
      {"ZORA16P12A", 0xE000, 12000, {0x0D, 0x07}, true},
      {"ZORA16P12A", 0xE000, 12500, {0x0D, 0x07}, true},   // 4.2 % high
      {"ZORA16P12A", 0xE000, 11300, {0x0D, 0x07}, false},  // 5.8 % low
      {"ZORA16P12A", 0xE000, 12000, {0x07}, false},
      {"ZORA16P12A", 0xE000, 12000, {0x10}, false},
      // The EPROM takes it like the OTP.
      {"ZORA16E3A6", 0xC000, 12500, {0x10}, true},
      {"ZORA16E3A6", 0xC000, 12500, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.chip << " " << c.vpp_mv << " mV, " << c.codes.size() << " codes");
    Connected t(c.chip);
    ASSERT_TRUE(t.host.C().LoadMemory(c.address, Bytes{0xF0, 0xF0, 0xFF, 0xFF}, nullptr));
    t.Vpp(c.vpp_mv, c.codes);
    // Acknowledged either way: the host finds out when it reads back.
    EXPECT_TRUE(t.host.Send(0x1C, WordBytes({c.address, 2, 0x00FF, 0x1234})).Acknowledged());
    // Bits only go from 1 to 0.
    EXPECT_EQ(t.host.C().PeekWord(c.address), c.programs ? 0x00F0 : 0xF0F0);
    EXPECT_EQ(t.host.C().PeekWord(static_cast<std::uint16_t>(c.address + 2)),
              c.programs ? 0x1234 : 0xFFFF);
    EXPECT_EQ(t.Counters().otp_words_programmed, c.programs ? 2u : 0u);
    EXPECT_EQ(t.Counters().otp_words_refused, c.programs ? 0u : 2u);
  }
}

TEST(SimOtpProgrammingTest, OnlyTheProgrammingCommandProgramsAndOnlyUnderJtag) {
  Connected t("ZORA16P3A6");
  t.Vpp(12500, {0x10});
  // A plain write, even with the voltage on.
  EXPECT_TRUE(t.host.WriteWord(0xC000, 0x0000));
  EXPECT_EQ(t.host.C().PeekWord(0xC000), 0xFFFF);
  // Released, the CPU has the bus: the adapter's cycles reach nothing.
  t.c.List({{1, 3, 0x15}});
  EXPECT_TRUE(t.host.Send(0x1C, WordBytes({0xC000, 1, 0x0000})).Acknowledged());
  EXPECT_EQ(t.host.C().PeekWord(0xC000), 0xFFFF);
  EXPECT_EQ(t.Counters().otp_words_programmed, 0u);
}

TEST(SimOtpProgrammingTest, EachWordTakesItsPulseTime) {
  Connected t("ZORA16P4A2");
  t.Vpp(12500, {0x10});
  Words block(27, 0x0000);
  Bytes data = WordBytes({0x8000, 27});
  for (auto w : block) Put(data, w);
  const auto before = t.host.A().Now();
  EXPECT_TRUE(t.host.Send(0x1C, data).Acknowledged());
  EXPECT_GE(t.host.A().Now() - before, 27 * kOtpPulseUs);
  EXPECT_EQ(t.Counters().otp_words_programmed, 27u);
}

// ---- the fuse ----

TEST(SimFuseTest, BlowsWithTheRightGuardWordsLevelAndPin) {
  struct Case {
    const char* chip;
    std::uint32_t vpp_mv;
    std::initializer_list<std::uint16_t> codes;
    std::array<std::uint16_t, 3> guards;
    bool blows;
  };
  const std::array<std::uint16_t, 3> right = {0x5AF0, 0xA50F, 0x0FF0};
  const Case cases[] = {
      // ZORA16F216: VFUSE 6.5 V on TEST.
      {"ZORA16F216", 6500, {0x10}, right, true},
      {"ZORA16F216", 6200, {0x10}, right, true},   // 95.4 %
      {"ZORA16F216", 6100, {0x10}, right, false},  // 93.8 %
      {"ZORA16F216", 6500, {0x0D, 0x07}, right, false},
      {"ZORA16F216", 6500, {0x0D}, right, false},
      {"ZORA16F216", 6500, {0x10}, {0x5AF1, 0xA50F, 0x0FF0}, false},
      {"ZORA16F216", 6500, {0x10}, {0x5AF0, 0xA50E, 0x0FF0}, false},
      {"ZORA16F216", 6500, {0x10}, {0x5AF0, 0xA50F, 0x0FF1}, false},
      {"ZORA16F216", 6500, {0x10}, {0x0FF0, 0xA50F, 0x5AF0}, false},
      // ZORA16F114 has no TEST pin: its fuse voltage goes onto TDI.
      {"ZORA16F114", 6500, {0x0D, 0x07}, right, true},
      {"ZORA16F114", 6500, {0x10}, right, false},
      {"ZORA16P12A", 6500, {0x0D, 0x07}, right, true},
      // No fuse at all.
      {"ZORA16F5B0", 6500, {0x10}, right, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chip << " " << c.vpp_mv << " mV " << std::hex
                                    << c.guards[0] << " " << c.guards[1] << " " << c.guards[2]);
    Connected t(c.chip);
    t.Vpp(c.vpp_mv, c.codes);
    Bytes guards;
    for (auto w : c.guards) Put(guards, w);
    EXPECT_TRUE(t.host.Send(0x20, guards).Acknowledged());
    EXPECT_EQ(t.host.C().FuseBlown(), c.blows);
    EXPECT_EQ(t.Counters().fuse_blow_attempts, 1u);
    // The JTAG port answers as a blown fuse makes it, or as before.
    const auto answer = t.c.List({{1, 3, 0x13}, {1, 0, 0x2401}})[1];
    EXPECT_EQ(answer == 0x5555, c.blows) << std::hex << answer;
    EXPECT_EQ(t.host.Send(0x18).Word(0), c.blows ? 0x5555 : 0xFFFE);
  }
}

TEST(SimFuseTest, ShortCommandIsRefusedAndBlowsNothing) {
  Connected t("ZORA16F216");
  t.Vpp(6500, {0x10});
  EXPECT_TRUE(t.host.Send(0x20, WordBytes({0x5AF0, 0xA50F})).Refused());
  EXPECT_FALSE(t.host.C().FuseBlown());
}

TEST(SimFuseTest, BlownFuseIsKeptInTheStateFileAcrossARestart) {
  const auto path =
      (fs::temp_directory_path() / ("zora-sim-fuse-" + std::to_string(::getpid()) + ".hex"))
          .string();
  {
    Connected t("ZORA16F216");
    ASSERT_TRUE(t.host.C().LoadMemory(0xC000, Bytes{0x34, 0x12}, nullptr));
    t.Vpp(6500, {0x10});
    t.host.Send(0x20, WordBytes({0x5AF0, 0xA50F, 0x0FF0}));
    ASSERT_TRUE(t.host.C().FuseBlown());
    std::string error;
    ASSERT_TRUE(SaveStateFile(t.host.C(), path, &error)) << error;
  }
  TargetHost host("ZORA16F216");
  std::string error;
  ASSERT_TRUE(LoadStateFile(host.C(), path, &error)) << error;
  fs::remove(path);
  EXPECT_TRUE(host.C().FuseBlown());
  EXPECT_EQ(host.C().PeekWord(0xC000), 0x1234);
  ConnectionHost c(host);
  ASSERT_EQ(c.ConnectJtag(3000), 0);  // the port itself is there
  EXPECT_EQ(c.GainCpuControl(), -12);
  EXPECT_EQ(host.ReadWords(0x0FF0, 1, 0x21), (Words{0x5555}));
}

// ---- the chip's own time ----

TEST(SimChipTimeTest, OnlyClockingAndPulsesCountAsTheChipsTime) {
  // What each command spends on the chip's own work, in its executed event and in the adapter's
  // statistics: the TCLK cycles of clock records (also inside the program macro), and the
  // programming and fuse pulses. Bus cycles, shifts and reads are the adapter's time.
  struct Case {
    const char* what;
    const char* chip;
    std::uint8_t code;
    Bytes data;
    std::uint64_t chip_us;
  };
  const Case cases[] = {
      {"clock records", "ZORA16F216", 0x28,
       Records({{1, 3, 0x19}, {1, 2, 10000}, {0, 2, 0}, {1, 2, 3333}, {1, 0, 0x0880}}), 13333},
      {"a pulse and shifts", "ZORA16F216", 0x28, Records({{1, 5, 0}, {1, 3, 0x83}, {1, 0, 0x0200}}),
       0},
      {"reading words", "ZORA16F216", 0x11, WordBytes({0x0200, 4}), 0},
      {"writing words", "ZORA16F216", 0x12, WordBytes({0x0200, 4, 1, 2}), 0},
      {"the program macro's clock record, once per word", "ZORA16F216", 0x3A,
       WordBytes({0x0210, 3, 0x1111, 0x2222, 0x3333}), 3 * 60},
      {"EPROM and OTP words", "ZORA16P4A2", 0x1C, WordBytes({0x8000, 2, 0, 0}), 2 * kOtpPulseUs},
      {"the fuse pulse", "ZORA16F216", 0x20, WordBytes({0x5AF0, 0xA50F, 0x0FF0}), kFusePulseUs},
      {"no fuse pulse for wrong guard words", "ZORA16F216", 0x20,
       WordBytes({0x5AF0, 0xA50F, 0x0FF1}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connected t(c.chip);
    t.Vpp(c.code == 0x20 ? 6500 : 12500, {0x10});
    // A program macro with the clock record of the library's: 60 cycles a word.
    ASSERT_TRUE(t.host.Write(0x30, 0x0300,
                             Records({{0, 3, 0x83},
                                      {0, 0xF0, 4},
                                      {0, 3, 0x85},
                                      {1, 0xF0, 2},
                                      {0, 2, 0x3C},
                                      {1, 0xFF, 0xFFFF}})));
    ASSERT_TRUE(t.host.Write(0x30, 0x0250, WordBytes({0x0300})));
    const auto before = t.host.A().Stats().chip_time_us;
    const auto answer = t.host.Send(c.code, c.data);
    ASSERT_TRUE(answer.Acknowledged() || answer.Replied());
    EXPECT_EQ(t.host.A().Stats().chip_time_us - before, c.chip_us);
    const auto events = t.host.A().Log().Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, EventKind::kFrameExecuted);
    EXPECT_EQ(events.back().detail32, c.chip_us);
    EXPECT_EQ(FormatEvent(events.back()).find(" chip-us ") != std::string::npos, c.chip_us != 0);
  }
}

}  // namespace
}  // namespace zora::sim::test
