// Started without a usable display, the program ends at once with a message and an exit code
// of its own instead of running an invisible window: no display at all, a display nobody
// listens on, one that takes the connection and never answers (a stopped server), and one
// whose server refuses the program (no cookie for it). A batch run keeps working on the
// terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "loopback_listener.h"
#include "real_window.h"

namespace veldor::xtest {
namespace {

constexpr int kExitNoDisplay = 107;
constexpr const char* kWithoutCommand =
    "veldor: without a display the program runs one operation from the command line:\n"
    "veldor: add /CMD:PRG, VFY, ERS, CHK, READ, BLOW or RST (see the user manual).\n";

// A loopback port that takes connections into its queue and never answers.
using SilentServer = veldor::testing::LoopbackListener;

class WithoutDisplay : public RealWindow {
 protected:
  // platform: the toolkit's platform as a user may name it, or null.
  e2e::Finished Veldor(const std::vector<std::string>& arguments, const char* display,
                       const char* platform = nullptr) {
    WriteSettings();
    std::map<std::string, std::string> environment = {
        {"VELDOR_COM1", (root_ / "port").string()}, {"LC_ALL", "C"}, {"HOME", root_.string()}};
    if (display != nullptr) environment["DISPLAY"] = display;
    if (platform != nullptr) environment["QT_QPA_PLATFORM"] = platform;
    return e2e::RunProgram((app_ / "veldor").string(), arguments, environment);
  }
};

TEST_F(WithoutDisplay, TheMainWindowEndsAtOnceWithTheReason) {
  SilentServer silent;
  SilentServer closed;
  const std::string closed_display = closed.XDisplay();
  closed.Close();
  struct Case {
    std::optional<std::string> display;
    const char* platform;
    std::string reason;
  };
  const Case cases[] = {
      {std::nullopt, nullptr, "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"},
      {closed_display, nullptr,
       "the X display " + closed_display + " cannot be reached (" + std::strerror(ECONNREFUSED) +
           ")"},
      {silent.XDisplay(), nullptr, "the X display " + silent.XDisplay() + " does not answer"},
      // The X platform named by the user waits on the display as well.
      {silent.XDisplay(), "xcb", "the X display " + silent.XDisplay() + " does not answer"},
  };
  for (const Case& c : cases) {
    const e2e::Finished run = Veldor({}, c.display ? c.display->c_str() : nullptr, c.platform);
    EXPECT_EQ(run.exit_code, kExitNoDisplay) << run.output;
    EXPECT_EQ(run.output,
              "veldor: the main window cannot open: " + c.reason + ".\n" + kWithoutCommand);
  }
  // Options without a command open the main window too.
  const e2e::Finished preset = Veldor({"/PV:0"}, nullptr);
  EXPECT_EQ(preset.exit_code, kExitNoDisplay) << preset.output;
  EXPECT_NE(preset.output.find(kWithoutCommand), std::string::npos) << preset.output;
  EXPECT_FALSE(std::filesystem::exists(app_ / "VELDOR.LOG"));
}

// The server answers but refuses a client without its cookie: the toolkit cannot connect.
TEST_F(WithoutDisplay, ADisplayThatRefusesTheProgramEndsItToo) {
  const std::filesystem::path cookie = root_ / "server.auth";
  const CommandResult added = RunCommand("xauth",
                                         {"-f", cookie.string(), "add", ":0", "MIT-MAGIC-COOKIE-1",
                                          "5e1d0c0ffee5e1d0c0ffee5e1d0c0ffe"},
                                         {{"PATH", std::getenv("PATH")}});
  ASSERT_EQ(added.exit_code, 0) << added.errors;
  XSession guarded;
  ASSERT_TRUE(guarded.Start(root_.string(), {"-auth", cookie.string()}, false)) << guarded.error();

  const e2e::Finished run = Veldor({}, guarded.display().c_str());
  EXPECT_EQ(run.exit_code, kExitNoDisplay) << run.output;
  EXPECT_NE(run.output.find("veldor: the main window cannot open: the display refused the "
                            "connection (DISPLAY=" +
                            guarded.display() + ").\n"),
            std::string::npos)
      << run.output;
}

// A batch run needs no window: it reports on the terminal, whatever the display.
TEST_F(WithoutDisplay, ABatchRunWorksOnTheTerminal) {
  StartChip();
  SilentServer silent;
  const std::string silent_display = silent.XDisplay();
  for (const char* display : {static_cast<const char*>(nullptr), silent_display.c_str()}) {
    const e2e::Finished run = Veldor({"/CMD:RST"}, display);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("Reset successful."), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace veldor::xtest
