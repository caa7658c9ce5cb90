// Signals between the adapter and the chip: a value one side sets and the other side follows.
// The chip owns its pins as signals and listens to them; the adapter drives them. A new pin or
// line is a new signal with its listener, not a new field of the chip and of the adapter.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "zora/sim/chip_model.h"

namespace zora::sim {

template <typename T>
class Signal {
 public:
  using Listener = std::function<void(const T& before, const T& now)>;

  explicit Signal(T initial = T{}) : value_(std::move(initial)) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  const T& Get() const { return value_; }
  // Listeners hear every change, in the order they listened; setting the same value is none.
  void Set(const T& value) {
    if (value == value_) return;
    const T before = std::exchange(value_, value);
    for (const auto& listener : listeners_) listener(before, value_);
  }
  void Listen(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  T value_;
  std::vector<Listener> listeners_;
};

// A pin the adapter may drive; released, the chip's pull-up holds it high (RST/NMI).
struct DrivenPin {
  bool driven = false;
  bool level = false;  // while driven
  bool High() const { return !driven || level; }
  friend bool operator==(const DrivenPin&, const DrivenPin&) = default;
};

// The programming voltage as it reaches the chip: the pin it is on (kNone: on none, and then
// 0 mV) and how high it is.
struct ProgrammingVoltage {
  ProgrammingPin pin = ProgrammingPin::kNone;
  std::uint32_t millivolts = 0;
  friend bool operator==(const ProgrammingVoltage&, const ProgrammingVoltage&) = default;
};

}  // namespace zora::sim
