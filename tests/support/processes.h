// Programs run as processes for the end-to-end and X server tests: veldor with a chosen
// environment and its output captured, and zora-sim serving a simulated adapter and chip on a
// pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace veldor::e2e {

struct Finished {
  int exit_code = -1;  // -1 when the program did not end normally
  std::string output;  // standard output and standard error, in the order written
  std::string errors;  // standard error, when it was kept apart from the output
};

// Runs the program with exactly these arguments and environment variables and waits for its
// end. A program that has not ended after a generous while is killed (and reports -1): a hung
// run fails the test instead of the whole suite.
struct RunOptions {
  // Standard error goes to `errors`, and `output` holds standard output only.
  bool separate_errors = false;
  // The program runs without the privilege to override file permissions (root loses it; any
  // other user never had it), as a normal user runs it.
  bool unprivileged = false;
};

Finished RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, RunOptions options = {});

// The environment of a batch run of veldor: COM1 on the simulator's link, the C locale and UTC
// (so that log lines read the same on every machine), a home and a runtime folder of the test's
// own, and the sanitizers' options of a sanitizer build passed on.
std::map<std::string, std::string> BatchEnvironment(const std::string& link,
                                                    const std::string& home,
                                                    const std::string& runtime);

// A program running as a process while the test acts on it.
class RunningProgram {
 public:
  RunningProgram() = default;
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Starts it with exactly these arguments and environment variables, standard output and
  // standard error into one pipe (or as the options say); false (with the reason in error())
  // when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment, RunOptions options = {});
  // Reads its output until it holds the text (true) or the program has closed it (false).
  bool WaitForOutput(const std::string& text);
  void Signal(int number);
  // Waits for its end; a program that does not end after a generous while is killed.
  Finished Wait();
  const std::string& error() const { return error_; }

 private:
  // Reads what is there within the slice; false once the output is closed.
  bool ReadSome();

  pid_t pid_ = -1;
  int output_ = -1;
  Finished finished_;
  std::string error_;
  std::string error_file_;  // standard error, when it is kept apart; read back at the end
};

// zora-sim as a process. Start() returns once the simulator has printed its port.
class SimulatorProcess {
 public:
  SimulatorProcess() = default;
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // zora-sim --link link --chip chip --state state_file [extra...]; false (with the reason in
  // error()) when it does not come up.
  bool Start(const std::string& program, const std::string& link, const std::string& chip,
             const std::string& state_file, const std::vector<std::string>& extra = {});
  // Stops it as a user does (SIGTERM), so that it saves the chip's state; its exit code.
  int Stop();
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string error_;
};

}  // namespace veldor::e2e
