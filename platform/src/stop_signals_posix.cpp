// Stop signals on POSIX systems: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>

#include <atomic>

#include "veldor/platform/interrupt.h"
#include "veldor/platform/stop_signals.h"

namespace veldor::platform {
namespace {

static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_caught{static_cast<int>(StopSignal::kNone)};
// Whether SIGHUP is caught: not when the process was started to ignore it.
std::atomic<bool> g_hang_up_caught{false};

void RestoreDefaults() {
  // sigaction is async-signal-safe.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
  if (g_hang_up_caught.load()) sigaction(SIGHUP, &fallback, nullptr);
}

StopSignal StopSignalOf(int number) {
  return number == SIGINT ? StopSignal::kInterrupt
         : number == SIGHUP ? StopSignal::kHangUp
                            : StopSignal::kTerminate;
}

extern "C" void OnStopSignal(int number) {
  int none = static_cast<int>(StopSignal::kNone);
  g_caught.compare_exchange_strong(none, static_cast<int>(StopSignalOf(number)));
  // The next signal of any kind has its default effect: a user who asks twice ends the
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
  sigaddset(&action.sa_mask, SIGHUP);
  action.sa_flags = 0;
  struct sigaction hang_up {};
  if (sigaction(SIGHUP, nullptr, &hang_up) != 0) return false;
  if (hang_up.sa_handler != SIG_IGN) {
    g_hang_up_caught.store(true);
    if (sigaction(SIGHUP, &action, nullptr) != 0) return false;
  }
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

StopSignal CaughtStopSignal() noexcept { return static_cast<StopSignal>(g_caught.load()); }

}  // namespace veldor::platform
