// Every fault kind at a frame number, the fault plan's text form, and a host running its
// recovery rules against random faults.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "adapter_fixture.h"
#include "zora/sim/faults.h"

namespace zora::sim::test {
namespace {

class SimFaultTest : public SimAdapterTest {
 protected:
  // Sync, then frame 1 (a link check) goes through cleanly; the fault under test hits frame 2.
  void StartWith(const std::string& plan_text) {
    std::string error;
    auto plan = FaultPlan::Parse(plan_text, &error);
    ASSERT_TRUE(plan) << error;
    A().Faults().Merge(*plan);
    ASSERT_EQ(Sync(), Bytes{0x41});
    ASSERT_EQ(Cmd(1, 0x00), Bytes{0x92});
  }
  const Bytes frame2_ = Frame(2, 0x25, VoltageData(0, 61));
};

TEST_F(SimFaultTest, DroppedCommandIsNeverSeen) {
  StartWith("drop-cmd@2");
  EXPECT_EQ(Send(frame2_), Bytes{});
  EXPECT_EQ(Executed(0x25), 0u);
  EXPECT_EQ(Stats().frames_dropped, 1u);
  EXPECT_EQ(Send({0xB3}), Bytes{0x52});  // still expects frame 2
  EXPECT_EQ(Send(frame2_), Bytes{0x93});
  EXPECT_EQ(Executed(0x25), 1u);
  EXPECT_EQ(Stats().duplicates_replayed, 0u);
}

TEST_F(SimFaultTest, DroppedAnswerIsKeptForTheRetransmission) {
  StartWith("drop-ans@2");
  EXPECT_EQ(Send(frame2_), Bytes{});
  EXPECT_EQ(Executed(0x25), 1u);
  EXPECT_EQ(Send({0xB3}), Bytes{0x52});  // names frame 2: send it again
  EXPECT_EQ(Send(frame2_), Bytes{0x93});
  EXPECT_EQ(Executed(0x25), 1u);
  EXPECT_EQ(Stats().duplicates_replayed, 1u);
  EXPECT_EQ(Stats().executed_twice, 0u);
}

TEST_F(SimFaultTest, CorruptedCommandGetsARepeatRequest) {
  StartWith("corrupt-cmd@2");
  EXPECT_EQ(Send(frame2_), Bytes{0xA2});
  EXPECT_EQ(Executed(0x25), 0u);
  EXPECT_EQ(Stats().frames_damaged, 1u);
  EXPECT_EQ(Send(frame2_), Bytes{0x93});
  EXPECT_EQ(Executed(0x25), 1u);
}

TEST_F(SimFaultTest, CorruptedAnswerLeavesTheStoredAnswerIntact) {
  StartWith("corrupt-ans@2,corrupt-ans@3");
  // An acknowledgement arrives with another number.
  const auto ack = Send(frame2_);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_NE(ack[0], 0x93);
  EXPECT_EQ(Send({0xA3}), Bytes{0x93});
  // A reply arrives with a bad checksum.
  const auto reply = Cmd(3, 0x01, kPlaceholderName);
  ASSERT_EQ(reply.size(), 22u);
  EXPECT_FALSE(FrameIntact(reply));
  const auto again = Send({0xA4});
  EXPECT_TRUE(FrameIntact(again));
  EXPECT_EQ(again.front(), 0x84);
  EXPECT_EQ(Executed(0x01), 1u);
}

TEST_F(SimFaultTest, BusyAnswerIsWithheldForKStatusRequests) {
  StartWith("busy:2@2");
  EXPECT_EQ(Send(frame2_), Bytes{});
  EXPECT_EQ(Executed(0x25), 1u);
  // A retransmission while busy is not taken as a new command.
  EXPECT_EQ(Send(frame2_), Bytes{});
  EXPECT_EQ(Stats().frames_ignored, 1u);
  EXPECT_EQ(Send({0xB3}), Bytes{0x53});
  EXPECT_EQ(Send({0xB3}), (Bytes{0x53, 0x93}));
  EXPECT_EQ(Send({0xB3}), Bytes{0x52});
  EXPECT_EQ(Executed(0x25), 1u);
}

TEST_F(SimFaultTest, RefusedFrameIsNotExecuted) {
  StartWith("error@2");
  EXPECT_EQ(Send(frame2_), Bytes{0x73});
  EXPECT_EQ(Executed(0x25), 0u);
  EXPECT_FALSE(A().State().voltages[0].set);
  // The host keeps number 2 after the error byte.
  EXPECT_EQ(Send(frame2_), Bytes{0x93});
  EXPECT_TRUE(A().State().voltages[0].set);
}

TEST_F(SimFaultTest, GarbleAfterBaudChangeSpoilsNBytesEachWay) {
  StartWith("garble:2@2");
  EXPECT_EQ(Cmd(2, 0x02, {1, 0}), Bytes{0x93});
  EXPECT_EQ(Send({0x93}), Bytes{});
  ASSERT_EQ(A().Rate(), 19200u);
  A().SetHostRate(19200);
  EXPECT_EQ(Sync(), Bytes{});      // garbled on the way in
  EXPECT_EQ(Sync(), Bytes{});      // garbled on the way in
  EXPECT_EQ(Sync(), Bytes{0xFF});  // understood, the answer garbled on the way out
  EXPECT_EQ(Sync(), Bytes{0xFF});
  EXPECT_EQ(Sync(), Bytes{0x41});
}

TEST_F(SimFaultTest, CutLineTakesNothingAnyMore) {
  StartWith("cut@2");
  EXPECT_EQ(Send(frame2_), Bytes{});
  EXPECT_TRUE(A().LineCut());
  EXPECT_EQ(Sync(), Bytes{});
  EXPECT_EQ(Executed(0x25), 0u);
}

TEST_F(SimFaultTest, PowerLossIsRecordedAndTheFrameStillRuns) {
  StartWith("power@2");
  EXPECT_FALSE(A().State().chip_power_lost);
  EXPECT_EQ(Send(frame2_), Bytes{0x93});
  EXPECT_TRUE(A().State().chip_power_lost);
}

TEST_F(SimFaultTest, FaultsAreLoggedWithTheirFrame) {
  StartWith("busy:1@2");
  Send(frame2_);
  bool found = false;
  for (const auto& e : A().Log().Events()) {
    if (e.kind == EventKind::kFault) {
      EXPECT_EQ(e.detail32, 2u);
      EXPECT_EQ(e.text, "busy:1");
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(Stats().faults_injected, 1u);
}

TEST(SimFaultPlanTest, ParsesItemsAtFramesAndRates) {
  std::string error;
  auto plan = FaultPlan::Parse("drop-cmd@3, busy:2@5,error%100,garble:4@5,seed=4", &error);
  ASSERT_TRUE(plan) << error;
  const auto f1 = plan->ForFrame(1);
  EXPECT_TRUE(f1.refuse);
  EXPECT_FALSE(f1.drop_command);
  EXPECT_TRUE(plan->ForFrame(2).refuse);
  EXPECT_TRUE(plan->ForFrame(3).drop_command);
  const auto f5 = plan->ForFrame(5);
  EXPECT_EQ(f5.busy, 2u);
  EXPECT_EQ(f5.garble, 4u);
  EXPECT_FALSE(f5.drop_command);
}

TEST(SimFaultPlanTest, RejectsMalformedItems) {
  for (const char* plan_text :
       {"drop@3", "drop-cmd", "drop-cmd@0", "drop-cmd@x", "busy@3", "busy:0@1", "busy:x@1",
        "busy:1001@1", "error:2@1", "drop-cmd%101", "drop-cmd%1.23456", "drop-cmd%-1",
        "recoverable@3", "seed=x", "drop-cmd@1,,error@2"}) {
    std::string error;
    EXPECT_FALSE(FaultPlan::Parse(plan_text, &error)) << plan_text;
    EXPECT_FALSE(error.empty()) << plan_text;
  }
}

std::vector<std::vector<Fault>> Draw(const std::string& plan_text, int frames) {
  auto plan = FaultPlan::Parse(plan_text, nullptr);
  std::vector<std::vector<Fault>> drawn;
  for (int i = 1; i <= frames; ++i)
    drawn.push_back(plan->ForFrame(static_cast<std::uint64_t>(i)).List());
  return drawn;
}

TEST(SimFaultPlanTest, RatesAreReproducibleBySeed) {
  const auto a = Draw("recoverable%30,seed=9", 400);
  EXPECT_EQ(a, Draw("recoverable%30,seed=9", 400));
  EXPECT_NE(a, Draw("recoverable%30,seed=10", 400));
  int hit = 0;
  bool kinds[5] = {};
  for (const auto& faults : a) {
    if (faults.empty()) continue;
    ++hit;
    ASSERT_EQ(faults.size(), 1u);
    const auto& f = faults[0];
    ASSERT_LE(static_cast<int>(f.kind), static_cast<int>(FaultKind::kBusy));
    kinds[static_cast<int>(f.kind)] = true;
    if (f.kind == FaultKind::kBusy) {
      EXPECT_GE(f.count, 1u);
      EXPECT_LE(f.count, 3u);
    }
  }
  EXPECT_GT(hit, 400 * 20 / 100);
  EXPECT_LT(hit, 400 * 40 / 100);
  for (bool k : kinds) EXPECT_TRUE(k);
}

// A host that follows the link's recovery rules in simulated time: on silence it asks for the
// status, resends the frame when the adapter names the frame's number, waits when the adapter
// is busy, and asks for a repeat when the answer is garbled.
class RecoveringHost {
 public:
  explicit RecoveringHost(Adapter& adapter) : a_(adapter) {}

  static constexpr std::uint64_t kAnswerTimeoutUs = 3'000'000;

  bool Sync() {
    seq_ = 0;
    Write({kSyncRequest});
    Pull();
    const bool ok = !inbox_.empty() && inbox_.front() == 0x41;
    inbox_.clear();
    seq_ = 1;
    return ok;
  }

  // nullopt when the exchange fails; else the reply data (empty after an acknowledgement).
  std::optional<Bytes> Transfer(std::uint8_t code, const Bytes& data) {
    const auto frame = Frame(seq_, code, data);
    const auto next = SeqAdd(seq_, 1);
    inbox_.clear();
    Write(frame);
    int busy_waits = 0;
    for (int attempts = 0; attempts < kMaxAttempts;) {
      Pull();
      if (inbox_.empty()) {
        a_.AdvanceTo(a_.Now() + kAnswerTimeoutUs);
        Pull();
      }
      if (inbox_.empty()) {
        ++attempts;
        Write({Control(kStatusRequest, next)});
        continue;
      }
      const auto b = inbox_.front();
      inbox_.pop_front();
      const auto type = TypeOf(b);
      const auto n = NumberOf(b);
      if (type == kAcknowledge && n == next) {
        seq_ = next;
        return Bytes{};
      }
      if (type == kFrameStart && n == next && inbox_.size() >= 3) {
        const std::size_t length = inbox_[2];
        if (inbox_[0] == 0 && inbox_[1] == length && length <= kMaxFrameData &&
            inbox_.size() >= length + 5) {
          Bytes reply = {b};
          reply.insert(reply.end(), inbox_.begin(),
                       inbox_.begin() + static_cast<std::ptrdiff_t>(length + 5));
          if (FrameIntact(reply)) {
            inbox_.clear();
            seq_ = SeqAdd(next, 1);
            return Bytes(reply.begin() + 4, reply.end() - 2);
          }
        }
      }
      if (type == kStatusAnswer && n == seq_) {
        Write(frame);  // the adapter still waits for this frame
        continue;
      }
      if (type == kStatusAnswer && n == next && busy_waits < kMaxBusyWaits) {
        ++busy_waits;  // still busy: waiting again is no failed attempt, a few times in a row
        --attempts;
        continue;
      }
      if (type == kRepeatRequest && n == seq_) {
        ++attempts;
        Write({Control(kStatusRequest, next)});
        continue;
      }
      if (type == kErrorByte) return std::nullopt;
      ++attempts;  // garbled or unexpected: discard what came and ask again
      inbox_.clear();
      Write({Control(kRepeatRequest, next)});
    }
    return std::nullopt;
  }

 private:
  static constexpr int kMaxAttempts = 8;
  static constexpr int kMaxBusyWaits = 3;

  void Write(const Bytes& b) { a_.Receive(b); }
  void Pull() {
    const auto out = a_.Deliver();
    inbox_.insert(inbox_.end(), out.begin(), out.end());
  }

  Adapter& a_;
  std::uint8_t seq_ = 0;
  std::deque<std::uint8_t> inbox_;
};

TEST(SimRecoveryTest, EveryCommandRunsExactlyOnceUnderRandomRecoverableFaults) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Adapter adapter;
    auto plan = FaultPlan::Parse("recoverable%30,seed=" + std::to_string(seed), nullptr);
    adapter.Faults().Merge(*plan);
    RecoveringHost host(adapter);
    ASSERT_TRUE(host.Sync());
    const Bytes identification = {'Z', 'R', 'A',  '-',  'N',  'U',  'V',  '6',
                                  '1', '0', 0x03, 0x02, 0x01, 0x01, 0x00, 0x00};
    constexpr int kRounds = 150;
    for (int i = 0; i < kRounds; ++i) {
      const auto code = static_cast<std::uint8_t>(i % 250);
      const auto ack = host.Transfer(0x25, VoltageData(1, code));
      ASSERT_TRUE(ack) << "round " << i;
      EXPECT_TRUE(ack->empty());
      EXPECT_EQ(adapter.State().voltages[1].code, code);
      const auto reply = host.Transfer(0x01, kPlaceholderName);
      ASSERT_TRUE(reply) << "round " << i;
      EXPECT_EQ(*reply, identification);
    }
    const auto& s = adapter.Stats();
    EXPECT_EQ(s.executed_by_code[0x25], static_cast<std::uint64_t>(kRounds));
    EXPECT_EQ(s.executed_by_code[0x01], static_cast<std::uint64_t>(kRounds));
    EXPECT_EQ(s.executed_twice, 0u);
    // The faults did happen and were recovered from in each way.
    EXPECT_GT(s.faults_injected, 50u);
    EXPECT_GT(s.duplicates_replayed, 0u);
    EXPECT_GT(s.frames_damaged, 0u);
    EXPECT_GT(s.busy_answers, 0u);
  }
}

}  // namespace
}  // namespace zora::sim::test
