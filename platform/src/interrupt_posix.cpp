// The interrupt request on POSIX systems: the library and the program share this shared
// library, so one flag serves the whole process.
#include <atomic>

#include "veldor/platform/interrupt.h"

namespace veldor::platform {
namespace {

// A signal handler may touch only lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> g_requested{false};

}  // namespace

void RequestInterrupt() noexcept { g_requested.store(true, std::memory_order_release); }

bool TakeInterrupt() noexcept {
  // Cheap when nothing is asked: a plain load, and the exchange only when there is a request.
  if (!g_requested.load(std::memory_order_relaxed)) return false;
  return g_requested.exchange(false, std::memory_order_acq_rel);
}

}  // namespace veldor::platform
