// The display check against small servers on the loopback: one that answers the X set-up
// request, one that takes the connection and never answers (a stopped server), one that hangs
// up at once (an ssh forwarder refusing a request without its cookie), a port nobody listens
// on, a Wayland socket, and display names that name nothing.
#include "veldor/platform/display.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "loopback_listener.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using veldor::platform::CheckDisplay;
using veldor::platform::DisplayCheck;

// Long enough for a loaded machine to answer on the loopback; a silent server makes the check
// wait exactly this long.
constexpr auto kPatience = 2s;

enum class Behaviour { kAnswer, kSilent, kHangUp };

// A server on a loopback port above 6000, so that DISPLAY=127.0.0.1:n reaches it.
class LoopbackServer {
 public:
  explicit LoopbackServer(Behaviour behaviour) : behaviour_(behaviour) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
  }
  std::string Display() const { return listener_.XDisplay(); }
  // Whether the connection brought the X set-up request.
  bool got_request() const { return got_request_; }

 private:
  void Serve() {
    int client = -1;
    while (!stop_) {
      pollfd watched{client < 0 ? listener_.fd() : client, POLLIN, 0};
      if (poll(&watched, 1, 20) <= 0) continue;
      if (client < 0) {
        client = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (behaviour_ == Behaviour::kHangUp) {
          close(client);
          client = -1;
        }
        continue;
      }
      unsigned char request[12];
      const ssize_t n = recv(client, request, sizeof request, 0);
      if (n == static_cast<ssize_t>(sizeof request) && request[0] == 'l' && request[2] == 11) {
        got_request_ = true;
      }
      if (n <= 0 || behaviour_ != Behaviour::kAnswer) {
        // A silent server keeps the connection and answers nothing.
        if (n <= 0) {
          close(client);
          client = -1;
        }
        continue;
      }
      const unsigned char success = 1;
      send(client, &success, 1, MSG_NOSIGNAL);
    }
    if (client >= 0) close(client);
  }

  Behaviour behaviour_;
  veldor::testing::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> got_request_{false};
  std::thread thread_;
};

class DisplayCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) unsetenv(name);
  }
  static DisplayCheck Check() { return CheckDisplay(kPatience); }
};

TEST_F(DisplayCheckTest, AnXServerThatAnswersIsUsable) {
  for (const Behaviour behaviour : {Behaviour::kAnswer, Behaviour::kHangUp}) {
    LoopbackServer server(behaviour);
    setenv("DISPLAY", (server.Display() + ".0").c_str(), 1);
    const DisplayCheck check = Check();
    EXPECT_TRUE(check.usable) << check.reason;
    EXPECT_EQ(check.reason, "");
    if (behaviour == Behaviour::kAnswer) {
      EXPECT_TRUE(server.got_request());
    }
  }
}

TEST_F(DisplayCheckTest, AnXServerThatTakesTheConnectionButNeverAnswersIsNone) {
  LoopbackServer server(Behaviour::kSilent);
  setenv("DISPLAY", server.Display().c_str(), 1);
  const DisplayCheck check = Check();
  EXPECT_FALSE(check.usable);
  EXPECT_EQ(check.reason, "the X display " + server.Display() + " does not answer");
  EXPECT_TRUE(server.got_request());
}

TEST_F(DisplayCheckTest, APortWithoutServerCannotBeReached) {
  std::string display;
  {
    // A port that was free a moment ago and has nobody listening now.
    LoopbackServer gone(Behaviour::kAnswer);
    display = gone.Display();
  }
  setenv("DISPLAY", display.c_str(), 1);
  const DisplayCheck check = Check();
  EXPECT_FALSE(check.usable);
  EXPECT_EQ(check.reason, "the X display " + display + " cannot be reached (" +
                              std::strerror(ECONNREFUSED) + ")");
}

TEST_F(DisplayCheckTest, NamesThatNameNoDisplay) {
  struct Case {
    const char* display;
    const char* wayland;
    std::string reason;
  };
  const Case cases[] = {
      {nullptr, nullptr, "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"},
      {"", "", "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"},
      {"nocolon", nullptr, "DISPLAY=nocolon names no X display"},
      {":", nullptr, "DISPLAY=: names no X display"},
      {":x1", nullptr, "DISPLAY=:x1 names no X display"},
      {":1.x", nullptr, "DISPLAY=:1.x names no X display"},
      {":123456", nullptr, "DISPLAY=:123456 names no X display"},
      {nullptr, "wayland-veldor-test",
       "the Wayland display wayland-veldor-test cannot be found (XDG_RUNTIME_DIR is empty)"},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.display != nullptr) setenv("DISPLAY", c.display, 1);
    if (c.wayland != nullptr) setenv("WAYLAND_DISPLAY", c.wayland, 1);
    const DisplayCheck check = Check();
    EXPECT_FALSE(check.usable) << (c.display ? c.display : "(unset)");
    EXPECT_EQ(check.reason, c.reason);
  }
}

TEST_F(DisplayCheckTest, AWaylandSocketIsUsableAndAMissingOneFallsBackToDisplay) {
  const veldor::testing::TempDir scratch("display");
  const std::filesystem::path& runtime = scratch.path();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-7", 1);

  // Nothing at the socket's place, and no X display to fall back on.
  DisplayCheck check = Check();
  EXPECT_FALSE(check.usable);
  EXPECT_EQ(check.reason, "the Wayland display wayland-7 cannot be reached (" +
                              std::string(std::strerror(ENOENT)) + ")");

  // With an X display beside it, the X display decides.
  {
    LoopbackServer server(Behaviour::kAnswer);
    setenv("DISPLAY", server.Display().c_str(), 1);
    check = Check();
    EXPECT_TRUE(check.usable) << check.reason;
    unsetenv("DISPLAY");
  }

  // A compositor's socket, relative to the runtime folder and by its full path.
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (runtime / "wayland-7").string();
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  for (const std::string& name : {std::string("wayland-7"), path}) {
    setenv("WAYLAND_DISPLAY", name.c_str(), 1);
    check = Check();
    EXPECT_TRUE(check.usable) << name << ": " << check.reason;
  }
  close(listener);
}

}  // namespace
