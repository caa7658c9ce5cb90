/*
 * Runs the host side of the frame protocol against a scripted adapter on a simulated line and
 * clock, so that time-outs pass without real waiting. The protocol writes through the serial link
 * to the line, which hands each frame or control byte to the test's peer function, and the peer's
 * answer travels back the same way. Tests then compare the recorded bytes, the status, the
 * sequence number and often the time used. The port must be opened and synchronised before an
 * exchange, because both sides count frames from the number agreed there.
 */
#include "veldor/link/frame_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "veldor/platform/interrupt.h"
#include "virtual_line.h"

namespace veldor::link {
namespace {

using testing::HostUnit;
using testing::VirtualClock;
using testing::VirtualLine;
using Bytes = std::vector<std::uint8_t>;
using Hex = std::vector<std::string>;

// Each test synchronises first (sequence number 1), then scripts the adapter's answers to the
// frame 0x28 it sends: the frame goes out as 81 28 00 00 7E D7 and its answer must carry 2.
constexpr const char* kFrame = "81 28 00 00 7E D7";

// Opens the port and synchronises before each test body, so every test starts at sequence number 1
// with a single C0 on record.
class ExchangeTest : public ::testing::Test {
 protected:

  // The checks are EXPECT and not ASSERT because a fatal assertion returns from its function,
  // which a constructor does not allow. The peer answers C0 with 41, whose low four bits carry the
  // agreed number 1.
  ExchangeTest() : line(clock), serial(line.system(), clock), protocol(serial) {
    serial.SetMessagePump(nullptr);
    EXPECT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);
    line.SetPeer([](VirtualLine& l, const HostUnit& u) {
      if (u.control() == 0xC0) l.Answer({0x41});
    });
    EXPECT_EQ(protocol.Synchronize(3), LinkStatus::kOk);
    EXPECT_EQ(protocol.sequence_number(), 1);
  }

  // The peer sees frames and control bytes after the sync, numbered from 0.
  void Script(std::function<void(VirtualLine&, const HostUnit&, int)> peer) {
    // The count runs on when a second script is installed in the same test; a script that relies
    // on unit 0 then needs seen set back first.
    line.SetPeer([this, peer](VirtualLine& l, const HostUnit& u) { peer(l, u, seen++); });
  }

  // Drops the C0 sent by the constructor. A later Synchronize adds another C0, which would stay in
  // the result.
  Hex AfterSync() const {
    Hex all = line.SentHex();
    return Hex(all.begin() + 1, all.end());
  }

  // Each of these is built from the one before it, so their order must not change.
  VirtualClock clock;
  VirtualLine line;
  SerialLink serial;
  FrameProtocol protocol;
  int seen = 0;
};

// Read low byte first, the header is the words 0x2881 and 0x0000, and 0xD77E is the complement of
// 0x2881. The line carries it low byte first too, as 7E D7.
TEST(FrameChecksum, MatchesTheWorkedExample) {
  const std::uint8_t frame[] = {0x81, 0x28, 0x00, 0x00};
  EXPECT_EQ(FrameChecksum(frame, 0), 0xD77E);
}

// The low four bits of an acknowledgement name the frame the adapter expects next, so 92 confirms
// frame 1.
TEST_F(ExchangeTest, AcknowledgedCommandAdvancesByOne) {
  Script([](VirtualLine& l, const HostUnit&, int) { l.Answer({0x92}); });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
  EXPECT_EQ(AfterSync(), (Hex{kFrame}));
  EXPECT_EQ(protocol.sequence_number(), 2);
  EXPECT_EQ(protocol.ReplyLength(), 0u);
}

TEST_F(ExchangeTest, OddDataGetsAZeroByteAppended) {
  Script([](VirtualLine& l, const HostUnit&, int) { l.Answer({0x92}); });
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_EQ(protocol.TransferFrame(0x28, data, 3), LinkStatus::kOk);
  const Bytes sent = line.sent().back().bytes;
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8), (Bytes{0x81, 0x28, 4, 4, 1, 2, 3, 0}));
  // The length given is 4, not 3: the checksum covers the added zero, and both length bytes count
  // it.
  const std::uint16_t sum = FrameChecksum(sent.data(), 4);
  EXPECT_EQ(sent[8], sum & 0xFF);
  EXPECT_EQ(sent[9], sum >> 8);
}

TEST_F(ExchangeTest, FrameGoesOutInOnePieceAndAnEarlyAnswerStopsTheRest) {
  // Purges are compared with this starting count, so any made while opening or synchronising do
  // not matter.
  const int purges = line.output_purges();
  // An answer that finds the whole frame gone leaves the output queue alone.
  Script([](VirtualLine& l, const HostUnit&, int) { l.Answer({0x92}); });
  const std::uint8_t data[] = {1, 2, 3, 4};
  ASSERT_EQ(protocol.TransferFrame(0x28, data, sizeof data), LinkStatus::kOk);
  EXPECT_EQ(line.write_sizes().back(), 10u) << "header, four data bytes and checksum at once";
  EXPECT_EQ(line.output_purges(), purges);
  // One that comes while the driver still holds part of the frame discards that part.
  line.set_stuck_output(3);
  Script([](VirtualLine& l, const HostUnit&, int) { l.Answer({0x73}); });
  EXPECT_EQ(protocol.TransferFrame(0x28, data, sizeof data), LinkStatus::kAdapterError);
  EXPECT_EQ(line.output_purges(), purges + 1);
}

// The reply frame carries number 2, which both confirms command 1 and uses up 2, so the next
// command is number 3. A plain acknowledgement advances by one only.
TEST_F(ExchangeTest, ReplyUsesASequenceNumberOfItsOwn) {
  Script([](VirtualLine& l, const HostUnit&, int) {
    l.Answer(VirtualLine::ReplyFrame(2, {0x34, 0x12, 0x78, 0x56}));
  });
  ASSERT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
  EXPECT_EQ(protocol.sequence_number(), 3);
  EXPECT_EQ(protocol.ReplyLength(), 4u);
  // The offset is in bytes, and the read does not move the position of NextReplyWord, which still
  // starts at the first word.
  EXPECT_EQ(protocol.ReplyWordAt(2), 0x5678);
  EXPECT_EQ(protocol.NextReplyWord(), 0x1234);
  EXPECT_EQ(protocol.NextReplyWord(), 0x5678);
}

// A1 alone does not make the host repeat the frame. It asks with B2 first, and only 51, which says
// that frame 1 is still awaited, brings the same frame again under the same number. Unit 0 is the
// frame, unit 1 the B2 and unit 2 the repeated frame.
TEST_F(ExchangeTest, DamagedCommandIsSentAgainAfterTheAdaptersRepeatRequest) {
  Script([](VirtualLine& l, const HostUnit& u, int n) {
    if (n == 0) l.Answer({0xA1});                 // the frame arrived damaged
    if (u.control() == 0xB2) l.Answer({0x51});    // still waiting for frame 1
    if (n == 2) l.Answer({0x92});
  });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
  EXPECT_EQ(AfterSync(), (Hex{kFrame, "B2", kFrame}));
  EXPECT_EQ(protocol.sequence_number(), 2);
}

TEST_F(ExchangeTest, LostCommandIsFoundByAStatusRequestAndSentAgain) {
  std::uint32_t sent_at = 0;
  Script([&](VirtualLine& l, const HostUnit& u, int n) {
    if (n == 0) sent_at = u.time;                 // lost: no answer
    if (u.control() == 0xB2) l.Answer({0x51});
    if (n == 2) l.Answer({0x92});
  });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
  EXPECT_EQ(AfterSync(), (Hex{kFrame, "B2", kFrame}));
  // Entry 0 is the C0 of the synchronisation and entry 1 the lost frame, so entry 2 is the status
  // request.
  EXPECT_GT(line.sent()[2].time - sent_at, 3000u) << "the status request follows the reply time-out";
}

// A2 asks for reply number 2 again, and the command itself is not resent. That matters because the
// adapter has already carried it out, and a second frame could make it run twice.
TEST_F(ExchangeTest, DamagedReplyIsAskedForAgain) {
  std::uint32_t first = 0;
  Script([&](VirtualLine& l, const HostUnit& u, int n) {
    Bytes reply = VirtualLine::ReplyFrame(2, {1, 2});
    if (n == 0) {
      first = u.time;
      // Byte 4 is the first data byte after the four header bytes. Header and lengths stay valid,
      // so only the checksum can reveal the damage.
      reply[4] ^= 0x10;  // one bit flipped on the line
    }
    l.Answer(reply);
  });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
  EXPECT_EQ(AfterSync(), (Hex{kFrame, "A2"}));
  EXPECT_GE(line.sent()[2].time - first, 73u) << "the line settles for PurgeDelay first";
  EXPECT_EQ(protocol.ReplyData()[0], 1);
}

// 91 names frame 1 as the next one although frame 1 has just been sent. It must not pass for the
// expected 92, so the host asks for the answer again.
TEST_F(ExchangeTest, StaleAcknowledgementIsAnsweredWithARepeatRequest) {
  Script([](VirtualLine& l, const HostUnit&, int n) { l.Answer({n == 0 ? std::uint8_t{0x91} : std::uint8_t{0x92}}); });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
  EXPECT_EQ(AfterSync(), (Hex{kFrame, "A2"}));
}

TEST_F(ExchangeTest, RefusedReplyFrames) {
  // A header whose length bytes differ, and one that announces more than a frame holds.
  for (const Bytes& bad : {Bytes{0x82, 0, 2, 4, 1, 2, 0, 0}, Bytes{0x82, 0, 60, 60, 1, 2, 3}}) {
    // The scripts give the bad answer to unit 0 only, so the count must restart for each case.
    seen = 0;
    Script([bad](VirtualLine& l, const HostUnit&, int n) {
      l.Answer(n == 0 ? bad : VirtualLine::ReplyFrame(2, {7, 8}));
    });
    const std::uint8_t seq = protocol.sequence_number();
    EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
    const Hex sent = line.SentHex();
    // Works because the number is 2 in both rounds; from 10 on, the decimal text would differ from
    // the hexadecimal digit in the record.
    EXPECT_EQ(sent.back(), "A" + std::to_string((seq + 1) % 16)) << sent.back();
    EXPECT_EQ(protocol.ReplyLength(), 2u);
    // Start the next case from sequence number 1 again.
    line.SetPeer([](VirtualLine& l, const HostUnit& u) {
      if (u.control() == 0xC0) l.Answer({0x41});
    });
    // With 0 as its argument one request is sent and none is repeated. It sets the number back to
    // 1, while the line's record of sent units keeps growing, which is why the last entry is
    // checked above.
    ASSERT_EQ(protocol.Synchronize(0), LinkStatus::kOk);
  }
}

// The frame gets no direct answer, so the host asks for the status, and each 52 says that frame 1
// has arrived and is being worked on. With ten free waits and one counted wait for each of five
// attempts, 55 requests go out before the host gives up.
TEST_F(ExchangeTest, BusyAdapterWaitsFreeUpToTheRetryLimitThenEndsWithStatus8) {
  int status_requests = 0;
  Script([&](VirtualLine& l, const HostUnit& u, int) {
    if (u.control() == 0xB2) {
      ++status_requests;
      l.Answer({0x52});  // still working on frame 1
    }
  });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kAdapterBusy);
  // Five attempts, each after RetryLimit free waits and one counted one.
  EXPECT_EQ(status_requests, 5 * 11);
  EXPECT_EQ(protocol.sequence_number(), 2) << "the host moves on as after an acknowledgement";
}

// Only the high four bits, 7, mark the error. The low ones may be 2, 15 or 0 and need not match
// the expected number.
TEST_F(ExchangeTest, ErrorByteEndsTheExchangeWhateverItsNumber) {
  for (std::uint8_t error : {std::uint8_t{0x72}, std::uint8_t{0x7F}, std::uint8_t{0x70}}) {
    Script([error](VirtualLine& l, const HostUnit&, int) { l.Answer({error}); });
    EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kAdapterError);
  }
}

TEST_F(ExchangeTest, SilentAdapterEndsOnTimeouts) {
  Script([](VirtualLine&, const HostUnit&, int) {});
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kTimeout);
  // The frame goes out once and is followed by five status requests. Without a 51 the host cannot
  // tell whether frame 1 arrived, so it does not send it again.
  EXPECT_EQ(AfterSync(), (Hex{kFrame, "B2", "B2", "B2", "B2", "B2"}));
}

// The 52 answers are those of the busy adapter above, but the A1 before them leads to another
// result: the exchange ends after 11 requests, not 55. The total of 13 units is the C0, the frame
// and those 11.
TEST_F(ExchangeTest, RepeatRequestsWithoutEndGiveStatus7) {
  // The adapter keeps saying the frame is damaged and never reports that it waits for it.
  Script([](VirtualLine& l, const HostUnit& u, int n) {
    if (n == 0) l.Answer({0xA1});
    if (u.control() == 0xB2) l.Answer({0x52});
  });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kRepeatFailed);
  EXPECT_EQ(line.sent().size(), 2u + 11u) << "L + 11 status requests";
}

// Ctrl-C while the host waits: wherever the exchange stands, it ends at the next wait slice,
// without status or repeat requests after the one that was under way, and the request is used
// up, so the next exchange (the clean-up) runs normally, with the next sequence number.
struct InterruptCase {
  // Becomes the test's name in the instantiation, so it must be unique and consist of letters,
  // digits or underscores.
  const char* when;
  int unit;                       // the host's unit after the sync on which Ctrl-C comes
  std::vector<std::uint8_t> answer_to_frame;  // what the adapter says to the frame first
  Hex sent;
};

// ExchangeTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class InterruptTest : public ExchangeTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptTest, EndsTheExchangeAtOnceAndTheNextRunsNormally) {
  const InterruptCase& c = GetParam();
  std::uint32_t requested_at = 0;
  Script([&](VirtualLine& l, const HostUnit& u, int n) {
    if (n == 0 && !c.answer_to_frame.empty()) l.Answer(c.answer_to_frame);
    // The request is made while the peer handles the chosen unit, so it falls into the wait for
    // that unit's answer. The 300 ms allowed below are far less than the reply time-out of over
    // 3000 ms.
    if (n == c.unit) {
      requested_at = u.time;
      platform::RequestInterrupt();
    }
  });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kInterrupted);
  EXPECT_EQ(AfterSync(), c.sent);
  EXPECT_LT(clock.TickMs() - requested_at, 300u) << "no time-out was waited out after Ctrl-C";
  EXPECT_EQ(protocol.sequence_number(), 2) << "the adapter may have executed frame 1";

  const std::size_t before = line.sent().size();
  Script([](VirtualLine& l, const HostUnit&, int) { l.Answer({0x93}); });
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
  // Exactly one more unit shows that no status or repeat request is left over from the interrupted
  // exchange. It starts with 82, so number 1 is not used a second time.
  ASSERT_EQ(line.sent().size(), before + 1);
  EXPECT_EQ(line.sent().back().bytes[0], 0x82);
  EXPECT_EQ(protocol.sequence_number(), 3);
}

// In the last case 95 carries 5 where 2 is expected, which makes the host send A2; the interrupt
// comes while it waits for that repeat.
INSTANTIATE_TEST_SUITE_P(
    Waits, InterruptTest,
    ::testing::Values(InterruptCase{"ForTheAnswer", 0, {}, {kFrame}},
                      InterruptCase{"ForAStatusAnswer", 1, {}, {kFrame, "B2"}},
                      InterruptCase{"ForARepeatedAnswer", 1, {0x95}, {kFrame, "A2"}}),
    [](const ::testing::TestParamInfo<InterruptCase>& p) { return std::string(p.param.when); });

// Nothing was sent, so the adapter cannot have run anything and the number stays 1, unlike after
// an interrupted wait. The refused exchange uses up the request, and the next one goes through.
TEST_F(ExchangeTest, InterruptBeforeAnExchangeSendsNothing) {
  Script([](VirtualLine& l, const HostUnit&, int) { l.Answer({0x92}); });
  platform::RequestInterrupt();
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kInterrupted);
  EXPECT_TRUE(AfterSync().empty());
  EXPECT_EQ(protocol.sequence_number(), 1);
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kOk);
  EXPECT_EQ(AfterSync(), (Hex{kFrame}));
}

// The cable is pulled: the exchange under way fails at once with a dead line, without status or
// repeat requests, and every exchange after it (the clean-up) fails at once too, without
// touching the line or waiting.
struct HangUpCase {
  const char* when;
  int unit;               // the host's unit after the sync on which the line dies; -1: before
  Hex sent;
};

class HangUpTest : public ExchangeTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpTest, FailsTheExchangeAtOnceAndEveryOneAfterIt) {
  const HangUpCase& c = GetParam();
  // Holds for the case that hangs up before the frame; in the others the peer replaces it with the
  // time the line died.
  std::uint32_t died_at = clock.TickMs();
  Script([&](VirtualLine& l, const HostUnit& u, int n) {
    if (n == c.unit) {
      died_at = u.time;
      l.HangUp();
    }
  });
  if (c.unit < 0) line.HangUp();
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kLineDead);
  EXPECT_EQ(AfterSync(), c.sent);
  EXPECT_EQ(line.writes_after_hang_up(), 0);
  EXPECT_LT(clock.TickMs() - died_at, 300u) << "no time-out was waited out on a dead line";

  const std::uint32_t now = clock.TickMs();
  EXPECT_EQ(protocol.TransferFrame(0x28, nullptr, 0), LinkStatus::kLineDead);
  EXPECT_EQ(protocol.Synchronize(3), LinkStatus::kLineDead);
  EXPECT_EQ(line.writes_after_hang_up(), 0);
  // The simulated clock has not moved at all, so neither the exchange nor the synchronisation
  // waited, even briefly.
  EXPECT_EQ(clock.TickMs(), now);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HangUpTest,
    ::testing::Values(HangUpCase{"BeforeTheFrame", -1, {}},
                      HangUpCase{"ForTheAnswer", 0, {kFrame}},
                      HangUpCase{"ForAStatusAnswer", 1, {kFrame, "B2"}}),
    [](const ::testing::TestParamInfo<HangUpCase>& p) { return std::string(p.param.when); });

// An odd length is padded, so 59 bytes would become 60, the length refused in a reply above. The
// single unit on record is the C0.
TEST_F(ExchangeTest, OversizedDataIsRefusedWithoutSending) {
  std::uint8_t data[60] = {};
  EXPECT_EQ(protocol.TransferFrame(0x12, data, 59), LinkStatus::kExchangeFailed);
  EXPECT_EQ(line.sent().size(), 1u);
}

// Built without the fixture, whose constructor would already have synchronised. No peer is set, so
// each request meets silence: the first and three repeats make four.
TEST(Synchronize, SendsAttemptsPlusOneRequestsAtMost) {
  VirtualClock clock;
  VirtualLine line(clock);
  SerialLink serial(line.system(), clock);
  serial.SetMessagePump(nullptr);
  FrameProtocol protocol(serial);
  ASSERT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  EXPECT_EQ(protocol.Synchronize(3), LinkStatus::kSyncFailed);
  EXPECT_EQ(line.SentHex(), (Hex{"C0", "C0", "C0", "C0"}));
}

TEST(Synchronize, IgnoresASyncAnswerWithTheWrongNumber) {
  VirtualClock clock;
  VirtualLine line(clock);
  SerialLink serial(line.system(), clock);
  serial.SetMessagePump(nullptr);
  FrameProtocol protocol(serial);
  ASSERT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  int n = 0;
  // 40 has the form of a synchronisation answer but carries 0 instead of 1, so the host must send
  // a second request.
  line.SetPeer([&](VirtualLine& l, const HostUnit&) { l.Answer({n++ == 0 ? std::uint8_t{0x40} : std::uint8_t{0x41}}); });
  EXPECT_EQ(protocol.Synchronize(3), LinkStatus::kOk);
  EXPECT_EQ(line.sent().size(), 2u);
}

TEST(ParameterQueue, WordsAreAlignedAndLittleEndian) {
  VirtualClock clock;
  VirtualLine line(clock);
  SerialLink serial(line.system(), clock);
  FrameProtocol protocol(serial);
  // A word starts at an even offset, so a filler byte follows the single byte: 1 + 1 + 2 gives 4.
  protocol.PutByte(1);
  protocol.PutWord(0x1234);
  EXPECT_EQ(protocol.QueueLength(), 4u);
  serial.SetMessagePump(nullptr);
  ASSERT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);
  line.SetPeer([](VirtualLine& l, const HostUnit& u) {
    if (u.control() == 0xC0) l.Answer({0x41});
    if (u.is_frame()) l.Answer(VirtualLine::ReplyFrame(2, {0, 0}));  // one word per record
  });
  ASSERT_EQ(protocol.Synchronize(0), LinkStatus::kOk);  // empties the queue
  // The queue is filled again because Synchronize emptied it. The frame then carries 01 00 34 12,
  // the 00 being the filler, and sending leaves the queue empty.
  protocol.PutByte(1);
  protocol.PutWord(0x1234);
  ASSERT_EQ(protocol.SendCommand(0x28), LinkStatus::kOk);
  const Bytes f = line.sent().back().bytes;
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{0x81, 0x28, 4, 4, 0x01, 0x00, 0x34, 0x12}));
  EXPECT_EQ(protocol.QueueLength(), 0u);
}

// A rate can be given as its code, in hundreds or in full: 1, 192 and 19200 all mean code 1.
// Unknown numbers give 0, the same as 9600, so the result does not tell a refused rate from that
// one.
TEST(BaudCode, AcceptsCodesHundredsAndRates) {
  struct Case {
    int number;
    int code;
  };
  for (const Case c : {Case{9600, 0}, Case{4800, 0}, Case{0, 0}, Case{1, 1}, Case{192, 1},
                       Case{19200, 1}, Case{2, 2}, Case{384, 2}, Case{38400, 2}, Case{3, 3},
                       Case{560, 3}, Case{568, 3}, Case{576, 3}, Case{56000, 3}, Case{56800, 3},
                       Case{57600, 3}, Case{4, 4}, Case{1150, 4}, Case{1152, 4}, Case{115000, 4},
                       Case{115200, 4}, Case{5, 0}, Case{230400, 0}}) {
    EXPECT_EQ(BaudCode(c.number), c.code) << c.number;
  }
}

// On channel 0 each 50 mV adds one step to a base of 1: 3000 / 50 + 1 is 61. Above 6000 mV it
// stays at 121. Channel 1 reaches 255, the largest value of a byte, at 13000 mV, and for channel 2
// the number is returned unchanged.
TEST(VoltageCode, CalibrationOfBothChannels) {
  struct Case {
    int channel;
    int millivolts;
    int code;
  };
  for (const Case c : {Case{0, 3000, 61}, Case{0, 6000, 121}, Case{0, 7000, 121}, Case{0, 0, 1},
                       Case{1, 6000, 121}, Case{1, 13000, 255}, Case{2, 77, 77}}) {
    EXPECT_EQ(VoltageCode(c.channel, c.millivolts), c.code) << c.channel << " " << c.millivolts;
  }
}

}  // namespace
}  // namespace veldor::link
