// The command window and the about box against the dialog host double and the fake library.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../platform/elf_fixture.h"
#include "batch/log_file.h"
#include "dialogs/about_dialog.h"
#include "dialogs/command_window.h"
#include "fake_dialog_host.h"
#include "fake_library.h"
#include "temp_dir.h"
#include "res/small_window_templates.h"

namespace veldor::frontend {
namespace {

using testing::FakeDialogHost;
using testing::FakeLibrary;
using veldor::testing::TempDir;

// The program's state, runners and the fake library, as the main dialog hands them on.
class WindowFixture : public ::testing::Test {
 protected:
  // Members are built in declaration order and each takes references to earlier ones: the log
  // needs the state, the runners need the state and the log, and the context needs the state and
  // the runners. Moving a line up would hand out a reference to an object that isn't constructed
  // yet.
  FakeLibrary library_;
  ProgramState state_;
  // The fixed stamp keeps the log independent of the clock.
  LogFile log_{state_, [] { return LogTimestamp{"D", "T"}; }};
  Runners runners_{state_, FakeLibrary::Calls(), log_};
  DialogContext context_{state_, runners_, FakeLibrary::Calls(), {}, nullptr, nullptr};
};

// ---- command window ----

class CommandWindowTest : public WindowFixture {
 protected:
  // The window takes the host in its constructor, so the host can learn of the window only
  // afterwards, once both members exist.
  CommandWindowTest() { host_.Attach(&window_); }

  // Drives the window as a user would, through its controls. Both fields are filled before the
  // click because the click is what makes the window read them. The outcome can be checked as soon
  // as this returns.
  void Send(std::string_view command, std::string_view data) {
    host_.Type(res::kCommandCode, command);
    host_.Type(res::kCommandDataInput, data);
    host_.Click(res::kCommandSend);
  }
  // Filtering by name keeps other library calls out of the comparison.
  std::vector<std::string> Sent() const { return library_.CallsOf({"SendSSP_Command"}); }

  FakeDialogHost host_{res::CommandWindowTemplate()};
  CommandWindow window_{host_, context_};
};

// The n values "1 2 3 ..." as typed, and their bytes as the fake records them.
std::string Values(int n) {
  // Each number is followed by a blank, so Values(2) is "1 2 " and a case can append one more
  // value directly.
  std::string text;
  for (int i = 1; i <= n; ++i) text += std::to_string(i) + " ";
  return text;
}
std::string Bytes(int n) {
  // Here the blank comes before each number, so Bytes(2) is " 1 2". Sending no data therefore
  // leaves nothing between the two commas of the recorded call.
  std::string text;
  for (int i = 1; i <= n; ++i) text += " " + std::to_string(i);
  return text;
}

struct DataCase {
  const char* what;
  std::string data;
  // The data bytes sent, as the fake records them, or nothing when "Error" stops the send.
  std::optional<std::string> sent;
  // Offset in the typed text where the rejected value starts: in "1 2 256" it is 4. It is read
  // only when the send is stopped, so the other cases keep -1.
  int error_caret = -1;
  // Set when bytes are sent and the user is also told that some input was dropped.
  bool extra_message = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of a dump of the object's bytes.
void PrintTo(const DataCase& c, std::ostream* out) { *out << c.what; }

class CommandDataTest : public CommandWindowTest,
                        public ::testing::WithParamInterface<DataCase> {};

TEST_P(CommandDataTest, SplitsAtBlanksAndReadsEachValue) {
  const DataCase& c = GetParam();
  // Focus starts on another control, so finding it on the data field later proves that the error
  // moved it.
  host_.SetFocus(res::kCommandSend);
  Send("0x11", c.data);
  if (c.sent) {
    // The command 0x11 is recorded in decimal as 17, and 256 is the capacity of the reply buffer.
    EXPECT_EQ(Sent(), std::vector<std::string>{"SendSSP_Command(17," + *c.sent + ", 256)"});
    if (c.extra_message) {
      ASSERT_EQ(host_.messages().size(), 1u);
      EXPECT_EQ(host_.messages()[0].text, "Extra bytes are ignored.");
      EXPECT_EQ(host_.messages()[0].buttons, MessageButtons::kOk);
      EXPECT_EQ(host_.messages()[0].icon, MessageIcon::kNone);
    } else {
      EXPECT_TRUE(host_.messages().empty());
    }
  } else {
    EXPECT_TRUE(Sent().empty());
    // A fatal assertion, because the lines below index the first message and must not run on an
    // empty list.
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].text, "Error");
    EXPECT_EQ(host_.messages()[0].buttons, MessageButtons::kOk);
    EXPECT_EQ(host_.messages()[0].icon, MessageIcon::kNone);
    EXPECT_EQ(host_.FocusedControl(), res::kCommandDataInput);
    // Equal start and end mean a bare caret in front of the bad value, with no text selected.
    EXPECT_EQ(host_.selection(res::kCommandDataInput), std::make_pair(c.error_caret, c.error_caret));
  }
}

// Values are split at blanks only. In "\t5 \n6 \r\n7" the other white space stays attached to the
// values and is skipped in front of the digits, while in "5\t" it follows them and makes the value
// invalid. A leading 0 means octal, so "010" is 8 and "08" fails. At most 58 values are sent;
// trailing blanks after them raise no message. In the case with 509 blanks, the "0" of "0x12" is
// character 511, the last one read, so it arrives as a plain 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandDataTest,
    ::testing::Values(
        DataCase{"three_bytes", "0x02 0x00 0x10", " 2 0 16"},
        DataCase{"a_comma_is_no_separator", "0x02,0x00", std::nullopt, 0},
        DataCase{"runs_of_blanks_count_as_one", "2  0", " 2 0"},
        DataCase{"blanks_around", "   7   ", " 7"},
        DataCase{"empty_data", "", ""},
        DataCase{"blanks_only", "    ", ""},
        DataCase{"every_notation", "010 0XfF 9 0", " 8 255 9 0"},
        DataCase{"leading_white_space_is_skipped", "\t5 \n6 \r\n7", " 5 6 7"},
        DataCase{"trailing_tab_spoils_the_value", "1 5\t", std::nullopt, 2},
        DataCase{"line_break_inside_a_value", "1\n2", std::nullopt, 0},
        DataCase{"above_255", "1 2 256", std::nullopt, 4},
        DataCase{"negative", "3 -1", std::nullopt, 2},
        DataCase{"no_digits_after_0x", "0x", std::nullopt, 0},
        DataCase{"8_is_no_octal_digit", "1   08", std::nullopt, 4},
        DataCase{"not_a_number", "12 ab", std::nullopt, 3},
        DataCase{"error_after_many_values", Values(30) + "0x1FF", std::nullopt,
                 static_cast<int>(Values(30).size())},
        DataCase{"exactly_58_values", Values(58), Bytes(58)},
        DataCase{"59_values", Values(59), Bytes(58), -1, true},
        DataCase{"values_after_the_58th_are_not_read", Values(58) + "junk", Bytes(58), -1, true},
        DataCase{"blanks_after_the_58th_value", Values(58) + "    ", Bytes(58)},
        // The edit is read through a buffer of 512 characters: what lies beyond is not seen.
        DataCase{"text_beyond_511_characters", "1" + std::string(509, ' ') + "0x12", " 1 0"},
        DataCase{"bad_value_beyond_511_characters", "1" + std::string(600, ' ') + "x", " 1"}),
    [](const ::testing::TestParamInfo<DataCase>& param_info) { return param_info.param.what; });

TEST_F(CommandWindowTest, AnInvalidCommandByteSendsNothing) {
  for (const char* command : {"", "256", "0x100", "-1", "1 2", "abc"}) {
    SCOPED_TRACE(command);
    host_.ClearMessages();
    host_.SetFocus(res::kCommandSend);
    // The data is valid each time, so only the command can be the reason for refusal. "1 2" shows
    // that the command field isn't split into values.
    Send(command, "1 2");
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].text, "Value wrong or out of range!");
    EXPECT_EQ(host_.messages()[0].icon, MessageIcon::kStop);
    EXPECT_EQ(host_.FocusedControl(), res::kCommandCode);
  }
  EXPECT_TRUE(Sent().empty());
  // The largest accepted command, sent with empty data, shows that the earlier refusals leave the
  // window usable.
  Send("255", "");
  EXPECT_EQ(Sent(), std::vector<std::string>{"SendSSP_Command(255,, 256)"});
}

TEST_F(CommandWindowTest, ShowsTheReplyBytesWithTheWindowDisabledDuringTheCall) {
  // Old text is put in first, so that the check inside the call can tell that the field was
  // cleared before the library was entered.
  host_.SetText(res::kCommandDataReturn, "0x55 ");
  library_.send_reply = {1, 171, 0};
  // Without this flag the test would pass even if the hook, and the expectations in it, never ran.
  bool looked = false;
  library_.during_send = [&] {
    looked = true;
    EXPECT_TRUE(host_.wait_cursor());
    EXPECT_FALSE(host_.window_enabled());
    EXPECT_EQ(host_.Text(res::kCommandDataReturn), "");
  };
  Send("1", "");
  ASSERT_TRUE(looked);
  // Each byte becomes two upper-case hex digits with a trailing blank: 171 is shown as "0xAB ".
  EXPECT_EQ(host_.Text(res::kCommandDataReturn), "0x01 0xAB 0x00 ");
  EXPECT_TRUE(host_.messages().empty());
  EXPECT_FALSE(host_.wait_cursor());
  EXPECT_TRUE(host_.window_enabled());

  // The next reply replaces the last one.
  library_.send_reply = {0xFF};
  Send("1", "");
  EXPECT_EQ(host_.Text(res::kCommandDataReturn), "0xFF ");
}

TEST_F(CommandWindowTest, ShowsNoMoreThanTheReplyBufferHolds) {
  // A library that claims more bytes than the capacity it was given.
  library_.send_reply.assign(300, 0x5A);
  // Overrides the returned count with 300, so the window itself has to stop at the 256 bytes it
  // made room for.
  library_.Answer("SendSSP_Command", 300);
  Send("1", "");
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += "0x5A ";
  EXPECT_EQ(host_.Text(res::kCommandDataReturn), expected);
}

TEST_F(CommandWindowTest, LibraryResults) {
  struct ResultCase {
    int result;
    const char* message;  // nullptr: none
  };
  // Of the results that yield no bytes, only -4 and -2 are reported to the user; 0 and -1 pass
  // silently.
  for (const ResultCase c : {ResultCase{-4, "Adapter not connected!"},
                             ResultCase{-2, "Communication failed!"}, ResultCase{0, nullptr},
                             ResultCase{-1, nullptr}}) {
    SCOPED_TRACE(c.result);
    host_.ClearMessages();
    // Reply bytes are on offer in every case, so an empty field shows that the result decides what
    // is displayed.
    library_.send_reply = {7, 7};
    library_.Answer("SendSSP_Command", c.result);
    Send("1", "");
    EXPECT_EQ(host_.Text(res::kCommandDataReturn), "");
    if (c.message != nullptr) {
      ASSERT_EQ(host_.messages().size(), 1u);
      EXPECT_EQ(host_.messages()[0].text, c.message);
      EXPECT_EQ(host_.messages()[0].buttons, MessageButtons::kOk);
      EXPECT_EQ(host_.messages()[0].icon, MessageIcon::kStop);
    } else {
      EXPECT_TRUE(host_.messages().empty());
    }
    // The wait cursor and the disabled state must be undone on failures too, or the window would
    // stay unusable.
    EXPECT_FALSE(host_.wait_cursor());
    EXPECT_TRUE(host_.window_enabled());
  }
}

TEST_F(CommandWindowTest, ExitClosesTheWindow) {
  // No result exists until the window is closed, so the value below can only come from the click.
  EXPECT_FALSE(host_.end_result());
  host_.Click(res::kCommandExit);
  EXPECT_EQ(host_.end_result(), 2);
  EXPECT_TRUE(Sent().empty());
}

// ---- about box ----

using elf_fixture::BuildElf;
using elf_fixture::ElfFile;
using elf_fixture::ElfSection;
using elf_fixture::StringTableKey;
using elf_fixture::VersionRecord;

// An ELF file carrying a version record of these values.
std::string FileWithRecord(const std::vector<std::pair<std::string, std::string>>& values) {
  // The record is placed in a section named ".veldor_version", which is the only section added
  // here.
  ElfFile file;
  ElfSection section;
  section.name = ".veldor_version";
  section.contents = VersionRecord(values);
  file.sections.push_back(section);
  return BuildElf(file);
}

class AboutDialogTest : public WindowFixture {
 protected:
  AboutDialogTest() {
    host_.Attach(&dialog_);
    // The directory is set before any dialog starts, and the files may be written into it later.
    // EXPECT is used because GoogleTest's fatal assertions can't be used in a constructor.
    EXPECT_TRUE(state_.program_directory.Assign(folder_.directory()));
  }

  void WriteDeliverables() {
    // Different values in the two files, so that each text shows which file it came from.
    folder_.Write("veldor", FileWithRecord({{StringTableKey("ProductVersion"), "7.1.0"},
                                            {StringTableKey("LegalCopyright"), "(C) program"}}));
    folder_.Write("libveldor.so",
                  FileWithRecord({{StringTableKey("ProductVersion"), "3.2.1"},
                                  {StringTableKey("LegalCopyright"), "(C) library"}}));
  }

  // An identification reply: name, firmware 0x1234, hardware 0xFFFE, spare.
  static std::vector<uint8_t> IdentificationReply() {
    // Ten name characters fill offsets 0 to 9, then come two words with the low byte first: 0x34,
    // 0x12 is 0x1234, or 4660. With the two spare bytes the reply is exactly 16 long.
    return {'Z', 'R', 'A', '-', 'N', 'U', 'V', '6', '1', '0', 0x34, 0x12, 0xFE, 0xFF, 0, 0};
  }

  TempDir folder_{"frontend"};
  FakeDialogHost host_{res::AboutDialogTemplate()};
  AboutDialog dialog_{host_, context_};
};

TEST_F(AboutDialogTest, ShowsTheFilesVersionsAndTheAdaptersVersions) {
  WriteDeliverables();
  library_.send_reply = IdentificationReply();
  bool busy_during_call = false;
  // The runners' state is sampled inside the library call, as it is already reset when
  // OnInitDialog returns.
  library_.during_send = [&] { busy_during_call = runners_.busy(); };
  dialog_.OnInitDialog();

  EXPECT_EQ(host_.Text(res::kAboutProgramVersion), "7.1.0");
  EXPECT_EQ(host_.Text(res::kAboutCopyright), "(C) program");
  EXPECT_EQ(host_.Text(res::kAboutLibraryVersion), "3.2.1");
  // Unsigned words, least significant byte first: hardware at 12, firmware at 10.
  EXPECT_EQ(host_.Text(res::kAboutHardwareVersion), "65534");
  EXPECT_EQ(host_.Text(res::kAboutFirmwareVersion), "4660");
  // The data bytes are the character codes of the same ten-character name that opens the reply,
  // from 90 for 'Z' to 48 for '0'. The reply capacity is 16.
  EXPECT_EQ(library_.CallsOf({"SendSSP_Command"}),
            std::vector<std::string>{"SendSSP_Command(1, 90 82 65 45 78 85 86 54 49 48, 16)"});
  EXPECT_TRUE(busy_during_call);
  EXPECT_FALSE(runners_.busy());
  EXPECT_TRUE(host_.messages().empty());
  EXPECT_EQ(host_.FocusedControl(), res::kAboutOk);

  host_.Click(res::kAboutOk);
  EXPECT_EQ(host_.end_result(), 1);
}

TEST_F(AboutDialogTest, AdapterVersionsStayNotConnectedUnlessTheReplyHasSixteenBytes) {
  WriteDeliverables();
  struct ReplyCase {
    const char* what;
    std::vector<uint8_t> reply;
    std::optional<int> result;  // nothing: the count of bytes copied
  };
  // Only a spare byte is dropped, so both version words are still complete and the length alone
  // causes the refusal.
  std::vector<uint8_t> short_reply = IdentificationReply();
  short_reply.pop_back();
  for (const ReplyCase& c : {ReplyCase{"no adapter", {}, -4}, ReplyCase{"link failure", {}, -2},
                             ReplyCase{"acknowledge only", {}, std::nullopt},
                             ReplyCase{"fifteen bytes", short_reply, std::nullopt},
                             ReplyCase{"seventeen claimed", IdentificationReply(), 17}}) {
    SCOPED_TRACE(c.what);
    // Each case gets its own host and dialog, so texts left by an earlier case can't satisfy the
    // checks.
    FakeDialogHost host(res::AboutDialogTemplate());
    AboutDialog dialog(host, context_);
    host.Attach(&dialog);
    library_.send_reply = c.reply;
    // With 17 the claimed count exceeds the 16 bytes supplied, which shows that the length must
    // match exactly rather than just be sufficient.
    if (c.result) library_.Answer("SendSSP_Command", *c.result);
    dialog.OnInitDialog();
    EXPECT_EQ(host.Text(res::kAboutHardwareVersion), "n.c.");
    EXPECT_EQ(host.Text(res::kAboutFirmwareVersion), "n.c.");
    // A failed identification affects only the adapter's fields: the file versions still appear
    // and no message is raised.
    EXPECT_EQ(host.Text(res::kAboutProgramVersion), "7.1.0");
    EXPECT_TRUE(host.messages().empty());
    EXPECT_FALSE(runners_.busy());
  }
}

TEST_F(AboutDialogTest, MissingFilesAndValuesShowQuestionMarks) {
  // The folder is still empty here, so every text falls back to the placeholder.
  dialog_.OnInitDialog();
  EXPECT_EQ(host_.Text(res::kAboutProgramVersion), "???");
  EXPECT_EQ(host_.Text(res::kAboutCopyright), "???");
  EXPECT_EQ(host_.Text(res::kAboutLibraryVersion), "???");

  // A program file without a record; a library record without a copyright line.
  folder_.Write("veldor", "#!/bin/sh\necho not an ELF file\n");
  folder_.Write("libveldor.so", FileWithRecord({{StringTableKey("ProductVersion"), "3.2.1"}}));
  // The query is called directly from here on. A file that isn't ELF gives the same placeholder as
  // a missing one, and one absent value doesn't hide another in the same record.
  EXPECT_EQ(QueryVersionString(folder_.File("veldor"), "ProductVersion"), "???");
  EXPECT_EQ(QueryVersionString(folder_.File("libveldor.so"), "ProductVersion"), "3.2.1");
  EXPECT_EQ(QueryVersionString(folder_.File("libveldor.so"), "LegalCopyright"), "???");
}

}  // namespace
}  // namespace veldor::frontend
