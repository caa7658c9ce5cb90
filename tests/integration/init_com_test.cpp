// InitCom and ReleaseCom through the exported interface against the simulated adapter on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "veldor.h"
#include "veldor/platform/messages.h"
#include "veldor/platform/serial.h"
#include "zora/sim/simulator.h"

namespace {

using zora::sim::EventKind;
using zora::sim::Options;
using zora::sim::Simulator;

std::unique_ptr<Simulator> StartSim(Options options = {}) {
  std::string error;
  auto sim = Simulator::Start(options, &error);
  EXPECT_NE(sim, nullptr) << error;
  return sim;
}

// True when nobody holds the port any more: the library opens its ports exclusively.
bool PortIsFree(const std::string& path) {
  return veldor::platform::HostSerialSystem().Open(path) != nullptr;
}

struct RateCase {
  std::uint32_t adapter_rate;  // where the adapter was left
  int wanted;
  std::uint32_t line_rate;     // what both ends run at afterwards
};

class InitComRates : public ::testing::TestWithParam<RateCase> {};

std::string RateCaseName(const ::testing::TestParamInfo<RateCase>& info) {
  return "Adapter" + std::to_string(info.param.adapter_rate) + "Wanted" +
         std::to_string(info.param.wanted);
}

TEST_P(InitComRates, AttachesAtTheWantedRate) {
  const RateCase c = GetParam();
  Options options;
  options.initial_rate = c.adapter_rate;
  auto sim = StartSim(options);
  ASSERT_TRUE(sim);

  ASSERT_EQ(InitCom(sim->PortPath().c_str(), c.wanted), VELDOR_OK);
  EXPECT_EQ(sim->AdapterRate(), c.line_rate);
  EXPECT_EQ(sim->HostRate(), c.line_rate);
  // The programming voltage channel rests at 6 V.
  EXPECT_EQ(sim->Voltage(zora::sim::VoltageChannel::kVpp).code, 121);

  EXPECT_EQ(ReleaseCom(), VELDOR_OK);
  EXPECT_EQ(sim->Stats().executed_by_code[0x38], 1u) << "the adapter was put to rest";
  EXPECT_TRUE(PortIsFree(sim->PortPath()));
}

INSTANTIATE_TEST_SUITE_P(
    FromAnAdapterAt9600, InitComRates,
    ::testing::Values(RateCase{9600, 9600, 9600}, RateCase{9600, 19200, 19200},
                      RateCase{9600, 38400, 38400}, RateCase{9600, 57600, 56000},
                      RateCase{9600, 115200, 115200}),
    RateCaseName);

INSTANTIATE_TEST_SUITE_P(
    FromAnAdapterLeftAtAnotherRate, InitComRates,
    ::testing::Values(RateCase{19200, 115200, 115200}, RateCase{38400, 9600, 9600},
                      RateCase{56000, 19200, 19200}, RateCase{115200, 57600, 56000},
                      RateCase{115200, 115200, 115200}, RateCase{56000, 57600, 56000}),
    RateCaseName);

TEST(InitCom, SecondCallWithTheSamePortAndRateOnlyChecksTheAdapter) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  ASSERT_EQ(InitCom(sim->PortPath().c_str(), 38400), VELDOR_OK);
  const auto before = sim->Stats();
  ASSERT_EQ(InitCom(sim->PortPath().c_str(), 38400), VELDOR_OK);
  const auto after = sim->Stats();
  EXPECT_EQ(after.sync_requests_answered, before.sync_requests_answered);
  EXPECT_EQ(after.executed_by_code[0xFF], before.executed_by_code[0xFF]);
  EXPECT_EQ(after.executed_by_code[0x01], before.executed_by_code[0x01] + 1);
  EXPECT_EQ(after.executed_by_code[0x25], before.executed_by_code[0x25] + 1);
  EXPECT_EQ(after.commands_executed, before.commands_executed + 2);
  EXPECT_EQ(ReleaseCom(), VELDOR_OK);
}

TEST(InitCom, RefusedAdapterModels) {
  struct Case {
    const char* model;
    int result;
  };
  for (const Case c : {Case{"ZRA-BRD610", VELDOR_E_WRONG_ADAPTER},
                       Case{"ZRA-KOL610", VELDOR_E_WRONG_ADAPTER},
                       Case{"ZRA-QQQ610", VELDOR_E_COMMUNICATION}}) {
    Options options;
    options.model = c.model;
    auto sim = StartSim(options);
    ASSERT_TRUE(sim);
    EXPECT_EQ(InitCom(sim->PortPath().c_str(), 19200), c.result) << c.model;
    EXPECT_TRUE(PortIsFree(sim->PortPath())) << "the port is closed again after " << c.model;
  }
}

TEST(InitCom, NoAdapterOnTheLine) {
  Options options;
  options.silent = true;
  auto sim = StartSim(options);
  ASSERT_TRUE(sim);
  EXPECT_EQ(InitCom(sim->PortPath().c_str(), 9600), VELDOR_E_SYNCHRONIZATION);
  EXPECT_TRUE(PortIsFree(sim->PortPath()));
}

TEST(InitCom, PortAndRateErrors) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  EXPECT_EQ(InitCom("/dev/zora-no-such-port", 9600), VELDOR_E_PORT);
  EXPECT_EQ(InitCom(sim->PortPath().c_str(), 4800), VELDOR_E_WRONG_BAUDRATE);
  EXPECT_EQ(InitCom(std::string(256, 'x').c_str(), 9600), VELDOR_E_PORT);
  EXPECT_EQ(InitCom(("/" + std::string(255, 'x')).c_str(), 9600), VELDOR_E_PORT);
  EXPECT_TRUE(sim->Bytes().empty()) << "nothing reached the line";
}

TEST(ReleaseCom, TwiceFailsTheSecondTime) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  ASSERT_EQ(InitCom(sim->PortPath().c_str(), 115200), VELDOR_OK);
  EXPECT_EQ(ReleaseCom(), VELDOR_OK);
  EXPECT_EQ(ReleaseCom(), VELDOR_E_PORT);
  // The adapter is found again at the rate it was left at.
  ASSERT_EQ(InitCom(sim->PortPath().c_str(), 115200), VELDOR_OK);
  EXPECT_EQ(ReleaseCom(), VELDOR_OK);
}

TEST(ReleaseCom, WithoutInitComFails) { EXPECT_EQ(ReleaseCom(), VELDOR_E_PORT); }

// Records the notifications and the messages it is posted, with what the simulator was doing.
struct TestWindow {
  unsigned notify = 0;
  unsigned poke = 0;
  std::vector<std::pair<unsigned, intptr_t>> notifications;
  std::atomic<bool> poked{false};
  std::atomic<bool> poked_while_answer_withheld{false};
  std::thread::id poked_on;
  Simulator* sim = nullptr;

  static intptr_t Proc(VeldorWindowHandle, unsigned msg, uintptr_t w, intptr_t l, void* user) {
    auto* self = static_cast<TestWindow*>(user);
    if (msg == self->notify) self->notifications.emplace_back(static_cast<unsigned>(w), l);
    if (msg == self->poke) {
      self->poked_on = std::this_thread::get_id();
      self->poked_while_answer_withheld = self->AnswerWithheld();
      self->poked = true;
    }
    return 0;
  }

  // The slow command has been received and its answer has not gone out yet.
  bool AnswerWithheld() const {
    bool executed = false;
    for (const auto& e : sim->Events()) {
      if (e.kind == EventKind::kFrameExecuted && e.code == 0x25) executed = true;
      if (e.kind == EventKind::kAnswerReleased && executed) return false;
    }
    return executed;
  }
};

TEST(Notify, ReachesTheWindowAndMessagesAreDispatchedWhileTheLibraryWaits) {
  Options options;
  options.delays.push_back({0x25, std::chrono::milliseconds(1500)});
  auto sim = StartSim(options);
  ASSERT_TRUE(sim);

  TestWindow window;
  window.sim = sim.get();
  window.notify = VeldorRegisterWindowMessage("VELDORNOTIFY");
  window.poke = VeldorRegisterWindowMessage("TEST-POKE");
  VeldorWindowHandle handle = VeldorCreateWindow(&TestWindow::Proc, &window);
  ASSERT_EQ(SetNotificationWnd(handle, window.notify), 0);

  // Another thread posts to the window once the library waits for the slow answer; the window
  // belongs to this thread, so the library's wait must dispatch it here. The poster gives up
  // when InitCom has returned without the slow answer ever being withheld (a failure the checks
  // below report), so the join never waits for ever.
  std::atomic<bool> returned{false};
  std::thread poster([&] {
    while (!window.AnswerWithheld()) {
      if (returned) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    VeldorPostMessage(handle, window.poke, 0, 0);
  });
  const int result = InitCom(sim->PortPath().c_str(), 9600);
  returned = true;
  poster.join();
  ASSERT_EQ(result, VELDOR_OK);
  EXPECT_TRUE(window.poked);
  EXPECT_TRUE(window.poked_while_answer_withheld);
  EXPECT_EQ(window.poked_on, std::this_thread::get_id());

  ASSERT_EQ(ReleaseCom(), VELDOR_OK);
  std::vector<std::pair<unsigned, intptr_t>> expected{{1, -1}, {2, -1}, {7, -1}, {8, -1}};
  EXPECT_EQ(window.notifications, expected);
  SetNotificationWnd(nullptr, 0);
  VeldorDestroyWindow(handle);
}

}  // namespace
