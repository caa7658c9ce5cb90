/*
 * Tests how ParmrkDecoder turns marked serial input back into plain bytes. A table checks single
 * steps of the static Transition function, and the later tests feed whole sequences to a decoder
 * object, which carries its state from byte to byte. A mark opens with 0xFF: a second 0xFF means
 * one data byte 0xFF, while 0x00 announces one more byte, which is replaced by 0xFF.
 */
#include "parmrk_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace veldor::platform {
namespace {

using State = ParmrkDecoder::State;

struct TransitionCase {
  const char* what;
  State from;
  std::uint8_t in;
  State to;
  std::vector<std::uint8_t> out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TransitionCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.what; }

class ParmrkTransition : public testing::TestWithParam<TransitionCase> {};

TEST_P(ParmrkTransition, GivesNextStateAndBytes) {
  const TransitionCase& c = GetParam();
  const ParmrkDecoder::Step step = ParmrkDecoder::Transition(c.from, c.in);
  EXPECT_EQ(step.next, c.to);
  // Only the first count entries of the step's buffer are output; the rest must not be compared.
  const std::vector<std::uint8_t> out(step.out.bytes.begin(),
                                      step.out.bytes.begin() + step.out.count);
  EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, ParmrkTransition,
    testing::Values(
        TransitionCase{"plain byte passes", State::kData, 0x41, State::kData, {0x41}},
        TransitionCase{"null byte passes", State::kData, 0x00, State::kData, {0x00}},
        TransitionCase{"0xFF opens a mark", State::kData, 0xFF, State::kMarked, {}},
        TransitionCase{"doubled 0xFF is data 0xFF", State::kMarked, 0xFF, State::kData, {0xFF}},
        TransitionCase{"0xFF 0x00 announces an error byte", State::kMarked, 0x00, State::kError,
                       {}},
        TransitionCase{"unmarked 0xFF is kept with its follower", State::kMarked, 0x41,
                       State::kData, {0xFF, 0x41}},
        TransitionCase{"error byte becomes 0xFF", State::kError, 0x41, State::kData, {0xFF}},
        TransitionCase{"break becomes 0xFF", State::kError, 0x00, State::kData, {0xFF}},
        TransitionCase{"error byte 0xFF stays one 0xFF", State::kError, 0xFF, State::kData,
                       {0xFF}}),
    [](const testing::TestParamInfo<TransitionCase>& param) {
      // Test names may hold only letters and digits here, so the others are dropped: "null byte
      // passes" becomes "nullbytepasses". Descriptions must still differ after that.
      std::string name;
      for (const char* p = param.param.what; *p != '\0'; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) {
          name += *p;
        }
      }
      return name;
    });

// Feeds the half-open range from..to; the decoder is taken by reference so that a mark cut off by
// one call goes on in the next.
std::vector<std::uint8_t> FeedAll(ParmrkDecoder& decoder, const std::vector<std::uint8_t>& raw,
                                  std::size_t from, std::size_t to) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = from; i < to; ++i) {
    const ParmrkDecoder::Output o = decoder.Feed(raw[i]);
    out.insert(out.end(), o.bytes.begin(), o.bytes.begin() + o.count);
  }
  return out;
}

// What the driver delivers for: 'A', data 0xFF, 'X' with a parity error, a break, 'B'.
const std::vector<std::uint8_t> kRaw = {0x41, 0xFF, 0xFF, 0xFF, 0x00, 0x58, 0xFF, 0x00, 0x00, 0x42};
// 0x41 passes, FF FF gives FF, FF 00 58 gives FF, FF 00 00 gives FF, and 0x42 passes: ten bytes
// become five.
const std::vector<std::uint8_t> kDecoded = {0x41, 0xFF, 0xFF, 0xFF, 0x42};

TEST(ParmrkDecoder, SplitAnywhereAcrossTwoReadsGivesTheSameBytes) {
  // Splits 0 and 10 leave one read empty. Split 5 falls after FF 00, so the second read starts in
  // kError and its 0x58 must still become 0xFF.
  for (std::size_t split = 0; split <= kRaw.size(); ++split) {
    SCOPED_TRACE(split);
    ParmrkDecoder decoder;
    std::vector<std::uint8_t> out = FeedAll(decoder, kRaw, 0, split);
    const std::vector<std::uint8_t> rest = FeedAll(decoder, kRaw, split, kRaw.size());
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, kDecoded);
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(ParmrkDecoder, KeepsAnUnfinishedMarkPendingUntilReset) {
  ParmrkDecoder decoder;
  EXPECT_EQ(FeedAll(decoder, {0x41, 0xFF, 0x00}, 0, 3), std::vector<std::uint8_t>{0x41});
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.state(), State::kError);

  // A purge drops the half-received mark: the next byte is plain data again.
  decoder.Reset();
  EXPECT_FALSE(decoder.Pending());
  // Without the reset, 0x37 would be taken as the error byte and come out as 0xFF.
  EXPECT_EQ(FeedAll(decoder, {0x37}, 0, 1), std::vector<std::uint8_t>{0x37});
}

}  // namespace
}  // namespace veldor::platform
