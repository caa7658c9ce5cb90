#include "child_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace veldor::testing {

std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::vector<std::string> EnvironmentList(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> list;
  for (const auto& [name, value] : environment) list.push_back(name + "=" + value);
  return list;
}

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> list;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (environment.count(text.substr(0, text.find('='))) == 0) list.push_back(text);
  }
  for (std::string& text : EnvironmentList(environment)) list.push_back(std::move(text));
  return list;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool ReadWithin(int fd, int slice_ms, std::string& text) {
  pollfd watched{fd, POLLIN, 0};
  if (poll(&watched, 1, slice_ms) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  text.append(buffer, static_cast<std::size_t>(n));
  return true;
}

LineRead ReadLine(int fd, std::chrono::milliseconds limit, std::string& line) {
  constexpr int kSliceMs = 50;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    if (!ReadWithin(fd, kSliceMs, text)) {
      line = text;
      return LineRead::kClosed;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      line = text;
      return LineRead::kTimedOut;
    }
  }
  line = text.substr(0, text.find('\n'));
  return LineRead::kLine;
}

}  // namespace veldor::testing
