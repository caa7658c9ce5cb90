// zora-sim and veldor as processes of their own, for the tests of a line that dies and for the
// benchmarks: killing the simulator closes its pseudo-terminal, and the library's side of the
// line hangs up, as when the adapter's cable or USB converter is pulled; a benchmark's simulator
// runs apart from the process it measures.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace veldor::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs program with the arguments, the environment given added to this process's own, and
  // its output into a pipe (read by WaitForLine) or, when `output` names a file, into that.
  bool Spawn(const std::string& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment = {},
             const std::string& output = {});
  // Waits up to `guard_ms` for the program's first line of output; false when none came.
  bool WaitForLine(int guard_ms, std::string* line = nullptr);
  // SIGKILL, as a process that dies at once; the process is reaped.
  void Kill();
  // SIGTERM, as a user stops it, then Wait(guard_ms).
  int Stop(int guard_ms);
  // Waits for the end; the exit code, or -1 when the program did not end normally or was still
  // running after `guard_ms` (it is killed then). `usage` receives its resource usage.
  int Wait(int guard_ms, rusage* usage = nullptr);
  // False once the process has ended (it is reaped then, and Wait gives its exit code).
  bool Running();
  // The processor time the running process has used so far, in seconds.
  double CpuSeconds() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool ended_ = false;
  int status_ = 0;
  rusage usage_{};
};

// zora-sim (the program file given) serving the chip on a link at `link`, the simulator's
// default chip when `chip` is empty; returns once its port is there.
bool StartSimulator(ChildProcess& sim, const std::string& program, const std::string& link,
                    const std::string& chip, const std::vector<std::string>& extra = {});

}  // namespace veldor::testing
