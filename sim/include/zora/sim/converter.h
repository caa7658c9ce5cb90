// The USB-serial converter that most adapters reach a PC through. It passes what the adapter
// sends on to the host only when its latency timer ticks: the timer starts with the first byte
// that comes into an empty buffer and ticks every period from then on, each tick handing over
// everything held; a tick that finds nothing held stops it. A short answer therefore waits up to
// a whole period (16 ms by default on common converters).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zora::sim {

class ConverterBuffer {
 public:
  // period_us 0: no converter, bytes pass at once.
  explicit ConverterBuffer(std::int64_t period_us = 0) : period_us_(period_us) {}

  // Bytes from the adapter, arriving at now_us.
  void Hold(std::span<const std::uint8_t> bytes, std::int64_t now_us);
  // Everything the ticks up to now_us hand over, in order.
  std::vector<std::uint8_t> Release(std::int64_t now_us);
  // When the timer ticks next; none while it stands.
  std::optional<std::int64_t> NextTick() const { return next_tick_us_; }
  std::size_t Held() const { return held_.size(); }
  // The line is gone: what is held is lost.
  void Clear();

 private:
  std::int64_t period_us_;
  std::vector<std::uint8_t> held_;
  std::optional<std::int64_t> next_tick_us_;
};

}  // namespace zora::sim
