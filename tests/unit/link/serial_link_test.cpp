/*
 * Drives a SerialLink over a virtual line and a virtual clock, so waits cost no real time and can
 * be checked to the millisecond. A test schedules incoming bytes with Answer and a delay, or puts
 * the line into a fault state, then calls the link and compares the ticks gone by, the link's
 * status and what the line saw. Apart from the cases of failed opening and closing, the port must
 * be open first. The fixture's message pump counts its calls and hands out a set number of pending
 * messages.
 */
#include "veldor/link/serial_link.h"

#include <gtest/gtest.h>

#include "virtual_line.h"

namespace veldor::link {
namespace {

using testing::VirtualClock;
using testing::VirtualLine;

class SerialLinkTest : public ::testing::Test {
 protected:
  SerialLinkTest() : line(clock), link(line.system(), clock) {
    link.SetMessagePump([this] {
      ++pump_calls;
      if (pending_messages == 0) return false;
      --pending_messages;
      return true;
    });
  }
  VirtualClock clock;
  VirtualLine line;
  SerialLink link;
  int pump_calls = 0;
  int pending_messages = 0;
};

TEST_F(SerialLinkTest, OpensAt9600AndKeepsAnOpenPortUntouched) {
  EXPECT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  EXPECT_EQ(line.host_baud(), 9600u);
  EXPECT_EQ(link.purge_delay(), 73u);
  // Code 4 moves the port off its opening rate, so a second open that reset the settings would
  // show up as 9600 below.
  ASSERT_EQ(link.SetPortBaud(4), LinkStatus::kOk);

  // A second open changes neither the port, its rate nor its time-outs.
  EXPECT_EQ(link.OpenPort("COM9", 50, 2), LinkStatus::kOk);
  EXPECT_EQ(line.opens(), 1);
  EXPECT_EQ(line.host_baud(), 115200u);
  EXPECT_EQ(link.byte_timeout(), 300u);
  EXPECT_EQ(link.retry_limit(), 10);
}

TEST_F(SerialLinkTest, OpenFailures) {
  EXPECT_EQ(link.OpenPort("COM8", 300, 10), LinkStatus::kPortOpenFailed);
  EXPECT_FALSE(link.IsOpen());

  // The refusal comes after the port itself has opened, so the failing open has to undo that step.
  line.set_refuse_settings(true);
  EXPECT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kSettingsRefused);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(line.open()) << "a port that cannot be configured is closed again";
}

TEST_F(SerialLinkTest, BaudCodesSetExactRatesAndPurgeDelays) {
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  struct Case {
    int code;
    std::uint32_t rate;
    std::uint32_t purge_delay;
  };
  // The delay shrinks as the rate grows: rate times delay stays between 672,000 (56000 x 12) and
  // 700,800 (9600 x 73).
  for (const Case c : {Case{0, 9600, 73}, Case{1, 19200, 36}, Case{2, 38400, 18},
                       Case{3, 56000, 12}, Case{4, 115200, 6}}) {
    EXPECT_EQ(link.SetPortBaud(c.code), LinkStatus::kOk);
    EXPECT_EQ(line.host_baud(), c.rate) << "code " << c.code;
    EXPECT_EQ(link.purge_delay(), c.purge_delay) << "code " << c.code;
  }
  // Another code only re-applies the settings and purges.
  const int purges = line.input_purges();
  EXPECT_EQ(link.SetPortBaud(7), LinkStatus::kOk);
  EXPECT_EQ(line.host_baud(), 115200u);
  EXPECT_EQ(line.input_purges(), purges + 1);
}

TEST_F(SerialLinkTest, WaitForInputReturnsAsSoonAsTheBytesAreQueued) {
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  const std::uint32_t start = clock.TickMs();
  line.Answer({1}, 5);
  line.Answer({2, 3}, 40);
  // The first byte at 5 ms is not enough; the wait ends at 40 ms, when the third byte is queued,
  // far short of the 1000 ms limit.
  EXPECT_EQ(link.WaitForInput(3, 1000), 3u);
  EXPECT_EQ(clock.TickMs() - start, 40u);
}

TEST_F(SerialLinkTest, WaitForInputTimesOutWithWhatIsQueued) {
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  EXPECT_EQ(link.WaitForInput(1, 100), 0u);
  line.Answer({1, 2}, 1);
  const std::uint32_t start = clock.TickMs();
  EXPECT_EQ(link.WaitForInput(3, 100), 2u);
  // The limit has to be exceeded, not just reached: a wait of 100 ms ends after 101 ms at the
  // earliest.
  EXPECT_GT(clock.TickMs() - start, 100u);
}

TEST_F(SerialLinkTest, WaitDispatchesOneMessagePerRound) {
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  pending_messages = 3;
  line.Answer({1}, 50);
  EXPECT_EQ(link.WaitForInput(1, 1000), 1u);
  EXPECT_EQ(pending_messages, 0) << "messages queued before the answer were dispatched";
  // Three calls dispatch a message and at least one more finds none.
  EXPECT_GE(pump_calls, 4);
}

TEST_F(SerialLinkTest, ReadOfMissingBytesFailsWithTimeoutStatus) {
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  line.Answer({0xAB}, 1);
  std::uint8_t b[2] = {};
  EXPECT_FALSE(link.ReadBytes(b, 2, 300));
  EXPECT_EQ(link.status(), LinkStatus::kTimeout);
  // The failed read took nothing from the queue, so the single byte can still be fetched.
  EXPECT_TRUE(link.ReadBytes(b, 1, 300));
  EXPECT_EQ(b[0], 0xAB);
}

TEST_F(SerialLinkTest, CloseGivesUpOnAStuckOutputQueueAfterTheByteTimeout) {
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  line.set_stuck_output(5);
  const std::uint32_t start = clock.TickMs();
  EXPECT_EQ(link.ClosePort(), LinkStatus::kOk);
  const std::uint32_t waited = clock.TickMs() - start;
  // The drain is bounded by the 300 ms byte time-out given to OpenPort, with under 20 ms of slack
  // for the polling step, and the close still reports success.
  EXPECT_GT(waited, 300u);
  EXPECT_LT(waited, 320u);
  EXPECT_FALSE(line.open());
}

TEST_F(SerialLinkTest, ADeadLineClosesAtOnceAndOpensAfresh) {
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  line.set_stuck_output(5);
  line.HangUp();
  // The link learns of the hang-up while waiting, so this call has to come before LineDead. The
  // stuck output would cost over 300 ms if the close still tried to drain it.
  EXPECT_EQ(link.WaitForInput(1, 3000), 0u);
  EXPECT_TRUE(link.LineDead());
  const std::uint32_t start = clock.TickMs();
  EXPECT_EQ(link.ClosePort(), LinkStatus::kOk);
  EXPECT_EQ(clock.TickMs(), start) << "no drain on a dead line";
  EXPECT_FALSE(line.open());
  EXPECT_FALSE(link.LineDead());
}

TEST_F(SerialLinkTest, OpeningAPortWhoseLineDiedOpensItAgain) {
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  line.HangUp();
  link.WaitForInput(1, 100);
  ASSERT_TRUE(link.LineDead());
  line.PlugIn();
  // Unlike a second open on a live port, this one must really reopen, hence two opens.
  EXPECT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  EXPECT_EQ(line.opens(), 2);
  EXPECT_FALSE(link.LineDead());
}

TEST_F(SerialLinkTest, ClosingAClosedPortFails) {
  EXPECT_EQ(link.ClosePort(), LinkStatus::kCloseFailed);
  ASSERT_EQ(link.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  EXPECT_EQ(link.ClosePort(), LinkStatus::kOk);
  EXPECT_EQ(link.ClosePort(), LinkStatus::kCloseFailed);
}

}  // namespace
}  // namespace veldor::link
