#include "processes.h"

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veldor::e2e {
namespace {

using namespace veldor::testing;  // the parts of a child process

// Far beyond what any run takes: only a hung program reaches it.
constexpr std::chrono::seconds kHangLimit{120};
constexpr int kPollSliceMs = 100;

// Spawns the program with its output (both streams) into a new pipe; the read end is returned.
// With error_file, standard error goes to that file instead.
// Forks and executes the program without the capabilities that override file permissions.
pid_t SpawnUnprivileged(const std::string& program, std::vector<std::string>& argv,
                        std::vector<std::string>& envp, int output, const char* error_file,
                        std::string& error) {
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(envp);
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    // Dropped from the bounding set, they are not among the capabilities after the exec.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      if (geteuid() == 0 && prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) _exit(126);
    }
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    if (error_file != nullptr) {
      const int err = open(error_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
    } else {
      dup2(output, STDERR_FILENO);
    }
    execve(program.c_str(), args.data(), env.data());
    _exit(127);
  }
  return pid;
}

pid_t Spawn(const std::string& program, std::vector<std::string> argv,
            std::vector<std::string> envp, int& read_end, std::string& error,
            const char* error_file = nullptr, bool unprivileged = false) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (unprivileged) {
    const pid_t pid = SpawnUnprivileged(program, argv, envp, fds[1], error_file, error);
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return -1;
    }
    read_end = fds[0];
    return pid;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (error_file != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file,
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env = Pointers(envp);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    error = program + ": " + std::strerror(spawned);
    return -1;
  }
  read_end = fds[0];
  return pid;
}

}  // namespace

Finished RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment, RunOptions options) {
  RunningProgram running;
  if (!running.Start(program, arguments, environment, options)) {
    Finished finished;
    finished.output = running.error();
    return finished;
  }
  return running.Wait();
}

std::map<std::string, std::string> BatchEnvironment(const std::string& link,
                                                    const std::string& home,
                                                    const std::string& runtime) {
  std::map<std::string, std::string> environment = {{"VELDOR_COM1", link},
                                                    {"LC_ALL", "C"},
                                                    {"TZ", "UTC"},
                                                    {"HOME", home},
                                                    {"XDG_RUNTIME_DIR", runtime}};
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(pass)) environment[pass] = value;
  }
  return environment;
}

RunningProgram::~RunningProgram() {
  if (pid_ >= 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

bool RunningProgram::Start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           RunOptions options) {
  if (options.separate_errors) {
    char pattern[] = "/tmp/veldor-e2e-stderr-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    error_file_ = pattern;
  }
  pid_ = Spawn(program, CommandLine(program, arguments), EnvironmentList(environment), output_,
               error_, error_file_.empty() ? nullptr : error_file_.c_str(), options.unprivileged);
  if (pid_ < 0 && !error_file_.empty()) {
    unlink(error_file_.c_str());
    error_file_.clear();
  }
  return pid_ >= 0;
}

bool RunningProgram::ReadSome() {
  if (output_ < 0) return false;
  if (ReadWithin(output_, kPollSliceMs, finished_.output)) return true;
  close(output_);
  output_ = -1;
  return false;
}

bool RunningProgram::WaitForOutput(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (finished_.output.find(text) == std::string::npos) {
    if (!ReadSome() || std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

void RunningProgram::Signal(int number) {
  if (pid_ >= 0) kill(pid_, number);
}

Finished RunningProgram::Wait() {
  if (pid_ < 0) return finished_;
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (ReadSome()) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      finished_.output += "\n[killed: the program hung]\n";
      break;
    }
  }
  if (output_ >= 0) close(output_);
  output_ = -1;
  finished_.exit_code = ExitCodeOf(Reap(pid_));
  pid_ = -1;
  if (!error_file_.empty()) {
    if (FILE* file = std::fopen(error_file_.c_str(), "rb")) {
      char chunk[4096];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        finished_.errors.append(chunk, n);
      }
      std::fclose(file);
    }
    unlink(error_file_.c_str());
    error_file_.clear();
  }
  return finished_;
}

SimulatorProcess::~SimulatorProcess() { Stop(); }

bool SimulatorProcess::Start(const std::string& program, const std::string& link,
                             const std::string& chip, const std::string& state_file,
                             const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = {"--link", link, "--chip", chip, "--state", state_file};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  pid_ = Spawn(program, CommandLine(program, arguments), {}, output_, error_);
  if (pid_ < 0) return false;
  // Up once it prints the port's path on a line of its own.
  std::string printed;
  switch (ReadLine(output_, kHangLimit, printed)) {
    case LineRead::kLine:
      if (printed == link) return true;
      error_ = "zora-sim printed " + printed;
      break;
    case LineRead::kClosed:
      error_ = "zora-sim ended: " + printed;
      break;
    case LineRead::kTimedOut:
      error_ = "zora-sim did not come up";
      break;
  }
  Stop();
  return false;
}

int SimulatorProcess::Stop() {
  if (pid_ < 0) return -1;
  kill(pid_, SIGTERM);
  const int status = Reap(pid_);
  pid_ = -1;
  if (output_ >= 0) close(output_);
  output_ = -1;
  return ExitCodeOf(status);
}

}  // namespace veldor::e2e
