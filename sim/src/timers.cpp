/*
 * Keeps a list of objects waiting for a moment, counted either in cycles or in picoseconds, and
 * calls OnDue on them when it comes. The caller asks CyclesUntilDue or NextTime how far it may
 * run, then calls FireDue. An object has at most one entry, because Put replaces an earlier one,
 * even one of the other measure.
 */
#include "zora/sim/timers.h"

#include <algorithm>

namespace zora::sim {

void TimerQueue::Put(Timed& who, bool by_cycle, std::uint64_t at) {
  for (auto& e : entries_) {
    if (e.who == &who) {
      e = {&who, by_cycle, at};
      return;
    }
  }
  entries_.push_back({&who, by_cycle, at});
}

void TimerQueue::AtCycle(Timed& who, std::uint64_t cycle) { Put(who, true, cycle); }

void TimerQueue::AtTime(Timed& who, std::uint64_t ps) { Put(who, false, ps); }

void TimerQueue::Cancel(Timed& who) {
  std::erase_if(entries_, [&](const Entry& e) { return e.who == &who; });
}

bool TimerQueue::Scheduled(const Timed& who) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.who == &who; });
}

void TimerQueue::WantShortSlices(Timed& who, bool on) {
  const auto it = std::find(short_slices_.begin(), short_slices_.end(), &who);
  if (on && it == short_slices_.end()) short_slices_.push_back(&who);
  if (!on && it != short_slices_.end()) short_slices_.erase(it);
}

std::optional<std::uint64_t> TimerQueue::CyclesUntilDue(std::uint64_t period_ps) const {
  std::optional<std::uint64_t> cycles;
  for (const auto& e : entries_) {
    std::uint64_t n = 0;
    if (!Due(e)) {
      // A moment of the chip's time is reached within the cycle it falls into.
      n = e.by_cycle ? e.at - cycle_ : (e.at - ps_ + period_ps - 1) / period_ps;
    }
    cycles = std::min(cycles.value_or(n), n);
  }
  return cycles;
}

std::optional<std::uint64_t> TimerQueue::NextTime() const {
  std::optional<std::uint64_t> next;
  for (const auto& e : entries_) {
    if (!e.by_cycle) next = std::min(next.value_or(e.at), e.at);
  }
  return next;
}

void TimerQueue::FireDue() {
  for (;;) {
    // The earliest due entry by its own measure; cycle entries first, they came with the slice.
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!Due(*it)) continue;
      if (best == entries_.end() || (it->by_cycle && !best->by_cycle) ||
          (it->by_cycle == best->by_cycle && it->at < best->at)) {
        best = it;
      }
    }
    if (best == entries_.end()) return;
    Timed* who = best->who;
    // The entry goes before the call, so OnDue may schedule the same object again; the search then
    // starts afresh because the list may have changed.
    entries_.erase(best);
    who->OnDue();
  }
}

}  // namespace zora::sim
