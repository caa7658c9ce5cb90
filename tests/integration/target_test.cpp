// InitTarget, ReleaseTarget and SetVcc through the exported interface against zora-sim with
// the chip of each device type, and with chips made to fail each step.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "device_selection.h"
#include "veldor.h"
#include "zora/sim/simulator.h"

namespace {

using zora::sim::CpuMode;
using zora::sim::Options;
using zora::sim::Simulator;

// Names come from the loaded device table, so the test suite grows with the configuration. An
// entry counts only if both the select and the name request return 0. If the load returns 0 or
// less, the list is empty.
std::vector<std::string> DeviceNames() {
  std::vector<std::string> names;
  const int count = GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    if (GetDeviceCfgInfo(VELDOR_CFG_SELECT, i, nullptr) == 0 &&
        GetDeviceCfgInfo(VELDOR_CFG_NAME, 0, name) == 0) {
      names.emplace_back(name);
    }
  }
  return names;
}

// The middle of the device's Vcc range, in millivolts.
int TypicalVcc(const std::string& device) {
  if (!veldor::testing::SelectDevice(device)) return 3000;
  return veldor::testing::TypicalVcc(veldor::testing::SelectedVccRange());
}

// Couples a running simulator to the library's serial connection for the length of one test. A
// constructor cannot use ASSERT, so a failed start is recorded with EXPECT and the session
// converts to false; tests must check that before calling sim(), which dereferences the pointer
// unchecked.
class TargetSession {
 public:
  explicit TargetSession(const std::string& chip) {
    Options options;
    options.chip = chip;
    std::string error;
    sim_ = Simulator::Start(options, &error);
    EXPECT_NE(sim_, nullptr) << error;
    if (sim_) {
      EXPECT_EQ(InitCom(sim_->PortPath().c_str(), 115200), VELDOR_OK);
    }
  }
  // The destructor body runs before sim_ is destroyed, so the library lets go of the port while
  // the simulator behind it still exists.
  ~TargetSession() { ReleaseCom(); }
  Simulator& sim() { return *sim_; }
  explicit operator bool() const { return sim_ != nullptr; }

  // Selects the device at its typical supply (or at `vcc`) and connects.
  int Connect(const std::string& device, int vcc = 0) {
    // The order is fixed: SetVcc is refused until a device is selected, and InitTarget until a
    // supply is set. The values -100 and -101 show which preparation step failed.
    if (SetDeviceType(device.c_str()) != VELDOR_OK) return -100;
    if (SetVcc(vcc != 0 ? vcc : TypicalVcc(device)) != VELDOR_OK) return -101;
    return InitTarget(device.c_str());
  }

 private:
  std::unique_ptr<Simulator> sim_;
};

class EveryDevice : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryDevice, ConnectsHoldsTheWatchdogAndReleasesToTheResetVector) {
  const std::string device = GetParam();
  TargetSession session(device);
  ASSERT_TRUE(session);
  // A program that stays where it starts: `jmp $` at 0xFFFC, and the reset vector pointing to it.
  const std::uint8_t program[4] = {0xFF, 0x3F, 0xFC, 0xFF};
  // Words are stored low byte first: FF 3F is the jump 0x3FFF at 0xFFFC, and FC FF is the vector
  // 0xFFFC at 0xFFFE. The program has to be in place before release, since the CPU then starts
  // from that vector.
  ASSERT_TRUE(session.sim().LoadChipMemory(0xFFFC, program));
  ASSERT_EQ(session.Connect(device), VELDOR_OK);

  const auto watchdog = session.sim().Watchdog();
  ASSERT_TRUE(watchdog);
  EXPECT_TRUE(watchdog->held);
  const auto cpu = session.sim().Cpu();
  ASSERT_TRUE(cpu);
  EXPECT_TRUE(cpu->UnderJtag()) << zora::sim::CpuModeName(cpu->mode);
  EXPECT_NEAR(static_cast<double>(session.sim().Voltage(zora::sim::VoltageChannel::kVcc).millivolts),
              TypicalVcc(device), 40.0);

  ASSERT_EQ(ReleaseTarget(), VELDOR_OK);
  const auto released = session.sim().Cpu();
  ASSERT_TRUE(released);
  EXPECT_EQ(released->mode, CpuMode::kRunning);
  // A pending fetch would mean the CPU has left JTAG control without having loaded its start
  // address, so pc would prove nothing yet.
  EXPECT_FALSE(released->vector_fetch_pending);
  EXPECT_EQ(released->pc, 0xFFFC) << "it runs the program its reset vector points to";
  // The first release ended the connection, so a second one has no target to act on.
  EXPECT_EQ(ReleaseTarget(), VELDOR_E_TARGET_NOT_CONNECTED);
}

// The device name serves directly as the test name, which GoogleTest restricts to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(ShippedDeviceTypes, EveryDevice, ::testing::ValuesIn(DeviceNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// Pairs the chip the simulator plays with the device the library is told to expect; most rows get
// their error from a conflict between the two or from a defect of the chip.
struct FailureCase {
  const char* chip;
  const char* device;
  int result;
  int vcc = 0;  // 0: the device's typical supply
};

class FailingChip : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailingChip, GivesItsCode) {
  const FailureCase c = GetParam();
  TargetSession session(c.chip);
  ASSERT_TRUE(session);
  EXPECT_EQ(session.Connect(c.device, c.vcc), c.result);
  // A failed connection leaves no target behind.
  EXPECT_EQ(ReleaseTarget(), VELDOR_E_TARGET_NOT_CONNECTED);
}

// The plain mismatches pair two sound chip names, such as a ZORA16F216 addressed as ZORA16F114.
// The narrow-vcc row sets 2000 mV itself, because its failure depends on the supply and not on the
// identity.
INSTANTIATE_TEST_SUITE_P(
    Identification, FailingChip,
    ::testing::Values(FailureCase{"none", "ZORA16F216", VELDOR_E_TARGET_NOT_CONNECTED},
                      FailureCase{"narrow-vcc", "ZORA16F216", VELDOR_E_TARGET_NOT_CONNECTED, 2000},
                      FailureCase{"jtag-v3", "ZORA16F5B0", VELDOR_E_JTAG_VERSION},
                      FailureCase{"unknown-number", "ZORA16F216", VELDOR_E_UNKNOWN_TARGET},
                      FailureCase{"other-revision", "ZORA16F114", VELDOR_E_WRONG_TARGET},
                      FailureCase{"wrong-jtag-id", "ZORA16C2D4", VELDOR_E_WRONG_TARGET},
                      FailureCase{"wrong-fuses", "ZORA16F4A6", VELDOR_E_WRONG_TARGET},
                      FailureCase{"ZORA16F232", "ZORA16F248", VELDOR_E_WRONG_TARGET},
                      FailureCase{"ZORA16F216", "ZORA16F114", VELDOR_E_WRONG_TARGET},
                      FailureCase{"blown-fuse", "ZORA16F216", VELDOR_E_FUSE_BLOWN},
                      FailureCase{"no-reset-vector", "ZORA16F216", VELDOR_E_PUC_FAILED}),
    [](const ::testing::TestParamInfo<FailureCase>& p) {
      // Both names are needed to keep test names unique, as several rows share a device. Hyphens
      // are not allowed there, so "narrow-vcc" becomes narrow_vcc_as_ZORA16F216.
      std::string name = std::string(p.param.chip) + "_as_" + p.param.device;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

TEST(TargetSelection, VoltageAndDeviceChecks) {
  TargetSession session("ZORA16F216");
  ASSERT_TRUE(session);
  // Expects a new session to begin with no device selected, whatever earlier tests in the same
  // process chose.
  EXPECT_EQ(SetVcc(3000), VELDOR_E_NO_TARGET_SELECTED);
  ASSERT_EQ(SetDeviceType("ZORA16F216"), VELDOR_OK);
  EXPECT_EQ(InitTarget("ZORA16F216"), VELDOR_E_VCC_MISSING);
  EXPECT_EQ(SetVcc(1500), VELDOR_E_WRONG_VCC);
  EXPECT_EQ(SetVcc(7000), VELDOR_E_WRONG_VCC);

  // Comparing the simulator's frame count before and after shows that an unknown name is rejected
  // inside the library, before any traffic.
  const auto frames = session.sim().Stats().frames_received;
  EXPECT_EQ(InitTarget("NO-SUCH-DEVICE"), VELDOR_E_WRONG_TARGET);
  EXPECT_EQ(session.sim().Stats().frames_received, frames) << "nothing was sent";

  ASSERT_EQ(SetVcc(3000), VELDOR_OK);
  ASSERT_EQ(InitTarget("ZORA16F216"), VELDOR_OK);
  // Supply off keeps the selection: the next connection powers the target as before.
  ASSERT_EQ(SetVcc(0), VELDOR_OK);
  EXPECT_EQ(session.sim().Voltage(zora::sim::VoltageChannel::kVcc).millivolts, 0u);
  EXPECT_EQ(session.sim().Voltage(zora::sim::VoltageChannel::kVpp).code, 121);
  ASSERT_EQ(InitTarget("ZORA16F216"), VELDOR_OK);
  // No SetVcc followed the switch-off, so these 3000 mV must come from the value set before the
  // first connection.
  EXPECT_NEAR(static_cast<double>(session.sim().Voltage(zora::sim::VoltageChannel::kVcc).millivolts),
              3000.0, 40.0);
}

}  // namespace
