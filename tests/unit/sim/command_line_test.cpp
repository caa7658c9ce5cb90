// The zora-sim command line: every option, the errors it reports, and its help text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zora/sim/command_line.h"

namespace zora::sim::test {
namespace {

// Hands the parser a bare argument list, with no program name in front. The views point at string
// literals in these tests, so they stay valid after the vector is gone.
std::optional<CommandLine> Parse(std::vector<std::string_view> args, std::string* error = nullptr) {
  return ParseCommandLine(args, error);
}

TEST(SimCommandLineTest, AcceptsEveryOption) {
  std::string error;
  auto none = Parse({"--chip", "none"});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->options.chip, "none");
  EXPECT_EQ(Parse({})->options.chip, "ZORA16F216");
  // The flags --pace and --silent are each followed by another option, so this also shows that
  // neither swallows the next argument.
  auto cl = Parse(
      {"--link",   "/tmp/x",     "--chip",     "ZORA16F232", "--baud",  "57600",      "--pace",
       "--faults", "drop-cmd@3", "--faults",   "busy:2@4",   "--delay", "0x28:500",   "--delay",
       "12:7",     "--model",    "ZRA-BRD610", "--firmware", "0x0304",  "--hardware", "a0b",
       "--state",  "chip.hex",   "--log",      "sim.log",    "--silent",  "--latency",  "16"},
      &error);
  ASSERT_TRUE(cl) << error;
  const auto& o = cl->options;
  EXPECT_EQ(o.link_path, "/tmp/x");
  EXPECT_EQ(o.chip, "ZORA16F232");
  // The rate asked for as 57600 is kept as 56000, so this field need not equal the number on the
  // command line.
  EXPECT_EQ(o.initial_rate, 56000u);
  EXPECT_TRUE(o.pace);
  EXPECT_TRUE(o.silent);
  ASSERT_EQ(o.delays.size(), 2u);
  EXPECT_EQ(o.delays[0].code, 0x28);
  EXPECT_EQ(o.delays[0].time.count(), 500);
  // Codes are hex with or without the 0x: "12:7" gives 0x12, not decimal 12.
  EXPECT_EQ(o.delays[1].code, 0x12);
  EXPECT_EQ(o.model, "ZRA-BRD610");
  EXPECT_EQ(o.firmware, 0x0304);
  EXPECT_EQ(o.hardware, 0x0A0B);
  EXPECT_EQ(o.state_file, "chip.hex");
  EXPECT_EQ(o.log_file, "sim.log");
  EXPECT_EQ(o.latency.count(), 16);
  // Both --faults items were kept.
  auto plan = o.faults;
  for (std::uint64_t f = 1; f <= 2; ++f) EXPECT_FALSE(plan.ForFrame(f).Any());
  EXPECT_TRUE(plan.ForFrame(3).drop_command);
  EXPECT_EQ(plan.ForFrame(4).busy, 2u);
}

TEST(SimCommandLineTest, RejectsBadOptionsWithAMessage) {
  // Several rows sit just past a limit: read as hex, the delay code 100 and the firmware 10000
  // need 9 and 17 bits, and the latency 256 is one above 255.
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
      {"--latency", "256"},
      {"--latency", "1ms"},
  };
  for (const auto& args : bad) {
    // A fresh string for each row, so a message left by an earlier row cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(Parse(args, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(SimCommandLineTest, HelpDocumentsTheFaultSyntaxAndTheStateFile) {
  auto cl = Parse({"--help"});
  ASSERT_TRUE(cl);
  // Help counts as a successful parse with a flag set, not as an error.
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
