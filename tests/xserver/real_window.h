// The fixture of the real-window tests: veldor, the real binary, in an application folder of
// its own on the X server of the process (Xvfb with a window manager), against zora-sim as a
// process; input through xdotool (the server's test extension, as a user's keyboard and mouse);
// what happened read back from the log file, the chip state the simulator saves, the files the
// program wrote and the windows the X server shows.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chip_state.h"
#include "files.h"
#include "processes.h"
#include "temp_dir.h"
#include "window_layout.h"
#include "x_session.h"

namespace veldor::xtest {

// The X server of the test process and the layout of the program's windows on it.
XSession& Session();
const WindowLayout& Layout();

// One line of the log file: "date time device operation details --> result".
struct LogLine {
  std::string operation;  // with its details
  std::string result;
};

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings file the program starts with: the sample image, the simulated chip's device
  // at 3.0 V on COM1 (the simulator), an accumulating log, and these lines of the main section.
  void WriteSettings(const std::vector<std::string>& extra_lines = {}, bool test_mode = false);
  // The chip behind the adapter, with these contents (erased when none); paced: at the speed
  // of a real line, so that an operation takes a good while.
  void StartChip(const e2e::ChipState* contents = nullptr, bool paced = false);
  e2e::ChipState StopChip();
  // Starts the program and waits until its main window is shown, active and takes input.
  void Launch();

  // Input, as a user gives it.
  void Keys(const std::vector<std::string>& keys);
  void Type(const std::string& text);
  void Click(QPoint in_main_window);
  void ClickTab(Page page);

  // Waits for a window of the program other than the main one to be active, its title matching
  // the pattern; its id.
  std::string AwaitDialog(const std::string& title_pattern);
  // Waits until the program shows no window but the main one.
  void AwaitMainWindowAlone();
  // The program's shown windows whose titles match the pattern.
  std::vector<std::string> ProgramWindows(const std::string& title_pattern) const;
  // The program's shown windows other than the main one.
  std::vector<std::string> OtherWindows() const;
  std::string WindowName(const std::string& id) const;

  // The log's lines once there are at least `count` (fails after the hang limit).
  std::vector<LogLine> AwaitLogLines(std::size_t count);
  std::vector<LogLine> LogLines() const;

  // Waits until the program has finished all it was doing and takes input again: its browse
  // button opens the file dialog (which no control does while an operation runs), which is then
  // cancelled. Fails when another window stands in the way.
  void AwaitIdle();

  std::unique_ptr<veldor::testing::TempDir> scratch_;
  std::filesystem::path root_;
  std::filesystem::path app_;
  std::filesystem::path work_;
  std::string image_;
  std::string main_window_;
  BackgroundProcess sim_;
  BackgroundProcess veldor_;

 private:
  std::string Link() const { return (root_ / "port").string(); }
  std::string StateFile() const { return (root_ / "chip.hex").string(); }
};

// The operation named by a log line's text, for comparisons.
std::vector<std::string> Operations(const std::vector<LogLine>& lines);

// The chip holding the sample image.
e2e::ChipState ChipWithImage(const std::string& image_file);

using veldor::testing::ReadFile;

}  // namespace veldor::xtest
