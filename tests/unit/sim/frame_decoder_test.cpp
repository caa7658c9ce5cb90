// The simulator's frame decoder, transition by transition: frame and control bytes, empty and
// malformed frames, and the line's silence that ends an incomplete frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zora/sim/frame_decoder.h"

namespace zora::sim::test {
namespace {


using Phase = FrameDecoder::Phase;
using Output = FrameDecoder::Output;

// Byte scripts are pushed through a fresh decoder one step at a time, and each step checks both
// what the push reports and the phase it leaves behind. Feed supplies the arrival times, so a test
// that goes on to ask about silence counts from the last byte Feed pushed. A frame that started
// gets back to idle in one of two ways here: its last checksum byte, or silence long enough to
// give it up.
struct Step {
  std::uint8_t byte;
  Output output;
  Phase phase;
};

void Feed(FrameDecoder& d, const std::vector<Step>& steps) {
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    // EXPECT_EQ evaluates each argument once, so the bytes arrive at exactly 100, 200, 300 and so
    // on. The 500 and 200 in the silence tests rest on this step.
    EXPECT_EQ(d.Push(steps[i].byte, t += 100), steps[i].output);
    EXPECT_EQ(d.GetPhase(), steps[i].phase);
  }
}

TEST(SimFrameDecoderTest, FrameAndControlBytes) {
  FrameDecoder d;
  Feed(d, {{0xB3, Output::kControl, Phase::kIdle},
           {0x81, Output::kFrameStarted, Phase::kCode},
           {0x25, Output::kNone, Phase::kLength},
           {0x02, Output::kNone, Phase::kLengthCopy},
           {0x02, Output::kNone, Phase::kBody},
           // Control-looking bytes inside a frame are data.
           {0xC0, Output::kNone, Phase::kBody},
           {0xB0, Output::kNone, Phase::kBody},
           {0x11, Output::kNone, Phase::kBody},
           {0x22, Output::kFrame, Phase::kIdle},
           {0xFF, Output::kControl, Phase::kIdle}});
  // The frame is read after a further control byte, so it must outlast the return to idle. It
  // holds header, both length copies, data and checksum, but neither control byte around it.
  EXPECT_EQ(std::vector<std::uint8_t>(d.Frame().begin(), d.Frame().end()),
            (std::vector<std::uint8_t>{0x81, 0x25, 0x02, 0x02, 0xC0, 0xB0, 0x11, 0x22}));
}

TEST(SimFrameDecoderTest, EmptyFrameEndsAfterItsChecksum) {
  FrameDecoder d;
  // Length 0 still leaves two checksum bytes to collect, so the frame completes on the sixth byte,
  // not on the second length copy.
  Feed(d, {{0x8F, Output::kFrameStarted, Phase::kCode},
           {0x00, Output::kNone, Phase::kLength},
           {0x00, Output::kNone, Phase::kLengthCopy},
           {0x00, Output::kNone, Phase::kBody},
           {0x7E, Output::kNone, Phase::kBody},
           {0xD7, Output::kFrame, Phase::kIdle}});
}

TEST(SimFrameDecoderTest, BadLengthsSkipUntilSilence) {
  // 4 and 6 disagree; 60 and 255 agree with their copies and are refused all the same, so matching
  // copies are not enough.
  for (auto lengths : {std::pair<std::uint8_t, std::uint8_t>{4, 6}, {60, 60}, {0xFF, 0xFF}}) {
    FrameDecoder d;
    Feed(d, {{0x81, Output::kFrameStarted, Phase::kCode},
             {0x25, Output::kNone, Phase::kLength},
             {lengths.first, Output::kNone, Phase::kLengthCopy},
             {lengths.second, Output::kBadLength, Phase::kSkip},
             // Even a frame start is swallowed: the old frame's end is unknown.
             {0x82, Output::kNone, Phase::kSkip}});
    ASSERT_TRUE(d.SilenceDeadline());
    // The swallowed fifth byte came at 500 and the silence counts from it, not from the bad length
    // at 400.
    EXPECT_EQ(*d.SilenceDeadline(), 500 + kFrameSilenceUs);
    EXPECT_EQ(d.Expire(500 + kFrameSilenceUs - 1), FrameDecoder::Expiry::kNone);
    EXPECT_EQ(d.Expire(500 + kFrameSilenceUs), FrameDecoder::Expiry::kSkipEnded);
    EXPECT_EQ(d.GetPhase(), Phase::kIdle);
  }
}

TEST(SimFrameDecoderTest, SilenceEndsAnIncompleteFrame) {
  FrameDecoder d;
  EXPECT_FALSE(d.SilenceDeadline());
  Feed(d, {{0x81, Output::kFrameStarted, Phase::kCode}, {0x25, Output::kNone, Phase::kLength}});
  EXPECT_EQ(d.Expire(200 + kFrameSilenceUs), FrameDecoder::Expiry::kIncomplete);
  EXPECT_FALSE(d.SilenceDeadline());
  // While a length was awaited this byte would have been taken as one; kControl shows the decoder
  // is idle again.
  EXPECT_EQ(d.Push(0xC0, 1'000'000), Output::kControl);
}

}  // namespace
}  // namespace zora::sim::test
