// The log: header, one line per operation, details and result texts, LastResult in test mode.
#include "batch/log_file.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "veldor/platform/profile.h"

namespace veldor::frontend {
namespace {

using veldor::testing::TempDir;

// The tests compare the whole file with this text in front, so a second header, a missing one or a
// bare line feed fails them.
constexpr const char* kHeader =
    "ZORA16 Programmer Logfile\r\n\r\n"
    "Each line has the format \"Date Time Device Operation --> Result\".\r\n\r\n";

// Gives each test its own directory, state and log. The tests change state after log has been
// built and expect the next operation to follow, so log has to work on this very object, and state
// has to be declared before it.
class LogLines : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running on a half-prepared state.
  void SetUp() override {
    ASSERT_TRUE(state.program_directory.Assign(dir.directory()));
    state.settings_file = dir.File("VELDOR.INI");
    ASSERT_TRUE(SetLogFilePath(state, "VELDOR.LOG"));
    ASSERT_TRUE(state.device_name.Assign("ZORA16F216"));
  }
  std::string Log() const { return dir.Read("VELDOR.LOG"); }

  TempDir dir{"frontend"};
  ProgramState state;
  // A fixed clock makes the written lines comparable character by character.
  LogFile log{state, [] { return LogTimestamp{"31.01.2024", "13:05:09"}; }};
};

TEST_F(LogLines, FirstOperationCreatesTheFileWithItsHeader) {
  log.Begin(300);
  log.ImageFile("/work/app.txt");
  // The first five values ask for erase, scope 1, no erase check, verify and no fuse, which gives
  // "with Erase (Main+Info) with Verify".
  state.settings = {1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  log.ProgramOptions();
  log.Result(-1);
  EXPECT_EQ(Log(), std::string(kHeader) +
                       "31.01.2024 13:05:09 ZORA16F216 Program File \"/work/app.txt\" with Erase "
                       "(Main+Info) with Verify --> Ok.\r\n");
  EXPECT_FALSE(log.is_open()) << "closed once the result is written";
}

TEST_F(LogLines, AppendingAddsALineWithoutAHeaderAndStartingAnewKeepsOnlyTheLast) {
  // With appending on, the second Begin adds to the file that the first one created, so two lines
  // stand under a single header.
  state.log_append = 1;
  log.Begin(305);
  log.Result(0);
  log.Begin(306);
  log.Result(-12);
  EXPECT_EQ(Log(), std::string(kHeader) + "31.01.2024 13:05:09 ZORA16F216 Reset --> Ok.\r\n" +
                       "31.01.2024 13:05:09 ZORA16F216 Blow Fuse --> Target fuse is blown!\r\n");

  // Turning appending off makes the next Begin start the file again: the Reset and Blow Fuse lines
  // are gone and the header is written anew.
  state.log_append = 0;
  log.Begin(303);
  log.ImageFile("/a.txt");
  log.Range(0xF000, 0x1000);
  log.Result(0x1F00);
  EXPECT_EQ(Log(), std::string(kHeader) +
                       "31.01.2024 13:05:09 ZORA16F216 Verify File \"/a.txt\" by Range (Start: "
                       "0xF000, Length: 0x1000) --> Error at target address 1F00.\r\n");
}

// A zero length selects "by Device"; any other length here is written as a range with four hex
// digits. Every item ends in a space, so items can follow one another in the order of the calls.
TEST_F(LogLines, DetailItems) {
  struct Case {
    std::function<void(LogFile&)> details;
    const char* text;
  } cases[] = {
      {[](LogFile& l) { l.Range(0, 0); }, "by Device "},
      {[](LogFile& l) { l.Range(0, 0x200); }, "by Range (Start: 0x0000, Length: 0x0200) "},
      {[](LogFile& l) { l.ByFile("/x y.txt"); }, "by File \"/x y.txt\" "},
      {[](LogFile& l) { l.IntoFile("/out.hex"); }, "into File \"/out.hex\" "},
      {[](LogFile& l) {
         l.Range(0, 0);
         l.IntoFile("/o.txt");
       },
       "by Device into File \"/o.txt\" "},
  };
  // Each pass expects its own line alone under the header, which relies on log_append being 0 in a
  // new ProgramState.
  for (const Case& c : cases) {
    log.Begin(304);
    c.details(log);
    log.Result(0);
    EXPECT_EQ(Log(), std::string(kHeader) + "31.01.2024 13:05:09 ZORA16F216 Read Out " + c.text +
                         "--> Ok.\r\n");
  }
}

// Scope 1 is written as Main+Info, while 0 and 2 both give Main. Without erase the scope leaves no
// trace, as the first case shows.
TEST_F(LogLines, ProgramOptionsFollowTheSettings) {
  struct Case {
    std::array<int, 5> settings;  // erase, scope, erase check, verify, blow fuse
    const char* text;
  } cases[] = {
      {{0, 1, 0, 0, 0}, ""},
      {{1, 2, 0, 0, 0}, "with Erase (Main) "},
      {{1, 0, 0, 0, 0}, "with Erase (Main) "},
      {{1, 1, 1, 1, 1}, "with Erase (Main+Info) with EraseCheck with Verify with BlowFuse "},
      {{0, 0, 1, 0, 1}, "with EraseCheck with BlowFuse "},
  };
  for (const Case& c : cases) {
    // Overwrites only the first five settings; the rest keep their initial values.
    std::copy(c.settings.begin(), c.settings.end(), state.settings.begin());
    log.Begin(300);
    log.ProgramOptions();
    log.Result(0);
    EXPECT_EQ(Log(), std::string(kHeader) + "31.01.2024 13:05:09 ZORA16F216 Program " + c.text +
                         "--> Ok.\r\n");
  }
}

TEST_F(LogLines, ResultTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {0, "Ok."},
      {-1, "Ok."},
      {-2, "Communication failed!"},
      {-18, "DEVICE.CFG corrupted!"},
      {-28, "Read-out and Verify without Programming prohibited for this device!"},
      {-99, "General error!"},
      {0x10000 + 12, "Error in file (line 12)."},
      {0x30000 + 12, "Error in file (line 12)."},
      {0x1F00, "Error at target address 1F00."},
      {0x0a, "Error at target address 000A."},
  };
  for (const Case& c : cases) EXPECT_EQ(LogFile::ResultText(c.code), c.text) << c.code;
}

// An empty name leaves the spaces on both sides of it, hence the two spaces before "Erase".
TEST_F(LogLines, DeviceNameMayBeEmpty) {
  state.device_name.Clear();
  log.Begin(301);
  log.Result(-3);
  EXPECT_EQ(Log(),
            std::string(kHeader) + "31.01.2024 13:05:09  Erase --> Target not connected!\r\n");
}

TEST_F(LogLines, TestModeKeepsLastResultInTheSettingsFile) {
  dir.Write("VELDOR.INI", "[Options]\r\n\\Test=1\r\n");
  state.test_mode = 1;
  // Success is stored as -1 even when the operation returned 0; the other codes are stored
  // unchanged. The default of 99 is no expected value, so a missing entry cannot pass.
  const struct {
    int code;
    int last_result;
  } cases[] = {{0, -1}, {-1, -1}, {-10, -10}, {0x10005, 0x10005}};
  for (const auto& c : cases) {
    log.Begin(303);
    log.Result(c.code);
    EXPECT_EQ(platform::ReadProfileInt(state.settings_file, "Options", "LastResult", 99),
              c.last_result);
  }
  // Four results leave a single LastResult line, with the last code 0x10005 in decimal, and the
  // lines that were there before are kept.
  EXPECT_EQ(dir.Read("VELDOR.INI"), "[Options]\r\n\\Test=1\r\nLastResult=65541\r\n");

  state.test_mode = 0;
  log.Begin(303);
  log.Result(-2);
  // The -2 is not stored, so the value from the loop's last pass is still there.
  EXPECT_EQ(platform::ReadProfileInt(state.settings_file, "Options", "LastResult", 99), 0x10005)
      << "only in test mode";
}

TEST_F(LogLines, EveryPieceReachesTheFileAsItIsWrittenAndAStopEndsTheLineAsInterrupted) {
  state.test_mode = 1;
  log.Begin(304);
  log.Range(0, 0);
  // Another reader (or what is left after the process is killed) sees it already.
  EXPECT_EQ(Log(), std::string(kHeader) + "31.01.2024 13:05:09 ZORA16F216 Read Out by Device ");
  // The line ends with a fixed word instead of the text for -2, but the code itself still goes
  // into LastResult.
  log.Interrupted(-2);
  EXPECT_EQ(Log(), std::string(kHeader) +
                       "31.01.2024 13:05:09 ZORA16F216 Read Out by Device --> interrupted\r\n");
  EXPECT_EQ(platform::ReadProfileString(state.settings_file, "Options", "LastResult", ""), "-2");
}

TEST_F(LogLines, ALogThatCannotBeOpenedIsLeftOutSilently) {
  // Setting the path succeeds although the folder does not exist; the failure appears at Begin,
  // which leaves the log closed.
  ASSERT_TRUE(SetLogFilePath(state, dir.File("no such folder/VELDOR.LOG")));
  // Test mode is on so that a missing settings file proves something: with an open log, Result
  // would have written LastResult there.
  state.test_mode = 1;
  log.Begin(300);
  EXPECT_FALSE(log.is_open());
  log.ImageFile("/a.txt");
  log.Result(-2);
  EXPECT_FALSE(dir.Exists("VELDOR.INI")) << "no line, no LastResult";
}

}  // namespace
}  // namespace veldor::frontend
