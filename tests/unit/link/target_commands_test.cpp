/*
 * Checks the frames TargetCommands builds and the replies it accepts, against a scripted adapter
 * on a virtual line. A call passes from the target through the frame protocol and the serial link
 * to the line, whose peer is the fixture's Answer; that stores each frame and replies according to
 * its command code. Tests then inspect the stored bytes, skipping the four-byte header and the two
 * checksum bytes, and the caller's buffers. The state of a read carries over from its first
 * request to the continuations, and two switches make the adapter answer too little.
 */
#include "veldor/link/target_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <functional>
#include <string>
#include <vector>

#include "virtual_line.h"

namespace veldor::link {
namespace {

using testing::HostUnit;
using testing::VirtualClock;
using testing::VirtualLine;
using Bytes = std::vector<std::uint8_t>;

// An adapter that acknowledges writes, answers JTAG records with one word each, and answers
// reads with bytes 0, 1, 2, ... of a running memory, min(remaining, 58) per request. A broken
// one answers its replies `short_by` bytes short, or, with `acknowledge_all`, everything with an
// acknowledgement.
class TargetCommandsTest : public ::testing::Test {
 public:
  // The peer must be in place before Synchronize, which needs an answer to its request. These are
  // EXPECT checks because the ASSERT macros return from the function, which a constructor does not
  // allow.
  TargetCommandsTest() : line(clock), serial(line.system(), clock), protocol(serial), target(protocol) {
    serial.SetMessagePump(nullptr);
    EXPECT_EQ(protocol.OpenPort("COM9", 300, 10), LinkStatus::kOk);
    line.SetPeer([this](VirtualLine& l, const HostUnit& u) { Answer(l, u); });
    EXPECT_EQ(protocol.Synchronize(0), LinkStatus::kOk);
  }

  void Answer(VirtualLine& l, const HostUnit& u) {
    if (u.control() == 0xC0) {
      l.Answer({0x41});
      return;
    }
    if (!u.is_frame()) return;
    frames.push_back(u.bytes);
    // The answer carries the frame's number plus one, modulo 16: a frame starting 0x81 is answered
    // with 2, one starting 0x8F with 0.
    const std::uint8_t n = static_cast<std::uint8_t>(((u.bytes[0] & 0x0F) + 1) & 0x0F);
    const std::uint8_t code = u.bytes[1];
    const bool words = code == command::kReadWords || code == command::kReadWordsQuick;
    const bool read = words || code == command::kReadBytes || code == command::kReadAdapter ||
                      (code == command::kContinue && reading);
    // A continuation has no meaning of its own: it extends whichever read or write came before, so
    // only a new command changes this state.
    if (code != command::kContinue) {
      reading = read;
      if (read) {
        // The count follows the address, low byte first. Word reads count words, so 40 words leave
        // 80 bytes to deliver, in replies of 58 and 22.
        const auto count = static_cast<std::size_t>(u.bytes[6] | (u.bytes[7] << 8));
        remaining = words ? 2 * count : count;
      }
    }
    const bool replies = read || code == command::kCompare || code == command::kJtag ||
                         code == command::kJtagOn || code == 0x01;
    // With acknowledge_all set, this return comes before any data is built, so short_by has no
    // effect then.
    if (!replies || acknowledge_all) {
      l.Answer({static_cast<std::uint8_t>(0x90 | n)});
      return;
    }
    Bytes data;
    if (code == command::kCompare) {
      data = compare_reply;
    } else if (code == command::kJtag) {
      // Each queued record is four bytes and is answered with a two-byte word, so the reply is
      // half the request: two records, 8 bytes in, 4 bytes out.
      data.assign(u.bytes[2] / 2, 0);
    } else if (code == command::kJtagOn) {
      data = {1, 0, 2, 0, 0x89, 0};
    } else if (code == 0x01) {
      // The name, then versions the library does not read: short means short of the name.
      data = {'Z', 'R', 'A', '-', 'N', 'U', 'V', '6', '1', '0', 1, 0, 1, 0, 0, 0};
      // Cutting one byte off the full 16 would still leave a complete name. Trimming to the name
      // first makes the later cut leave 9 of its 10 characters.
      if (short_by > 0) data.resize(kAdapterNameLength);
    } else {
      for (std::size_t i = 0; i < std::min<std::size_t>(remaining, 58); ++i) data.push_back(next++);
      remaining -= data.size();
    }
    // The inner min keeps the unsigned subtraction from wrapping when the reply is already shorter
    // than short_by, as with an empty compare_reply.
    data.resize(data.size() - std::min(data.size(), short_by));
    l.Answer(VirtualLine::ReplyFrame(n, data));
  }

  // The order of these members matters: each of the first five is built from one or more declared
  // before it.
  VirtualClock clock;
  VirtualLine line;
  SerialLink serial;
  FrameProtocol protocol;
  TargetCommands target;
  // Holds frames only, not control bytes, so index 0 is the first command after the
  // synchronisation.
  std::vector<Bytes> frames;
  bool reading = false;
  std::size_t remaining = 0;
  std::uint8_t next = 0;
  Bytes compare_reply;
  std::size_t short_by = 0;
  bool acknowledge_all = false;
};

TEST_F(TargetCommandsTest, JtagRecordsAreTranslatedForVersion2Targets) {
  struct Case {
    bool version2;
    Bytes queued;
  };
  // A record is the first argument, the kind, then the value with its low byte first. After
  // instruction 0x13 a version 2 target gets bit 9 moved to bit 10, so 0x2201 goes out as 0x2401;
  // otherwise the value is unchanged.
  for (const Case& c : {Case{true, {1, 3, 0x13, 0, 1, 0, 0x01, 0x24}},
                       Case{false, {1, 3, 0x13, 0, 1, 0, 0x01, 0x22}}}) {
    protocol.set_jtag_version2(c.version2);
    target.QueueJtag(1, jtag::kInstruction, 0x13);
    target.QueueJtag(1, jtag::kData16, 0x2201);
    ASSERT_EQ(protocol.SendCommand(command::kJtag), LinkStatus::kOk);
    EXPECT_EQ(Bytes(frames.back().begin() + 4, frames.back().end() - 2), c.queued);
  }

  protocol.set_jtag_version2(true);
  target.QueueJtag(1, jtag::kInstruction, 0x11);
  // After 0x11 bit 1 moves to bit 2: 0x32 becomes 0x34, and 0x0202 becomes 0x0204 with its bit 9
  // left in place.
  target.QueueJtag(1, jtag::kData8, 0x32);
  target.QueueJtag(1, jtag::kData16, 0x0202);  // only bit 1 moves after 0x11
  ASSERT_EQ(protocol.SendCommand(command::kJtag), LinkStatus::kOk);
  EXPECT_EQ(Bytes(frames.back().begin() + 4, frames.back().end() - 2),
            (Bytes{1, 3, 0x11, 0, 1, 1, 0x34, 0, 1, 0, 0x04, 0x02}));
  EXPECT_EQ(target.last_instruction(), 0x11);
}

TEST_F(TargetCommandsTest, LastInstructionSurvivesBetweenBatches) {
  protocol.set_jtag_version2(true);
  target.QueueJtag(1, jtag::kInstruction, 0x13);
  ASSERT_EQ(protocol.SendCommand(command::kJtag), LinkStatus::kOk);
  // The instruction went out in the previous batch but still decides the translation: 0x0200
  // becomes 0x0400.
  target.QueueJtag(0, jtag::kData16, 0x0200);
  ASSERT_EQ(protocol.SendCommand(command::kJtag), LinkStatus::kOk);
  EXPECT_EQ(Bytes(frames.back().begin() + 4, frames.back().end() - 2), (Bytes{0, 0, 0x00, 0x04}));
}

TEST_F(TargetCommandsTest, WriteOfThirtyWordsTakesAContinuationFrame) {
  std::vector<std::uint16_t> words(30);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(0x1100 + i);
  ASSERT_EQ(target.WriteWords(command::kWriteWords, 0x0200, words.size(), words.data()),
            LinkStatus::kOk);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0][1], command::kWriteWords);
  // Address and count take 4 of the 58 data bytes, leaving room for 54 bytes or 27 words. The
  // other three words follow in a continuation without address or count. The count field holds 60,
  // so word writes are counted in bytes.
  EXPECT_EQ(frames[0][2], 58);
  EXPECT_EQ(Bytes(frames[0].begin() + 4, frames[0].begin() + 10), (Bytes{0x00, 0x02, 60, 0, 0x00, 0x11}));
  EXPECT_EQ(frames[1][1], command::kContinue);
  EXPECT_EQ(frames[1][2], 6);
  EXPECT_EQ(Bytes(frames[1].begin() + 4, frames[1].begin() + 10),
            (Bytes{0x1B, 0x11, 0x1C, 0x11, 0x1D, 0x11}));
}

TEST_F(TargetCommandsTest, ReadOfFortyWordsTakesTwoRequests) {
  std::vector<std::uint16_t> words(40);
  ASSERT_EQ(target.ReadWords(command::kReadWords, 0xF000, words.size(), words.data()),
            LinkStatus::kOk);
  ASSERT_EQ(frames.size(), 2u);
  // The count here is in words, unlike that of a word write. The continuation repeats the original
  // address and full count, not what is left.
  const Bytes request{0x00, 0xF0, 40, 0};
  EXPECT_EQ(frames[0][1], command::kReadWords);
  EXPECT_EQ(Bytes(frames[0].begin() + 4, frames[0].begin() + 8), request);
  EXPECT_EQ(frames[1][1], command::kContinue);
  EXPECT_EQ(Bytes(frames[1].begin() + 4, frames[1].begin() + 8), request);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The bytes run on across both replies, so word 29, the first of the second reply, must be
    // 0x3B3A; a lost or repeated byte at the seam would shift every later word.
    EXPECT_EQ(words[i], static_cast<std::uint16_t>((2 * i) | ((2 * i + 1) << 8))) << i;
  }
}

TEST_F(TargetCommandsTest, ByteTransfersCountBytes) {
  const std::uint8_t value = 0x5A;
  ASSERT_EQ(target.WriteBytes(command::kWriteBytes, 0x0021, 1, &value), LinkStatus::kOk);
  EXPECT_EQ(Bytes(frames[0].begin() + 4, frames[0].begin() + 9), (Bytes{0x21, 0, 1, 0, 0x5A}));
  std::uint8_t read[3] = {};
  ASSERT_EQ(target.ReadBytes(command::kReadBytes, 0x0021, 3, read), LinkStatus::kOk);
  EXPECT_EQ(Bytes(frames[1].begin() + 4, frames[1].begin() + 8), (Bytes{0x21, 0, 3, 0}));
  EXPECT_EQ(Bytes(read, read + 3), (Bytes{0, 1, 2}));
}

TEST_F(TargetCommandsTest, ReadCheckReportsTheFirstDifference) {
  std::uint16_t result = 0;
  compare_reply = {0, 0, 0, 0};
  EXPECT_EQ(target.ReadCheck(0xF000, 0x800, 0xFFFF, result), LinkStatus::kOk);
  EXPECT_EQ(result, 0xFFFF);
  EXPECT_EQ(Bytes(frames[0].begin() + 4, frames[0].begin() + 10),
            (Bytes{0x00, 0xF0, 0x00, 0x08, 0xFF, 0xFF}));
  // The reply is two words, low byte first: a non-zero first word marks a difference and the
  // second, 0xF246, is handed back as the result. With a zero first word the result was 0xFFFF.
  compare_reply = {1, 0, 0x46, 0xF2};
  EXPECT_EQ(target.ReadCheck(0xF000, 0x800, 0xFFFF, result), LinkStatus::kOk);
  EXPECT_EQ(result, 0xF246);
}

// Every reading path: an answer that brings less than the reader uses has read nothing. A bare
// acknowledgement or a reply one byte short fails the read with kShortReply, and the caller's
// buffer keeps what it held; the raw exchange of a command the caller sends itself takes
// whatever comes.
struct ShortCase {
  const char* name;
  // The running fixture is passed in, so that a lambda outside the class can reach target and
  // protocol; this needs the fixture's members to be public.
  std::function<LinkStatus(TargetCommandsTest&)> read;
};

class ShortReplyTest : public TargetCommandsTest,
                       public ::testing::WithParamInterface<std::tuple<ShortCase, bool>> {};

// The buffers are global because the lambdas capture nothing, yet the test has to inspect them
// after the call. They are sized for the largest read of each kind, 40 words and 3 bytes.
std::uint16_t g_words[40];
std::uint8_t g_bytes[3];

TEST_P(ShortReplyTest, FailsTheRead) {
  const auto& [c, acknowledged] = GetParam();
  acknowledge_all = acknowledged;
  short_by = 1;
  // The fill patterns show whether a failed read wrote anything. They are renewed for each case
  // because the buffers outlive it.
  std::fill(std::begin(g_words), std::end(g_words), 0xBEEF);
  std::fill(std::begin(g_bytes), std::end(g_bytes), 0xEE);
  EXPECT_EQ(c.read(*this), LinkStatus::kShortReply);
  EXPECT_EQ(serial.status(), LinkStatus::kShortReply);
  EXPECT_TRUE(std::all_of(std::begin(g_words), std::end(g_words), [](auto w) { return w == 0xBEEF; }));
  EXPECT_TRUE(std::all_of(std::begin(g_bytes), std::end(g_bytes), [](auto b) { return b == 0xEE; }));

  // The same read against an adapter that answers in full succeeds.
  acknowledge_all = false;
  short_by = 0;
  // Repeating the read on the same link also shows that the failure left the exchange usable.
  EXPECT_EQ(c.read(*this), LinkStatus::kOk);
}

// Eight paths times two kinds of short answer give 16 tests.
INSTANTIATE_TEST_SUITE_P(
    Paths, ShortReplyTest,
    ::testing::Combine(
        ::testing::Values(
            ShortCase{"ReadOneWord",
                      [](TargetCommandsTest& fx) {
                        return fx.target.ReadWords(command::kReadWords, 0x0120, 1, g_words);
                      }},
            ShortCase{"ReadFortyWords",
                      [](TargetCommandsTest& fx) {
                        // The first request should bring 58 bytes but brings 57 or none, so the
                        // read has to fail without storing even the words that did arrive.
                        return fx.target.ReadWords(command::kReadWordsQuick, 0xF000, 40, g_words);
                      }},
            ShortCase{"ReadBytes",
                      [](TargetCommandsTest& fx) {
                        return fx.target.ReadBytes(command::kReadBytes, 0x0021, 3, g_bytes);
                      }},
            ShortCase{"ReadAdapterMemory",
                      [](TargetCommandsTest& fx) {
                        return fx.target.ReadBytes(command::kReadAdapter, 0x004E, 1, g_bytes);
                      }},
            ShortCase{"JtagRecords",
                      [](TargetCommandsTest& fx) {
                        fx.target.QueueJtag(1, jtag::kInstruction, 0x13);
                        fx.target.QueueJtag(1, jtag::kData16, 0x2401);
                        return fx.protocol.SendCommand(command::kJtag);
                      }},
            ShortCase{"TargetCheck",
                      [](TargetCommandsTest& fx) { return fx.protocol.SendCommand(command::kJtagOn); }},
            ShortCase{"Compare",
                      [](TargetCommandsTest& fx) {
                        // The fixture's compare_reply starts empty, so the full four bytes must be
                        // set here for the second run to succeed.
                        fx.compare_reply = {0, 0, 0, 0};
                        std::uint16_t result = 0;
                        return fx.target.ReadCheck(0xF000, 8, 0xFFFF, result);
                      }},
            ShortCase{"AdapterName",
                      [](TargetCommandsTest& fx) {
                        // The extra element stays zero after the copy and ends the string for the
                        // comparison below.
                        std::array<char, kAdapterNameLength + 1> name{};
                        std::memcpy(name.data(), kAdapterPlaceholder, kAdapterNameLength);
                        const LinkStatus status = fx.protocol.ReadAdapterName(name);
                        if (status == LinkStatus::kOk) {
                          EXPECT_STREQ(name.data(), "ZRA-NUV610");
                        }
                        return status;
                      }}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ShortCase, bool>>& p) {
      // Test names may hold only letters, digits and underscores and must be unique, so the kind
      // of short answer is appended as a word.
      return std::string(std::get<0>(p.param).name) +
             (std::get<1>(p.param) ? "Acknowledged" : "OneByteShort");
    });

TEST_F(TargetCommandsTest, ARawExchangeTakesWhateverComes) {
  acknowledge_all = true;
  const std::uint8_t request[4] = {0x20, 0x01, 1, 0};
  // The same acknowledgement makes ReadWords fail with kShortReply; here it counts as success, and
  // the caller has to look at ReplyLength to learn that no data came.
  EXPECT_EQ(protocol.TransferFrame(command::kReadWords, request, sizeof request), LinkStatus::kOk);
  EXPECT_EQ(protocol.ReplyLength(), 0u);
}

TEST_F(TargetCommandsTest, ProgramBlockAndVppSwitchFrames) {
  const std::uint16_t data[2] = {0x1234, 0xABCD};
  ASSERT_EQ(target.ProgramBlock(command::kProgramMacro, 0xE000, 2, data), LinkStatus::kOk);
  EXPECT_EQ(Bytes(frames[0].begin() + 2, frames[0].begin() + 12),
            (Bytes{8, 8, 0x00, 0xE0, 2, 0, 0x34, 0x12, 0xCD, 0xAB}));
  // With address and count, 28 words would make 60 data bytes, two more than the 58 seen in a full
  // write frame. A program block is refused as a whole instead of being continued in a second
  // frame.
  std::vector<std::uint16_t> too_many(28);
  EXPECT_EQ(target.ProgramBlock(command::kProgramOtp, 0xE000, too_many.size(), too_many.data()),
            LinkStatus::kExchangeFailed);
  EXPECT_EQ(frames.size(), 1u) << "nothing sent";
  ASSERT_EQ(target.SetVppSwitch(vpp::kOntoTest), LinkStatus::kOk);
  // The switch value travels as one word, low byte first, so both length bytes are 2.
  EXPECT_EQ(Bytes(frames[1].begin() + 1, frames[1].begin() + 6), (Bytes{0x26, 2, 2, 0x10, 0}));
}

}  // namespace
}  // namespace veldor::link
