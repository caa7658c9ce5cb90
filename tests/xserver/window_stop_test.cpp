// Ctrl-C on the terminal that started the window, a termination request, or that terminal
// closing: the program closes its windows as its close command does, stores its settings, stops
// a running operation at its next exchange and ends with the signal's exit code.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "real_window.h"
#include "res/page_templates.h"

namespace veldor::xtest {
namespace {

namespace res = frontend::res;
namespace fs = std::filesystem;

constexpr const char* kMessageBox = "^ZORA16 Programmer$";
constexpr const char* kSaveDialog = "^Read out target data";

// A key that the settings file the test starts with does not hold and the dialog stores.
constexpr const char* kStoredKey = "\nReadOut=";

class StopSignal : public RealWindow {
 protected:
  std::string Settings() const { return ReadFile(app_ / "VELDOR.INI"); }
};

TEST_F(StopSignal, ClosesTheWindowsInFrontAndTheDialogAndStoresTheSettings) {
  // What stands in front of the dialog when the signal comes.
  enum class InFront { kNothing, kQuestion, kFileDialog };
  const struct {
    const char* name;
    int signal;
    int exit_code;
    InFront in_front;
  } cases[] = {
      {"Ctrl-C, idle", SIGINT, 130, InFront::kNothing},
      {"termination, Erase Flash's question open", SIGTERM, 143, InFront::kQuestion},
      {"Ctrl-C, the read-out's file dialog open", SIGINT, 130, InFront::kFileDialog},
      {"the terminal closed, idle", SIGHUP, 129, InFront::kNothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings();
    ASSERT_EQ(Settings().find(kStoredKey), std::string::npos);
    StartChip();
    Launch();
    if (c.in_front == InFront::kQuestion) {
      ClickTab(Page::kEraseVerify);
      Click(Layout().Centre(Page::kEraseVerify, res::kEraseButton));
      AwaitDialog(kMessageBox);
    } else if (c.in_front == InFront::kFileDialog) {
      ClickTab(Page::kReadOut);
      Click(Layout().Centre(Page::kReadOut, res::kReadOutButton));
      AwaitDialog(kSaveDialog);
    }
    kill(veldor_.pid(), c.signal);
    EXPECT_EQ(veldor_.Wait(), c.exit_code) << ReadFile(root_ / "veldor.out");
    EXPECT_NE(Settings().find(kStoredKey), std::string::npos) << Settings();
    // Nothing was run: the question or the file dialog went unanswered.
    EXPECT_TRUE(LogLines().empty());
    StopChip();
  }
}

TEST_F(StopSignal, StopsTheRunningOperationAndShowsNoMessage) {
  StartChip(nullptr, true);
  Launch();
  ClickTab(Page::kReadOut);
  Click(Layout().Centre(Page::kReadOut, res::kReadOutButton));
  AwaitDialog(kSaveDialog);
  const fs::path out = work_ / "read.txt";
  Type(out.string());
  Keys({"Return"});
  // The log has the operation's text as soon as it starts, its result at the end.
  ASSERT_TRUE(WaitUntil([&] {
    return ReadFile(app_ / "VELDOR.LOG").find("Read Out") != std::string::npos;
  }));
  kill(veldor_.pid(), SIGINT);
  EXPECT_EQ(veldor_.Wait(), 130) << ReadFile(root_ / "veldor.out");
  const std::vector<LogLine> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u) << ReadFile(app_ / "VELDOR.LOG");
  EXPECT_EQ(lines[0].result, "interrupted");
  EXPECT_NE(Settings().find(kStoredKey), std::string::npos) << Settings();
  StopChip();
}

}  // namespace
}  // namespace veldor::xtest
