// The main dialog on the offscreen platform against the real library and a simulated chip:
// programming from the Program page, the reset with both kinds and the JTAG release, the
// settings written back to VELDOR.INI when the dialog closes, the busy state during an
// operation, the supply-voltage message, Alt+1 to Alt+3, Enter and Escape, the menu with About
// and Help, the browse dialog and the layout of the template.
#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "batch/settings_file.h"
#include "dialogs/template_builder.h"
#include "gui_fixture.h"
#include "res/main_dialog_template.h"
#include "res/page_templates.h"

namespace veldor::frontend::gui_testing {
namespace {

using namespace res;
using zora::sim::CpuMode;
using zora::sim::PucCause;

// Drives the main dialog through its controls, then compares what the widgets and state() show
// with what the simulated chip, the log or the settings file hold. Settings are written before the
// dialog opens, because they form its starting state. Where a message or modal window is expected,
// its handler is armed before the click or trigger that raises it. Most tests use OpenMainDialog
// and look at the live dialog; the two that check what is saved use RunProgram instead, because
// the settings can only be read back once the program has ended.
constexpr const char* kImageSource = VELDOR_SOURCE_DIR "/examples/images/blink-zora16f216.txt";

// Binary mode keeps the line ends as they are, so a copy made with WriteFile matches the source. A
// path that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bytes of a QX-Text image: "@addr" lines, then hex bytes, "q" at the end.
std::map<std::uint16_t, std::uint8_t> QxTextBytes(const std::string& text) {
  std::map<std::uint16_t, std::uint8_t> bytes;
  std::istringstream lines(text);
  std::string word;
  unsigned address = 0;
  // Splitting on whitespace makes line length and line ends irrelevant. "@C100 01 02 q" gives
  // 0xC100 -> 0x01 and 0xC101 -> 0x02.
  while (lines >> word) {
    if (word == "q") break;
    if (word[0] == '@') {
      address = static_cast<unsigned>(std::stoul(word.substr(1), nullptr, 16));
    } else {
      // The address moves on after each byte until the next "@" sets it anew. If an address comes
      // up twice, the later byte replaces the earlier one.
      bytes[static_cast<std::uint16_t>(address++)] =
          static_cast<std::uint8_t>(std::stoul(word, nullptr, 16));
    }
  }
  return bytes;
}

template <typename Widget>
bool Enabled(Widget* widget) {
  return widget != nullptr && widget->isEnabled();
}

// Adds nothing to GuiFixture; the separate type gives the plain tests their own suite name beside
// the parameterized GuiReset.
class GuiMainDialog : public GuiFixture {};

TEST_F(GuiMainDialog, ProgramsTheImageThroughTheProgramPage) {
  const std::string image = WriteFile("blink.txt", ReadFile(kImageSource));
  WriteSetting(kMainSection, "FileName", image);
  // Keeps the run from blowing the fuse along with programming, which the FuseBlown check below
  // relies on.
  WriteSetting(kMainSection, "ProgramBlowFuse", "0");
  OpenMainDialog();
  EXPECT_EQ(state().image_file_name, "blink.txt");
  // The file name edit has the first focus: it shows the whole path then.
  EXPECT_EQ(ControlAs<QLineEdit>(kMainImageFileEdit)->text().toStdString(), image);

  Click(PageControl(kProgramPageIndex, kProgramButton));

  EXPECT_EQ(StatusText(), "Program successful.");
  const auto expected = QxTextBytes(ReadFile(image));
  // Without this an empty image would skip the loop below and the test would pass without
  // comparing a byte.
  ASSERT_FALSE(expected.empty());
  // Only addresses named in the image are compared; the rest of the chip's memory is not looked
  // at.
  for (const auto& [address, value] : expected) {
    const auto chip = sim().ChipBytes(address, 1);
    ASSERT_EQ(chip.size(), 1u);
    EXPECT_EQ(chip[0], value) << "at 0x" << std::hex << address;
  }
  EXPECT_FALSE(sim().FuseBlown());
  const std::string log = LogText();
  EXPECT_NE(log.find(chip() + " Program File \"" + image + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("--> Ok."), std::string::npos) << log;
}

// One combination of reset kind and JTAG release, with what the simulator must report for it: the
// cause of the PUC and whether the CPU runs afterwards or stays under JTAG.
struct ResetCase {
  const char* name;
  int kind_button;
  bool release;
  PucCause cause;
  bool running;
};

// Lets GoogleTest print a case by its name in a failure instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ResetCase& c) { return out << c.name; }

class GuiReset : public GuiFixture, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(GuiReset, ResetsWithTheChosenKindAndRelease) {
  const ResetCase& c = GetParam();
  // A program that stays where it starts: `jmp $` at 0xFFFC, and the reset vector to it.
  const std::uint8_t program[4] = {0xFF, 0x3F, 0xFC, 0xFF};
  // Words are stored low byte first: FF 3F is the jump 0x3FFF at 0xFFFC, and FC FF is the vector
  // 0xFFFC at 0xFFFE. Because the jump goes to itself, a released CPU keeps running instead of
  // wandering into other memory.
  ASSERT_TRUE(sim().LoadChipMemory(0xFFFC, program));
  WriteSetting(kMainSection, "SupplyVoltageOff", "0");  // keep the target powered to look at it
  // Stores the opposite of what the case wants, because the click below flips the box once. For
  // release = true it stores "0", and the click then checks it. Storing the wanted value would
  // make the click undo it.
  WriteSetting(kMainSection, "ResetJtagRelease", c.release ? "0" : "1");
  OpenMainDialog();

  Click(Control(c.kind_button));
  Click(Control(kMainJtagRelease));  // toggled into the case's state
  ASSERT_EQ(ControlAs<QCheckBox>(kMainJtagRelease)->isChecked(), c.release);
  Click(Control(kMainResetButton));

  EXPECT_EQ(StatusText(), "Reset successful.");
  // A lower bound, so further PUCs of the same cause do no harm; the next check pins down which
  // cause came last.
  EXPECT_GE(sim().PucCount(c.cause), 1u);
  EXPECT_EQ(sim().LastPucCause(), c.cause);
  const auto cpu = sim().Cpu();
  ASSERT_TRUE(cpu);
  if (c.running) {
    EXPECT_EQ(cpu->mode, CpuMode::kRunning);
    EXPECT_EQ(cpu->started_at, 0xFFFC) << "running from its reset vector";
  } else {
    EXPECT_TRUE(cpu->UnderJtag());
  }
  // The state holds the kind as the button's distance from kMainResetPuc, so the PUC kind is 0.
  // The ids of the two radio buttons must keep that distance.
  EXPECT_EQ(state().setting(kResetKind), c.kind_button - kMainResetPuc);
  EXPECT_EQ(state().setting(kResetReleaseJtag), c.release ? 1 : 0);
  const std::string log = LogText();
  EXPECT_NE(log.find(chip() + " Reset --> Ok."), std::string::npos) << log;
}

// The last argument names each instance after its case, so a failure reads ".../PucRelease" rather
// than an index. The names must therefore be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GuiReset,
    ::testing::Values(ResetCase{"Puc", kMainResetPuc, false, PucCause::kJtagControl, false},
                      ResetCase{"PucRelease", kMainResetPuc, true, PucCause::kJtagControl, true},
                      ResetCase{"Pin", kMainResetRstNmi, false, PucCause::kResetPin, false},
                      ResetCase{"PinRelease", kMainResetRstNmi, true, PucCause::kResetPin, true}),
    [](const ::testing::TestParamInfo<ResetCase>& param) { return std::string(param.param.name); });

TEST_F(GuiMainDialog, WritesTheSettingsBackWhenTheProgramCloses) {
  // Each stored value differs from what the clicks below leave behind (ResetOption goes from 1 to
  // 2, SupplyVoltageOff from 1 to 0), so a setting that is not written back cannot pass.
  WriteSetting(kMainSection, "ResetOption", "1");
  WriteSetting(kMainSection, "ResetJtagRelease", "0");
  WriteSetting(kMainSection, "SupplyVoltageOff", "1");
  const std::string image = WriteFile("first.txt", ReadFile(kImageSource));
  WriteSetting(kMainSection, "FileName", image);

  const int exit_code = RunProgram([this](QDialog& dialog) {
    Click(Control(kMainResetRstNmi));
    Click(Control(kMainJtagRelease));
    Click(Control(kMainVccSwitchOff));
    // This file is never created: no operation runs here, and only the path has to reach the
    // settings file.
    TypeInto(Control(kMainImageFileEdit), QString::fromStdString(folder() + "other/new.hex"));
    // 3.0 V and one step up.
    auto* spin = dynamic_cast<UpDownControl*>(Control(kMainVccSpin));
    ASSERT_NE(spin, nullptr);
    spin->up_button()->click();
    EXPECT_EQ(ControlAs<QLineEdit>(kMainVccEdit)->text(), "3.1 V");
    RequestClose(dialog);
  });

  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(ReadSetting(kMainSection, "ResetOption"), "2");
  EXPECT_EQ(ReadSetting(kMainSection, "ResetJtagRelease"), "1");
  EXPECT_EQ(ReadSetting(kMainSection, "SupplyVoltageOff"), "0");
  EXPECT_EQ(ReadSetting(kMainSection, "FileName"), folder() + "other/new.hex");
  EXPECT_EQ(ReadSetting(kMainSection, "SupplyVoltage"), "3.1");
  // Nothing above touches the port, baud rate or device, so these check that saving keeps settings
  // the user left alone.
  EXPECT_EQ(ReadSetting(kMainSection, "Port"), "COM1");
  EXPECT_EQ(ReadSetting(kMainSection, "BaudRate"), "115200");
  EXPECT_EQ(ReadSetting(kMainSection, "LastDevice"), chip());
}

TEST_F(GuiMainDialog, AChosenDeviceGivesItsDefaultsToTheSettingsFile) {
  // Both values differ from the defaults of the device chosen below, so the later checks show that
  // choosing it replaced them.
  WriteSetting(kMainSection, "EraseBy", "1");
  WriteSetting(kMainSection, "SupplyVoltage", "3.3");
  const int exit_code = RunProgram([this](QDialog& dialog) {
    ChooseEntry(ControlAs<QComboBox>(kMainDeviceList), "ZORA16F124");
    EXPECT_EQ(ControlAs<QLineEdit>(kMainVccEdit)->text(), "1.8 V");
    EXPECT_EQ(ControlAs<QLabel>(kMainDeviceInfo)->text(), "RAM: 128 B  FLASH: 2 kB  (+256 B)  ");
    RequestClose(dialog);
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(ReadSetting(kMainSection, "LastDevice"), "ZORA16F124");
  EXPECT_EQ(ReadSetting(kMainSection, "SupplyVoltage"), "1.8");
  EXPECT_EQ(ReadSetting(kMainSection, "EraseBy"), "2") << "by device, the device's default";
  // Matches the 2 kB in the info label: 0x10000 - 0x800 = 0xF800, a range that ends at the top of
  // the 64 kB address space.
  EXPECT_EQ(ReadSetting(kMainSection, "EraseStart"), "0xF800");
}

TEST_F(GuiMainDialog, TheBusyStateDisablesTheControlsAndRefusesTheClose) {
  // The list below includes the command window button, which the layout test expects to be hidden
  // when this setting is not written.
  WriteSetting(kOptionsSection, "\\Test", "1");
  OpenMainDialog();
  // Every command takes a while, so that the dialog is painted and looked at in between.
  for (int code = 0; code < 256; ++code) {
    sim().SetCommandDelay(static_cast<std::uint8_t>(code), std::chrono::milliseconds(15));
  }
  const std::vector<int> registered = {
      kMainImageFileEdit, kMainDeviceList, kMainVccEdit,      kMainVccSpin,     kMainPortList,
      kMainBaudList,      kMainBrowseButton, kMainResetPuc,   kMainResetRstNmi, kMainResetButton,
      kMainJtagRelease,   kMainVccSwitchOff, kMainCommandWindowButton};
  // The four flags below start at the value that fails their check. The empty list would pass by
  // itself, so seen_busy has to be asserted before it means anything.
  bool seen_busy = false;
  std::vector<int> enabled_while_busy;
  bool tabs_enabled = false;
  bool page_button_enabled = true;
  bool closed_while_busy = true;
  bool menu_enabled = true;
  QTimer probe;
  // At 1 ms against 15 ms per command, the probe gets many chances to fire while the reset is
  // under way.
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Takes one look, at the first busy tick. The flag is set before anything else, so a later
    // tick, even one during the close request, does nothing.
    if (seen_busy || !runners().busy()) return;
    seen_busy = true;
    for (const int id : registered) {
      if (Control(id)->isEnabled()) enabled_while_busy.push_back(id);
    }
    tabs_enabled = Control(kMainTabs)->isEnabled();
    page_button_enabled = PageControl(kProgramPageIndex, kProgramButton)->isEnabled();
    auto* menu = main_dialog().findChild<QToolButton*>("system_menu");
    // A missing menu counts as enabled and so fails the check below instead of slipping through.
    menu_enabled = menu == nullptr || menu->menu()->actions().front()->isEnabled();
    RequestClose(main_dialog());
    closed_while_busy = !main_dialog().isVisible();
  });
  probe.start();
  // The reset runs within this click, so only the timer can observe the busy dialog; its findings
  // are checked afterwards.
  Click(Control(kMainResetButton));
  probe.stop();

  ASSERT_TRUE(seen_busy) << "the operation never let the dialog run";
  // The message is built only when the check fails, so element 0 is never read from an empty list.
  EXPECT_TRUE(enabled_while_busy.empty()) << "first still enabled: " << enabled_while_busy[0];
  EXPECT_TRUE(tabs_enabled) << "the tabs stay usable during an operation";
  EXPECT_FALSE(page_button_enabled) << "the pages' controls are registered too";
  EXPECT_FALSE(menu_enabled) << "About and Help are greyed";
  EXPECT_FALSE(closed_while_busy);
  EXPECT_EQ(StatusText(), "Reset successful.");
  for (const int id : registered) EXPECT_TRUE(Control(id)->isEnabled()) << id;
  EXPECT_TRUE(CloseMainDialog()) << "after the operation the dialog closes";
}

TEST_F(GuiMainDialog, AVoltageOutsideTheRangeIsRefusedBeforeTheReset) {
  OpenMainDialog();
  // With a decimal point this would be inside the range; the comma makes the entry invalid.
  TypeInto(Control(kMainVccEdit), "3,3");
  AnswerNextMessage();
  Click(Control(kMainResetButton));
  ASSERT_EQ(message_texts().size(), 1u);
  EXPECT_EQ(message_texts()[0],
            "Wrong entry for supply voltage.\nValid entries are voltages between 1.8V and 3.6V.");
  EXPECT_EQ(message_titles()[0], "ZORA16 Programmer");
  EXPECT_EQ(message_icons()[0], QMessageBox::NoIcon);
  ProcessEvents();
  EXPECT_EQ(main_dialog().focusWidget(), Control(kMainVccEdit));
  // The whole entry is selected, so the next thing typed replaces it.
  EXPECT_EQ(ControlAs<QLineEdit>(kMainVccEdit)->selectedText(), "3,3");
  EXPECT_EQ(sim().PucCount(PucCause::kJtagControl), 0u) << "no reset ran";
  EXPECT_TRUE(LogText().empty());
}

TEST_F(GuiMainDialog, AltDigitsSwitchThePagesAlsoFromInsideAPage) {
  OpenMainDialog();
  EXPECT_TRUE(Page(kProgramPageIndex)->isVisible());
  EXPECT_FALSE(Page(kEraseVerifyPageIndex)->isVisible());
  // Focus starts on a control inside the page, then on one of the dialog's own edits further down:
  // the shortcut has to work from both. The bar counts from 0, so Alt+2 gives index 1.
  PageControl(kProgramPageIndex, kProgramVerify)->setFocus();
  ProcessEvents();
  PressKey(Qt::Key_2, Qt::AltModifier);
  auto* tabs = dynamic_cast<TabControl*>(Control(kMainTabs));
  EXPECT_EQ(tabs->bar()->currentIndex(), 1);
  EXPECT_FALSE(Page(kProgramPageIndex)->isVisible());
  EXPECT_TRUE(Page(kEraseVerifyPageIndex)->isVisible());

  Control(kMainVccEdit)->setFocus();
  ProcessEvents();
  PressKey(Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(tabs->bar()->currentIndex(), 2);
  EXPECT_TRUE(Page(kReadOutPageIndex)->isVisible());
  EXPECT_EQ(ControlAs<QLineEdit>(kMainVccEdit)->text(), "3.0 V") << "the key typed nothing";

  ChooseTab(0);
  EXPECT_TRUE(Page(kProgramPageIndex)->isVisible());
  EXPECT_FALSE(Page(kReadOutPageIndex)->isVisible());
}

TEST_F(GuiMainDialog, TheVoltageEditsArrowKeysStepTheSpinWithinTheRange) {
  WriteSetting(kMainSection, "SupplyVoltage", "3.5");
  OpenMainDialog();
  auto* edit = ControlAs<QLineEdit>(kMainVccEdit);
  edit->setFocus();
  ProcessEvents();
  PressKey(Qt::Key_Up);
  EXPECT_EQ(edit->text(), "3.6 V");
  PressKey(Qt::Key_Up);
  EXPECT_EQ(edit->text(), "3.6 V") << "the device's highest voltage";
  EXPECT_EQ(state().vcc_millivolts, 3600);
  PressKey(Qt::Key_Down);
  EXPECT_EQ(edit->text(), "3.5 V");
  EXPECT_EQ(state().vcc_millivolts, 3500);
  auto* spin = dynamic_cast<UpDownControl*>(Control(kMainVccSpin));
  ASSERT_NE(spin, nullptr);
  // The spin counts tenths of a volt while the state holds millivolts: 3.5 V is position 35 and
  // 3500, and the range 1.8 V to 3.6 V is 18 to 36.
  EXPECT_EQ(spin->position(), 35);
  EXPECT_EQ(spin->low(), 18);
  EXPECT_EQ(spin->high(), 36);
}

TEST_F(GuiMainDialog, EnterAndEscapeLeaveTheDialogOpen) {
  OpenMainDialog();
  Control(kMainVccEdit)->setFocus();
  ProcessEvents();
  // By default a QDialog presses its default button on Return and rejects itself on Escape. The
  // visibility check covers the second, the PUC count a reset started by the first.
  PressKey(Qt::Key_Return);
  PressKey(Qt::Key_Escape);
  EXPECT_TRUE(main_dialog().isVisible());
  EXPECT_EQ(sim().PucCount(PucCause::kJtagControl), 0u) << "Enter started nothing";
  EXPECT_TRUE(CloseMainDialog());
}

TEST_F(GuiMainDialog, TheMenuOffersAboutAndHelpAndF1OpensTheHelp) {
  OpenMainDialog();
  auto* button = main_dialog().findChild<QToolButton*>("system_menu");
  ASSERT_NE(button, nullptr);
  const QList<QAction*> actions = button->menu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "&About ZORA16 Programmer...");
  // Qt shows the text after the tab as a shortcut hint, which binds no key by itself, so F1 is
  // also pressed for real below.
  EXPECT_EQ(actions[1]->text(), "Open &Help...\tF1");
  EXPECT_EQ(main_dialog().contextMenuPolicy(), Qt::ActionsContextMenu);

  actions[1]->trigger();
  EXPECT_EQ(help_requests(), 1);
  Control(kMainVccEdit)->setFocus();
  ProcessEvents();
  PressKey(Qt::Key_F1);
  EXPECT_EQ(help_requests(), 2);

  bool about_shown = false;
  OnNextModal([&](QWidget& window) {
    about_shown = window.isVisible() && window.parentWidget() == &main_dialog();
    // The handler has to close the window itself, as nobody else will. If no window appears,
    // about_shown stays false.
    qobject_cast<QDialog*>(&window)->reject();
  });
  actions[0]->trigger();
  ProcessEvents();
  EXPECT_TRUE(about_shown);
}

TEST_F(GuiMainDialog, BrowseTakesTheFileChosenInTheFileDialog) {
  std::filesystem::create_directories(folder() + "images");
  // A lone Intel-Hex end record holds no data, which is enough because browsing only takes over
  // the path.
  const std::string chosen = WriteFile("images/app.hex", ":00000001FF\n");
  OpenMainDialog();
  QStringList filters;
  OnNextModal([&](QWidget& window) {
    auto* chooser = qobject_cast<QFileDialog*>(&window);
    ASSERT_NE(chooser, nullptr);
    filters = chooser->nameFilters();
    GuiFixture::ChooseInFileDialog(*chooser, chosen);
  });
  Click(Control(kMainBrowseButton));
  EXPECT_EQ(filters, (QStringList{"QX-Text files (*.txt)", "Intel-Hex files (*.hex *.z16)",
                                  "All files (*)"}));
  // The edit shows the bare name while the state keeps the directory separately, with its trailing
  // slash.
  EXPECT_EQ(ControlAs<QLineEdit>(kMainImageFileEdit)->text(), "app.hex");
  EXPECT_EQ(state().image_directory, folder() + "images/");
  EXPECT_FALSE(ControlAs<QLabel>(kMainImageDirectory)->text().isEmpty());
}

TEST_F(GuiMainDialog, IsLaidOutAsItsTemplateSays) {
  OpenMainDialog();
  QDialog& dialog = main_dialog();
  // Dialog units scale with the font, so the expected pixels are computed from the dialog's own
  // font. The numbers below repeat the template's and must change with it.
  const DialogUnits units(dialog.font());
  EXPECT_EQ(dialog.size(), units.ToPixels(0, 0, 397, 286).size());
  EXPECT_EQ(dialog.windowTitle(), "ZORA16 Programmer");
  EXPECT_EQ(Control(kMainResetButton)->geometry(), units.ToPixels(18, 200, 50, 16));
  EXPECT_EQ(Control(kMainStatusLine)->geometry(), units.ToPixels(18, 245, 359, 12));
  EXPECT_FALSE(Control(kMainCommandWindowButton)->isVisible()) << "test mode only";
  // The spin sits in the voltage edit's right edge.
  const QRect edit = Control(kMainVccEdit)->geometry();
  const QRect spin = Control(kMainVccSpin)->geometry();
  // QRect::right() is left + width - 1, so the + 1 means the spin touches the edit with neither
  // gap nor overlap.
  EXPECT_EQ(spin.left(), edit.right() + 1);
  EXPECT_EQ(spin.top(), edit.top());
  EXPECT_EQ(spin.right(), units.ToPixels(305, 28, 72, 13).right());
  // Each page lies inside the tab control's display area, not clipped.
  auto* tabs = dynamic_cast<TabControl*>(Control(kMainTabs));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->bar()->count(), 3);
  EXPECT_EQ(tabs->bar()->tabText(1), "Erase / Verify    [&2]");
  for (int i = 0; i < 3; ++i) {
    QWidget* page = Page(i);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(tabs->display_area()->rect().contains(page->geometry())) << i;
  }
  // The port list: COM1 to COM4, COM1 as stored.
  auto* ports = ControlAs<QComboBox>(kMainPortList);
  EXPECT_EQ(ports->currentText(), "COM1");
  EXPECT_EQ(ports->count(), 4);
}

}  // namespace
}  // namespace veldor::frontend::gui_testing
