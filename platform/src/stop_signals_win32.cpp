// Stop signals on Windows: the console's control events, which the system hands to the handler
// on a thread of its own.
//
// Ctrl-C and Ctrl-Break ask the running library operation to stop, as SIGINT does elsewhere, and
// the handler returns at once: the program goes on, cleans up and ends with its exit code. The
// other events (the console closed, a log-off, a shutdown) end the process as soon as the
// handler returns, so there the handler waits for the program instead: its clean-up (the target
// released and switched off, the log line written) ends with its exit, which ends the wait too.
// The system gives a handler about 5 s for that; the wait ends shortly before, so that the
// process ends by the handler's return rather than by the system's time-out.
#include <windows.h>

#include <atomic>

#include "console_events_win32.h"
#include "veldor/platform/interrupt.h"
#include "veldor/platform/stop_signals.h"

namespace veldor::platform {
namespace {

constexpr DWORD kCleanUpWaitMs = 4500;

std::atomic<int> g_caught{static_cast<int>(StopSignal::kNone)};
std::atomic<bool> g_event_seen{false};

}  // namespace

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const StopSignal caught = interrupt ? StopSignal::kInterrupt : StopSignal::kTerminate;
  // A second event takes its default course: the process ends.
  if (g_event_seen.exchange(true)) return FALSE;
  // The handler runs on a thread of its own: the operation is asked to stop before the signal
  // shows as caught, so that the program, once it sees the signal, also finds the request made.
  RequestInterrupt();
  g_caught.store(static_cast<int>(caught));
  if (!interrupt) ::Sleep(kCleanUpWaitMs);
  return TRUE;
}

bool CatchStopSignals() { return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0; }

StopSignal CaughtStopSignal() noexcept { return static_cast<StopSignal>(g_caught.load()); }

}  // namespace veldor::platform
