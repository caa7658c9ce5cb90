// The programmer's connection sequences replayed against every chip model: the chip must end
// up in the state the steps mean to leave it in, and a wrong step must show on the chip.
#include <gtest/gtest.h>

#include "connection_host.h"

namespace zora::sim::test {
namespace {

// The device types: every model named after one (the mismatching chips have other names).
std::vector<std::string> DeviceTypes() {
  std::vector<std::string> names;
  for (const auto& m : ChipModels()) {
    if (m.name.starts_with("ZORA16")) names.push_back(m.name);
  }
  return names;
}

// A number counts as known where a device type carries it.
bool Known(std::uint16_t address, std::uint16_t number) {
  for (const auto& m : ChipModels()) {
    if (m.name.starts_with("ZORA16") && m.id_address == address && m.IdNumber() == number) {
      return true;
    }
  }
  return false;
}

std::uint32_t MidSupply(const ChipModel& m) {
  return (m.vcc_min_mv + m.vcc_max_mv) / 2 / 100 * 100;
}

// The top of the chip's highest memory area: where its program starts, for the reset vector.
std::uint16_t ProgramStart(const ChipModel& m) {
  std::uint16_t start = 0;
  for (const auto& a : m.memory) start = std::max(start, a.start);
  return start;
}

class SimConnectionTest : public ::testing::TestWithParam<std::string> {
 protected:
  SimConnectionTest() : host_(GetParam()), c_(host_) {}
  const ChipModel& Model() { return host_.C().Model(); }
  TargetHost host_;
  ConnectionHost c_;
};

TEST_P(SimConnectionTest, InitAndReleaseLeaveTheChipAsTheStepsMeanIt) {
  const auto& model = Model();
  const std::uint16_t start = ProgramStart(model);
  ASSERT_TRUE(host_.C().LoadMemory(
      kResetVectorAddress,
      Bytes{static_cast<std::uint8_t>(start & 0xFF), static_cast<std::uint8_t>(start >> 8)},
      nullptr));
  // The program there is `jmp $`: released, the CPU stays at its start.
  ASSERT_TRUE(host_.C().LoadMemory(start, Bytes{0xFF, 0x3F}, nullptr));

  ASSERT_EQ(c_.ConnectJtag(MidSupply(model)), 0);
  EXPECT_EQ(c_.version, model.jtag_version);
  EXPECT_EQ(c_.jtag_id, model.jtag_id);

  ASSERT_EQ(c_.GainCpuControl(), 0);
  EXPECT_EQ(c_.watchdog_attempts, 0);
  auto cpu = host_.C().Cpu();
  EXPECT_TRUE(cpu.UnderJtag()) << CpuModeName(cpu.mode);
  EXPECT_TRUE(cpu.vector_fetch_pending);
  EXPECT_TRUE(host_.C().WatchdogStatus().held);

  // IdentifyTarget's reads: the number where the chip keeps it, the fuses, the block once.
  const auto number = c_.ReadDeviceId(Known);
  EXPECT_EQ(number, model.IdNumber());
  EXPECT_EQ(c_.id_address, model.id_address);
  EXPECT_EQ(c_.revision, model.id_block[2]);
  if ((number & 0xF000) == 0xF000) {
    c_.FlashRegisterInit();
    // Test register bit 1 (bit 2 on version 2 ports, after the translation) is left set.
    EXPECT_TRUE(host_.C().Flash().JtagAccess());
    EXPECT_EQ(host_.C().Flash().AccessRegister(), 0x0000);
  }
  EXPECT_EQ(c_.ReadConfigFuses(), model.fuse_value);
  const auto block = c_.ReadIdBlock();
  EXPECT_EQ(block, Bytes(model.id_block.begin(), model.id_block.end()));
  const auto stats = host_.C().Stats();
  EXPECT_EQ(stats.fuse_reads, 1u);
  EXPECT_EQ(stats.id_word_reads.back(), 1u);
  // Identification changed nothing about the CPU or the watchdog.
  EXPECT_TRUE(host_.C().Cpu().UnderJtag());
  EXPECT_TRUE(host_.C().WatchdogStatus().held);

  // The halt for the read macro and its release keep the CPU under JTAG control.
  c_.SetCpuHalted(true);
  EXPECT_EQ(host_.C().Cpu().mode, CpuMode::kJtagHalted);
  c_.SetCpuHalted(false);
  EXPECT_EQ(host_.C().Cpu().mode, CpuMode::kJtag);

  ASSERT_EQ(c_.ReleaseJtag(), 0);
  cpu = host_.C().Cpu();
  EXPECT_EQ(cpu.mode, CpuMode::kRunning);
  EXPECT_EQ(cpu.pc, start);
  EXPECT_FALSE(host_.C().WatchdogStatus().held);
  EXPECT_FALSE(host_.T().ChipAnswers());  // lines off, supply still on
  EXPECT_TRUE(host_.C().Powered());
}

TEST_P(SimConnectionTest, JtagPucShowsTheResetVectorAddress) {
  ASSERT_EQ(c_.ConnectJtag(MidSupply(Model())), 0);
  ASSERT_EQ(c_.GainCpuControl(), 0);
  const auto pucs = host_.C().PucCount(PucCause::kJtagControl);
  EXPECT_EQ(c_.JtagPuc(), 0);
  EXPECT_EQ(host_.C().PucCount(PucCause::kJtagControl), pucs + 1);
  EXPECT_TRUE(host_.C().Cpu().UnderJtag());
  // The reset started the watchdog again.
  EXPECT_FALSE(host_.C().WatchdogStatus().held);
}

TEST_P(SimConnectionTest, FullResetListsWorkOnEveryPort) {
  ASSERT_EQ(c_.ConnectJtag(MidSupply(Model())), 0);
  const auto& chip = host_.C();
  // One reset from the control register, one from the test register (the running watchdog
  // adds its own while the frames arrive).
  const auto control = chip.PucCount(PucCause::kJtagControl);
  const auto test = chip.PucCount(PucCause::kJtagTest);
  EXPECT_EQ(c_.FullReset(), 0);
  EXPECT_EQ(chip.PucCount(PucCause::kJtagControl), control + 1);
  EXPECT_EQ(chip.PucCount(PucCause::kJtagTest), test + 1);
  EXPECT_EQ(chip.LastPucCause(), PucCause::kJtagTest);
  EXPECT_TRUE(host_.C().Cpu().UnderJtag());
}

TEST_P(SimConnectionTest, ResetLinePulseResetsOnce) {
  ASSERT_EQ(c_.ConnectJtag(MidSupply(Model())), 0);
  const auto pucs = host_.C().PucCount(PucCause::kResetPin);
  EXPECT_EQ(c_.PulseResetLine(), 0);
  EXPECT_EQ(host_.C().PucCount(PucCause::kResetPin), pucs + 1);
}

std::string ParamName(const ::testing::TestParamInfo<std::string>& param) { return param.param; }

INSTANTIATE_TEST_SUITE_P(SimDeviceTypes, SimConnectionTest, ::testing::ValuesIn(DeviceTypes()),
                         ParamName);

// ---- chips made to fail, and steps done wrong ----

class SimConnectionFaultTest : public ::testing::Test {
 protected:
  struct Session {
    explicit Session(std::string_view chip) : host(chip), c(host) {}
    TargetHost host;
    ConnectionHost c;
  };
};

TEST_F(SimConnectionFaultTest, MismatchingChipsShowWhatMakesThemMismatch) {
  {
    Session s("jtag-v3");
    EXPECT_EQ(s.c.ConnectJtag(3000), -5);
    EXPECT_EQ(s.c.version, 3);
  }
  for (auto name : {"none", "narrow-vcc"}) {
    Session s(name);
    EXPECT_EQ(s.c.ConnectJtag(2000), -3) << name;
  }
  {
    Session s("unknown-number");
    ASSERT_EQ(s.c.ConnectJtag(3000), 0);
    ASSERT_EQ(s.c.GainCpuControl(), 0);
    EXPECT_EQ(s.c.ReadDeviceId(Known), 0);
    // It looked further up and found nothing there.
    EXPECT_EQ(s.c.id_address, 0xEFF0);
  }
  {
    Session s("other-revision");
    ASSERT_EQ(s.c.ConnectJtag(3000), 0);
    ASSERT_EQ(s.c.GainCpuControl(), 0);
    EXPECT_EQ(s.c.ReadDeviceId(Known), 0xF164);
    EXPECT_EQ(s.c.ReadIdBlock()[2], 0x22);
  }
  {
    Session s("wrong-jtag-id");
    ASSERT_EQ(s.c.ConnectJtag(3000), 0);
    EXPECT_EQ(s.c.jtag_id, 0x89);
  }
  {
    Session s("wrong-fuses");
    ASSERT_EQ(s.c.ConnectJtag(3000), 0);
    ASSERT_EQ(s.c.GainCpuControl(), 0);
    EXPECT_EQ(s.c.ReadConfigFuses(), 0x0C1E);
  }
}

TEST_F(SimConnectionFaultTest, BlownFuseFailsThroughTheResetLinePath) {
  Session s("blown-fuse");
  ASSERT_EQ(s.c.ConnectJtag(3000), 0);
  EXPECT_EQ(s.c.PucThroughJtag(), -5);
  EXPECT_EQ(s.c.GainCpuControl(), -12);
  // The line pulse did reset the chip; JTAG never reached it.
  EXPECT_EQ(s.host.C().PucCount(PucCause::kResetPin), 1u);
  EXPECT_EQ(s.host.C().PucCount(PucCause::kJtagControl), 0u);
  EXPECT_EQ(s.host.C().Cpu().mode, CpuMode::kRunning);
}

TEST_F(SimConnectionFaultTest, ChipWithoutTheResetVectorFailsGainAndRelease) {
  Session s("no-reset-vector");
  ASSERT_EQ(s.c.ConnectJtag(3000), 0);
  EXPECT_EQ(s.c.PucThroughJtag(), -4);
  EXPECT_EQ(s.c.GainCpuControl(), -6);
  EXPECT_EQ(s.c.ReleaseJtag(), -6);
}

TEST_F(SimConnectionFaultTest, WrongWatchdogPasswordResetsInsteadOfHolding) {
  Session s("ZORA16F232");
  ASSERT_EQ(s.c.ConnectJtag(3000), 0);
  s.c.watchdog_password = 0x5B00;
  EXPECT_EQ(s.c.GainCpuControl(), 0);  // the step tolerates it after 25 attempts
  EXPECT_EQ(s.c.watchdog_attempts, 25);
  EXPECT_FALSE(s.host.C().WatchdogStatus().held);
  EXPECT_EQ(s.host.C().LastPucCause(), PucCause::kWatchdogKey);
}

TEST_F(SimConnectionFaultTest, VersionTwoValuesUntranslatedMissTheFlashAccessBit) {
  Session s("ZORA16F5B8");
  ASSERT_EQ(s.c.ConnectJtag(3000), 0);
  ASSERT_EQ(s.c.GainCpuControl(), 0);
  s.c.FlashRegisterInit();
  EXPECT_TRUE(s.host.C().Flash().JtagAccess());
  s.c.translate = false;
  s.c.FlashRegisterInit();
  EXPECT_FALSE(s.host.C().Flash().JtagAccess());
  // The old take-control bit does nothing on this port: after a release the CPU stays free.
  s.c.List({{1, 3, 0x15}});
  s.c.List({{1, 3, 0x13}, {1, 0, 0x2201}});
  EXPECT_EQ(s.host.C().Cpu().mode, CpuMode::kRunning);
  s.c.translate = true;
  s.c.List({{1, 3, 0x13}, {1, 0, 0x2201}});
  EXPECT_TRUE(s.host.C().Cpu().UnderJtag());
}

TEST_F(SimConnectionFaultTest, FullResetWithoutReleasingTheResetRequestMissesTheVector) {
  Session s("ZORA16C2D0");
  ASSERT_EQ(s.c.ConnectJtag(3000), 0);
  s.host.C().LoadMemory(kResetVectorAddress, Bytes{0x00, 0xC0}, nullptr);
  s.host.C().LoadMemory(0xC000, Bytes{0xFF, 0x3F}, nullptr);  // jmp $
  s.c.List({{1, 3, 0x13}, {1, 0, 0x2A41}, {0, 2, 0}, {1, 0, 0x2241}, {0, 2, 0}, {1, 2, 0}});
  // The reset request is set but never released: the CPU ran after 0x15 and shows where.
  s.c.List({{1, 3, 0x15}, {1, 3, 0x11}, {1, 1, 0x32}, {1, 1, 0x3A}, {0, 2, 0}});
  EXPECT_EQ(s.c.List({{0, 3, 0x84}, {1, 0, 0xAAAA}})[1], 0xC000);
}

TEST_F(SimConnectionFaultTest, ResetPulseWithoutDrivingTheLineDoesNothing) {
  Session s("ZORA16P12A");
  ASSERT_EQ(s.c.ConnectJtag(3000), 0);
  s.c.drive_reset_line = false;
  EXPECT_EQ(s.c.PulseResetLine(), 0);
  EXPECT_EQ(s.host.C().PucCount(PucCause::kResetPin), 0u);
}

TEST_F(SimConnectionFaultTest, ReleaseWithoutInstruction15LeavesTheCpuHeld) {
  Session s("ZORA16F114");
  ASSERT_EQ(s.c.ConnectJtag(3000), 0);
  ASSERT_EQ(s.c.GainCpuControl(), 0);
  s.c.release_instruction = false;
  EXPECT_EQ(s.c.ReleaseJtag(), 0);
  EXPECT_TRUE(s.host.C().Cpu().UnderJtag());
}

}  // namespace
}  // namespace zora::sim::test
