// Stop signals on Windows: the console's control events.
#include <windows.h>

#include <atomic>

#include "veldor/platform/interrupt.h"
#include "veldor/platform/stop_signals.h"

namespace veldor::platform {
namespace {

std::atomic<int> g_caught{static_cast<int>(StopSignal::kNone)};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const StopSignal caught = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT
                                ? StopSignal::kInterrupt
                                : StopSignal::kTerminate;
  int none = static_cast<int>(StopSignal::kNone);
  // A second event takes its default course: the process ends.
  if (!g_caught.compare_exchange_strong(none, static_cast<int>(caught))) return FALSE;
  RequestInterrupt();
  return TRUE;
}

}  // namespace

bool CatchStopSignals() { return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0; }

StopSignal CaughtStopSignal() noexcept { return static_cast<StopSignal>(g_caught.load()); }

}  // namespace veldor::platform
