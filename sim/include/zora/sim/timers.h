// The chip's time and the agenda of its timed peripherals.
//
// Time has two measures. The CPU's cycles pass only while the CPU runs, at the clock rate of the
// moment; the chip's time (picoseconds) passes whatever the CPU does. A peripheral registers the
// cycle or the moment at which it next needs the core's attention: the core ends its slice of
// CPU cycles there and calls the peripheral, which may register again. While a slice runs, both
// measures stand at its start: what the core's bus accesses set off is timed from there, so a
// peripheral that starts timed work on such an access (the flash controller's busy time) asks
// for short slices while it can.
//
// A new timed peripheral is a module of its own: it takes the queue, registers and cancels its
// entries, and does its work in OnDue; the chip's core does not know it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zora::sim {

class Timed {
 public:
  virtual ~Timed() = default;
  // Its registered cycle or moment has come; the entry is gone already.
  virtual void OnDue() = 0;
};

class TimerQueue {
 public:
  std::uint64_t Cycle() const { return cycle_; }
  std::uint64_t Ps() const { return ps_; }

  // The peripheral's next cycle or moment; either replaces the one it had.
  void AtCycle(Timed& who, std::uint64_t cycle);
  void AtTime(Timed& who, std::uint64_t ps);
  void Cancel(Timed& who);
  bool Scheduled(const Timed& who) const;

  // Asks for short slices of CPU cycles while `on`.
  void WantShortSlices(Timed& who, bool on);
  bool ShortSlices() const { return !short_slices_.empty(); }

  // The CPU cycles the core may run, at `period_ps` a cycle, before the first entry is due;
  // nothing when nothing is registered. 0 when one is due now.
  std::optional<std::uint64_t> CyclesUntilDue(std::uint64_t period_ps) const;
  // The earliest moment of the chip's time an entry waits for.
  std::optional<std::uint64_t> NextTime() const;

  // The core ran `cycles` CPU cycles that took `ps`; or the chip's time alone moved to `ps`.
  void Advance(std::uint64_t cycles, std::uint64_t ps) {
    cycle_ += cycles;
    ps_ += ps;
  }
  void SetTime(std::uint64_t ps) { ps_ = ps; }

  // Calls every peripheral whose cycle or moment has come, the earliest first, each removed
  // before its call.
  void FireDue();

 private:
  struct Entry {
    Timed* who = nullptr;
    bool by_cycle = false;
    std::uint64_t at = 0;
  };
  bool Due(const Entry& e) const { return e.by_cycle ? e.at <= cycle_ : e.at <= ps_; }
  void Put(Timed& who, bool by_cycle, std::uint64_t at);

  std::uint64_t cycle_ = 0;
  std::uint64_t ps_ = 0;
  std::vector<Entry> entries_;  // a handful of peripherals: a short list
  std::vector<const Timed*> short_slices_;
};

}  // namespace zora::sim
