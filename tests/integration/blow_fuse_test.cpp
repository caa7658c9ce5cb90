// BlowFuse through the exports against zora-sim: the chip's fuse blows for good, or the export
// says why not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "veldor.h"
#include "zora/sim/simulator.h"

namespace {

// Runs BlowFuse against a simulated chip and compares the export's result with the simulator's own
// view of the fuse. A session owns the simulator, while the exports share one connection that
// takes no handle, so a session has to end before the next one starts.
struct Session {
  explicit Session(const std::string& chip, const std::string& state = {}) {
    zora::sim::Options options;
    options.chip = chip;
    options.state_file = state;
    std::string error;
    sim = zora::sim::Simulator::Start(options, &error);
    // A constructor cannot use the ASSERT macros, so each test checks sim itself before it goes
    // on.
    EXPECT_NE(sim, nullptr) << error;
  }
  // The body runs before the members are destroyed, so the port is released while the simulator
  // still exists.
  ~Session() { ReleaseCom(); }
  int Connect(const char* device) {
    // -100 and -101 mark a failed preparation, so it is not mistaken for a result of InitTarget.
    if (InitCom(sim->PortPath().c_str(), 115200) != VELDOR_OK) return -100;
    if (SetDeviceType(device) != VELDOR_OK || SetVcc(3000) != VELDOR_OK) return -101;
    return InitTarget(device);
  }
  std::unique_ptr<zora::sim::Simulator> sim;
};

std::string StatePath() {
  return "/tmp/veldor-fuse-test-" + std::to_string(getpid()) + ".hex";
}

TEST(BlowFuse, BlownForGoodAcrossARestart) {
  const std::string state = StatePath();
  // A file left by an aborted run could otherwise start the chip with its fuse already blown.
  std::remove(state.c_str());
  {
    Session s("ZORA16F216", state);
    ASSERT_TRUE(s.sim);
    ASSERT_EQ(s.Connect("ZORA16F216"), VELDOR_OK);
    EXPECT_EQ(BlowFuse(), VELDOR_OK);
    EXPECT_TRUE(s.sim->FuseBlown());
    EXPECT_EQ(InitTarget("ZORA16F216"), VELDOR_E_FUSE_BLOWN);
  }
  {
    // The simulator comes back from its state file: still blown.
    Session s("ZORA16F216", state);
    ASSERT_TRUE(s.sim);
    EXPECT_TRUE(s.sim->FuseBlown());
    EXPECT_EQ(s.Connect("ZORA16F216"), VELDOR_E_FUSE_BLOWN);
  }
  std::remove(state.c_str());
}

TEST(BlowFuse, RefusedForADeviceWithoutFuseVoltage) {
  Session s("ZORA16F5B0");
  ASSERT_TRUE(s.sim);
  ASSERT_EQ(s.Connect("ZORA16F5B0"), VELDOR_OK);
  const auto frames = s.sim->Stats().frames_received;
  EXPECT_EQ(BlowFuse(), VELDOR_E_FUSE_NOT_RELEASED);
  EXPECT_EQ(s.sim->Stats().frames_received, frames) << "nothing was sent";
  EXPECT_FALSE(s.sim->FuseBlown());
}

TEST(BlowFuse, AFuseThatSurvivesIsReported) {
  Session s("hard-fuse");
  ASSERT_TRUE(s.sim);
  ASSERT_EQ(s.Connect("ZORA16F216"), VELDOR_OK);
  EXPECT_EQ(BlowFuse(), VELDOR_E_BLOW_FUSE_FAILED);
  EXPECT_FALSE(s.sim->FuseBlown());
  EXPECT_EQ(InitTarget("ZORA16F216"), VELDOR_OK) << "the chip still answers";
}

TEST(BlowFuse, NeedsAConnectedTarget) {
  Session s("ZORA16F216");
  ASSERT_TRUE(s.sim);
  // Connect is not used here because it would go on to InitTarget.
  ASSERT_EQ(InitCom(s.sim->PortPath().c_str(), 115200), VELDOR_OK);
  EXPECT_EQ(BlowFuse(), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_FALSE(s.sim->FuseBlown());
}

}  // namespace
