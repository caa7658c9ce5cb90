// Profile files: what the settings files of the program and of a project rely on.
#include "veldor/platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files.h"
#include "temp_dir.h"

namespace {

using veldor::platform::ReadProfileInt;
using veldor::platform::ReadProfileSection;
using veldor::platform::ReadProfileString;
using veldor::platform::WriteProfileString;

// One profile file in a scratch folder of its own.
class ProfileFile : public ::testing::Test {
 protected:
  // Only the path is built here and no file is made, so a test that skips Write starts with the
  // file missing. The missing-file and creation tests depend on that.
  void SetUp() override { path_ = (dir_ / "SETTINGS.INI").string(); }

  void Write(const std::string& text) const { veldor::testing::WriteFile(path_, text); }
  std::string Content() const { return veldor::testing::ReadFile(path_); }

  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its value from scratch_.path().
  veldor::testing::TempDir scratch_{"profile"};
  const std::filesystem::path dir_ = scratch_.path();
  std::string path_;
};

// Two headers here differ only in case, and "Port" appears as an entry, inside a comment and again
// in lower case, so a lookup that picks the wrong line returns a visibly different value.
constexpr const char* kSample =
    "; written by hand\r\n"
    "Orphan=before any section\r\n"
    "[Program Device System]\r\n"
    "  ProgramVerify =  0  \r\n"
    "Port=COM3\r\n"
    "FileName=\"/work/app.txt\"\r\n"
    "LastDevice=\r\n"
    "; Port=COM9\r\n"
    "port=COM7\r\n"
    "\r\n"
    "[options]\r\n"
    "\\Test=1\r\n"
    "[PROGRAM DEVICE SYSTEM]\r\n"
    "BaudRate=9600\r\n";

TEST_F(ProfileFile, ReadsSectionsAndKeysWithoutCaseAndTrimsValues) {
  Write(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Program Device System", "ProgramVerify", "0"},         // blanks around key and value go
      {"program device system", "PORT", "COM3"},               // first entry of the key counts
      {"Program Device System", "FileName", "/work/app.txt"},  // one pair of quotes goes
      {"Program Device System", "LastDevice", ""},  // present but empty: not the fallback
      {"OPTIONS", "\\test", "1"},
      {"Program Device System", "BaudRate", "<none>"},  // only the first section of a name
      {"Program Device System", "Orphan", "<none>"},    // lines before any section
      {"Program Device System", "; Port", "<none>"},    // comments are no entries
      {"Missing", "Port", "<none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadProfileString(path_, c.section, c.key, "<none>"), c.expected)
        << c.section << " / " << c.key;
  }
}

TEST_F(ProfileFile, MissingFileGivesTheFallbacks) {
  EXPECT_EQ(ReadProfileString(path_, "Options", "Port", "COM2"), "COM2");
  EXPECT_EQ(ReadProfileInt(path_, "Options", "\\Test", 7), 7);
  EXPECT_TRUE(ReadProfileSection(path_, "Options").empty());
  // Checked after all three readers have run, so a file left behind by any of them would show.
  EXPECT_FALSE(std::filesystem::exists(path_)) << "reading creates nothing";
}

// The leading number counts and the rest is ignored: "12 kB" gives 12 and "0x1G" gives 1. Text
// without a leading number gives 0, not the fallback of 99, so "on" and "0x" both expect 0. Hex
// 0x1100 is 4096 + 256 = 4352.
TEST_F(ProfileFile, ReadsIntegersAsTheSystemDoes) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {
      {"4352", 4352},     {"0x1100", 4352}, {"0X1100", 4352}, {"0xfFfF", 0xFFFF},
      {"12 kB", 12},      {"on", 0},        {"0x", 0},        {"-5", -5},
      {"+7", 7},          {"010", 10},  // no octal: a leading 0 is decimal here
      {"4294967295", -1},               // wraps modulo 2^32
      {"0x1G", 1},
  };
  for (const Case& c : cases) {
    Write(std::string("[S]\nK=") + c.value + "\n");
    EXPECT_EQ(ReadProfileInt(path_, "s", "k", 99), c.expected) << c.value;
  }
  // A value of blanks only, as for L, is trimmed to nothing and counts as empty too; M is absent
  // altogether. Each lookup has its own fallback, so a mixed-up result would be noticed.
  Write("[S]\nK=\nL = \n");
  EXPECT_EQ(ReadProfileInt(path_, "S", "K", 99), 99) << "an empty value gives the fallback";
  EXPECT_EQ(ReadProfileInt(path_, "S", "L", 98), 98);
  EXPECT_EQ(ReadProfileInt(path_, "S", "M", 97), 97);
}

TEST_F(ProfileFile, ReadsAWholeSectionInFileOrder) {
  const std::string long_value(300, 'x');
  Write(
      "[other]\nA=1\n"
      "[ProgramDevice]\n"
      "  usermemprotect = 0xF000, 0x200 \n"
      "\n"
      "; a comment\n"
      "NoEqualsSign  \n"
      "UserMemProtect2=0x1000,2\r\n"
      "LONG=" +
      long_value +
      "\n"
      "Quoted=\"q\"\n"
      "[next]\nB=2\n");
  // Blanks around the key and the value go, but the one after the inner comma stays. Quotes are
  // kept here, whereas ReadProfileString removes a pair. Blank lines and comments are dropped, and
  // a line without an equals sign is still returned, trimmed.
  const std::vector<std::string> expected = {"usermemprotect=0xF000, 0x200", "NoEqualsSign",
                                             "UserMemProtect2=0x1000,2",
                                             "LONG=" + long_value,  // never cut
                                             "Quoted=\"q\""};
  EXPECT_EQ(ReadProfileSection(path_, "PROGRAMDEVICE"), expected);
  // A missing section and a missing file both come back as an empty list, so a caller cannot tell
  // them apart by the result.
  EXPECT_TRUE(ReadProfileSection(path_, "missing").empty());
}

TEST_F(ProfileFile, WritingAValueKeepsEveryOtherByte) {
  // Mixed line ends, an unknown key, comments and a last line without a line end: only the one
  // value changes.
  Write(
      "; comment\n"
      "[Options]\r\n"
      "\\Test=1\r\n"
      "  lastresult = 5   \n"
      "Unknown=keep me\r\n"
      "[Other]\r\n"
      "X=1");
  // The lookup ignores case, so this finds "[Options]" and "lastresult". The changed line is put
  // together anew, which drops its indent and the blanks around the equals sign; the untouched
  // last line still has no line end afterwards.
  ASSERT_TRUE(WriteProfileString(path_, "options", "LastResult", "-1"));
  EXPECT_EQ(Content(),
            "; comment\n"
            "[Options]\r\n"
            "\\Test=1\r\n"
            "lastresult=-1\n"  // the key keeps its spelling and its line end
            "Unknown=keep me\r\n"
            "[Other]\r\n"
            "X=1");
}

TEST_F(ProfileFile, NewEntriesGoToTheEndOfTheirSectionAndNewSectionsToTheEndOfTheFile) {
  Write("[A]\r\nX=1\r\n\r\n[B]\r\nY=2");
  // The three writes build on each other. "Y=2" has no line end, so adding W must first finish
  // that line, or the result would be "Y=2W=4". After that the file ends in a line break and the
  // new header starts on a line of its own.
  ASSERT_TRUE(WriteProfileString(path_, "a", "Z", "3"));
  ASSERT_TRUE(WriteProfileString(path_, "B", "W", "4"));
  ASSERT_TRUE(WriteProfileString(path_, "Options", "LastResult", "0"));
  EXPECT_EQ(Content(),
            "[A]\r\nX=1\r\nZ=3\r\n\r\n"  // before the blank line that ends the section
            "[B]\r\nY=2\r\nW=4\r\n"
            "[Options]\r\nLastResult=0\r\n");
  // The fallback of 9 differs from the stored 0, so a failed lookup cannot pass as a success.
  EXPECT_EQ(ReadProfileInt(path_, "OPTIONS", "lastresult", 9), 0);
}

TEST_F(ProfileFile, WritingCreatesAMissingFile) {
  ASSERT_TRUE(WriteProfileString(path_, "Program Device System", "Port", "/dev/ttyUSB0"));
  // With no existing line ends to follow, the new file gets \r\n.
  EXPECT_EQ(Content(), "[Program Device System]\r\nPort=/dev/ttyUSB0\r\n");
}

TEST_F(ProfileFile, WritingTheSameValueLeavesTheFileAlone) {
  Write("[S]\nK=1\n");
  const auto before = std::filesystem::last_write_time(path_);
  // Moving the time back an hour makes a rewrite visible even where file times are coarse;
  // otherwise a quick rewrite could carry the same time as the original.
  std::filesystem::last_write_time(path_, before - std::chrono::hours(1));
  // Read back rather than computed, because the file system may round the time it was given.
  const auto backdated = std::filesystem::last_write_time(path_);
  ASSERT_TRUE(WriteProfileString(path_, "S", "K", "1"));
  EXPECT_EQ(std::filesystem::last_write_time(path_), backdated);
}

// Each case would change how the file is parsed. A line break in the value "1\r\n[Evil]" would add
// a section, the key "A=B" would read back as key A with value "B=1", and keys starting with "["
// or ";" would turn into a header or a comment. Empty section names and blank keys are refused as
// well.
TEST_F(ProfileFile, RefusesWhatWouldBreakTheFile) {
  const std::string original = "[S]\r\nK=1\r\n";
  Write(original);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"S", "K", "1\r\n[Evil]"}, {"S", "K\n", "1"}, {"S\n", "K", "1"},
      {"S", "A=B", "1"},         {"S", "[X]", "1"}, {"S", ";K", "1"},
      {"S]", "K", "1"},          {"", "K", "1"},    {"S", "  ", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(WriteProfileString(path_, c.section, c.key, c.value)) << c.section << "/" << c.key;
  }
  // One check after the loop is enough, since a refused write must leave the bytes as they were.
  EXPECT_EQ(Content(), original);
  // A folder in place of the file cannot be rewritten.
  EXPECT_FALSE(WriteProfileString(dir_.string(), "S", "K", "1"));
}

}  // namespace
