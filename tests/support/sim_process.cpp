#include "sim_process.h"

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace veldor::testing {

ChildProcess::~ChildProcess() {
  Kill();
  if (output_ >= 0) ::close(output_);
}

bool ChildProcess::Spawn(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::string& output) {
  std::vector<std::string> env_text = EnvironmentWith(environment);
  std::vector<char*> env = Pointers(env_text);
  std::vector<std::string> arg_text = CommandLine(program, arguments);
  std::vector<char*> args = Pointers(arg_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  int fds[2] = {-1, -1};
  if (output.empty()) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (fds[1] >= 0) ::close(fds[1]);
  output_ = fds[0];
  if (rc != 0) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool ChildProcess::WaitForLine(int guard_ms, std::string* line) {
  if (output_ < 0) return false;
  std::string text;
  if (ReadLine(output_, std::chrono::milliseconds(guard_ms), text) != LineRead::kLine) {
    return false;
  }
  if (line) *line = text;
  return true;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  if (ended_) {
    pid_ = -1;
    return;
  }
  ::kill(pid_, SIGKILL);
  Reap(pid_);
  pid_ = -1;
}

int ChildProcess::Stop(int guard_ms) {
  if (pid_ <= 0) return -1;
  if (!ended_) ::kill(pid_, SIGTERM);
  return Wait(guard_ms);
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || ended_) return false;
  const pid_t done = ::wait4(pid_, &status_, WNOHANG, &usage_);
  if (done == pid_) ended_ = true;
  return !ended_;
}

int ChildProcess::Wait(int guard_ms, rusage* usage) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
  while (Running()) {
    if (std::chrono::steady_clock::now() > end) {
      Kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  if (usage) *usage = usage_;
  return ExitCodeOf(status_);
}

double ChildProcess::CpuSeconds() const {
  // Fields 14 and 15 of /proc/PID/stat, after the parenthesised command name.
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  unsigned long long user = 0;
  unsigned long long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool StartSimulator(ChildProcess& sim, const std::string& program, const std::string& link,
                    const std::string& chip, const std::vector<std::string>& extra) {
  std::vector<std::string> args{"--link", link};
  if (!chip.empty()) args.insert(args.end(), {"--chip", chip});
  args.insert(args.end(), extra.begin(), extra.end());
  // The simulator prints its port once the link is in place.
  return sim.Spawn(program, args) && sim.WaitForLine(10000);
}

}  // namespace veldor::testing
