// The chip's timer queue and its signals: when entries fall due and in which order, how many
// CPU cycles a slice may run before the first, and a timed peripheral added to a chip as a
// module of its own, called on its cycle while the CPU runs and at its moment while it is held.
#include "zora/sim/timers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zora/sim/chip.h"
#include "zora/sim/signals.h"

namespace zora::sim::test {
namespace {

// Writes its name into a shared log when called, and may register again from there.
class Probe : public Timed {
 public:
  Probe(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void OnDue() override {
    log_.push_back(name_);
    if (again) again();
  }
  std::function<void()> again;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(SimTimerQueueTest, EntriesFallDueByTheirOwnMeasureEarliestFirst) {
  TimerQueue q;
  std::vector<std::string> log;
  Probe a("a", log), b("b", log), c("c", log), d("d", log);
  q.AtCycle(a, 100);
  q.AtCycle(b, 40);
  q.AtTime(c, 5'000);
  q.AtTime(d, 1'000);
  q.AtCycle(d, 70);  // replaces its moment
  q.Cancel(c);
  EXPECT_FALSE(q.Scheduled(c));
  EXPECT_TRUE(q.Scheduled(d));

  q.Advance(39, 39'000);
  q.FireDue();
  EXPECT_TRUE(log.empty());
  q.Advance(40, 40'000);  // cycle 79
  q.FireDue();
  EXPECT_EQ(log, (std::vector<std::string>{"b", "d"}));
  EXPECT_FALSE(q.Scheduled(b));
  q.Advance(21, 21'000);
  q.FireDue();
  EXPECT_EQ(log, (std::vector<std::string>{"b", "d", "a"}));
  EXPECT_FALSE(q.CyclesUntilDue(1000).has_value());
}

TEST(SimTimerQueueTest, SlicesEndAtTheFirstEntry) {
  TimerQueue q;
  std::vector<std::string> log;
  Probe a("a", log), b("b", log);
  q.Advance(1000, 2'000'000);
  struct Case {
    std::uint64_t cycle;  // a's cycle
    std::uint64_t ps;     // b's moment
    std::uint64_t period_ps;
    std::uint64_t cycles;
  };
  const Case cases[] = {
      {1'256, 9'000'000, 1'000, 256},
      {5'000, 2'010'000, 1'000, 10},
      {5'000, 2'010'001, 1'000, 11},  // a moment inside a cycle ends the slice after it
      {5'000, 2'000'001, 212'766, 1},
      {1'001, 3'000'000, 1'000, 1},
      {1'000, 3'000'000, 1'000, 0},  // due now
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    q.AtCycle(a, c.cycle);
    q.AtTime(b, c.ps);
    EXPECT_EQ(q.CyclesUntilDue(c.period_ps), c.cycles);
  }
  EXPECT_EQ(q.NextTime(), 3'000'000u);
}

TEST(SimTimerQueueTest, AnEntryIsGoneBeforeItsCallAndMayComeBack) {
  TimerQueue q;
  std::vector<std::string> log;
  Probe a("a", log);
  int calls = 0;
  a.again = [&] {
    EXPECT_FALSE(q.Scheduled(a));
    if (++calls < 3) q.AtCycle(a, q.Cycle() + 10);
  };
  q.AtCycle(a, 10);
  for (int i = 0; i < 5; ++i) {
    q.Advance(10, 0);
    q.FireDue();
  }
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(q.Scheduled(a));

  Probe s("s", log), t("t", log);
  q.WantShortSlices(s, true);
  q.WantShortSlices(t, true);
  q.WantShortSlices(s, false);
  EXPECT_TRUE(q.ShortSlices());
  q.WantShortSlices(t, false);
  EXPECT_FALSE(q.ShortSlices());
}

TEST(SimSignalTest, ListenersHearChangesOnly) {
  Signal<DrivenPin> pin;
  std::vector<std::pair<bool, bool>> heard;
  pin.Listen([&](const DrivenPin& before, const DrivenPin& now) {
    heard.emplace_back(before.High(), now.High());
  });
  EXPECT_TRUE(pin.Get().High());  // released: pulled up
  pin.Set({false, false});
  pin.Set({true, false});
  pin.Set({true, false});
  pin.Set({true, true});
  pin.Set({false, false});
  EXPECT_EQ(heard, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}}));
}

// A peripheral the chip does not know: at 0x01F0 it counts, every `period` CPU cycles while it
// is armed by a write, and notes the chip's time each `period_ps` while the CPU is held. A PUC
// disarms it.
class Ticker final : public Peripheral, public Timed {
 public:
  Ticker(TimerQueue& timers, std::uint64_t period) : timers_(timers), period_(period) {}
  std::string_view Name() const override { return "ticker"; }
  std::uint16_t First() const override { return 0x01F0; }
  std::uint16_t Last() const override { return 0x01F1; }
  std::uint16_t Read(std::uint16_t, Width) override { return ticks_; }
  void Write(std::uint16_t, std::uint16_t, Width) override {
    timers_.AtCycle(*this, timers_.Cycle() + period_);
  }
  void Reset() override {
    timers_.Cancel(*this);
    ticks_ = 0;
  }
  void OnDue() override {
    ++ticks_;
    at_cycles.push_back(timers_.Cycle());
    timers_.AtCycle(*this, timers_.Cycle() + period_);
  }
  std::vector<std::uint64_t> at_cycles;

 private:
  TimerQueue& timers_;
  std::uint64_t period_;
  std::uint16_t ticks_ = 0;
};

class Alarm final : public Timed {
 public:
  explicit Alarm(TimerQueue& timers) : timers_(timers) {}
  void OnDue() override { at_ps.push_back(timers_.Ps()); }
  std::vector<std::uint64_t> at_ps;

 private:
  TimerQueue& timers_;
};

TEST(SimTimedPeripheralTest, AnAddedPeripheralIsCalledOnItsCycleAndAtItsMoment) {
  Chip chip(*FindChipModel("ZORA16F216"), std::make_unique<IdleCore>());
  Ticker ticker(chip.Timers(), 1000);
  chip.AddPeripheral(ticker);
  chip.SetPowered(true);
  chip.GetBus().WriteWord(0x01F0, 1);
  const std::uint64_t start = chip.Cpu().cycles_run;
  chip.AdvanceTo(2'000);  // the CPU runs at the reset clock: some 2000 cycles
  const auto run = chip.Cpu().cycles_run - start;
  ASSERT_GE(run, 1000u);
  EXPECT_EQ(chip.GetBus().ReadWord(0x01F0), run / 1000);
  for (std::size_t i = 0; i < ticker.at_cycles.size(); ++i) {
    EXPECT_EQ(ticker.at_cycles[i], start + 1000 * (i + 1));  // a slice ended on each
  }
  // A PUC resets it with the chip's own peripherals.
  chip.Puc(PucCause::kJtagTest);
  EXPECT_EQ(chip.GetBus().ReadWord(0x01F0), 0);

  // While JTAG holds the CPU no cycles pass, but moments of the chip's time still come.
  chip.TakeCpu();
  chip.GetBus().WriteWord(0x01F0, 1);
  Alarm alarm(chip.Timers());
  const std::uint64_t now = chip.NowPs();
  chip.Timers().AtTime(alarm, now + 1'500'000'000);
  chip.AdvanceTo(3'000'000);
  EXPECT_EQ(alarm.at_ps, (std::vector<std::uint64_t>{now + 1'500'000'000}));
  EXPECT_EQ(chip.GetBus().ReadWord(0x01F0), 0);
  EXPECT_EQ(chip.NowPs(), 3'000'000'000'000u);
}

}  // namespace
}  // namespace zora::sim::test
