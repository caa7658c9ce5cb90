// The adapter vanishes in the middle of a run: zora-sim, a process of its own, is killed, so
// its pseudo-terminal closes and the library's side of the line hangs up, as when the cable or
// the USB converter is pulled. The exchange under way fails at once as a dead line (not after
// its time-outs and retries), the clean-up after it does not wait on the line, and the port
// opens afresh once an adapter is back under its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device_selection.h"
#include "program_folder.h"
#include "sim_process.h"
#include "temp_dir.h"
#include "veldor.h"
#include "veldor/link/frame_protocol.h"
#include "veldor/link/serial_link.h"
#include "veldor/platform/clock.h"
#include "veldor/platform/messages.h"
#include "veldor/platform/serial.h"

namespace {

namespace fs = std::filesystem;
using veldor::testing::ChildProcess;
using veldor::testing::StartSimulator;

constexpr const char* kChip = "ZORA16F216";
// Generous guard for a process to end, so that a hung run fails instead of hanging the suite.
constexpr int kGuardMs = 120000;

class HangUp : public ::testing::Test {
 protected:
  std::string Link() const { return (dir_ / "port").string(); }

  veldor::testing::TempDir scratch_{"hang-up"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(HangUp, TheLinkReportsADeadLineAtOnce) {
  ChildProcess sim;
  ASSERT_TRUE(StartSimulator(sim, ZORA_SIM_PATH, Link(), kChip));
  using veldor::link::LinkStatus;
  veldor::link::SerialLink serial(veldor::platform::HostSerialSystem(),
                                  veldor::platform::SystemClock());
  veldor::link::FrameProtocol protocol(serial);
  ASSERT_EQ(protocol.OpenPort(Link(), 300, 10), LinkStatus::kOk);
  ASSERT_EQ(protocol.NegotiateBaud(4, 4), LinkStatus::kOk);
  ASSERT_EQ(protocol.SetVoltage(1, 6000), LinkStatus::kOk);

  sim.Kill();
  // Not a time-out (6) nor five failed attempts (1): the line itself is known to be gone.
  EXPECT_EQ(protocol.SetVoltage(1, 6000), LinkStatus::kLineDead);
  EXPECT_TRUE(serial.LineDead());
  EXPECT_EQ(protocol.SendCommand(0xFF), LinkStatus::kLineDead);
  EXPECT_EQ(protocol.Synchronize(3), LinkStatus::kLineDead);
  EXPECT_EQ(serial.ClosePort(), LinkStatus::kOk);
}

// The progress notifications of the read-out pull the cable once the run is under way.
struct Saboteur {
  ChildProcess* sim = nullptr;
  int killed_at_percent = -1;

  static intptr_t Procedure(VeldorWindowHandle, unsigned int, uintptr_t, intptr_t percent,
                            void* user) {
    auto* self = static_cast<Saboteur*>(user);
    if (self->killed_at_percent < 0 && percent >= 10) {
      self->killed_at_percent = static_cast<int>(percent);
      self->sim->Kill();
    }
    return 0;
  }
};

TEST_F(HangUp, AReadOutFailsAndTheLibraryConnectsAgainToTheNextAdapter) {
  ASSERT_TRUE(veldor::testing::SelectDevice(kChip));
  const int vcc = veldor::testing::ProgrammingVcc(veldor::testing::SelectedVccRange());
  ChildProcess sim;
  ASSERT_TRUE(StartSimulator(sim, ZORA_SIM_PATH, Link(), kChip, {"--pace"}));
  // The line trace shows what the library did on the line after the hang-up.
  const fs::path trace = dir_ / "trace.txt";
  ASSERT_EQ(::setenv("VELDOR_TRACE", trace.c_str(), 1), 0);
  ASSERT_EQ(InitCom(Link().c_str(), 115200), 0);
  ::unsetenv("VELDOR_TRACE");
  ASSERT_EQ(SetDeviceType(kChip), 0);
  ASSERT_EQ(SetVcc(vcc), 0);
  ASSERT_EQ(InitTarget(kChip), 0);

  Saboteur saboteur{&sim};
  VeldorWindowHandle window = VeldorCreateWindow(&Saboteur::Procedure, &saboteur);
  SetNotificationWnd(window, 0x400);
  std::vector<std::uint8_t> memory(0x4000);
  EXPECT_EQ(ReadOutData(0xC000, 0x4000, memory.data()), -2);
  EXPECT_GE(saboteur.killed_at_percent, 10) << "the line died in the middle of the run";
  SetNotificationWnd(nullptr, 0x400);
  VeldorDestroyWindow(window);

  // What a front end does after a failed run: each step fails or does nothing, but none waits.
  EXPECT_NE(ReleaseTarget(), 0);
  SetVcc(0);
  EXPECT_EQ(ReleaseCom(), 0) << "a dead port still closes";

  // After the hang-up nothing more was sent (no status or repeat request, no clean-up command)
  // and nothing was waited for.
  std::ifstream in(trace);
  bool dead = false;
  std::vector<std::string> after;
  for (std::string l; std::getline(in, l);) {
    if (dead) after.push_back(l);
    dead = dead || l.find("line dead") != std::string::npos;
  }
  ASSERT_TRUE(dead) << "the trace shows the hang-up";
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0].find("close"), std::string::npos) << after[0];

  // The adapter is back under the same name: the same port and rate connect again.
  ChildProcess next;
  ASSERT_TRUE(StartSimulator(next, ZORA_SIM_PATH, Link(), kChip));
  ASSERT_EQ(InitCom(Link().c_str(), 115200), 0);
  EXPECT_EQ(ReleaseCom(), 0);
}

// The same through the whole program; a dead line ends in "Communication failed!" and its
// batch exit code, 2.
TEST_F(HangUp, AVeldorBatchRunEndsWithCommunicationFailed) {
  const fs::path app = dir_ / "app";
  veldor::testing::MakeProgramFolder(app, VELDOR_PROGRAM_FILE,
                                     {VELDOR_LIBRARY_FILE, VELDOR_PLATFORM_FILE});
  const std::string traffic = (dir_ / "traffic.log").string();
  ChildProcess sim;
  ASSERT_TRUE(StartSimulator(sim, ZORA_SIM_PATH, Link(), kChip, {"--pace", "--log", traffic}));

  ChildProcess veldor;
  const std::string out = (dir_ / "out.txt").string();
  ASSERT_TRUE(veldor.Spawn((app / "veldor").string(),
                           {"/COM:1", std::string("/DEV:") + kChip, "/SVOLT:3.0", "/CMD:READ",
                            "/RO:2", "/RRANGE:0xC000,0x4000", "/RFILE:" + out + ",1"},
                           {{"VELDOR_COM1", Link()},
                            {"LC_ALL", "C"},
                            {"HOME", dir_.string()},
                            {"QT_QPA_PLATFORM", "offscreen"},
                            {"DISPLAY", ""},
                            {"WAYLAND_DISPLAY", ""}},
                           (dir_ / "veldor.out").string()));
  // Pull the cable once the read-out is well under way: the log holds a line per byte.
  for (int i = 0; i < kGuardMs / 10 && veldor.Running(); ++i) {
    std::error_code ignored;
    if (fs::exists(traffic) && fs::file_size(traffic, ignored) > 200'000) break;
    usleep(10000);
  }
  sim.Kill();
  EXPECT_EQ(veldor.Wait(kGuardMs), 2);
  std::ifstream log(app / "VELDOR.LOG");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Communication failed!"), std::string::npos) << text;
}

}  // namespace
