// Millisecond ticks and sleeping. Tests substitute a virtual clock.
#pragma once

#include <cstdint>

#include "veldor/platform/export.h"

namespace veldor::platform {

class VELDOR_PLATFORM_API Clock {
 public:
  virtual ~Clock();
  // A millisecond counter that wraps at 2^32; only differences are meaningful.
  virtual std::uint32_t TickMs() = 0;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The monotonic clock of the machine.
VELDOR_PLATFORM_API Clock& SystemClock();

}  // namespace veldor::platform
