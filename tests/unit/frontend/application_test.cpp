// Start-up, the batch run and the shutdown, against a fake library and a fake window system.
#include "batch/application.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_library.h"
#include "temp_dir.h"
#include "veldor/platform/messages.h"
#include "veldor/platform/profile.h"

namespace veldor::frontend {
namespace {

using testing::FakeLibrary;
using veldor::testing::TempDir;
using Strings = std::vector<std::string>;

// The texts go to a list owned elsewhere, because the application takes ownership of the display
// and may destroy it before the test looks. The list must therefore outlive the display. Progress
// goes into the same list with a "% " prefix (40 becomes "% 40"), so a test can check how texts
// and percentages interleave.
class RecordingDisplay final : public StatusDisplay {
 public:
  explicit RecordingDisplay(Strings& texts) : texts_(texts) {}
  void ShowStatusText(std::string_view text) override { texts_.emplace_back(text); }
  void ShowProgress(int percent) override { texts_.push_back("% " + std::to_string(percent)); }

 private:
  Strings& texts_;
};

// Records what the application asks of its surroundings. One host serves each run of a test and
// nothing resets it, so counts and lists add up over several runs.
class TestHost final : public FrontEndHost {
 public:
  void SetApplicationName(std::string_view name) override { application_name = name; }
  std::unique_ptr<StatusDisplay> CreateStatusWindowDisplay() override {
    ++status_windows;
    return std::make_unique<RecordingDisplay>(window_texts);
  }
  void ShowStopMessage(std::string_view text) override { message_boxes.emplace_back(text); }
  bool RunMainDialog(Application&) override {
    ++dialogs;
    return dialog_runs;
  }

  std::string application_name;
  int status_windows = 0;
  Strings window_texts;
  Strings message_boxes;
  int dialogs = 0;
  // The answer of RunMainDialog. False plays a dialog that could not open, which the application
  // turns into exit code 107.
  bool dialog_runs = false;
};

// The terminal: a temporary file read back at the end.
class Terminal {
 public:
  Terminal() : file_(std::tmpfile()) {}
  ~Terminal() { std::fclose(file_); }
  // Two copies would close the same stream twice.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  std::FILE* get() const { return file_; }
  // A stream that was just written must be flushed or repositioned before it is read. The loop
  // reads up to end of file, after which writing may resume directly, so a later run appends and
  // Text() can be called again. The int keeps EOF distinct from a byte 0xFF.
  std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

// The baseline that command lines override. Tests compare the file with this text byte for byte,
// so the line ends and the closing note matter as much as the values.
constexpr const char* kSettings =
    "[Program Device System]\r\n"
    "ProgramEraseFlash=1,1\r\n"
    "Port=COM1\r\n"
    "BaudRate=9600\r\n"
    "LastDevice=ZORA16F216\r\n"
    "SupplyVoltage=3.0\r\n"
    "FileName=/images/app.txt\r\n"
    "; the user's own notes stay\r\n";

class BatchApplication : public ::testing::Test {
 protected:
  void SetUp() override { dir.Write("VELDOR.INI", kSettings); }

  // Each run gets a new Application, so only the settings file, the log, the fake library, the
  // host and the terminal carry over to the next one. The fixed clock makes log lines start with
  // "D T". The message id is copied out while the application still exists.
  int Run(const Strings& arguments) {
    Application application(FakeLibrary::Calls(), host, terminal.get(), [] {
      return LogTimestamp{"D", "T"};
    });
    const int code = application.Run(dir.directory(), arguments);
    notify_id = application.state().notify_message_id;
    return code;
  }
  // SetVcc and ReleaseCom are left out on purpose: they are expected even when no operation ran.
  Strings OperationCalls() const {
    return fake.CallsOf({"InitCom", "ReadOutFile", "VerifyFile", "VerifyFileRange", "EraseCheck",
                         "EraseCheckFile", "Erase", "EraseFile", "ProgramFile", "BlowFuse",
                         "Reset"});
  }

  TempDir dir{"frontend"};
  FakeLibrary fake;
  TestHost host;
  Terminal terminal;
  unsigned notify_id = 0;
};

TEST_F(BatchApplication, RunsTheCommandWithTheSettingsTheCommandLineOverrides) {
  // The number selects the status text and the last argument is the percentage: 1 shows
  // "Connecting to adapter...", 19 "Programming sections..." and 17 "Verification in progress...".
  fake.NotifyDuring("InitCom", 1, -1);
  fake.NotifyDuring("ProgramFile", 19, 40);
  fake.NotifyDuring("ProgramFile", 17, 80);
  // For ProgramFile an answer of -1 is the success case, hence exit code 0 and "Program
  // successful."
  fake.Answer("ProgramFile", -1);
  EXPECT_EQ(Run({"/CMD:PRG", "/BR:38400", "/PB:0"}), 0);

  EXPECT_EQ(host.application_name, "ZORA16 Programmer");
  EXPECT_EQ(notify_id, VeldorRegisterWindowMessage("VELDORNOTIFY"));
  EXPECT_NE(notify_id, VeldorRegisterWindowMessage("VELDORCHECKVCC"));
  EXPECT_EQ(fake.calls().front(), "GetDeviceCfgInfo(1, 0)") << "the device count comes first";
  // The rate is 38400 from the command line, not 9600 from the file, while port, device and image
  // still come from the file.
  EXPECT_EQ(fake.CallsOf({"InitCom", "SetDeviceType", "InitTarget", "ProgramFile"}),
            (Strings{"InitCom(COM1, 38400)", "SetDeviceType(ZORA16F216)", "InitTarget(ZORA16F216)",
                     "ProgramFile(/images/app.txt, 0, 0x1E, null)"}));
  EXPECT_EQ(host.status_windows, 1);
  const Strings texts = {"Connecting to adapter...",    "% -1", "Programming sections...", "% 40",
                         "Verification in progress...", "% 80", "Program successful."};
  // The window receives texts and percentages; the terminal receives the texts alone, one per
  // line.
  EXPECT_EQ(host.window_texts, texts);
  EXPECT_EQ(terminal.Text(),
            "Connecting to adapter...\nProgramming sections...\nVerification in progress...\n"
            "Program successful.\n");
  // The end: supply off, link closed, and the window gone before that.
  const Strings calls = fake.calls();
  EXPECT_EQ(Strings(calls.end() - 3, calls.end()),
            (Strings{"SetNotificationWnd(null, 0)", "SetVcc(0)", "ReleaseCom()"}));
  EXPECT_NE(dir.Read("VELDOR.LOG")
                .find("D T ZORA16F216 Program File \"/images/app.txt\" with "
                      "Erase (Main+Info) with EraseCheck with Verify --> Ok.\r\n"),
            std::string::npos);
}

TEST_F(BatchApplication, ABatchRunLeavesTheSettingsFileAsItWas) {
  EXPECT_EQ(Run({"/CMD:VFY", "/DEV:ZORA16F4A6", "/BR:19200", "/SVOLT:2.5", "/work/other.txt"}), 0);
  EXPECT_EQ(dir.Read("VELDOR.INI"), kSettings);

  // In test mode only LastResult changes: the log writes the result, the end writes 0.
  const std::string with_test = std::string(kSettings) + "[Options]\r\n\\Test=1\r\n";
  dir.Write("VELDOR.INI", with_test);
  fake.Answer("VerifyFile", -22);
  // The library's -22 comes back as exit code 22. LastResult still ends as 0 because the write at
  // the end follows the log's.
  EXPECT_EQ(Run({"/CMD:VFY", "/DEV:ZORA16F4A6", "/PV:0"}), 22);
  EXPECT_EQ(dir.Read("VELDOR.INI"), with_test + "LastResult=0\r\n");
}

TEST_F(BatchApplication, CommandLineErrorsRunNoOperation) {
  // 102 is an unknown command word, 103 a bad value, 104 a missing or surplus file name, and 106 a
  // second command.
  const struct {
    Strings arguments;
    int exit_code;
  } cases[] = {
      {{"/CMD:FLASH"}, 102},
      {{"/CMD:PRG", "/PV:2"}, 103},
      {{"/CMD:PRG", "/BR:14400"}, 103},
      {{"/CMD:PRG", "a.txt", "b.txt"}, 104},
      {{"/CMD:READ"}, 104},
      {{"/CMD:PRG", "/FILE", "/PV:1"}, 104},
      {{"/CMD:PRG", "/CMD:VFY"}, 106},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    // Clears the recorded calls. Without it the second case would find two SetVcc/ReleaseCom pairs
    // where one is expected.
    fake.Restart();
    EXPECT_EQ(Run(c.arguments), c.exit_code);
    EXPECT_TRUE(OperationCalls().empty()) << "nothing connected, nothing run";
    EXPECT_EQ(fake.CallsOf({"SetVcc", "ReleaseCom"}), (Strings{"SetVcc(0)", "ReleaseCom()"}))
        << "the end still powers down and closes the link";
    EXPECT_EQ(host.status_windows, 0);
    EXPECT_TRUE(host.message_boxes.empty());
    EXPECT_EQ(host.dialogs, 0);
    EXPECT_FALSE(dir.Exists("VELDOR.LOG"));
    EXPECT_EQ(terminal.Text(), "") << "command-line errors tell only by the exit code";
  }
}

TEST_F(BatchApplication, WithoutDeviceDescriptions) {
  fake.device_count = 0;
  EXPECT_EQ(Run({"/CMD:PRG"}), 105);
  EXPECT_TRUE(OperationCalls().empty());
  EXPECT_TRUE(host.message_boxes.empty()) << "no message box in batch use";

  // The same missing descriptions give 105 with a command, but a message box and exit code 0
  // without one.
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(host.message_boxes, Strings{"Error loading file DEVICE.CFG."});
  EXPECT_EQ(host.dialogs, 0);
  // The fake was not restarted in between, so both runs' closing calls are in the record.
  EXPECT_EQ(fake.CallsOf({"SetVcc", "ReleaseCom"}),
            (Strings{"SetVcc(0)", "ReleaseCom()", "SetVcc(0)", "ReleaseCom()"}));
}

TEST_F(BatchApplication, WithoutACommandTheDialogOpensAndOnlyItStoresTheSettings) {
  // A dialog that cannot open (no display) ends the run with its own exit code.
  EXPECT_EQ(Run({"/DEV:ZORA16F4A6", "/work/new.txt"}), 107);
  EXPECT_EQ(host.dialogs, 1);
  EXPECT_EQ(dir.Read("VELDOR.INI"), kSettings) << "no dialog ran: nothing stored";
  EXPECT_EQ(Run({}), 107);

  host.dialog_runs = true;
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(host.dialogs, 3);
  EXPECT_EQ(platform::ReadProfileString(dir.File("VELDOR.INI"), "Program Device System",
                                        "SupplyVoltage", ""),
            "3.0");
  // EraseBy is absent from kSettings and the default passed here is empty, so "1" proves that the
  // settings were written.
  EXPECT_EQ(
      platform::ReadProfileString(dir.File("VELDOR.INI"), "Program Device System", "EraseBy", ""),
      "1");
  EXPECT_TRUE(OperationCalls().empty());
}

TEST_F(BatchApplication, LeavePoweredKeepsTheTargetRunningAtTheRunsVoltage) {
  EXPECT_EQ(Run({"/CMD:RST", "/EVK:1", "/SVOLT:3.3"}), 0);
  const Strings calls = fake.calls();
  // No SetVcc(0) stands between the reset and the release of the link, unlike in the other runs.
  // The 3300 comes from /SVOLT:3.3 and replaces the file's 3.0.
  EXPECT_EQ(Strings(calls.end() - 5, calls.end()),
            (Strings{"SetDeviceType(ZORA16F216)", "SetVcc(3300)", "InitTarget(ZORA16F216)",
                     "Reset(0x05)", "ReleaseCom()"}));
}

TEST_F(BatchApplication, ErrorsOfTheOperationGiveTheirExitCodeAndText) {
  fake.NotifyDuring("EraseCheckFile", 13, 30);
  // Here a positive answer is the failing address, which goes into the text, while the exit code
  // is a fixed 101.
  fake.Answer("EraseCheckFile", 0xC010);
  EXPECT_EQ(Run({"/CMD:CHK"}), 101);
  EXPECT_EQ(host.window_texts.back(), "Erase check error at target address 0xC010!");
  EXPECT_EQ(terminal.Text(),
            "Erase check in progress...\nErase check error at target address 0xC010!\n");
  EXPECT_TRUE(host.message_boxes.empty());
}

}  // namespace
}  // namespace veldor::frontend
