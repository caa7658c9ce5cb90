/*
 * Holds bytes back until a timer tick releases them; the first byte held starts the ticks.
 */
#include "zora/sim/converter.h"

namespace zora::sim {

void ConverterBuffer::Hold(std::span<const std::uint8_t> bytes, std::int64_t now_us) {
  if (bytes.empty()) return;
  if (period_us_ > 0 && !next_tick_us_) next_tick_us_ = now_us + period_us_;
  held_.insert(held_.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> ConverterBuffer::Release(std::int64_t now_us) {
  std::vector<std::uint8_t> out;
  if (period_us_ <= 0) {
    out.swap(held_);
    return out;
  }
  // Bytes held at 1000 with period 16000 leave from 17000 on; the tick at 33000, if it finds
  // nothing, stops the timer.
  while (next_tick_us_ && *next_tick_us_ <= now_us) {
    if (held_.empty()) {
      next_tick_us_.reset();
      break;
    }
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
    *next_tick_us_ += period_us_;
  }
  return out;
}

void ConverterBuffer::Clear() {
  held_.clear();
  next_tick_us_.reset();
}

}  // namespace zora::sim
