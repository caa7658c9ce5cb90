// The block step of the flash routine in target RAM (PMODE 1 and 2) against a scripted adapter
// on a virtual line: what it makes of the addresses the CPU shows at each poll. A chip whose
// CPU never runs shows the routine's start address 0x0202 at every poll, which is also the
// second word of the routine's idle loop: that must not pass for a block written.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "step_adapter.h"
#include "virtual_line.h"

namespace {

using veldor::testing::HostUnit;
using veldor::testing::VirtualLine;

constexpr std::uint8_t kJtagCommand = 0x28;
constexpr std::uint8_t kReadWordsQuick = 0x21;
constexpr std::uint16_t kPollValue = 0x5555;  // the value a poll shifts in

// Acknowledges every command; answers a JTAG list with one word per record, a poll with the
// next scripted CPU address (the last one again when the script runs out), and a read with the
// word the routine leaves at 0x0250.
class RoutineAdapter {
 public:
  explicit RoutineAdapter(VirtualLine& line) {
    line.SetPeer([this](VirtualLine& l, const HostUnit& u) { Receive(l, u); });
  }

  std::deque<std::uint16_t> captures;
  std::uint16_t failed_address = 0;
  int polls = 0;
  int reads = 0;

 private:
  void Receive(VirtualLine& line, const HostUnit& u) {
    if (u.control() == 0xC0) {
      line.Answer({0x41});
      return;
    }
    if (!u.is_frame()) return;
    const auto n = static_cast<std::uint8_t>(((u.bytes[0] & 0x0F) + 1) & 0x0F);
    const std::uint8_t code = u.bytes[1];
    std::vector<std::uint8_t> data;
    if (code == kJtagCommand) {
      const std::size_t records = u.bytes[2] / 4u;
      for (std::size_t r = 0; r < records; ++r) {
        const std::size_t at = 4 + 4 * r;
        const auto value = static_cast<std::uint16_t>(u.bytes[at + 2] | (u.bytes[at + 3] << 8));
        std::uint16_t word = 0;
        if (records == 1 && u.bytes[at + 1] == 0 && value == kPollValue) {
          ++polls;
          word = captures.front();
          if (captures.size() > 1) captures.pop_front();
        }
        data.push_back(static_cast<std::uint8_t>(word & 0xFF));
        data.push_back(static_cast<std::uint8_t>(word >> 8));
      }
    } else if (code == kReadWordsQuick) {
      ++reads;
      data = {static_cast<std::uint8_t>(failed_address & 0xFF),
              static_cast<std::uint8_t>(failed_address >> 8)};
    } else {
      line.Answer({static_cast<std::uint8_t>(0x90 | n)});
      return;
    }
    line.Answer(VirtualLine::ReplyFrame(n, data));
  }
};

class RoutineBlock : public ::testing::Test,
                     protected veldor::target::test::AdapterRig<RoutineAdapter> {
 protected:
  // One block of three words at 0xC000.
  veldor::target::BlockVerdict Program() {
    const std::array<std::uint16_t, 3> words = {0x1111, 0x2222, 0x3333};
    return steps.ProgramBlockVerified(0x12, 0xC000, words);
  }
};

using Outcome = veldor::target::BlockVerdict::Outcome;

TEST_F(RoutineBlock, CpuBackInItsIdleLoopIsDone) {
  struct Case {
    std::deque<std::uint16_t> captures;
    int polls;
  };
  const Case cases[] = {
      {{0x0200, 0x0202}, 2},
      {{0x0202, 0x0200}, 2},
      {{0x0200, 0x0200}, 2},
      // Still programming (waiting for the flash), then back in the loop.
      {{0x0212, 0x0216, 0x0212, 0x0202, 0x0200}, 5},
  };
  for (const Case& c : cases) {
    adapter.captures = c.captures;
    adapter.polls = 0;
    EXPECT_EQ(Program().outcome, Outcome::kVerified);
    EXPECT_EQ(adapter.polls, c.polls);
  }
  EXPECT_EQ(adapter.reads, 0);
}

TEST_F(RoutineBlock, CpuInTheFailureLoopGivesTheAddressItLeft) {
  adapter.captures = {0x0236, 0x0240, 0x0242};
  adapter.failed_address = 0xC002;
  const auto verdict = Program();
  EXPECT_EQ(verdict.outcome, Outcome::kDiffers);
  EXPECT_EQ(verdict.first_difference, 0xC002);
  EXPECT_EQ(adapter.polls, 3);
  EXPECT_EQ(adapter.reads, 1);
}

TEST_F(RoutineBlock, CpuThatNeverLeavesTheStartAddressIsNoBlockWritten) {
  adapter.captures = {0x0202};
  EXPECT_EQ(Program().outcome, Outcome::kNoAnswer);
  EXPECT_EQ(adapter.polls, 256);
  EXPECT_EQ(adapter.reads, 0);
}

}  // namespace
