// The command window and the about box of the real program against the simulated adapter.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "gui_fixture.h"
#include "res/main_dialog_template.h"
#include "res/small_window_templates.h"
#include "res/string_table.h"
#include "veldor.h"
#include "veldor/platform/module_path.h"
#include "veldor/platform/version_info.h"

namespace veldor::frontend::gui_testing {
namespace {

// Drives the program's command window and about box as a user would and compares what they show
// with the simulated adapter and the files' version records. Controls are found by object name,
// which is the resource id in decimal. Each test registers a callback with OnNextModal before it
// opens the window; the callback works the controls, copies what it needs into locals and closes
// the window. The checks then run on those locals.
QWidget* Find(QWidget& window, int id) {
  return window.findChild<QWidget*>(QString::number(id));
}

// What a control of a small window shows, whichever widget the builder made of it.
std::string TextOf(QWidget& window, int id) {
  // A missing control gives a null widget, every qobject_cast of null is null, and the call ends
  // in the marker text below instead of a crash.
  QWidget* widget = Find(window, id);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text().toStdString();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    return plain->toPlainText().toStdString();
  }
  // QPlainTextEdit does not derive from QTextEdit, so each of the two needs its own cast.
  if (auto* rich = qobject_cast<QTextEdit*>(widget)) return rich->toPlainText().toStdString();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
  return "<no text control " + std::to_string(id) + ">";
}

// The value of the file's version record, read directly.
std::string RecordValue(const std::string& path, const std::string& name) {
  // The buffer takes its size from the file's record; a size of 0 leaves it empty and is reported
  // as "<no record>".
  std::vector<std::byte> record(platform::VersionInfoSize(path));
  if (record.empty() || !platform::ReadVersionInfo(path, record)) return "<no record>";
  const auto value = platform::QueryVersionValue(record, "\\StringFileInfo\\040904b0\\" + name);
  return value ? std::string(*value) : "<no value>";
}

// Only the low eight bits are printed, so a caller gets the high byte of a word by shifting first:
// for 0x0123, Hex(word) gives "0x23 " and Hex(word >> 8) gives "0x01 ". The trailing space is part
// of the result.
std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X ", byte & 0xFF);
  return text;
}

class SmallWindowsGuiTest : public GuiFixture {};

TEST_F(SmallWindowsGuiTest, CommandWindowSendsTheIdentificationAndShowsTheReply) {
  WriteSetting("Options", "\\Test", "1");
  OpenMainDialog();
  QWidget* button = Control(res::kMainCommandWindowButton);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());

  std::string caption;
  std::string reply;
  // Has to be registered before the click on the button below, because the callback is what closes
  // the modal window.
  OnNextModal([&](QWidget& window) {
    caption = window.windowTitle().toStdString();
    TypeInto(Find(window, res::kCommandCode), "0x01");
    // The placeholder name the host sends; the adapter does not look at it.
    TypeInto(Find(window, res::kCommandDataInput),
             "0x5A 0x52 0x41 0x2D 0x3F 0x3F 0x3F 0x36 0x31 0x30");
    Click(Find(window, res::kCommandSend));
    // Read before Exit is clicked, while the window and its controls are still there.
    reply = TextOf(window, res::kCommandDataReturn);
    Click(Find(window, res::kCommandExit));
  });
  Click(button);

  EXPECT_EQ(caption, "Command Window ");
  // Name, firmware word, hardware word and a spare word, each low byte first.
  const zora::sim::Options adapter;
  std::string expected;
  // The cast to unsigned char keeps a negative char from being widened with its sign.
  for (const char c : adapter.model) expected += Hex(static_cast<unsigned char>(c));
  for (const unsigned word : {unsigned{adapter.firmware}, unsigned{adapter.hardware}, 0u}) {
    expected += Hex(word) + Hex(word >> 8);
  }
  EXPECT_EQ(reply, expected);
  EXPECT_TRUE(message_texts().empty());
  EXPECT_TRUE(CloseMainDialog());
}

TEST_F(SmallWindowsGuiTest, CommandWindowRefusesAValueAndSendsNothing) {
  WriteSetting("Options", "\\Test", "1");
  OpenMainDialog();
  // A value the window would not show, so a callback that never ran cannot pass for an empty
  // reply.
  std::string reply = "<not read>";
  OnNextModal([&](QWidget& window) {
    TypeInto(Find(window, res::kCommandCode), "1");
    TypeInto(Find(window, res::kCommandDataInput), "0x02,0x00");
    // Arranged before Send is clicked, since the message appears during that click.
    AnswerNextMessage();
    Click(Find(window, res::kCommandSend));
    reply = TextOf(window, res::kCommandDataReturn);
    Click(Find(window, res::kCommandExit));
  });
  Click(Control(res::kMainCommandWindowButton));
  ASSERT_EQ(message_texts().size(), 1u);
  EXPECT_EQ(message_texts()[0], "Error");
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(CloseMainDialog());
}

TEST_F(SmallWindowsGuiTest, AboutBoxShowsTheFilesAndTheAdaptersVersions) {
  // The program's folder of this test gets the built program and library, as an installed
  // folder holds them side by side.
  const std::string built = platform::ModuleDirectoryOf(reinterpret_cast<const void*>(&InitCom));
  ASSERT_FALSE(built.empty());
  for (const char* name : {"veldor", "libveldor.so"}) {
    // Names are appended without a separator, so both folder strings have to end in one.
    std::filesystem::create_symlink(built + name, folder() + name);
  }
  const std::string version = RecordValue(built + "veldor", "ProductVersion");
  // The pattern also rejects the markers "<no record>" and "<no value>", so the later comparison
  // cannot rest on a version that was not found.
  ASSERT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;

  OpenMainDialog();
  std::map<int, std::string> texts;
  std::string caption;
  OnNextModal([&](QWidget& box) {
    caption = box.windowTitle().toStdString();
    for (const int id : {res::kAboutProgramVersion, res::kAboutLibraryVersion,
                         res::kAboutCopyright, res::kAboutHardwareVersion,
                         res::kAboutFirmwareVersion}) {
      texts[id] = TextOf(box, id);
    }
    Click(Find(box, res::kAboutOk));
  });
  QAction* about = nullptr;
  // The command has no id to look up here, so it is found by its text from the string table; with
  // no match the pointer stays null and the assertion below stops the test.
  for (QAction* action : main_dialog().actions()) {
    if (action->text().toStdString() == res::LoadString(res::kStrAbout)) about = action;
  }
  ASSERT_NE(about, nullptr) << "no About command on the main dialog";
  about->trigger();
  ProcessEvents();

  EXPECT_EQ(caption, "About ZORA16 Programmer");
  EXPECT_EQ(texts[res::kAboutProgramVersion], version);
  EXPECT_EQ(texts[res::kAboutLibraryVersion], RecordValue(built + "libveldor.so", "ProductVersion"));
  EXPECT_EQ(texts[res::kAboutCopyright], RecordValue(built + "veldor", "LegalCopyright"));
  // The expected versions come from default options, so the fixture's adapter has to run with
  // those defaults. The box shows them as decimal numbers, unlike the command window's hexadecimal
  // bytes.
  const zora::sim::Options adapter;
  EXPECT_EQ(texts[res::kAboutHardwareVersion], std::to_string(adapter.hardware));
  EXPECT_EQ(texts[res::kAboutFirmwareVersion], std::to_string(adapter.firmware));
  EXPECT_TRUE(CloseMainDialog());
}

}  // namespace
}  // namespace veldor::frontend::gui_testing
