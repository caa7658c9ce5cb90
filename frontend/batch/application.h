// The life of the program from start to end: the start-up steps in their order, the choice
// between a batch run and the main dialog, and the shutdown that powers the target down and
// closes the adapter link.
//
// Start-up: program directory, application name, settings file, the two registered messages,
// the settings, the number of device descriptions, the command line; then either one batch
// operation in the status window or the main dialog; then the shutdown.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "batch/command_line.h"
#include "batch/library_calls.h"
#include "batch/log_file.h"
#include "batch/program_state.h"
#include "batch/runners.h"
#include "dialogs/status_window.h"

namespace veldor::frontend {

class Application;

// What the start-up needs of the window system. A host without a display gives no status
// window face and writes its messages to the terminal.
class FrontEndHost {
 public:
  virtual ~FrontEndHost() = default;
  // The title of every message box.
  virtual void SetApplicationName(std::string_view name) = 0;
  // The status window on the screen, shown, centred and in front; null without a display.
  virtual std::unique_ptr<StatusDisplay> CreateStatusWindowDisplay() = 0;
  virtual void ShowStopMessage(std::string_view text) = 0;
  // Runs the main dialog modally. False when it cannot open (no usable display; the host has
  // said so): then the settings are not stored and the program ends with kExitNoDisplay.
  virtual bool RunMainDialog(Application& application) = 0;
};

class Application {
 public:
  // terminal: where a batch run also writes its status texts (standard error), or null.
  Application(const LibraryCalls& library, FrontEndHost& host, std::FILE* terminal,
              LogFile::TimestampSource now = LocalTimestampNow);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the whole life of the program and answers the process's exit code: ExitCode in batch
  // mode (any argument given), else 0; kExitNoDisplay when the main dialog was to open and
  // could not. The arguments are those after the program name.
  int Run(std::string_view program_directory, std::span<const std::string> arguments);

  // The start-up steps before the device descriptions are counted: exit code, program folder,
  // application name, settings file, the registered messages, the stored settings.
  void StartUp(std::string_view program_directory);
  // Powers the target down (or leaves it running, as the command line asked) and closes the
  // adapter link.
  void Shutdown();

  ProgramState& state() { return state_; }
  CommandLineState& command() { return command_; }
  Runners& runners() { return runners_; }
  const LibraryCalls& library() const { return library_; }

 private:
  void RunBatch();
  void RunBatchCommand();

  const LibraryCalls& library_;
  FrontEndHost& host_;
  std::FILE* terminal_;
  ProgramState state_;
  CommandLineState command_;
  LogFile log_;
  Runners runners_;
};

}  // namespace veldor::frontend
