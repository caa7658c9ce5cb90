// The frame decoder transition by transition, and the zora-sim command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zora/sim/command_line.h"
#include "zora/sim/frame_decoder.h"

namespace zora::sim::test {
namespace {

using Phase = FrameDecoder::Phase;
using Output = FrameDecoder::Output;

// One byte to push, what Push must return for it, and the phase the decoder must be in afterwards.
struct Step {
  std::uint8_t byte;
  Output output;
  Phase phase;
};

// Time starts at 0 and grows by 100 before each push, so the n-th byte arrives at n * 100 and
// tests can compute deadlines from the number of steps. A second Feed on the same decoder would
// start again at 100.
void Feed(FrameDecoder& d, const std::vector<Step>& steps) {
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.Push(steps[i].byte, t += 100), steps[i].output);
    EXPECT_EQ(d.GetPhase(), steps[i].phase);
  }
}

// Length 2 is followed by four body bytes: two of data and two of checksum. The frame is complete
// with the last of them, 0x22, and the next byte counts as a control byte again.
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
  // The finished frame stays readable after the control byte 0xFF that followed it, and neither
  // that byte nor the leading 0xB3 is part of it.
  EXPECT_EQ(std::vector<std::uint8_t>(d.Frame().begin(), d.Frame().end()),
            (std::vector<std::uint8_t>{0x81, 0x25, 0x02, 0x02, 0xC0, 0xB0, 0x11, 0x22}));
}

// With length 0 the body phase still takes exactly two bytes, the checksum, before the frame is
// reported.
TEST(SimFrameDecoderTest, EmptyFrameEndsAfterItsChecksum) {
  FrameDecoder d;
  Feed(d, {{0x8F, Output::kFrameStarted, Phase::kCode},
           {0x00, Output::kNone, Phase::kLength},
           {0x00, Output::kNone, Phase::kLengthCopy},
           {0x00, Output::kNone, Phase::kBody},
           {0x7E, Output::kNone, Phase::kBody},
           {0xD7, Output::kFrame, Phase::kIdle}});
}

TEST(SimFrameDecoderTest, BadLengthsSkipUntilSilence) {
  // The first pair disagrees. The other two agree and are refused all the same, so equal copies
  // alone do not make a length valid.
  for (auto lengths : {std::pair<std::uint8_t, std::uint8_t>{4, 6}, {60, 60}, {0xFF, 0xFF}}) {
    FrameDecoder d;
    Feed(d, {{0x81, Output::kFrameStarted, Phase::kCode},
             {0x25, Output::kNone, Phase::kLength},
             {lengths.first, Output::kNone, Phase::kLengthCopy},
             {lengths.second, Output::kBadLength, Phase::kSkip},
             // Even a frame start is swallowed: the old frame's end is unknown.
             {0x82, Output::kNone, Phase::kSkip}});
    ASSERT_TRUE(d.SilenceDeadline());
    // The swallowed 0x82 was the fifth byte, at 500, and the silence is measured from it, not from
    // the bad length at 400: skipped bytes push the deadline back.
    EXPECT_EQ(*d.SilenceDeadline(), 500 + kFrameSilenceUs);
    // The deadline itself counts as expired, one microsecond less does not.
    EXPECT_EQ(d.Expire(500 + kFrameSilenceUs - 1), FrameDecoder::Expiry::kNone);
    EXPECT_EQ(d.Expire(500 + kFrameSilenceUs), FrameDecoder::Expiry::kSkipEnded);
    EXPECT_EQ(d.GetPhase(), Phase::kIdle);
  }
}

TEST(SimFrameDecoderTest, SilenceEndsAnIncompleteFrame) {
  FrameDecoder d;
  // An idle decoder waits for nothing, so it has no deadline before the first byte or after the
  // expiry below.
  EXPECT_FALSE(d.SilenceDeadline());
  Feed(d, {{0x81, Output::kFrameStarted, Phase::kCode}, {0x25, Output::kNone, Phase::kLength}});
  EXPECT_EQ(d.Expire(200 + kFrameSilenceUs), FrameDecoder::Expiry::kIncomplete);
  EXPECT_FALSE(d.SilenceDeadline());
  // 0xC0 would have been taken as the length if the broken frame were still open.
  EXPECT_EQ(d.Push(0xC0, 1'000'000), Output::kControl);
}

std::optional<CommandLine> Parse(std::vector<std::string_view> args, std::string* error = nullptr) {
  return ParseCommandLine(args, error);
}

TEST(SimCommandLineTest, AcceptsEveryOption) {
  std::string error;
  auto none = Parse({"--chip", "none"});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->options.chip, "none");
  EXPECT_EQ(Parse({})->options.chip, "ZORA16F216");
  auto cl = Parse(
      {"--link",   "/tmp/x",     "--chip",     "ZORA16F232", "--baud",  "57600",      "--pace",
       "--faults", "drop-cmd@3", "--faults",   "busy:2@4",   "--delay", "0x28:500",   "--delay",
       "12:7",     "--model",    "ZRA-BRD610", "--firmware", "0x0304",  "--hardware", "a0b",
       "--state",  "chip.hex",   "--log",      "sim.log",    "--silent"},
      &error);
  ASSERT_TRUE(cl) << error;
  const auto& o = cl->options;
  EXPECT_EQ(o.link_path, "/tmp/x");
  EXPECT_EQ(o.chip, "ZORA16F232");
  // The rate is mapped, not copied: 57600 is accepted and stored as 56000.
  EXPECT_EQ(o.initial_rate, 56000u);
  EXPECT_TRUE(o.pace);
  EXPECT_TRUE(o.silent);
  ASSERT_EQ(o.delays.size(), 2u);
  EXPECT_EQ(o.delays[0].code, 0x28);
  EXPECT_EQ(o.delays[0].time.count(), 500);
  // Codes are read as hex with or without the 0x prefix, so "12" means 0x12 and not twelve.
  EXPECT_EQ(o.delays[1].code, 0x12);
  EXPECT_EQ(o.model, "ZRA-BRD610");
  EXPECT_EQ(o.firmware, 0x0304);
  EXPECT_EQ(o.hardware, 0x0A0B);
  EXPECT_EQ(o.state_file, "chip.hex");
  EXPECT_EQ(o.log_file, "sim.log");
  // Both --faults items were kept.
  auto plan = o.faults;
  // Each fault must hit its own frame only: none on 1 and 2, the drop on 3, the busy answers on 4.
  for (std::uint64_t f = 1; f <= 2; ++f) EXPECT_FALSE(plan.ForFrame(f).Any());
  EXPECT_TRUE(plan.ForFrame(3).drop_command);
  // In "busy:2@4" the 2 is the count and the 4 the frame.
  EXPECT_EQ(plan.ForFrame(4).busy, 2u);
}

TEST(SimCommandLineTest, RejectsBadOptionsWithAMessage) {
  // Some rows are well formed but out of range: "100:5" has a code above 0xFF, and "10000" read as
  // hex needs 17 bits. The accepted model name has ten characters, these have five and eleven.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--bogus"},
      {"--link"},
      {"--baud", "4800"},
      {"--baud", "fast"},
      {"--faults", "drop-cmd"},
      {"--delay", "28"},
      {"--delay", "x:5"},
      {"--delay", "100:5"},
      {"--model", "SHORT"},
      {"--model", "ZRA-NUV6100"},
      {"--firmware", "10000"},
      {"--hardware", "zz"},
      {"--chip", "F1232"},
      {"--state", ""},
  };
  for (const auto& args : bad) {
    // A fresh string for each row, so a message left by an earlier one cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(Parse(args, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(SimCommandLineTest, HelpDocumentsTheFaultSyntaxAndTheStateFile) {
  auto cl = Parse({"--help"});
  ASSERT_TRUE(cl);
  EXPECT_TRUE(cl->help);
  const auto usage = UsageText();
  for (const char* word :
       {"KIND@N", "KIND%P", "seed=S", "drop-cmd", "drop-ans", "corrupt-cmd", "corrupt-ans",
        "busy:K", "error", "garble:N", "cut", "power", "recoverable",
        // and the state file
        "; chip=", "; fuse=intact", "blown", ":00000001FF", "none"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace zora::sim::test
