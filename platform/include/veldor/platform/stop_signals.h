// Ctrl-C and the termination request of the system as a stop of the running operation rather
// than an end of the process: a batch run that is stopped cleans up (the target released and
// switched off, the log line written) and then ends with the exit code of the signal.
#pragma once

#include "veldor/platform/export.h"

namespace veldor::platform {

enum class StopSignal {
  kNone,
  kInterrupt,  // Ctrl-C: SIGINT (POSIX), CTRL_C_EVENT or CTRL_BREAK_EVENT (Windows)
  kTerminate,  // SIGTERM (POSIX); the console being closed, a log-off, a shutdown (Windows)
  kHangUp,     // SIGHUP (POSIX): the terminal the program runs on has gone
};

// From now on the first Ctrl-C, termination request or hang-up asks the running library
// operation to stop (RequestInterrupt of interrupt.h) and is remembered; a second one ends the
// process at once, as it would without this. A hang-up that the process was started to ignore
// (nohup) stays ignored. False when the system refuses.
VELDOR_PLATFORM_API bool CatchStopSignals();

// The first stop signal caught since CatchStopSignals, or kNone.
VELDOR_PLATFORM_API StopSignal CaughtStopSignal() noexcept;

// The exit code that tells the signal, as shells give it to a process the signal ended:
// 130 for kInterrupt, 143 for kTerminate, 129 for kHangUp, 0 for kNone.
constexpr int ExitCodeOfStopSignal(StopSignal signal) {
  return signal == StopSignal::kInterrupt   ? 128 + 2
         : signal == StopSignal::kTerminate ? 128 + 15
         : signal == StopSignal::kHangUp    ? 128 + 1
                                            : 0;
}

}  // namespace veldor::platform
