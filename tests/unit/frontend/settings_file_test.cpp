// VELDOR.INI: reading with defaults and clamps, and writing back in the file's forms.
#include "batch/settings_file.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "veldor/platform/profile.h"

namespace veldor::frontend {
namespace {

using veldor::testing::TempDir;

// Each test gets a new directory and a new ProgramState pointing into it. Within one test the
// state lives on from load to load, and some cases below rely on that.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state.program_directory.Assign(dir.directory()));
    state.settings_file = dir.File("VELDOR.INI");
  }
  // Replaces the whole file, so keys from an earlier call are gone, but does not reset the state.
  // The main section must be empty or end in a line break, or [Options] would be joined to its
  // last line.
  void Load(const std::string& main_section, const std::string& options = "") {
    dir.Write("VELDOR.INI",
              "[Program Device System]\r\n" + main_section + "[Options]\r\n" + options);
    LoadSettingsFile(state);
  }

  TempDir dir{"frontend"};
  ProgramState state;
};

TEST_F(SettingsFile, WithoutAFileTheProgramStartsWithItsDefaults) {
  // None of the defaults checked below is -1, so each must come from the load. Starting from zeros
  // would hide a default of 0 that was never set.
  state.settings.fill(-1);
  LoadSettingsFile(state);
  EXPECT_EQ(state.setting(kEraseBeforeProgram), 0);
  EXPECT_EQ(state.setting(kEraseScope), 0);
  EXPECT_EQ(state.setting(kEraseCheckBeforeProgram), 1);
  EXPECT_EQ(state.setting(kVerifyWhileProgramming), 1);
  EXPECT_EQ(state.setting(kBlowFuseAfterProgram), 1);
  EXPECT_EQ(state.setting(kEraseBy), kByFile);
  EXPECT_EQ(state.setting(kReadOutBy), 0) << "by device";
  EXPECT_EQ(state.setting(kResetKind), 0) << "PUC";
  EXPECT_EQ(state.setting(kResetReleaseJtag), 0);
  EXPECT_EQ(state.setting(kSupplyOffAfterOperation), 1);
  EXPECT_EQ(state.baud_rate, 115200);
  EXPECT_EQ(state.log_file_path, dir.File("VELDOR.LOG"));
  EXPECT_EQ(state.log_append, 0);
  EXPECT_EQ(state.vcc_millivolts, 0);
  EXPECT_EQ(state.blow_fuse_enabled, 1);
  EXPECT_EQ(state.test_mode, 0);
  EXPECT_TRUE(state.port_name.empty());
  EXPECT_TRUE(state.device_name.empty());
  EXPECT_TRUE(state.image_file_name.empty());
  EXPECT_FALSE(dir.Exists("VELDOR.INI")) << "loading writes nothing";
}

// Choices count from 1 in the file and from 0 in memory: EraseBy=7 is limited to 3 and becomes 2,
// EraseBy=0 is raised to 1 and becomes 0. Numbers may be decimal or hexadecimal (4352 is 0x1100),
// and a key's case does not matter. 0x12345 stops at the limit 0xFFFF and is not cut to its low 16
// bits, 0x2345.
TEST_F(SettingsFile, ValuesAreClampedAndOffsetsTakenOff) {
  struct Case {
    const char* line;
    SettingIndex index;
    int expected;
  } cases[] = {
      {"EraseBy=7", kEraseBy, 2},  // 3, by range
      {"EraseBy=0", kEraseBy, 0},  // 1, by file
      {"erasestart=0x1100", kEraseStart, 0x1100},
      {"EraseStart=4352", kEraseStart, 0x1100},
      {"EraseLength=0x12345", kEraseLength, 0xFFFF},
      {"ReadOut=2", kReadOutBy, 1},
      {"ResetOption=-4", kResetKind, 0},
      {"SupplyVoltageOff=0", kSupplyOffAfterOperation, 0},
      {"ProgramVerify=", kVerifyWhileProgramming, 1},  // empty: the default
  };
  for (const Case& c : cases) {
    Load(std::string(c.line) + "\r\n");
    EXPECT_EQ(state.setting(c.index), c.expected) << c.line;
  }
}

TEST_F(SettingsFile, EraseFlashHoldsTwoNumbers) {
  struct Case {
    const char* value;
    int erase, scope;
  } cases[] = {{"1,2", 1, 2}, {"1", 1, 0}, {"1,", 1, 0}, {"x,y", 0, 0}, {" 1 , 1", 1, 1}};
  // The state carries over between cases. "1,2" leaves the scope at 2, so the 0 expected for "1"
  // shows that a missing second number resets it.
  for (const Case& c : cases) {
    Load(std::string("ProgramEraseFlash=") + c.value + "\r\n");
    EXPECT_EQ(state.setting(kEraseBeforeProgram), c.erase) << c.value;
    EXPECT_EQ(state.setting(kEraseScope), c.scope) << c.value;
  }
  // An empty value sets the erase off and leaves the scope alone.
  state.setting(kEraseScope) = 2;
  Load("ProgramEraseFlash=\r\n");
  EXPECT_EQ(state.setting(kEraseBeforeProgram), 0);
  EXPECT_EQ(state.setting(kEraseScope), 2);
}

// FileName is split after its last slash, which stays with the directory. The relative log name is
// placed in the program directory, and AccumulativeLog=5 is limited to 1.
TEST_F(SettingsFile, RatePortFileDeviceLogAndVoltage) {
  Load(
      "BaudRate=4800\r\nPort=/dev/ttyUSB0\r\nFileName=/work/images/app.txt\r\n"
      "LastDevice=ZORA16F216\r\nLogFile=run.log\r\nAccumulativeLog=5\r\nSupplyVoltage=3.3\r\n",
      "\\Test=1\r\n\\BlowFuse=0\r\n");
  EXPECT_EQ(state.baud_rate, 115200) << "a rate the adapter does not know";
  EXPECT_EQ(state.port_name, "/dev/ttyUSB0");
  EXPECT_EQ(state.image_directory, "/work/images/");
  EXPECT_EQ(state.image_file_name, "app.txt");
  EXPECT_EQ(state.device_name, "ZORA16F216");
  EXPECT_EQ(state.log_file_path, dir.File("run.log"));
  EXPECT_EQ(state.log_append, 1);
  EXPECT_EQ(state.vcc_millivolts, 3300);
  EXPECT_EQ(state.test_mode, 1);
  EXPECT_EQ(state.blow_fuse_enabled, 0);

  // 30 volts is still accepted, while 31 and -1 give 0 and are not moved to the nearest limit as
  // the choices above are. Text after the number is ignored.
  const struct {
    const char* text;
    int millivolts;
  } volts[] = {{"3", 3000}, {"31", 0}, {"-1", 0}, {"2.75 V", 2750}, {"abc", 0}, {"30", 30000}};
  for (const auto& v : volts) {
    Load(std::string("SupplyVoltage=") + v.text + "\r\n");
    EXPECT_EQ(state.vcc_millivolts, v.millivolts) << v.text;
  }
  const struct {
    const char* text;
    int rate;
  } rates[] = {{"9600", 9600}, {"57600", 57600}, {"230400", 115200}, {"0", 115200}};
  // 230400 follows 57600 and still gives 115200: an unknown rate sets the default and does not
  // keep the rate loaded before.
  for (const auto& r : rates) {
    Load(std::string("BaudRate=") + r.text + "\r\n");
    EXPECT_EQ(state.baud_rate, r.rate) << r.text;
  }
}

// An overlong value is dropped whole, not shortened, as a shortened path could name another file.
// Neither part of the image path is taken, although the directory "/" would fit.
TEST_F(SettingsFile, NamesAndPathsTooLongForTheirBuffersAreIgnored) {
  Load("LastDevice=" + std::string(256, 'D') + "\r\nFileName=/" + std::string(300, 'f') +
       "\r\nLogFile=/" + std::string(300, 'l') + "\r\n");
  EXPECT_TRUE(state.device_name.empty());
  EXPECT_TRUE(state.image_file_name.empty());
  EXPECT_TRUE(state.image_directory.empty());
  EXPECT_EQ(state.log_file_path, dir.File("VELDOR.LOG"));
}

TEST_F(SettingsFile, StoreWritesTheFormsTheFileUsesAndKeepsTheUsersKeys) {
  dir.Write("VELDOR.INI",
            "; my programmer\r\n[Program Device System]\r\nAccumulativeLog=1\r\nLogFile=x.log\r\n"
            "[Options]\r\n\\Test=1\r\n\\BlowFuse=0\r\nLastResult=-1\r\n");
  // The values stand in the order of the setting indexes, so an index added in the middle shifts
  // those after it. Three of them are choices and gain 1 in the file: kByRange is 2 and is written
  // as 3, and the 1s for read-out and reset kind become 2.
  state.settings = {1, 2, 0, 1, 0, kByRange, 0x1100, 0x80, 1, 0xF000, 0x1000, 1, 1, 0};
  ASSERT_TRUE(state.port_name.Assign("COM3"));
  state.baud_rate = 38400;
  ASSERT_TRUE(SetImageFilePath(state, "/work/app.txt"));
  ASSERT_TRUE(state.device_name.Assign("ZORA16F4A6"));
  state.vcc_millivolts = 3350;
  StoreSettingsFile(state);

  // Keys the file lacks are added at the end of their section, ahead of [Options], and existing
  // lines keep their place. Addresses have at least four digits, so 0x80 becomes 0x0080, and 3350
  // millivolts is rounded to 3.4.
  EXPECT_EQ(dir.Read("VELDOR.INI"),
            "; my programmer\r\n[Program Device System]\r\nAccumulativeLog=1\r\nLogFile=x.log\r\n"
            "ProgramEraseFlash=1,2\r\nProgramEraseCheck=0\r\nProgramVerify=1\r\n"
            "ProgramBlowFuse=0\r\nEraseBy=3\r\nEraseStart=0x1100\r\nEraseLength=0x0080\r\n"
            "ReadOut=2\r\nReadOutStart=0xF000\r\nReadOutLength=0x1000\r\nResetOption=2\r\n"
            "ResetJtagRelease=1\r\nSupplyVoltageOff=0\r\nPort=COM3\r\nBaudRate=38400\r\n"
            "FileName=/work/app.txt\r\nLastDevice=ZORA16F4A6\r\nSupplyVoltage=3.4\r\n"
            "[Options]\r\n\\Test=1\r\n\\BlowFuse=0\r\nLastResult=-1\r\n");

  // What was stored reads back as it was, apart from the voltage's one decimal.
  ProgramState again;
  ASSERT_TRUE(again.program_directory.Assign(dir.directory()));
  again.settings_file = state.settings_file;
  LoadSettingsFile(again);
  EXPECT_EQ(again.settings, state.settings);
  EXPECT_EQ(again.vcc_millivolts, 3400);
  EXPECT_EQ(again.log_file_path, dir.File("x.log"));
}

// The reader takes the key before the section, the writer the section before the key. Both are
// strings, so the compiler would not notice a swap.
TEST_F(SettingsFile, ClampedReadAndHexWrite) {
  dir.Write("S.INI", "[S]\r\nA=0x20\r\nB=-3\r\n");
  const std::string file = dir.File("S.INI");
  EXPECT_EQ(ReadClampedSetting(file, "A", "S", 0, 16, 1), 16);
  EXPECT_EQ(ReadClampedSetting(file, "B", "S", 0, 16, 1), 0);
  EXPECT_EQ(ReadClampedSetting(file, "C", "S", 0, 16, 99), 16) << "the default is clamped too";
  WriteHexSetting(file, "S", "A", 0xab);
  EXPECT_EQ(platform::ReadProfileString(file, "S", "A", ""), "0x00AB");
}

}  // namespace
}  // namespace veldor::frontend
