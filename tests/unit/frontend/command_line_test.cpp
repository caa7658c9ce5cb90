// The command line: its helpers, the tokenizer, and every option with its errors.
#include "batch/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "batch/text_helpers.h"

namespace veldor::frontend {
namespace {

// Trimming removes spaces, carriage returns and line feeds at the ends only. Quotes are stripped
// just when a text of at least two characters has one at both ends.
TEST(BatchTextHelpers, TrimAndStripQuotes) {
  EXPECT_EQ(TrimText("  a b \r\n \r"), "a b");
  EXPECT_EQ(TrimText("\ta\t"), "\ta\t") << "tabs are no blanks here";
  EXPECT_EQ(TrimText("   "), "");
  EXPECT_EQ(StripQuotes("\"a b\""), "a b");
  EXPECT_EQ(StripQuotes("\"\""), "");
  EXPECT_EQ(StripQuotes("\""), "\"") << "one quote is both ends of nothing";
  EXPECT_EQ(StripQuotes("\"a"), "\"a");
  EXPECT_EQ(StripQuotes("a\"b\""), "a\"b\"");
}

// The notation follows the prefix: 0x for hexadecimal, a leading 0 for octal, otherwise decimal.
// Blanks before the number are skipped, but anything after it is an error. An empty text counts as
// 0 and then still has to pass the range check, so it fails with a minimum of 1.
TEST(BatchTextHelpers, ParseNumberReadsTheThreeNotationsWholeAndInRange) {
  struct Case {
    const char* text;
    long long minimum, maximum;
    bool ok;
    long long value;
  } cases[] = {
      {"", 0, 1, true, 0},  // empty reads as 0
      {"", 1, 3, false, 0},
      {"115200", 0, 115200, true, 115200},
      {"0x9600", 0, 115200, true, 0x9600},
      {"0X1f", 0, 255, true, 31},
      {"010", 1, 4, false, 8},  // octal
      {"017", 0, 100, true, 15},
      {"08", 0, 100, false, 0},  // 8 is no octal digit
      {"0x", 0, 100, false, 0},  // the 0, then an "x" that is left over
      {"  7", 0, 9, true, 7},
      {"7 ", 0, 9, false, 7},
      {"-1", -5, 5, true, -1},
      {"+4", 0, 5, true, 4},
      {" ", 0, 5, false, 0},
      {"-", 0, 5, false, 0},
      {"1e3", 0, 5000, false, 1},
      {"99999999999999999999999", 0, 1, false, 9223372036854775807LL},
  };
  for (const Case& c : cases) {
    // A start value outside the expected results shows that the output is written even on failure.
    // "010" with a maximum of 4 returns false yet leaves 8, and a number too large for the type
    // leaves the largest long long. Callers must test the result before using the value.
    long long value = -99;
    EXPECT_EQ(ParseNumber(c.text, value, c.minimum, c.maximum), c.ok) << "\"" << c.text << "\"";
    EXPECT_EQ(value, c.value) << "\"" << c.text << "\"";
  }
}

// Pieces are trimmed, and accepted values are stored until the first error. For "1,2x" the 1 is
// stored and the second place keeps its 0; for "1,2,3" both places are filled before the third
// piece makes the call fail.
TEST(BatchTextHelpers, ParseNumberListNeedsExactlyTheCountOfPieces) {
  struct Case {
    const char* text;
    bool ok;
    int first, second;
  } cases[] = {
      {"0xF000,0x1000", true, 0xF000, 0x1000},
      {" 0xF000 , 010 ", true, 0xF000, 8},
      {"1,,2", true, 1, 2},  // empty pieces are skipped
      {",1,2,", true, 1, 2},
      {"1", false, 1, 0},
      {"1,2,3", false, 1, 2},
      {"1,0x10000", false, 1, 0},
      {"1,-2", false, 1, 0},
      {"1,2x", false, 1, 0},
      {"", false, 0, 0},
  };
  // The largest value allowed for each place, inclusive: 0xFFFF passes and 0x10000 is one too
  // many.
  constexpr std::array<int, 2> kMaxima = {0xFFFF, 0xFFFF};
  for (const Case& c : cases) {
    std::array<int, 2> values{};
    EXPECT_EQ(ParseNumberList(c.text, values, kMaxima), c.ok) << c.text;
    EXPECT_EQ(values[0], c.first) << c.text;
    EXPECT_EQ(values[1], c.second) << c.text;
  }
}

// ReadDecimal reads the number at the start and reports how many characters it took, leading
// blanks included: " -0.5" uses 5 and "2.75 V" uses 4. An exponent without digits is not part of
// the number, so "1e" uses 1. Where no number starts, both results are 0.
TEST(BatchTextHelpers, DecimalsAndMillivolts) {
  struct Case {
    const char* text;
    std::size_t used;
    int millivolts;
  } cases[] = {
      {"3.3", 3, 3300}, {"2.75 V", 4, 2750}, {"4.0999", 6, 4099}, {" -0.5", 5, -500},
      {"1e", 1, 1000},  {"0.3E1x", 5, 3000}, {".", 0, 0},         {"", 0, 0},
      {"V3", 0, 0},     {"30", 2, 30000},    {"1.0005", 6, 1000},
  };
  for (const Case& c : cases) {
    std::size_t used = 99;
    const double volts = ReadDecimal(c.text, used);
    EXPECT_EQ(used, c.used) << c.text;
    // Fractions of a millivolt are dropped, not rounded: 4.0999 V gives 4099.
    EXPECT_EQ(VoltsToMillivolts(volts), c.millivolts) << c.text;
  }
  // The text form does round: cutting 3.35 would give 3.3.
  EXPECT_EQ(FormatOneDecimal(3.35), "3.4");
  EXPECT_EQ(FormatOneDecimal(0.0), "0.0");
  // The lenient reader has no error result: it stops at the first character that does not fit,
  // gives 0 without digits, and holds at the largest int on overflow.
  EXPECT_EQ(ReadLeadingInt(" 12abc"), 12);
  EXPECT_EQ(ReadLeadingInt("-3"), -3);
  EXPECT_EQ(ReadLeadingInt("x1"), 0);
  EXPECT_EQ(ReadLeadingInt("99999999999"), 2147483647);
}

TEST(BatchTokenizer, SplitsAtBlanksOutsideQuotesOnly) {
  // The tab does not separate, so the quoted text, the tab and /X form one token. Quotes may open
  // in the middle of a token, as in /RFILE:"a b",1, and stay in the result; removing them is left
  // to the option that reads the value.
  Tokenizer tokens("  /PV:1   \"/LOG:my log.txt\"\t/X /RFILE:\"a b\",1 last  ");
  std::vector<std::string> got;
  while (const auto token = tokens.Next()) got.emplace_back(*token);
  const std::vector<std::string> expected = {"/PV:1", "\"/LOG:my log.txt\"\t/X", "/RFILE:\"a b\",1",
                                             "last"};
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(tokens.Next()) << "stays at the end";
  Tokenizer empty("   ");
  EXPECT_FALSE(empty.Next());
}

// One command-line case: the text, what the parser answers, and a check of the state.
struct ParseCase {
  const char* line;
  int result;
  // The parser leaves this in ProgramState, apart from its return value; it is 0 in the cases that
  // parse.
  int exit_code;
};

class BatchCommandLine : public ::testing::Test {
 protected:
  // The two folders differ so that a test can tell which one completed a bare file name: the
  // program's for the log, the image's for the read-out file. The -7 marks settings that no option
  // has touched.
  void SetUp() override {
    ASSERT_TRUE(state.program_directory.Assign("/opt/veldor/"));
    ASSERT_TRUE(SetImageFilePath(state, "/settings/dir/old.txt"));
    state.settings.fill(-7);
  }
  // Works on the fixture's state, so a second call in one test builds on the first. The table
  // tests use fresh objects for each row instead, to keep rows from affecting each other.
  int Parse(std::string_view line) { return ParseCommandLine(line, state, command); }

  ProgramState state;
  CommandLineState command;
};

TEST_F(BatchCommandLine, OptionsAreCaseInsensitiveAndChooseTheCommand) {
  // One /CMD: decides the result, even beside setting options; without it the answer is
  // kParseSettings.
  ASSERT_EQ(Parse("/pv:1 /cmd:vfy"), kParseBatchCommand);
  EXPECT_EQ(state.setting(kVerifyWhileProgramming), 1);
  EXPECT_EQ(command.batch_command, BatchCommand::kVerify);

  const struct {
    const char* word;
    BatchCommand command;
  } words[] = {{"ERS", BatchCommand::kErase},      {"chk", BatchCommand::kEraseCheck},
               {"Prg", BatchCommand::kProgram},    {"VFY", BatchCommand::kVerify},
               {"blow", BatchCommand::kBlowFuse},  {"RST", BatchCommand::kReset},
               {"\"PRG\"", BatchCommand::kProgram}};
  for (const auto& w : words) {
    ProgramState fresh;
    CommandLineState chosen;
    EXPECT_EQ(ParseCommandLine(std::string("/CMD:") + w.word, fresh, chosen), kParseBatchCommand)
        << w.word;
    EXPECT_EQ(chosen.batch_command, w.command) << w.word;
  }
}

TEST_F(BatchCommandLine, SettingOptionsStoreTheValueMinusTheOffset) {
  // The switches keep the number as typed. For /E:, /RO: and /RST: the checks below use the named
  // constants, since the number typed is not necessarily the number stored.
  ASSERT_EQ(Parse("/PC:0 /PV:1 /PB:1 /E:3 /RO:2 /RST:2 /RJR:1 /SVOFF:0"), kParseSettings);
  EXPECT_EQ(state.setting(kEraseCheckBeforeProgram), 0);
  EXPECT_EQ(state.setting(kVerifyWhileProgramming), 1);
  EXPECT_EQ(state.setting(kBlowFuseAfterProgram), 1);
  EXPECT_EQ(state.setting(kEraseBy), kByRange);
  EXPECT_EQ(state.setting(kReadOutBy), kReadOutByRange);
  EXPECT_EQ(state.setting(kResetKind), kResetByPin);
  EXPECT_EQ(state.setting(kResetReleaseJtag), 1);
  EXPECT_EQ(state.setting(kSupplyOffAfterOperation), 0);
  EXPECT_EQ(state.exit_code, 0);
}

TEST_F(BatchCommandLine, ValuesAndTheirErrors) {
  // /BR: takes only certain rates, in any notation: 14400 is below the limit yet refused, while
  // 0x9600 is 38400 and passes. /SVOLT: must be a number to its last character and lie between 0
  // and 30, so "3V" fails although ReadDecimal alone would read the 3. /FILE takes the next token
  // as the image name unless that token is an option: /PV:1 is one, /NOSUCH is not. At the end of
  // the line /FILE is accepted without a name.
  const ParseCase cases[] = {
      {"/PV:", kParseSettings, 0},  // an empty value is 0
      {"/E:", kParseFailed, 103},   // 0 is below the minimum 1
      {"/E:4", kParseFailed, 103},
      {"/PV:\"1\"", kParseSettings, 0},
      {"/PE:\"1\"", kParseFailed, 103},  // no quotes for /PE:
      {"/BR:14400", kParseFailed, 103},
      {"/BR:0x9600", kParseSettings, 0},
      {"/BR:115201", kParseFailed, 103},
      {"/COM:010", kParseFailed, 103},  // octal 8
      {"/COM:4", kParseSettings, 0},
      {"/COM:0", kParseFailed, 103},
      {"/ALOG:2", kParseFailed, 103},
      {"/EVK:3", kParseFailed, 103},
      {"/ERANGE:0xF000", kParseFailed, 103},
      {"/RRANGE:0,0x10000", kParseFailed, 103},
      {"/SVOLT:3.0", kParseSettings, 0},
      {"/SVOLT:30", kParseSettings, 0},
      {"/SVOLT:30.5", kParseFailed, 103},
      {"/SVOLT:3V", kParseFailed, 103},
      {"/SVOLT:-1", kParseFailed, 103},
      {"/SVOLT:0.3e1", kParseSettings, 0},
      {"/SVOLT:inf", kParseFailed, 103},
      {"/SVOLT:3.", kParseSettings, 0},
      {"/SVOLT:.5", kParseSettings, 0},
      {"/SVOLT:3,3", kParseFailed, 103},
      {"/CMD:PROGRAM", kParseFailed, 102},
      {"/CMD:", kParseFailed, 102},
      {"/CMD:PRG /CMD:VFY", kParseFailed, 106},
      {"/CMD:READ", kParseFailed, 104},
      {"/CMD:READ /RFILE:out.txt,1", kParseBatchCommand, 0},
      {"/RFILE:a.txt", kParseFailed, 103},
      {"/RFILE:a.txt,", kParseFailed, 103},
      {"/RFILE:a.txt,3", kParseFailed, 103},
      {"/RFILE:a.txt,0", kParseFailed, 103},
      {"/RFILE:a.txt,1 /RFILE:b.txt,2", kParseFailed, 104},
      {"one.txt two.txt", kParseFailed, 104},
      {"/FILE /PV:1", kParseFailed, 104},
      {"/FILE /FILE", kParseFailed, 104},
      {"/FILE app.txt /PV:1", kParseSettings, 0},
      {"/PV:1 /FILE", kParseSettings, 0},
      {"/FILE /NOSUCH", kParseSettings, 0},  // no option: the image file's name
      {"/FILE /FILES", kParseSettings, 0},   // /FILE is an option only as a whole token
  };
  for (const ParseCase& c : cases) {
    ProgramState fresh;
    CommandLineState chosen;
    EXPECT_EQ(ParseCommandLine(c.line, fresh, chosen), c.result) << c.line;
    EXPECT_EQ(fresh.exit_code, c.exit_code) << c.line;
  }
}

// Nothing is rolled back: after a failure the state holds the options read so far, here /PV:0, so
// a caller must not take it for unchanged.
TEST_F(BatchCommandLine, TheFirstErrorStopsAndKeepsWhatCameBefore) {
  EXPECT_EQ(Parse("/PV:0 /PC:5 /PB:0"), kParseFailed);
  EXPECT_EQ(state.exit_code, 103);
  EXPECT_EQ(state.setting(kVerifyWhileProgramming), 0);
  EXPECT_EQ(state.setting(kBlowFuseAfterProgram), -7) << "nothing after the error is read";
}

TEST_F(BatchCommandLine, LastRepeatedOptionCounts) {
  // Repeating is allowed for settings and the device, in contrast to /CMD:, /RFILE: and the image
  // file, where a second one is an error.
  ASSERT_EQ(Parse("/PV:0 /BR:9600 /PV:1 /BR:19200 /DEV:a /DEV:b"), kParseSettings);
  EXPECT_EQ(state.setting(kVerifyWhileProgramming), 1);
  EXPECT_EQ(state.baud_rate, 19200);
  EXPECT_EQ(state.device_name, "B");
}

// One digit carries two settings: whether to erase and what. 2 turns erasing on with scope 2, and
// 0 clears both.
TEST_F(BatchCommandLine, EraseOptionSetsBothEraseSettings) {
  const struct {
    const char* value;
    int erase, scope;
  } cases[] = {{"0", 0, 0}, {"1", 1, 1}, {"2", 1, 2}};
  for (const auto& c : cases) {
    ProgramState fresh;
    CommandLineState chosen;
    ASSERT_EQ(ParseCommandLine(std::string("/PE:") + c.value, fresh, chosen), kParseSettings);
    EXPECT_EQ(fresh.setting(kEraseBeforeProgram), c.erase) << c.value;
    EXPECT_EQ(fresh.setting(kEraseScope), c.scope) << c.value;
  }
}

TEST_F(BatchCommandLine, RangesPortRateVoltsAndLeavePowered) {
  // 01000 is octal for 512, so the read-out start and length are equal here. /COM:3 is stored as
  // the port's name, not as a number.
  ASSERT_EQ(Parse("/ERANGE:0xF000,0x1000 /RRANGE:01000,512 /COM:3 /BR:38400 /SVOLT:3.3 /EVK:2"),
            kParseSettings);
  EXPECT_EQ(state.setting(kEraseStart), 0xF000);
  EXPECT_EQ(state.setting(kEraseLength), 0x1000);
  EXPECT_EQ(state.setting(kReadOutStart), 01000);
  EXPECT_EQ(state.setting(kReadOutLength), 512);
  EXPECT_EQ(state.port_name, "COM3");
  EXPECT_EQ(state.baud_rate, 38400);
  EXPECT_EQ(state.vcc_millivolts, 3300) << "3.3 V is 3300 mV, not a hair less";
  // The state holds a plain flag; the value 2 sets it here.
  EXPECT_TRUE(command.leave_powered);
}

TEST_F(BatchCommandLine, DeviceIsUpperCasedWhileFilesKeepTheirCase) {
  // Options take effect from left to right. /Rfile: comes before the image, so its bare name joins
  // the folder from SetUp and not /Images/.
  ASSERT_EQ(Parse("/dev:\"zora16f216\" /log:Run.Log /Rfile:Out.Txt,2 \"/Images/App.TXT\""),
            kParseSettings);
  EXPECT_EQ(state.device_name, "ZORA16F216");
  EXPECT_EQ(state.log_file_path, "/opt/veldor/Run.Log") << "a bare name lies beside the program";
  EXPECT_EQ(state.read_out_path, "/settings/dir/Out.Txt")
      << "given before the image file: the image folder from the settings file";
  EXPECT_EQ(state.read_out_format, kFormatIntelHex);
  // The path is split after the last slash, which stays with the folder.
  EXPECT_EQ(state.image_directory, "/Images/");
  EXPECT_EQ(state.image_file_name, "App.TXT");
}

TEST_F(BatchCommandLine, ReadOutFileFollowsAnImageGivenBeforeIt) {
  // The image now comes first, so its folder completes out.txt. The log path has a folder of its
  // own and is kept as given.
  ASSERT_EQ(Parse("/work/app.txt /RFILE:out.txt,2 /LOG:/var/log/v.log"), kParseSettings);
  EXPECT_EQ(state.read_out_path, "/work/out.txt");
  EXPECT_EQ(state.log_file_path, "/var/log/v.log");
}

TEST_F(BatchCommandLine, ReadOutFileWithBlanksAndCommasInItsName) {
  // The quotes enclose only the path. The format is cut off at the last comma first, and then the
  // quotes come off what remains.
  ASSERT_EQ(Parse("/RFILE:\"/out dir/a,b.txt\",1"), kParseSettings);
  EXPECT_EQ(state.read_out_path, "/out dir/a,b.txt") << "split at the last comma";
  EXPECT_EQ(state.read_out_format, kFormatQxText);
}

TEST_F(BatchCommandLine, TooLongTokensAreRefusedNotCut) {
  // Longer than the 255 characters a token may have. An option's value that is too long counts as
  // a bad value (103), an image name as a file name error (104).
  const std::string long_name(300, 'n');
  const struct {
    std::string line;
    int exit_code;
  } refused[] = {
      {"/DEV:" + long_name, 103},
      {"/LOG:/" + long_name, 103},
      {"/RFILE:/" + long_name + ",1", 103},
      {"/CMD:PRG /" + long_name, 104},  // the image file's name
      {"/CMD:PRG " + std::string(256, 'x'), 104},
  };
  for (const auto& c : refused) {
    ProgramState fresh;
    CommandLineState chosen;
    EXPECT_EQ(ParseCommandLine(c.line, fresh, chosen), kParseFailed) << c.line.substr(0, 12);
    EXPECT_EQ(fresh.exit_code, c.exit_code) << c.line.substr(0, 12);
    // A refused text must leave the field empty; a shortened name could point to another device or
    // file.
    EXPECT_TRUE(fresh.device_name.empty());
    EXPECT_TRUE(fresh.image_file_name.empty());
  }
  // 255 characters fit; so does the name they give.
  ProgramState fits;
  CommandLineState chosen;
  // The slash and 254 letters make exactly 255 characters. The slash becomes the folder, which
  // leaves 254 for the name. Since the token matches no option, it is taken as the image file.
  EXPECT_EQ(ParseCommandLine("/" + std::string(254, 'x'), fits, chosen), kParseSettings);
  EXPECT_EQ(fits.image_file_name.size(), 254u);
}

TEST_F(BatchCommandLine, ReadOutPathThatDoesNotFitWithTheImageFolderIsRefused) {
  // 200 + 100 characters: each token fits, the joined path does not.
  const std::string folder = "/" + std::string(198, 'd') + "/";
  ASSERT_EQ(Parse(folder + "app.txt"), kParseSettings);
  // Called with the fixture's state so that the folder of the first call is still set. The token
  // itself has only 109 characters; it is the joined path of 300 that fails, and it is not stored
  // in part.
  EXPECT_EQ(ParseCommandLine("/RFILE:" + std::string(100, 'o') + ",1", state, command),
            kParseFailed);
  EXPECT_EQ(state.exit_code, 103);
  EXPECT_TRUE(state.read_out_path.empty());
}

TEST_F(BatchCommandLine, ArgumentsAreTokensAsTheShellSplitThem) {
  // The shell has already removed the quotes, so blanks inside an argument do not split it:
  // "/LOG:my log.txt" stays whole. Blanks around an argument are still trimmed, which gives "my
  // app.txt" for the last one.
  const std::vector<std::string> arguments = {"/LOG:my log.txt", "/RFILE:/out dir/a.txt,1",
                                              "/CMD:READ", " /images/my app.txt "};
  ASSERT_EQ(ParseArguments(arguments, state, command), kParseBatchCommand);
  EXPECT_EQ(state.log_file_path, "/opt/veldor/my log.txt");
  EXPECT_EQ(state.read_out_path, "/out dir/a.txt");
  EXPECT_EQ(state.image_file_name, "my app.txt");
  EXPECT_EQ(command.batch_command, BatchCommand::kReadOut);

  // An empty argument ends the command line, as an empty token does.
  ProgramState fresh;
  CommandLineState chosen;
  const std::vector<std::string> with_empty = {"/PV:0", "", "/CMD:PRG"};
  // /CMD:PRG stands behind the empty argument and is not read, so the result is settings only and
  // no command is chosen.
  EXPECT_EQ(ParseArguments(with_empty, fresh, chosen), kParseSettings);
  EXPECT_EQ(chosen.batch_command, BatchCommand::kNone);
}

}  // namespace
}  // namespace veldor::frontend
