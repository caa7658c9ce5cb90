// The operation runners against a fake library: what each runner calls with which arguments,
// what it logs, what it shows, and the exit code of every class of result.
#include "batch/runners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fake_library.h"
#include "temp_dir.h"
#include "veldor/platform/messages.h"

namespace veldor::frontend {
namespace {

using testing::FakeLibrary;
using veldor::testing::TempDir;
using Strings = std::vector<std::string>;

// Runs the operation runners against a fake library with prepared answers and notifications, then
// compares the recorded calls, the status texts, the log line and the exit code. The fixture fills
// a complete state, so a test changes just the settings it is about. Its window is main window and
// status control in one: notifications sent during a library call reach its procedure, which
// stores the code in a variable shared with the runners, and that code decides how a differing
// address is worded. Answers and notifications have to be prepared before the run that uses them.
constexpr unsigned kNotify = 0xC123;

// A main window as the main dialog is one: it shows notification texts in its status line and
// keeps the last code, and records what the busy state and the report do to it.
class TestWindow final : public MainWindow, public StatusControl {
 public:
  // window_ is the last member, so the lists and the code reference that the procedure uses are
  // ready before a window exists that could receive a message. The reference makes the window and
  // the runners share one last code.
  explicit TestWindow(int& last_notify_code)
      : last_notify_code_(last_notify_code), window_(VeldorCreateWindow(&Procedure, this)) {}
  ~TestWindow() override { VeldorDestroyWindow(window_); }

  VeldorWindow* NotificationWindow() const override { return window_; }
  void SetSystemCommandsEnabled(bool enabled) override { system_commands_enabled = enabled; }
  void SetWaitCursor(bool wait) override { wait_cursor = wait; }
  void RememberFocus() override { events.push_back("remember focus"); }
  void RestoreFocus() override { events.push_back("restore focus"); }
  void ShowStopMessage(std::string_view text) override { message_boxes.emplace_back(text); }
  void SetText(std::string_view text) override {
    status.emplace_back(text);
    events.push_back("status " + std::string(text));
  }

  bool system_commands_enabled = true;
  bool wait_cursor = false;
  Strings events;
  Strings message_boxes;
  Strings status;
  Strings notifications;

 private:
  // Records a code when it is neither zero nor the same as the last one: 17, 17, 19 leaves the
  // entries 17 and 19. Progress updates within one step therefore add nothing. Since the runners
  // set the shared code back to 0 around the busy state, the next operation can record the same
  // code again.
  static intptr_t Procedure(VeldorWindowHandle, unsigned message, uintptr_t wparam, intptr_t,
                            void* user) {
    auto* self = static_cast<TestWindow*>(user);
    const int code = static_cast<int>(wparam);
    if (message == kNotify && code != 0 && code != self->last_notify_code_) {
      self->notifications.push_back(std::to_string(code));
      self->events.push_back("notification " + std::to_string(code));
      self->last_notify_code_ = code;
    }
    return 0;
  }
  int& last_notify_code_;
  VeldorWindowHandle window_;
};

class Control final : public BusyControl {
 public:
  explicit Control(bool enabled) : enabled_(enabled) {}
  bool IsEnabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }

 private:
  bool enabled_;
};

class BatchRunners : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state.program_directory.Assign(dir.directory()));
    state.settings_file = dir.File("VELDOR.INI");
    // A bare name ends up in the scratch folder, where LogLine reads it back; the program
    // directory is therefore assigned first.
    ASSERT_TRUE(SetLogFilePath(state, "VELDOR.LOG"));
    ASSERT_TRUE(state.device_name.Assign("ZORA16F216"));
    ASSERT_TRUE(state.port_name.Assign("COM1"));
    state.baud_rate = 115200;
    state.vcc_millivolts = 3300;
    ASSERT_TRUE(SetImageFilePath(state, dir.File("app.txt")));
    // Also a bare name: the read-out cases expect it as {dir}out.txt.
    ASSERT_TRUE(SetReadOutFilePath(state, "out.txt"));
    state.notify_message_id = kNotify;
    state.batch_mode = true;
    // The defaults of a fresh settings file, with the erase before programming on.
    state.settings = {1, 1, 1, 1, 0, kByFile, 0, 0, 0, 0, 0, 0, 0, 1};
    // One object takes both roles, so focus events, status texts and notifications land in one
    // list and their order can be compared.
    runners.SetMainWindow(&window);
    runners.SetStatusControl(&window);
  }

  // The log's line without the date and time.
  std::string LogLine() const {
    // Takes what follows the last blank line and cuts it after the second space: "D T ZORA16F216
    // Reset --> Ok." becomes "ZORA16F216 Reset --> Ok.". The timestamp parts must not contain
    // spaces themselves.
    const std::string text = dir.Read("VELDOR.LOG");
    const std::size_t start = text.rfind("\r\n\r\n") + 4;
    const std::string line = text.substr(start);
    return line.substr(line.find(' ', line.find(' ') + 1) + 1);
  }
  // The operation's calls: everything but the connection, notification and power calls.
  Strings OperationCalls() const {
    return fake.CallsOf({"ReadOutFile", "VerifyFile", "VerifyFileRange", "EraseCheck",
                         "EraseCheckFile", "Erase", "EraseFile", "ProgramFile", "BlowFuse",
                         "Reset"});
  }

  // The order of these members matters: the log refers to the state, the runners to the state and
  // the log, and the window to the runners' last code. The folder comes first, so it is removed
  // last.
  TempDir dir{"frontend"};
  FakeLibrary fake;
  ProgramState state;
  // A fixed date and time keep the line predictable; LogLine counts on exactly these two words in
  // front.
  LogFile log{state, [] { return LogTimestamp{"D", "T"}; }};
  Runners runners{state, FakeLibrary::Calls(), log};
  TestWindow window{runners.last_notify_code()};
};

// One row of the table: setup edits the fixture's default state in place, run names the runner,
// and the rest is what must come out of it.
struct RunnerCase {
  const char* name;
  std::function<void(ProgramState&)> setup;
  void (Runners::*run)();
  Strings operation_calls;  // with "{dir}" for the scratch folder
  const char* log_line;
  const char* success_text;
};

// Searches from the start again after a replacement, so the folder's path must not contain "{dir}"
// itself or the loop would not end. With "/tmp/x/", "{dir}app.txt" becomes "/tmp/x/app.txt".
std::string Expand(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
    text.replace(at, 5, dir);
  }
  return text;
}

TEST_F(BatchRunners, EachRunnerCallsLogsAndShows) {
  const RunnerCase cases[] = {
      {"program with erase of main and information memory, check and verify",
       [](ProgramState&) {},
       &Runners::RunProgram,
       {"ProgramFile({dir}app.txt, 0, 0x1E, null)"},
       "ZORA16F216 Program File \"{dir}app.txt\" with Erase (Main+Info) with EraseCheck with "
       "Verify --> Ok.\r\n",
       "Program successful."},
      {"program, main memory only, no check, then the fuse",
       [](ProgramState& s) {
         // Choosing main memory drops 0x04 from the default 0x1E and leaving out the erase check
         // drops 0x08, so 0x12 remains: erase 0x02 and verify 0x10. The fuse has no flag; it is a
         // library call of its own after programming.
         s.settings[1] = 2;
         s.settings[2] = 0;
         s.settings[4] = 1;
       },
       &Runners::RunProgram,
       {"ProgramFile({dir}app.txt, 0, 0x12, null)", "BlowFuse()"},
       "ZORA16F216 Program File \"{dir}app.txt\" with Erase (Main) with Verify with BlowFuse --> "
       "Ok.\r\n",
       "Program and blow fuse successful."},
      {"program without verify never blows the fuse",
       [](ProgramState& s) {
         // Assigning five values sets the others to 0, so the last setting gets its default of 1
         // back. The log line still says "with BlowFuse" because it describes the settings, while
         // the calls and the success text show that no fuse was blown.
         s.settings = {0, 0, 0, 0, 1};
         s.settings[13] = 1;
       },
       &Runners::RunProgram,
       {"ProgramFile({dir}app.txt, 0, 0x00, null)"},
       "ZORA16F216 Program File \"{dir}app.txt\" with BlowFuse --> Ok.\r\n",
       "Program successful."},
      {"verify the whole file",
       [](ProgramState& s) { s.settings[5] = kByDevice; },
       &Runners::RunVerify,
       {"VerifyFile({dir}app.txt, 0)"},
       "ZORA16F216 Verify File \"{dir}app.txt\" --> Ok.\r\n",
       "Verify successful."},
      {"verify by range",
       [](ProgramState& s) {
         // The library gets plain numbers, 0xC000 being 49152 and 0x100 being 256, while the log
         // writes them in hexadecimal with at least four digits.
         s.settings[5] = kByRange;
         s.settings[6] = 0xC000;
         s.settings[7] = 0x100;
       },
       &Runners::RunVerify,
       {"VerifyFileRange({dir}app.txt, 0, 49152, 256)"},
       "ZORA16F216 Verify File \"{dir}app.txt\" by Range (Start: 0xC000, Length: 0x0100) --> "
       "Ok.\r\n",
       "Verify successful."},
      {"erase check by file",
       [](ProgramState&) {},
       &Runners::RunEraseCheck,
       {"EraseCheckFile({dir}app.txt, 0)"},
       "ZORA16F216 Erase Check by File \"{dir}app.txt\" --> Ok.\r\n",
       "Erase check successful."},
      {"erase check by device ignores the range",
       [](ProgramState& s) {
         // A start and a length are left in the settings on purpose: by device, the call must get
         // 0 and 0 and the log must not mention a range.
         s.settings[5] = kByDevice;
         s.settings[6] = 0xC000;
         s.settings[7] = 2;
       },
       &Runners::RunEraseCheck,
       {"EraseCheck(0, 0)"},
       "ZORA16F216 Erase Check by Device --> Ok.\r\n",
       "Erase check successful."},
      {"erase by range",
       [](ProgramState& s) {
         // 0xF000 is 61440 and 0x200 is 512; the last argument stays 0x00 because no erase option
         // is set.
         s.settings[5] = kByRange;
         s.settings[6] = 0xF000;
         s.settings[7] = 0x200;
       },
       &Runners::RunErase,
       {"Erase(61440, 512, 0x00)"},
       "ZORA16F216 Erase by Range (Start: 0xF000, Length: 0x0200) --> Ok.\r\n",
       "Erase successful."},
      {"erase by file",
       [](ProgramState&) {},
       &Runners::RunErase,
       {"EraseFile({dir}app.txt, 0, 0x00, null)"},
       "ZORA16F216 Erase by File \"{dir}app.txt\" --> Ok.\r\n",
       "Erase successful."},
      {"read out by device",
       [](ProgramState& s) {
         // Read-out has its own range switch in settings[8], which is 0 here, so this start and
         // length must not reach the call.
         s.settings[9] = 0x1000;
         s.settings[10] = 2;
       },
       &Runners::RunReadOut,
       {"ReadOutFile(0, 0, {dir}out.txt, 1)"},
       "ZORA16F216 Read Out by Device into File \"{dir}out.txt\" --> Ok.\r\n",
       "Readout successful."},
      {"read out by range to Intel-Hex",
       [](ProgramState& s) {
         // The switch makes the range count: 0x1000 and 0x100 arrive as 4096 and 256. The format
         // goes through as the last argument, 2 here against 1 in the case before.
         s.settings[8] = 1;
         s.settings[9] = 0x1000;
         s.settings[10] = 0x100;
         s.read_out_format = 2;
       },
       &Runners::RunReadOut,
       {"ReadOutFile(4096, 256, {dir}out.txt, 2)"},
       "ZORA16F216 Read Out by Range (Start: 0x1000, Length: 0x0100) into File \"{dir}out.txt\" "
       "--> Ok.\r\n",
       "Readout successful."},
      {"blow the fuse",
       [](ProgramState&) {},
       &Runners::RunBlowFuse,
       {"BlowFuse()"},
       "ZORA16F216 Blow Fuse --> Ok.\r\n",
       "Blow fuse successful."},
      {"reset by PUC",
       [](ProgramState&) {},
       &Runners::RunReset,
       {"Reset(0x01)"},
       "ZORA16F216 Reset --> Ok.\r\n",
       "Reset successful."},
      {"reset by the RST/NMI line, releasing JTAG",
       [](ProgramState& s) {
         // The reset kind 1 gives 0x02 and releasing JTAG adds 0x04, together 0x06.
         s.settings[11] = 1;
         s.settings[12] = 1;
       },
       &Runners::RunReset,
       {"Reset(0x06)"},
       "ZORA16F216 Reset --> Ok.\r\n",
       "Reset successful."},
  };
  for (const RunnerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The runners hold a reference to this very state, so a case has to change it in place; the
    // copy puts the defaults back for the next one.
    ProgramState saved = state;
    c.setup(state);
    fake.ClearCalls();
    window.status.clear();
    // A value that no result gives, so the 0 checked below must have been written by the runner.
    state.exit_code = 77;
    (runners.*c.run)();
    Strings expected;
    for (const std::string& call : c.operation_calls)
      expected.push_back(Expand(call, dir.directory()));
    EXPECT_EQ(OperationCalls(), expected);
    EXPECT_EQ(LogLine(), Expand(c.log_line, dir.directory()));
    ASSERT_FALSE(window.status.empty());
    EXPECT_EQ(window.status.back(), c.success_text);
    EXPECT_EQ(state.exit_code, 0);
    EXPECT_FALSE(runners.busy());
    // The connection counts as kept although the supply was switched off at the end of the run.
    EXPECT_TRUE(runners.connected());
    EXPECT_TRUE(window.message_boxes.empty()) << "success shows no message box";
    state = saved;
  }
}

TEST_F(BatchRunners, ConnectsInOrderAndFinishesAsTheSettingsSay) {
  runners.RunVerify();
  // The names are a filter and the result keeps the order of the calls: VerifyFile is named last
  // here but comes before ReleaseTarget. The supply appears twice, 3300 before the target is
  // initialised and 0 as the last step.
  EXPECT_EQ(fake.CallsOf({"InitCom", "SetDeviceType", "SetVcc", "InitTarget", "ReleaseTarget",
                          "VerifyFile"}),
            (Strings{"InitCom(COM1, 115200)", "SetDeviceType(ZORA16F216)", "SetVcc(3300)",
                     "InitTarget(ZORA16F216)", "VerifyFile(" + dir.File("app.txt") + ", 0)",
                     "ReleaseTarget()", "SetVcc(0)"}));

  // With the supply left on, two runners leave the target powered between them.
  state.setting(kSupplyOffAfterOperation) = 0;
  fake.ClearCalls();
  runners.RunVerify();
  runners.RunBlowFuse();
  // Both runners set the voltage again at their start, but neither releases the target nor sets 0.
  EXPECT_EQ(fake.CallsOf({"ReleaseTarget", "SetVcc"}), (Strings{"SetVcc(3300)", "SetVcc(3300)"}));
}

TEST_F(BatchRunners, ResetSwitchesTheSupplyOffWithoutReleasing) {
  // Answers are used up in order, one for a call: the 0 lets the supply come on, so that the -15
  // meets the switch-off.
  fake.Answer("SetVcc", 0);
  fake.Answer("SetVcc", -15);  // the switch-off's result is not looked at
  runners.RunReset();
  EXPECT_EQ(fake.CallsOf({"Reset", "ReleaseTarget", "SetVcc"}),
            (Strings{"SetVcc(3300)", "Reset(0x01)", "SetVcc(0)"}));
  EXPECT_EQ(window.status.back(), "Reset successful.");
  EXPECT_EQ(state.exit_code, 0);
}

TEST_F(BatchRunners, AfterABlownFuseOnlyTheSupplyIsSwitchedOff) {
  // The fuse closes the JTAG port: releasing the target would fail with "Target not connected!"
  // and turn a blown fuse into a reported failure.
  for (void (Runners::*run)() : {&Runners::RunBlowFuse, &Runners::RunProgram}) {
    fake.Restart();
    // If the release were called, this answer would turn the exit code into 3, as
    // AFailureOfTheFinishIsReported shows.
    fake.Answer("ReleaseTarget", -3);
    // Matters to RunProgram, which blows the fuse when verify is on as well; SetUp has left verify
    // on.
    state.settings[4] = 1;
    (runners.*run)();
    EXPECT_EQ(fake.CallsOf({"BlowFuse", "ReleaseTarget", "SetVcc"}),
              (Strings{"SetVcc(3300)", "BlowFuse()", "SetVcc(0)"}));
    EXPECT_EQ(state.exit_code, 0);
    EXPECT_NE(LogLine().find("--> Ok.\r\n"), std::string::npos);
  }
  EXPECT_EQ(window.status.back(), "Program and blow fuse successful.");
}

TEST_F(BatchRunners, ABatchRunSaysThatTheFuseWillBeBlownBeforeItBlows) {
  // Begins with "status " because that is how TestWindow::SetText writes a text into the event
  // list.
  const std::string warning = "status The security fuse will be blown: this cannot be undone.";
  // A warning is due when the run is a batch run and the fuse will really be blown: by RunBlowFuse
  // itself, or by programming with both verify and blow set. With either of the two missing there
  // is nothing to warn of.
  const struct {
    const char* name;
    bool batch;
    int verify;
    int blow;
    void (Runners::*run)();
    bool warns;
  } cases[] = {
      {"batch BLOW", true, 1, 0, &Runners::RunBlowFuse, true},
      {"batch PRG with blow", true, 1, 1, &Runners::RunProgram, true},
      {"batch PRG without blow", true, 1, 0, &Runners::RunProgram, false},
      {"batch PRG with blow but no verify", true, 0, 1, &Runners::RunProgram, false},
      {"dialog Program with blow (the page asked)", false, 1, 1, &Runners::RunProgram, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Restart();
    window.events.clear();
    state.batch_mode = c.batch;
    state.settings[kVerifyWhileProgramming] = c.verify;
    state.settings[kBlowFuseAfterProgram] = c.blow;
    // The library names the step when it begins blowing.
    fake.NotifyDuring("BlowFuse", 23, 0);
    (runners.*c.run)();
    // Texts and notifications share one list, so comparing the two positions compares their times.
    // Notification 23 marks the moment when the blowing begins.
    const auto warned = std::find(window.events.begin(), window.events.end(), warning);
    const auto blowing = std::find(window.events.begin(), window.events.end(), "notification 23");
    if (c.warns) {
      ASSERT_NE(warned, window.events.end());
      EXPECT_LT(warned, blowing) << "the warning comes before the fuse is blown";
    } else {
      EXPECT_EQ(warned, window.events.end());
    }
  }
}

TEST_F(BatchRunners, EveryLibraryErrorEndsTheRunnerWithItsTextAndExitCode) {
  // Ordered by error number from -2 on, as -1 counts as success: the result -n has its text at
  // index n - 2, so -7 finds "Synchronization with adapter failed!" at index 5. A new error needs
  // its text at the end and a higher loop limit.
  const char* const kTexts[] = {
      "Communication failed!",
      "Target not connected!",
      "Adapter not connected!",
      "Wrong JTAG version!",
      "PUC failed!",
      "Synchronization with adapter failed!",
      "The present adapter is not a ZORA-VELDOR!",
      "Unknown target!",
      "Wrong target!",
      "No target selected!",
      "Target fuse is blown!",
      "Blow fuse failed!",
      "Missing setting of Vcc!",
      "Wrong Vcc selected!",
      "Wrong baudrate!",
      "Communication port error!",
      "DEVICE.CFG corrupted!",
      "General error!",
      "The selected range is invalid!",
      "Wrong argument!",
      "Error during file I/O.",
      "File type could not be detected!",
      "Unexpected end of file!",
      "PROJECT.INI corrupted!",
      "Selected Vcc too low for programming!",
      "Fuse not released for this device!",
      "Read-out and Verify without Programming prohibited for this device!"};
  for (int n = 2; n <= 28; ++n) {
    SCOPED_TRACE(n);
    fake.ClearCalls();
    state.settings[4] = 1;  // a fuse to blow after a good programming run
    fake.Answer("ProgramFile", -n);
    runners.RunProgram();
    EXPECT_EQ(state.exit_code, n);
    EXPECT_EQ(window.status.back(), kTexts[n - 2]);
    EXPECT_EQ(LogLine().substr(LogLine().find("--> ")),
              std::string("--> ") + kTexts[n - 2] + "\r\n");
    // Released and unpowered, and nothing after the failing call.
    const Strings calls = fake.calls();
    // The last five calls leave no room for a BlowFuse after the error, although the settings ask
    // for one. The notifications are turned off before the release, so that its progress cannot
    // replace the error text.
    const Strings tail(calls.end() - 5, calls.end());
    EXPECT_EQ(tail[0].substr(0, 12), "ProgramFile(");
    EXPECT_EQ(tail[1], "SetNotificationWnd(null, 0)") << "no progress after the error";
    EXPECT_EQ(tail[2], "ReleaseTarget()");
    EXPECT_EQ(tail[3], "SetVcc(0)");
    EXPECT_EQ(tail[4], "SetNotificationWnd(window, " + std::to_string(kNotify) + ")")
        << "the busy state ends";
    EXPECT_FALSE(runners.busy());
  }
}

TEST_F(BatchRunners, DataResultsGiveTheFileAndAddressTexts) {
  struct Case {
    const char* name;
    void (Runners::*run)();
    const char* call;
    int result;
    int notify;  // code the library sends during the call, 0 for none
    const char* status;
    const char* log_result;
    int exit_code;
  } cases[] = {
      {"file line", &Runners::RunVerify, "VerifyFile", 0x10000 + 12, 17,
       "Error reading file (line 12)!", "Error in file (line 12).", 100},
      {"invalid address in the file", &Runners::RunProgram, "ProgramFile", 0x30000 + 12, 19,
       "Error reading file. Target address invalid (line 12)!", "Error in file (line 12).", 100},
      {"verify difference", &Runners::RunVerify, "VerifyFile", 0x1234, 17,
       "Verification error at target address 0x1234!", "Error at target address 1234.", 101},
      {"erase check difference", &Runners::RunEraseCheck, "EraseCheckFile", 0xC00E, 13,
       "Erase check error at target address 0xC00E!", "Error at target address C00E.", 101},
      {"difference after a one-pass program", &Runners::RunProgram, "ProgramFile", 0xF000, 17,
       "Verification error at target address 0xF000!", "Error at target address F000.", 101},
      {"difference without a step that names it", &Runners::RunVerify, "VerifyFile", 0x0200, 0,
       "Error at target address 0200.", "Error at target address 0200.", 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Restart();
    // Without a notification the last code is still 0 from the start of the busy state, and the
    // status text falls back to the log's neutral wording.
    if (c.notify != 0) fake.NotifyDuring(c.call, c.notify, 50);
    fake.Answer(c.call, c.result);
    (runners.*c.run)();
    EXPECT_EQ(window.status.back(), c.status);
    EXPECT_EQ(LogLine().substr(LogLine().find("--> ") + 4), std::string(c.log_result) + "\r\n");
    EXPECT_EQ(state.exit_code, c.exit_code);
  }
}

TEST_F(BatchRunners, AConnectionFailureStopsBeforeTheOperation) {
  // The failure comes after the port is open, so the supply is not turned on and the target is not
  // initialised. The release and the switch-off are still done.
  fake.Answer("SetDeviceType", -10);
  runners.RunProgram();
  EXPECT_TRUE(OperationCalls().empty());
  EXPECT_EQ(fake.CallsOf({"InitCom", "SetDeviceType", "SetVcc", "InitTarget", "ReleaseTarget"}),
            (Strings{"InitCom(COM1, 115200)", "SetDeviceType(ZORA16F216)", "ReleaseTarget()",
                     "SetVcc(0)"}));
  EXPECT_EQ(window.status.back(), "Wrong target!");
  EXPECT_EQ(state.exit_code, 10);
  EXPECT_FALSE(runners.connected());
  EXPECT_NE(LogLine().find("--> Wrong target!\r\n"), std::string::npos);
}

TEST_F(BatchRunners, AFailureOfTheFinishIsReported) {
  // The verification itself succeeds; the result of the release takes its place in the exit code,
  // the status and the log.
  fake.Answer("ReleaseTarget", -3);
  runners.RunVerify();
  EXPECT_EQ(state.exit_code, 3);
  EXPECT_EQ(window.status.back(), "Target not connected!");
  EXPECT_NE(LogLine().find("--> Target not connected!\r\n"), std::string::npos);
}

TEST_F(BatchRunners, MinusOneIsSuccessAndDialogUseShowsErrorsInAMessageBox) {
  state.batch_mode = false;
  fake.Answer("ProgramFile", -1);
  runners.RunProgram();
  EXPECT_EQ(window.status.back(), "Program successful.");
  EXPECT_TRUE(window.message_boxes.empty());

  // Gives the following difference its verification wording, in the message box as well as in the
  // status line.
  fake.NotifyDuring("VerifyFile", 17, 10);
  fake.Answer("VerifyFile", 0x1234);
  runners.RunVerify();
  EXPECT_EQ(window.message_boxes, Strings{"Verification error at target address 0x1234!"});
  EXPECT_EQ(window.status.back(), "Verification error at target address 0x1234!");
  EXPECT_EQ(state.exit_code, 101);

  // The list is not cleared, so the count of 1 below is the box from the dialog run before.
  state.batch_mode = true;
  fake.Answer("VerifyFile", -2);
  runners.RunVerify();
  EXPECT_EQ(window.message_boxes.size(), 1u) << "a batch run shows no message box";
}

TEST_F(BatchRunners, ProjectSettingsFileBesideTheImage) {
  // Without a settings file the path is empty and the library gets null as its last argument.
  EXPECT_FALSE(runners.ProjectIniPath());
  runners.RunProgram();
  EXPECT_EQ(OperationCalls().front(), "ProgramFile(" + dir.File("app.txt") + ", 0, 0x1E, null)");

  dir.Write("app.ini", "[PROGRAMDEVICE]\r\n");
  EXPECT_EQ(runners.ProjectIniPath(), dir.File("app.ini")) << "the lower-case one when alone";
  // The upper-case extension wins once both exist. This needs a file system that tells app.ini
  // from app.INI.
  dir.Write("app.INI", "[PROGRAMDEVICE]\r\n");
  EXPECT_EQ(runners.ProjectIniPath(), dir.File("app.INI"));
  fake.ClearCalls();
  runners.RunProgram();
  runners.RunErase();
  EXPECT_EQ(
      OperationCalls(),
      (Strings{"ProgramFile(" + dir.File("app.txt") + ", 0, 0x1E, " + dir.File("app.INI") + ")",
               "EraseFile(" + dir.File("app.txt") + ", 0, 0x00, " + dir.File("app.INI") + ")"}));

  // A name without an extension gets ".INI" added to it.
  ASSERT_TRUE(SetImageFilePath(state, dir.File("noext")));
  dir.Write("noext.INI", "");
  EXPECT_EQ(runners.ProjectIniPath(), dir.File("noext.INI"));
  // Just the last extension is replaced, so a.b.hex looks for a.b.INI.
  ASSERT_TRUE(SetImageFilePath(state, dir.File("a.b.hex")));
  std::filesystem::create_directory(dir.File("a.b.INI"));
  EXPECT_FALSE(runners.ProjectIniPath()) << "a folder is no settings file";
}

TEST_F(BatchRunners, BusyStateDisablesAndRestores) {
  // One control of each kind: simply enabling everything at the end would pass for the first and
  // fail for the second.
  Control enabled(true), disabled(false);
  runners.RegisterBusyControl(&enabled);
  runners.RegisterBusyControl(&disabled);
  // A leftover code, so that the reset to 0 in BeginBusy can be seen.
  runners.last_notify_code() = 9;
  fake.ClearCalls();

  runners.BeginBusy();
  EXPECT_TRUE(runners.busy());
  EXPECT_FALSE(enabled.IsEnabled());
  EXPECT_FALSE(disabled.IsEnabled());
  EXPECT_FALSE(window.system_commands_enabled);
  EXPECT_TRUE(window.wait_cursor);
  EXPECT_EQ(runners.last_notify_code(), 0);
  EXPECT_EQ(fake.calls(), (Strings{"SetNotificationWnd(window, " + std::to_string(kNotify) + ")"}));

  // Enabled by hand while busy, so that a second BeginBusy doing its work again would show by
  // disabling it. It would also save the states of the busy time over those to be restored.
  enabled.SetEnabled(true);
  runners.BeginBusy();  // changes nothing while busy
  EXPECT_TRUE(enabled.IsEnabled());
  EXPECT_EQ(fake.calls().size(), 1u);

  runners.last_notify_code() = 17;
  runners.EndBusy();
  EXPECT_FALSE(runners.busy());
  EXPECT_TRUE(enabled.IsEnabled());
  EXPECT_FALSE(disabled.IsEnabled()) << "each control gets back its own state";
  EXPECT_TRUE(window.system_commands_enabled);
  EXPECT_FALSE(window.wait_cursor);
  EXPECT_EQ(runners.last_notify_code(), 0);
  EXPECT_EQ(window.events, (Strings{"remember focus", "restore focus"}));

  runners.EndBusy();  // changes nothing while not busy
  EXPECT_EQ(window.events.size(), 2u);
  // One call from BeginBusy and one from the first EndBusy; the second EndBusy adds none.
  EXPECT_EQ(fake.calls().size(), 2u);
}

TEST_F(BatchRunners, ConnectAdapterShowsAFailureInTheStatusOnly) {
  fake.Answer("InitCom", -7);
  // Connecting alone is not an operation: this value must survive the failure, and no log file may
  // appear.
  state.exit_code = 42;
  runners.ConnectAdapter();
  EXPECT_EQ(window.status, Strings{"Synchronization with adapter failed!"});
  EXPECT_EQ(state.exit_code, 42);
  EXPECT_FALSE(dir.Exists("VELDOR.LOG"));
  EXPECT_FALSE(runners.busy());
  window.status.clear();
  // The prepared -7 was used up by the first call, so this one succeeds.
  runners.ConnectAdapter();
  EXPECT_TRUE(window.status.empty()) << "success shows nothing";
}

TEST_F(BatchRunners, APortThatDoesNotOpenComesWithTheSystemsReason) {
  Strings asked;
  // Stands in for the system's answer and records the port it was asked about, which shows when
  // the runners ask at all.
  runners.SetPortDiagnosis([&asked](const std::string& port) {
    asked.push_back(port);
    return port + ": busy: another program has the port open. Close it and try again.";
  });
  const std::string text =
      "Communication port error! COM1: busy: another program has the port open. Close it and "
      "try again.";

  // An operation: the status text and the message box get the reason, the log and the exit
  // code stay the library's.
  state.batch_mode = false;
  fake.Answer("InitCom", -17);
  runners.RunVerify();
  EXPECT_EQ(window.status.back(), text);
  EXPECT_EQ(window.message_boxes, Strings{text});
  EXPECT_EQ(LogLine().substr(LogLine().find("--> ")), "--> Communication port error!\r\n");
  EXPECT_EQ(state.exit_code, 17);

  // Connecting the adapter alone: the status line.
  fake.Answer("InitCom", -17);
  runners.ConnectAdapter();
  EXPECT_EQ(window.status.back(), text);
  // Asked once for the operation and once for the connection alone; an earlier reason is not
  // reused.
  EXPECT_EQ(asked, (Strings{"COM1", "COM1"}));

  // Other failures, and a port error of a later call, are not the port's opening.
  fake.Answer("InitCom", -7);
  // The count stays at 2 through both runs: the reason is asked for when InitCom itself returns
  // -17, not for its -7 and not for a -17 from VerifyFile.
  runners.RunVerify();
  fake.Answer("VerifyFile", -17);
  runners.RunVerify();
  EXPECT_EQ(window.status.back(), "Communication port error!");
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(BatchRunners, AStopSignalEndsTheOperationAsInterrupted) {
  const struct {
    int signal_exit;
    bool batch_mode;
  } cases[] = {{130, true}, {143, true}, {130, false}};
  for (const auto& [signal_exit, batch_mode] : cases) {
    SCOPED_TRACE(std::to_string(signal_exit) + (batch_mode ? " batch" : " window"));
    state.batch_mode = batch_mode;
    window.message_boxes.clear();
    fake.Restart();
    int stop = 0;
    runners.SetStopSource([&stop] { return stop; });
    // The signal comes while the library programs: the link fails the exchange (-2).
    fake.Answer("ProgramFile", -2);
    fake.NotifyDuring("ProgramFile", 19, 40);
    state.settings[kBlowFuseAfterProgram] = 1;
    stop = signal_exit;
    runners.RunProgram();
    EXPECT_EQ(state.exit_code, signal_exit);
    EXPECT_EQ(window.status.back(), "Operation interrupted.");
    EXPECT_EQ(LogLine().substr(LogLine().find("--> ")), "--> interrupted\r\n");
    EXPECT_TRUE(runners.interrupted());
    // Released and switched off as after a failure; nothing else, no fuse.
    const Strings calls = fake.CallsOf({"ProgramFile", "BlowFuse", "ReleaseTarget", "SetVcc"});
    const Strings tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail[0].substr(0, 12), "ProgramFile(");
    EXPECT_EQ(Strings(tail.begin() + 1, tail.end()), (Strings{"ReleaseTarget()", "SetVcc(0)"}));
    // Nor does the window show a message box: it is about to close.
    EXPECT_TRUE(window.message_boxes.empty());
  }
}

TEST_F(BatchRunners, SwitchVccOffOnlyWhenConnected) {
  runners.SwitchVccOff();
  EXPECT_TRUE(fake.calls().empty());
  // With the supply left on, the reset ends with the target still powered, which gives
  // SwitchVccOff something to do. Afterwards the connection no longer counts.
  state.setting(kSupplyOffAfterOperation) = 0;
  runners.RunReset();
  fake.ClearCalls();
  runners.SwitchVccOff();
  EXPECT_EQ(fake.CallsOf({"SetVcc"}), Strings{"SetVcc(0)"});
  EXPECT_FALSE(runners.connected());
}

TEST(BatchFlags, ProgramAndResetOptions) {
  ProgramState state;
  // The flags add up: erase 0x02, information memory 0x04, erase check 0x08, verify 0x10. The
  // memory choice counts with erase on, so {0, 1, 0, 0, 1} gives 0x00, and the fuse setting adds
  // nothing even in the full row of 0x1E.
  const struct {
    std::array<int, 5> settings;
    int flags;
  } program[] = {
      {{0, 1, 0, 0, 1}, 0x00}, {{1, 1, 0, 0, 0}, 0x06}, {{1, 2, 0, 0, 0}, 0x02},
      {{1, 0, 0, 0, 0}, 0x02}, {{0, 0, 1, 0, 0}, 0x08}, {{0, 0, 0, 1, 0}, 0x10},
      {{1, 1, 1, 1, 1}, 0x1E},
  };
  for (const auto& c : program) {
    std::copy(c.settings.begin(), c.settings.end(), state.settings.begin());
    EXPECT_EQ(ProgramFlagsOf(state), c.flags);
  }
  // The kind gives 0x01 or 0x02 and releasing JTAG adds 0x04, so kind 0 with release is 0x05.
  const struct {
    int kind, release, flags;
  } reset[] = {{0, 0, 0x01}, {1, 0, 0x02}, {0, 1, 0x05}, {1, 1, 0x06}};
  for (const auto& c : reset) {
    state.setting(kResetKind) = c.kind;
    state.setting(kResetReleaseJtag) = c.release;
    EXPECT_EQ(ResetFlagsOf(state), c.flags);
  }
}

// Checks the edges between the classes: 0 and -1 are success, -2 to -28 give their own number, and
// an unknown error such as -100 falls back to 19, the general error. Of the positive results, 1
// and 0xFFFF are addresses and give 101, while 0x10001 and 0x3FFFF are file errors and give 100.
TEST(BatchExitCodes, OfEveryKindOfResult) {
  EXPECT_EQ(ExitCodeOfResult(0), 0);
  EXPECT_EQ(ExitCodeOfResult(-1), 0);
  for (int n = 2; n <= 28; ++n) EXPECT_EQ(ExitCodeOfResult(-n), n);
  EXPECT_EQ(ExitCodeOfResult(-100), 19) << "never one of the program's own codes";
  EXPECT_EQ(ExitCodeOfResult(0x10001), 100);
  EXPECT_EQ(ExitCodeOfResult(0x3FFFF), 100);
  EXPECT_EQ(ExitCodeOfResult(0xFFFF), 101);
  EXPECT_EQ(ExitCodeOfResult(1), 101);
}

}  // namespace
}  // namespace veldor::frontend
