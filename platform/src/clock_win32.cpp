// Ticks and sleep on Windows.
#include <windows.h>

#include <cstdint>

#include "veldor/platform/clock.h"

namespace veldor::platform {
namespace {

constexpr std::uint64_t kMsPerSecond = 1000;

class PerformanceClock final : public Clock {
 public:
  PerformanceClock() {
    LARGE_INTEGER frequency{};
    // Cannot fail on any system since Windows XP; the frequency is fixed at boot.
    ::QueryPerformanceFrequency(&frequency);
    frequency_ = static_cast<std::uint64_t>(frequency.QuadPart);
  }

  std::uint32_t TickMs() override {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const auto counts = static_cast<std::uint64_t>(now.QuadPart);
    // Split so that counts * 1000 cannot overflow however long the machine has run.
    const std::uint64_t ms = counts / frequency_ * kMsPerSecond +
                             counts % frequency_ * kMsPerSecond / frequency_;
    // Wraps at 2^32 like the tick counter callers expect; they only take differences.
    return static_cast<std::uint32_t>(ms);
  }

  void SleepMs(std::uint32_t ms) override { ::Sleep(ms); }

 private:
  std::uint64_t frequency_ = 1;
};

}  // namespace

Clock& SystemClock() {
  static PerformanceClock clock;
  return clock;
}

}  // namespace veldor::platform
