// A real X server for the tests that drive the program as a user does: Xvfb on a display it
// chooses itself, a window manager that hands the focus to new windows as desktops do, and
// xdotool, which sends key presses and mouse clicks through the server's test extension, so
// that the program receives them exactly as it receives a user's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "processes.h"

namespace veldor::xtest {

// Far beyond what anything awaited takes on a loaded machine: only a hung program or a fault
// that never shows its awaited sign reaches it, and the test fails instead of the suite hanging.
inline constexpr std::chrono::seconds kHangLimit{60};

// Polls the condition until it holds or the hang limit passes; false then.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = kHangLimit);

// A program running in the background, its output (both streams) into a file. It ends with the
// test process.
class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The environment is exactly the one given. keep_fd: a descriptor the program inherits under
  // the same number (or -1).
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment, const std::string& output_file,
             int keep_fd = -1);
  pid_t pid() const { return pid_; }
  bool Running();
  // Waits for the end (up to the hang limit, then kills); the exit code, -1 when the program did
  // not end normally.
  int Wait();
  // SIGTERM, then the end.
  int Stop();
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;
  std::string error_;
};

// The result of a short command: its exit code, standard output in `output` and standard
// error in `errors`.
using CommandResult = e2e::Finished;

class XSession {
 public:
  XSession() = default;
  ~XSession() { Stop(); }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Starts Xvfb and the window manager; extra_server_arguments go to Xvfb (such as "-auth" and
  // a file). False with the reason in error().
  bool Start(const std::string& work_dir,
             const std::vector<std::string>& extra_server_arguments = {},
             bool window_manager = true);
  void Stop();
  const std::string& display() const { return display_; }  // ":n"
  const std::string& error() const { return error_; }

  // xdotool with the arguments, on this display.
  CommandResult Xdotool(const std::vector<std::string>& arguments) const;

 private:
  BackgroundProcess server_;
  BackgroundProcess window_manager_;
  std::string display_;
  std::string error_;
};

// Runs a program (found in PATH) to its end with the environment given, its standard output and
// standard error captured apart.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment);

}  // namespace veldor::xtest
