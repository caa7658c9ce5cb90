#include "x_session.h"

#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace veldor::xtest {
namespace {

using namespace veldor::testing;  // the parts of a child process

using Clock = std::chrono::steady_clock;
// Both the pause between two checks in WaitUntil and the longest poll in RunCommand, so a passed
// deadline is noticed about this soon.
constexpr std::chrono::milliseconds kPollSlice{20};
// The screen: large enough for every window of the program and its file dialogs.
constexpr const char* kScreen = "1280x1024x24";
// The descriptor on which Xvfb writes the number of the display it chose.
constexpr int kDisplayFd = 3;

// The program's file: the name itself when it holds a slash, else found in PATH; empty when
// there is none.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // The bound includes the size so that the last folder is tried too. With "/usr/bin:/bin" the
  // first round takes characters 0 to 7 and moves to 9; the second finds no colon, takes the rest
  // up to 13 and moves to 14, which ends the loop.
  for (std::size_t from = 0; from <= folders.size();) {
    const std::size_t colon = std::min(folders.find(':', from), folders.size());
    const std::string candidate = folders.substr(from, colon - from) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return {};
}

int WaitFor(pid_t pid) { return ExitCodeOf(Reap(pid)); }

// What the helper programs need of the environment: the display and a search path.
std::map<std::string, std::string> ToolEnvironment(const std::string& display) {
  // The helpers get these variables only, not the test's whole environment; PATH and HOME are left
  // out when they are unset here.
  std::map<std::string, std::string> environment = {{"DISPLAY", display}};
  if (const char* path = std::getenv("PATH")) environment["PATH"] = path;
  if (const char* home = std::getenv("HOME")) environment["HOME"] = home;
  return environment;
}

}  // namespace

// The condition is checked before the deadline, so it runs at least once even with a limit of
// zero. A condition that blocks is not cut short.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollSlice);
  }
}

// ---- processes ----

BackgroundProcess::~BackgroundProcess() { Stop(); }

bool BackgroundProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment,
                              const std::string& output_file, int keep_fd) {
  // Everything the child needs is made before the fork: after it, in a process with threads,
  // only the system's own calls are safe.
  const std::string path = FindProgram(program);
  if (path.empty()) {
    error_ = program + ": not found";
    return false;
  }
  std::vector<std::string> argv = CommandLine(program, arguments);
  std::vector<std::string> envp = EnvironmentList(environment);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(envp);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (input < 0 || output < 0) {
    error_ = output_file + ": " + std::strerror(errno);
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    return false;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The helper ends with the test, also with one that crashes: no server or program is left
    // behind on the machine.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    if (keep_fd >= 0) {
      if (keep_fd == kDisplayFd) {
        fcntl(kDisplayFd, F_SETFD, 0);
      } else {
        dup2(keep_fd, kDisplayFd);
      }
    }
    execve(path.c_str(), args.data(), env.data());
    _exit(127);
  }
  const int fork_error = errno;
  close(input);
  close(output);
  if (pid_ < 0) {
    error_ = program + ": " + std::strerror(fork_error);
    return false;
  }
  return true;
}

// Also reaps the child: the first call after its end stores the exit code and resets pid_. A child
// can be reaped only once, and its number may then go to another process, so later calls must not
// use it.
bool BackgroundProcess::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  const pid_t ended = waitpid(pid_, &status, WNOHANG);
  if (ended == 0) return true;
  exit_code_ = ended == pid_ ? ExitCodeOf(status) : -1;
  pid_ = -1;
  return false;
}

int BackgroundProcess::Wait() {
  // The polling of Running does the reaping, so pid_ is still valid inside this branch only
  // because the child never ended in time. After SIGKILL a plain wait is enough, as that signal
  // cannot be ignored.
  if (!WaitUntil([this] { return !Running(); })) {
    kill(pid_, SIGKILL);
    WaitFor(pid_);
    pid_ = -1;
    return -1;
  }
  return exit_code_;
}

int BackgroundProcess::Stop() {
  // Makes a second Stop harmless, such as the destructor's after an explicit one: it just returns
  // the stored code.
  if (pid_ < 0) return exit_code_;
  kill(pid_, SIGTERM);
  return Wait();
}

CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
  const std::string path = FindProgram(program);
  if (path.empty()) return {-1, "", program + ": not found"};
  return e2e::RunProgram(path, arguments, environment, {.separate_errors = true});
}

// ---- the X server ----

bool XSession::Start(const std::string& work_dir,
                     const std::vector<std::string>& extra_server_arguments, bool window_manager) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  if (fds[1] == kDisplayFd) {
    // Moved off the number it is given under, which would keep its close-on-exec mark.
    const int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, kDisplayFd + 1);
    close(fds[1]);
    fds[1] = moved;
  }
  // The server stays up when its last client goes (-noreset) and listens locally only.
  std::vector<std::string> arguments = {
      "-displayfd", std::to_string(kDisplayFd), "-screen", "0", kScreen, "-nolisten", "tcp",
      "-noreset"};
  arguments.insert(arguments.end(), extra_server_arguments.begin(), extra_server_arguments.end());
  const bool started =
      server_.Start("Xvfb", arguments, ToolEnvironment(""), work_dir + "/xvfb.log", fds[1]);
  // With this copy closed, the server holds the write end. If it dies before writing a number, the
  // read below sees the end of the pipe at once instead of waiting out the limit.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    error_ = server_.error();
    return false;
  }
  // The server writes the display's number once it takes connections.
  std::string number;
  // The number may arrive in pieces, so it is complete only with its newline. The poll does not
  // wait, because WaitUntil already pauses between rounds.
  const bool chosen = WaitUntil([&] {
    pollfd watched{fds[0], POLLIN, 0};
    if (poll(&watched, 1, 0) > 0) {
      char buffer[32];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) number.append(buffer, static_cast<std::size_t>(n));
      // True here only ends the waiting; the check for the newline after the loop turns it into a
      // failure.
      if (n <= 0) return true;
    }
    return number.find('\n') != std::string::npos;
  });
  close(fds[0]);
  if (!chosen || number.find('\n') == std::string::npos) {
    error_ = "Xvfb chose no display (see " + work_dir + "/xvfb.log)";
    return false;
  }
  // A server that wrote "7" and a newline gives ":7".
  display_ = ":" + number.substr(0, number.find('\n'));
  if (!window_manager) return true;

  // When this or the wait below fails, the server keeps running until Stop or the destructor ends
  // it.
  if (!window_manager_.Start("openbox", {"--sm-disable"}, ToolEnvironment(display_),
                             work_dir + "/openbox.log")) {
    error_ = window_manager_.error();
    return false;
  }
  // The window manager is at work once it has marked the root window as managed.
  const bool managing = WaitUntil([this] {
    // xprop prints "window id" only when the property is set; until then each round runs it anew.
    const CommandResult property =
        RunCommand("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, ToolEnvironment(display_));
    return property.output.find("window id") != std::string::npos;
  });
  if (!managing) error_ = "openbox did not take the screen (see " + work_dir + "/openbox.log)";
  return managing;
}

void XSession::Stop() {
  // The window manager is a client of the server, so it goes first, while its connection still
  // stands.
  window_manager_.Stop();
  server_.Stop();
}

CommandResult XSession::Xdotool(const std::vector<std::string>& arguments) const {
  // Returns only once xdotool has ended or the hang limit has killed it; callers learn of a
  // failure from the exit code and error text.
  return RunCommand("xdotool", arguments, ToolEnvironment(display_));
}

}  // namespace veldor::xtest
