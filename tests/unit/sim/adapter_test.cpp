// The adapter core in simulated time, byte by byte as the host sees it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "adapter_fixture.h"
#include "zora/sim/session_module.h"

namespace zora::sim::test {
namespace {

// Written out here rather than taken from the simulator, so a wrong checksum there shows.
std::uint16_t ReferenceChecksum(const Bytes& b) {
  std::uint16_t x = 0;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2)
    x ^= static_cast<std::uint16_t>(b[i] | b[i + 1] << 8);
  return static_cast<std::uint16_t>(~x);
}

Bytes ExpectedReply(std::uint8_t n, const Bytes& data) {
  Bytes f = {static_cast<std::uint8_t>(0x80 | n), 0x00, static_cast<std::uint8_t>(data.size()),
             static_cast<std::uint8_t>(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  const auto sum = ReferenceChecksum(f);
  f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  f.push_back(static_cast<std::uint8_t>(sum >> 8));
  return f;
}

Bytes IdentificationData(const std::string& model, std::uint16_t fw, std::uint16_t hw) {
  Bytes d(model.begin(), model.end());
  for (std::uint16_t w : {fw, hw, std::uint16_t{0}}) {
    d.push_back(static_cast<std::uint8_t>(w & 0xFF));
    d.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return d;
}

TEST(SimProtocolTest, ChecksumOfTheFrameHeaderExample) {
  EXPECT_EQ(FrameChecksum(Bytes{0x81, 0x28, 0x00, 0x00}), 0xD77E);
  EXPECT_EQ(Frame(1, 0x28), (Bytes{0x81, 0x28, 0x00, 0x00, 0x7E, 0xD7}));
}

TEST(SimProtocolTest, EverySingleBitFlipMakesAFrameDamaged) {
  const Bytes good = Frame(5, 0x25, {0x01, 0x00, 0x79, 0x00});
  ASSERT_TRUE(FrameIntact(good));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = good;
      bad[i] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_FALSE(FrameIntact(bad)) << "byte " << i << " bit " << bit;
    }
  }
}

TEST(SimProtocolTest, AdapterRatesAndLineTimes) {
  EXPECT_EQ(AdapterRateFor(57600), 56000u);
  EXPECT_EQ(AdapterRateFor(115200), 115200u);
  EXPECT_FALSE(AdapterRateFor(4800));
  EXPECT_FALSE(AdapterRateFor(14400));
  // A UART at 57600 does not understand one at 56000 over a whole byte.
  EXPECT_FALSE(RatesMatch(56000, 57600));
  EXPECT_TRUE(RatesMatch(9600, 9600));
  EXPECT_EQ(ByteTimeUs(9600), 1146u);  // 11 bits
  EXPECT_EQ(ByteTimeUs(115200), 95u);
}

TEST_F(SimAdapterTest, SyncAnswersTheNextNumberAndRestartsTheNumbering) {
  EXPECT_EQ(Sync(), Bytes{0x41});
  EXPECT_EQ(Cmd(1, 0x00), Bytes{0x92});
  EXPECT_EQ(Cmd(2, 0x00), Bytes{0x93});
  EXPECT_EQ(Sync(), Bytes{0x41});
  // Frame 1 after a sync is a new command, not a retransmission of the earlier frame 1.
  EXPECT_EQ(Cmd(1, 0x00), Bytes{0x92});
  EXPECT_EQ(Executed(0x00), 3u);
  EXPECT_EQ(Stats().sync_requests_answered, 2u);
  EXPECT_EQ(Stats().duplicates_replayed, 0u);
  EXPECT_EQ(Stats().executed_twice, 0u);
}

TEST_F(SimAdapterTest, AcknowledgementsAndRepliesUseOneAndTwoNumbers) {
  Sync();
  EXPECT_EQ(Cmd(1, 0x00), Bytes{0x92});
  EXPECT_EQ(Cmd(2, 0x01, kPlaceholderName),
            ExpectedReply(3, IdentificationData("ZRA-NUV610", 0x0203, 0x0101)));
  // The host spent number 3 on the reply; its next frame carries 4.
  EXPECT_EQ(Cmd(4, 0x00), Bytes{0x95});
  // Numbers wrap at 16.
  EXPECT_EQ(Cmd(15, 0x00), Bytes{0x90});
  EXPECT_EQ(Cmd(0, 0x01, kPlaceholderName).front(), 0x81);
}

TEST_F(SimAdapterTest, IdentificationReportsTheSelectedModelAndVersions) {
  AdapterConfig config;
  config.identity = {"ZRA-KOL610", 0x1234, 0x0A0B};
  Reset(config);
  Sync();
  EXPECT_EQ(Cmd(1, 0x01, kPlaceholderName),
            (Bytes{0x82, 0x00, 0x10, 0x10, 'Z',  'R',  'A',  '-',  'K',  'O',  'L',
                   '6',  '1',  '0',  0x34, 0x12, 0x0B, 0x0A, 0x00, 0x00, 0x7F, 0xC1}));
}

TEST_F(SimAdapterTest, RetransmittedFrameGetsTheStoredAnswerWithoutExecuting) {
  struct Case {
    std::uint8_t code;
    Bytes data;
  };
  for (const auto& c : {Case{0x25, VoltageData(0, 61)}, Case{0x01, kPlaceholderName}}) {
    SCOPED_TRACE(c.code);
    Reset({});
    Sync();
    const auto first = Cmd(1, c.code, c.data);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Cmd(1, c.code, c.data), first);
    EXPECT_EQ(Cmd(1, c.code, c.data), first);
    EXPECT_EQ(Executed(c.code), 1u);
    EXPECT_EQ(Stats().duplicates_replayed, 2u);
    EXPECT_EQ(Stats().executed_twice, 0u);
  }
}

TEST_F(SimAdapterTest, DamagedFrameIsDiscardedWithARepeatRequest) {
  Bytes bad_checksum = Frame(1, 0x25, VoltageData(0, 61));
  bad_checksum.back() ^= 0x40;
  const Bytes lengths_differ = {0x81, 0x25, 0x04, 0x06, 0x00, 0x00, 0x3D, 0x00, 0x12, 0x34};
  const Bytes too_long = {0x81, 0x25, 60, 60, 0x00, 0x00};
  const Bytes incomplete = {0x81, 0x25, 0x04, 0x04, 0x00};
  struct Case {
    const char* name;
    Bytes bytes;
    bool answered_at_once;  // else only after the line has been silent
  };
  for (const auto& c :
       {Case{"checksum", bad_checksum, true}, Case{"length bytes differ", lengths_differ, false},
        Case{"length over 58", too_long, false}, Case{"incomplete", incomplete, false}}) {
    SCOPED_TRACE(c.name);
    Reset({});
    Sync();
    if (c.answered_at_once) {
      EXPECT_EQ(Send(c.bytes), Bytes{0xA1});
    } else {
      EXPECT_EQ(Send(c.bytes), Bytes{});
      EXPECT_EQ(Wait(kFrameSilenceUs - 1), Bytes{});
      EXPECT_EQ(Wait(1), Bytes{0xA1});
    }
    EXPECT_EQ(Executed(0x25), 0u);
    EXPECT_EQ(Stats().frames_damaged, 1u);
    EXPECT_EQ(Stats().repeat_requests_sent, 1u);
    // The retransmission is executed as the first copy of the frame.
    EXPECT_EQ(Cmd(1, 0x25, VoltageData(0, 61)), Bytes{0x92});
    EXPECT_EQ(Executed(0x25), 1u);
  }
}

TEST_F(SimAdapterTest, RepeatRequestAfterAReplyNamesTheNumberAfterTheReply) {
  Sync();
  Cmd(1, 0x01, kPlaceholderName);
  Bytes bad = Frame(3, 0x00);
  bad[4] ^= 0x01;
  EXPECT_EQ(Send(bad), Bytes{0xA3});
}

TEST_F(SimAdapterTest, HostRepeatRequestGetsTheStoredAnswerOnlyForTheLastFrame) {
  Sync();
  const auto reply = Cmd(1, 0x01, kPlaceholderName);
  EXPECT_EQ(Send({0xA2}), reply);
  EXPECT_EQ(Send({0xA2}), reply);
  EXPECT_EQ(Executed(0x01), 1u);
  // No answer for number 5 exists: the adapter never got that frame, it wants frame 3.
  EXPECT_EQ(Send({0xA5}), Bytes{0xA3});
  EXPECT_EQ(Stats().answers_repeated, 2u);
}

TEST_F(SimAdapterTest, StatusRequestTellsLostAnswerFromLostCommand) {
  struct Case {
    const char* name;
    std::uint8_t first_code;    // frame 1, answered normally
    bool second_frame_arrives;  // frame 2 (or 3 after a reply) arrives, but its answer is lost
    std::uint8_t status_request;
    std::uint8_t status_answer;
    bool retransmission_executes;
  };
  const Case cases[] = {
      // After an acknowledgement of frame 1 the host sends frame 2 and asks with B3.
      {"command lost after an ack", 0x00, false, 0xB3, 0x52, true},
      {"answer lost after an ack", 0x00, true, 0xB3, 0x52, false},
      // After a reply to frame 1 the host sends frame 3 and asks with B4.
      {"command lost after a reply", 0x01, false, 0xB4, 0x53, true},
      {"answer lost after a reply", 0x01, true, 0xB4, 0x53, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset({});
    Sync();
    ASSERT_FALSE(Cmd(1, c.first_code, kPlaceholderName).empty());
    const std::uint8_t seq = c.first_code == 0x01 ? 3 : 2;
    const auto frame = Frame(seq, 0x25, VoltageData(1, 121));
    if (c.second_frame_arrives) Send(frame);  // the answer goes nowhere
    EXPECT_EQ(Send({c.status_request}), Bytes{c.status_answer});
    // The answer names the frame's own number, so the host sends it again.
    EXPECT_EQ(Send(frame), Bytes{static_cast<std::uint8_t>(0x90 | (seq + 1))});
    EXPECT_EQ(Executed(0x25), 1u);
    EXPECT_EQ(Stats().duplicates_replayed, c.retransmission_executes ? 0u : 1u);
  }
}

TEST_F(SimAdapterTest, SlowCommandAnswersStillBusyUntilItIsDone) {
  constexpr std::uint64_t kDelayUs = 200'000;
  A().SetCommandDelay(0x25, kDelayUs);
  Sync();
  EXPECT_EQ(Cmd(1, 0x25, VoltageData(0, 61)), Bytes{});
  EXPECT_TRUE(A().Busy());
  // "Still busy": the number the answer will carry, which the host waits for.
  EXPECT_EQ(Send({0xB2}), Bytes{0x52});
  EXPECT_EQ(Wait(kDelayUs / 2), Bytes{});
  EXPECT_EQ(Send({0xB2}), Bytes{0x52});
  EXPECT_EQ(Wait(kDelayUs), Bytes{0x92});
  EXPECT_FALSE(A().Busy());
  EXPECT_EQ(Stats().busy_answers, 2u);
  EXPECT_EQ(Executed(0x25), 1u);
  // Done now: a status request for the finished frame no longer says busy.
  EXPECT_EQ(Send({0xB3}), Bytes{0x52});
}

TEST_F(SimAdapterTest, UnknownCommandIsRefusedAfterTheWholeFrame) {
  Sync();
  const auto frame = Frame(1, 0x99, {0x01, 0x02});
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    EXPECT_EQ(Send({frame[i]}), Bytes{}) << "byte " << i;
  }
  EXPECT_EQ(Send({frame.back()}), Bytes{0x72});
  EXPECT_EQ(Stats().commands_refused, 1u);
  EXPECT_EQ(Stats().commands_executed, 0u);
  // The host keeps its number after an error byte; the next frame with it is a new command.
  EXPECT_EQ(Cmd(1, 0x00), Bytes{0x92});
  EXPECT_EQ(Executed(0x00), 1u);
}

struct VoltageCase {
  VoltageChannel channel;
  std::uint32_t millivolts;
  std::uint8_t code;
};

TEST_F(SimAdapterTest, VoltageCodesTurnBackIntoMillivolts) {
  const VoltageCase cases[] = {
      {VoltageChannel::kVcc, 3000, 61},
      {VoltageChannel::kVcc, 6000, 121},
      {VoltageChannel::kVpp, 6000, 121},
      {VoltageChannel::kVcc, 7000, 121},  // the host limits Vcc to 6000 mV
      {VoltageChannel::kVpp, 13000, 255},
  };
  std::uint8_t seq = 1;
  Sync();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.millivolts);
    const auto ch = static_cast<std::size_t>(c.channel);
    EXPECT_EQ(VoltageCodeFor(c.channel, c.millivolts), c.code);
    EXPECT_EQ(Cmd(seq, 0x25, VoltageData(static_cast<std::uint16_t>(ch), c.code)),
              Bytes{static_cast<std::uint8_t>(0x90 | (seq + 1))});
    seq = SeqAdd(seq, 1);
    const auto v = A().State().voltages[ch];
    EXPECT_TRUE(v.set);
    EXPECT_EQ(v.code, c.code);
    EXPECT_EQ(VoltageCodeFor(c.channel, v.millivolts), c.code);
  }
  // 3000 mV and 6000 mV are inside their codes' ranges; the adapter reports the range's
  // centre, less than half a step (about 50 mV) away.
  EXPECT_EQ(MillivoltsForCode(VoltageChannel::kVcc, 61), 2991u);
  EXPECT_LT(std::abs(static_cast<int>(MillivoltsForCode(VoltageChannel::kVpp, 121)) - 6000), 26);
}

TEST(SimVoltageTest, EveryReachableCodeRoundTrips) {
  for (auto channel : {VoltageChannel::kVcc, VoltageChannel::kVpp}) {
    const auto lowest = VoltageCodeFor(channel, 0);
    const auto highest = VoltageCodeFor(channel, 20000);
    for (unsigned code = lowest; code <= highest; ++code) {
      const auto mv = MillivoltsForCode(channel, static_cast<std::uint8_t>(code));
      EXPECT_EQ(VoltageCodeFor(channel, mv), code)
          << "channel " << static_cast<int>(channel) << " code " << code;
    }
  }
}

TEST_F(SimAdapterTest, VoltageCommandWithoutBothWordsIsRefused) {
  Sync();
  EXPECT_EQ(Cmd(1, 0x25, {0x00, 0x00}), Bytes{0x72});
  EXPECT_FALSE(A().State().voltages[0].set);
  // A channel without a DAC is accepted and changes nothing.
  EXPECT_EQ(Cmd(1, 0x25, VoltageData(2, 100)), Bytes{0x92});
  EXPECT_FALSE(A().State().voltages[0].set);
  EXPECT_FALSE(A().State().voltages[1].set);
}

TEST_F(SimAdapterTest, BaudChangeSwitchesOnTheHostAcknowledgementAndGarblesWhileRatesDiffer) {
  Sync();
  EXPECT_EQ(Cmd(1, 0x02, {4, 0}), Bytes{0x92});
  EXPECT_EQ(A().Rate(), 9600u);
  // An acknowledgement with another number is not the host's.
  EXPECT_EQ(Send({0x95}), Bytes{});
  EXPECT_EQ(A().Rate(), 9600u);
  EXPECT_EQ(Send({0x92}), Bytes{});
  EXPECT_EQ(A().Rate(), 115200u);

  // The host has not switched yet: its sync arrives as noise and goes unanswered.
  EXPECT_EQ(Sync(), Bytes{});
  const auto bytes = A().Log().Bytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back().value, 0xC0);
  EXPECT_EQ(bytes.back().seen, 0xFF);

  A().SetHostRate(115200);
  EXPECT_EQ(Sync(), Bytes{0x41});
  EXPECT_EQ(Send({0x91}), Bytes{});  // the host's acknowledgement after the sync
  EXPECT_EQ(Cmd(1, 0x00), Bytes{0x92});

  // An answer sent while the host's port is at another rate reaches it as 0xFF.
  A().Receive({0xC0});
  A().SetHostRate(9600);
  EXPECT_EQ(A().Deliver(), Bytes{0xFF});
  EXPECT_EQ(Stats().rate_changes, 1u);
}

TEST_F(SimAdapterTest, BaudChangeToAnUnknownCodeIsRefused) {
  Sync();
  EXPECT_EQ(Cmd(1, 0x02, {5, 0}), Bytes{0x72});
  EXPECT_EQ(Cmd(1, 0x02, {}), Bytes{0x72});
  EXPECT_EQ(Send({0x92}), Bytes{});
  EXPECT_EQ(A().Rate(), 9600u);
}

TEST_F(SimAdapterTest, AdapterStartedAtAnotherRateIgnoresTheHostUntilItMatches) {
  AdapterConfig config;
  config.rate = 38400;
  Reset(config);
  EXPECT_EQ(Sync(), Bytes{});
  A().SetHostRate(38400);
  EXPECT_EQ(Sync(), Bytes{0x41});
}

TEST_F(SimAdapterTest, TimeAdvancesByWireTimeAndCommandTime) {
  constexpr std::uint64_t kByte = 1146;  // at 9600 baud
  constexpr std::uint64_t kCommand = 50;
  Sync();
  EXPECT_EQ(A().Now(), 2 * kByte);
  Cmd(1, 0x00);
  EXPECT_EQ(A().Now(), 2 * kByte + 6 * kByte + kCommand + kByte);
  // The log stamps each byte with the time its last bit is on the line.
  const auto bytes = A().Log().Bytes();
  ASSERT_EQ(bytes.size(), 9u);
  EXPECT_EQ(bytes[1].direction, Direction::kAdapterToHost);
  EXPECT_EQ(bytes[1].sim_us, 2 * kByte);
  EXPECT_EQ(bytes[8].value, 0x92);
  EXPECT_EQ(bytes[8].sim_us, A().Now());
}

TEST_F(SimAdapterTest, EventsRecordWhatWasExecuted) {
  Sync();
  Cmd(1, 0x25, VoltageData(1, 121));
  Cmd(1, 0x25, VoltageData(1, 121));
  Send({0xB2});
  std::vector<EventKind> kinds;
  for (const auto& e : A().Log().Events()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds,
            (std::vector<EventKind>{EventKind::kSyncAnswered, EventKind::kFrameExecuted,
                                    EventKind::kDuplicateReplayed, EventKind::kStatusAnswered}));
  const auto executed = A().Log().Events()[1];
  EXPECT_EQ(executed.seq, 1);
  EXPECT_EQ(executed.code, 0x25);
  EXPECT_EQ(executed.data, VoltageData(1, 121));
}

// A module of the kind the target commands will be: a read that continues with 0xFE.
class PatternReadModule final : public AdapterModule {
 public:
  static constexpr std::uint8_t kCode = 0x11;
  std::string_view Name() const override { return "pattern"; }
  std::vector<std::uint8_t> Codes() const override { return {kCode}; }
  CommandResult Execute(CommandContext& context, std::span<const std::uint8_t> data) override {
    if (context.Code() == kCode) {
      if (data.size() < 2) return CommandResult::Refuse();
      remaining_ = static_cast<std::size_t>(data[0] | data[1] << 8);
      next_ = 0;
    } else if (remaining_ == 0) {
      return CommandResult::Refuse();  // no transfer to continue
    }
    const auto n = std::min(remaining_, kMaxFrameData);
    std::vector<std::uint8_t> reply;
    for (std::size_t i = 0; i < n; ++i) reply.push_back(static_cast<std::uint8_t>(next_++));
    remaining_ -= n;
    return CommandResult::Reply(std::move(reply));
  }

 private:
  std::size_t remaining_ = 0;
  std::size_t next_ = 0;
};

TEST_F(SimAdapterTest, ContinuationFramesGoToTheModuleOfTheTransfer) {
  EXPECT_TRUE(A().AddModule(std::make_unique<PatternReadModule>()));
  Sync();
  // 0xFE with no transfer before it belongs to nobody.
  EXPECT_EQ(Cmd(1, 0xFE), Bytes{0x72});
  const auto first = Cmd(1, 0x11, {100, 0});
  ASSERT_EQ(first.size(), 4u + 58 + 2);
  EXPECT_EQ(first[63 - 2], 57);
  const auto second = Cmd(3, 0xFE, {100, 0});
  ASSERT_EQ(second.size(), 4u + 42 + 2);
  EXPECT_EQ(second[4], 58);
  EXPECT_EQ(Cmd(5, 0xFE, {100, 0}), Bytes{0x76});
  // A session command between ends the transfer for the continuation.
  Cmd(5, 0x00);
  EXPECT_EQ(Cmd(6, 0xFE), Bytes{0x77});
}

TEST_F(SimAdapterTest, ModulesCannotClaimTakenCodesOrTheContinuation) {
  class Claims final : public AdapterModule {
   public:
    explicit Claims(std::vector<std::uint8_t> codes) : codes_(std::move(codes)) {}
    std::string_view Name() const override { return "claims"; }
    std::vector<std::uint8_t> Codes() const override { return codes_; }
    CommandResult Execute(CommandContext&, std::span<const std::uint8_t>) override {
      return CommandResult::Acknowledge();
    }

   private:
    std::vector<std::uint8_t> codes_;
  };
  EXPECT_FALSE(A().AddModule(std::make_unique<Claims>(std::vector<std::uint8_t>{0x28, 0x01})));
  EXPECT_FALSE(A().AddModule(std::make_unique<Claims>(std::vector<std::uint8_t>{0xFE})));
  EXPECT_TRUE(A().AddModule(std::make_unique<Claims>(std::vector<std::uint8_t>{0x28})));
  Sync();
  // The refused claim left 0x01 with the session module, and 0x28 went to the new module.
  EXPECT_EQ(Cmd(1, 0x01, kPlaceholderName).size(), 22u);
  EXPECT_EQ(Cmd(3, 0x28), Bytes{0x94});
}

}  // namespace
}  // namespace zora::sim::test
