// zora-sim: the simulated adapter as a program, for batch tests and for trying the programmer
// without hardware.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "zora/sim/command_line.h"
#include "zora/sim/simulator.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSetupFailed = 1;
constexpr int kExitBadOptions = 2;

// Self-pipe: the handler only writes one byte, the main thread waits for it and stops.
int g_signal_pipe_write = -1;

// errno is put back because write may change it while the interrupted code is about to read it.
// The pipe does not block, so when it is full the byte is dropped; earlier bytes still wait there
// and the stop is seen all the same.
extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 's';
  [[maybe_unused]] const auto n = ::write(g_signal_pipe_write, &byte, 1);
  errno = saved;
}

// The descriptor is stored before the handlers go in, so a signal that comes at once already finds
// the pipe.
bool InstallStopSignals(int pipe_write) {
  g_signal_pipe_write = pipe_write;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// SA_RESTART does not resume poll, so the loop repeats it after EINTR; the handler's byte then
// makes it return at once.
void WaitForStop(int pipe_read) {
  pollfd fd{pipe_read, POLLIN, 0};
  while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string error;
  auto cl = zora::sim::ParseCommandLine(args, &error);
  if (!cl) {
    std::fprintf(stderr, "zora-sim: %s\n", error.c_str());
    return kExitBadOptions;
  }
  if (cl->help) {
    std::fputs(zora::sim::UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (cl->version) {
    std::puts("zora-sim " ZORA_SIM_VERSION);
    return kExitOk;
  }
  if (cl->list_chips) {
    std::fputs(zora::sim::ChipListText().c_str(), stdout);
    return kExitOk;
  }

  // Set up before the simulator starts: a stop signal during startup waits in the pipe until
  // WaitForStop.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0 || !InstallStopSignals(pipe_fds[1])) {
    std::perror("zora-sim: signal pipe");
    return kExitSetupFailed;
  }

  auto sim = zora::sim::Simulator::Start(cl->options, &error);
  if (!sim) {
    std::fprintf(stderr, "zora-sim: %s\n", error.c_str());
    return kExitSetupFailed;
  }
  std::printf("%s\n", sim->PortPath().c_str());
  // Into a pipe stdout is fully buffered, and a test reading the port path would wait for it
  // without this flush.
  std::fflush(stdout);

  WaitForStop(pipe_fds[0]);
  sim->Stop();
  if (const auto why = sim->StopError(); !why.empty()) {
    std::fprintf(stderr, "zora-sim: the chip's state was not saved: %s\n", why.c_str());
    return kExitSetupFailed;
  }
  return kExitOk;
}
