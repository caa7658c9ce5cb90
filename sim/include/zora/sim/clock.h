// The simulator's own time, in microseconds since the adapter was powered. It never follows the
// wall clock by itself: the traffic, the commands and the pty bridge (when pacing or when a
// time-out is pending) move it forward, so that a run is reproducible.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zora::sim {

class SimClock {
 public:
  std::uint64_t Now() const { return now_us_; }
  void Advance(std::uint64_t us) { now_us_ += us; }
  // Moves to `us` unless the clock is already past it; time never runs backwards.
  void AdvanceTo(std::uint64_t us) { now_us_ = std::max(now_us_, us); }

 private:
  std::uint64_t now_us_ = 0;
};

}  // namespace zora::sim
