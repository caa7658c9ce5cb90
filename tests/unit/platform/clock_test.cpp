/*
 * Sleeps on the real system clock and checks that TickMs advanced at least that far; the unsigned
 * 32-bit difference holds even across a wrap.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "veldor/platform/clock.h"

namespace veldor::platform {
namespace {

TEST(SystemClock, TicksAdvanceAtLeastByTheTimeSlept) {
  Clock& clock = SystemClock();
  for (const std::uint32_t ms : {1u, 25u, 60u}) {
    SCOPED_TRACE(ms);
    const std::uint32_t start = clock.TickMs();
    clock.SleepMs(ms);
    EXPECT_GE(static_cast<std::uint32_t>(clock.TickMs() - start), ms);
  }
}

}  // namespace
}  // namespace veldor::platform
