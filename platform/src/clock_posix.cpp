// Ticks and sleep on POSIX systems.
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "veldor/platform/clock.h"

namespace veldor::platform {
namespace {

constexpr std::uint64_t kMsPerSecond = 1000;
constexpr std::uint64_t kNsPerMs = 1'000'000;

class MonotonicClock final : public Clock {
 public:
  std::uint32_t TickMs() override {
    // CLOCK_MONOTONIC does not jump when the wall clock is set, so differences stay true.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * kMsPerSecond +
                             static_cast<std::uint64_t>(now.tv_nsec) / kNsPerMs;
    // Wraps at 2^32 like the tick counter callers expect; they only take differences.
    return static_cast<std::uint32_t>(ms);
  }

  void SleepMs(std::uint32_t ms) override {
    timespec left{static_cast<time_t>(ms / kMsPerSecond),
                  static_cast<long>((ms % kMsPerSecond) * kNsPerMs)};
    // A signal cuts nanosleep short; sleep the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace veldor::platform
