// Stop signals on POSIX systems: SIGINT and SIGTERM.
#include <signal.h>

#include <atomic>

#include "veldor/platform/interrupt.h"
#include "veldor/platform/stop_signals.h"

namespace veldor::platform {
namespace {

static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_caught{static_cast<int>(StopSignal::kNone)};

void RestoreDefaults() {
  // sigaction is async-signal-safe.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
}

extern "C" void OnStopSignal(int number) {
  int none = static_cast<int>(StopSignal::kNone);
  const StopSignal caught = number == SIGINT ? StopSignal::kInterrupt : StopSignal::kTerminate;
  g_caught.compare_exchange_strong(none, static_cast<int>(caught));
  // The next signal of either kind has its default effect: a user who asks twice ends the
  // process at once.
  RestoreDefaults();
  RequestInterrupt();
}

}  // namespace

bool CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = 0;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

StopSignal CaughtStopSignal() noexcept { return static_cast<StopSignal>(g_caught.load()); }

}  // namespace veldor::platform
