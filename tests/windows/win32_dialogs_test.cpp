// The window classes through the Win32 dialog host, with the system's dialogs made from the
// program's resources and driven by the system's messages: a program run started once by a
// click and once by Enter on the focused button, the erase question before the erase, Alt+1 to
// Alt+3 from inside a page, Tab from the tab control into the visible page, a mnemonic that
// reaches the visible page only, the voltage's arrow keys, Enter and Escape that leave the
// dialog open, the system menu with About and Help and F1, the device chosen from its list,
// the browse and save dialogs of the system, and the settings written back on close.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/settings_file.h"
#include "res/main_dialog_template.h"
#include "res/page_templates.h"
#include "res/small_window_templates.h"
#include "win32_dialog_fixture.h"

namespace veldor::frontend::win32_testing {
namespace {

using namespace res;

constexpr char kImage[] = "@C000\n31 40 00 03 3F 40 00 00\n@FFFE\n00 C0\nq\n";

bool Visible(HWND window) { return window != nullptr && ::IsWindowVisible(window) != FALSE; }

bool Checked(HWND button) {
  return ::SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int SelectedTab(HWND tabs) { return static_cast<int>(::SendMessageA(tabs, TCM_GETCURSEL, 0, 0)); }

std::vector<std::string> MenuTexts(HMENU menu) {
  std::vector<std::string> texts;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    char text[128] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    texts.emplace_back(text);
  }
  return texts;
}

class Win32MainDialogTest : public Win32DialogTest {};

// The system's file dialogs take their filters as pairs of zero-terminated texts, ended by an
// empty one; the string table writes them as "|" pairs ended by "||".
TEST(Win32FileDialogFilter, TurnsTheTablesPairsIntoTheSystemsForm) {
  using namespace std::string_literals;
  const struct {
    std::string_view table;
    std::string system;
  } cases[] = {
      {"QX-Text file (*.txt)|*.txt|Intel-Hex file (*.hex; *.z16)|*.hex;*.z16||",
       "QX-Text file (*.txt)\0*.txt\0Intel-Hex file (*.hex; *.z16)\0*.hex;*.z16\0\0"s},
      {"All files (*.*)|*.*", "All files (*.*)\0*.*\0\0"s},  // without the closing "||"
      {"", "\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(FileDialogFilter(c.table), c.system) << c.table;
}

// ---- running an operation ----

enum class Start { kClick, kEnterOnTheFocusedButton };

class Win32ProgramStart : public Win32DialogTest, public ::testing::WithParamInterface<Start> {};

TEST_P(Win32ProgramStart, ProgramsTheImageFileOnce) {
  const std::string image = WriteFile("blink.txt", kImage);
  WriteSetting(kMainSection, "FileName", image);
  WriteSetting(kMainSection, "ProgramBlowFuse", "0");
  OpenMainDialog();
  const HWND program = PageControl(PageKind::kProgram, kProgramButton);
  ASSERT_TRUE(::IsWindowEnabled(program));
  if (GetParam() == Start::kClick) {
    Click(program);
  } else {
    ::SetFocus(program);
    PressKey(VK_RETURN);
  }
  const std::vector<std::string> runs = library().CallsOf({"ProgramFile"});
  ASSERT_EQ(runs.size(), 1u) << "one press, one run";
  EXPECT_EQ(runs[0].find("ProgramFile(" + image + ", "), 0u) << runs[0];
  EXPECT_EQ(TextOf(Control(kMainStatusLine)), "Program successful.");
}

INSTANTIATE_TEST_SUITE_P(Starts, Win32ProgramStart,
                         ::testing::Values(Start::kClick, Start::kEnterOnTheFocusedButton),
                         [](const ::testing::TestParamInfo<Start>& param) {
                           return param.param == Start::kClick ? std::string("Click")
                                                               : std::string("Enter");
                         });

TEST_F(Win32MainDialogTest, TheLibrarysNotificationsMoveTheBar) {
  // The library reports its progress to the dialog's window with the system's messages.
  WriteSetting(kMainSection, "FileName", WriteFile("blink.txt", kImage));
  WriteSetting(kMainSection, "ProgramBlowFuse", "0");
  OpenMainDialog();
  library().NotifyDuring("ProgramFile", 4, 40);
  library().NotifyDuring("ProgramFile", 7, 70);
  library().NotifyDuring("ProgramFile", 7, -1);  // no percentage: the bar stays
  Click(PageControl(PageKind::kProgram, kProgramButton));
  EXPECT_EQ(::SendMessageA(Control(kMainProgress), PBM_GETPOS, 0, 0), 70);
  EXPECT_EQ(TextOf(Control(kMainStatusLine)), "Program successful.");
}

struct EraseAnswer {
  const char* name;
  int button;
  std::size_t erases;
};

class Win32EraseQuestion : public Win32DialogTest,
                           public ::testing::WithParamInterface<EraseAnswer> {};

TEST_P(Win32EraseQuestion, TheEraseAsksFirst) {
  const EraseAnswer& c = GetParam();
  WriteSetting(kMainSection, "EraseBy", "1");  // the whole device
  OpenMainDialog();
  ChooseTab(1);
  AnswerNextMessage(c.button);
  Click(PageControl(PageKind::kEraseVerify, kEraseButton));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "Really erase flash memory?");
  EXPECT_EQ(messages()[0].title, "ZORA16 Programmer");
  EXPECT_TRUE(messages()[0].yes_no);
  EXPECT_EQ(library().CallsOf({"Erase", "EraseFile"}).size(), c.erases);
}

INSTANTIATE_TEST_SUITE_P(Answers, Win32EraseQuestion,
                         ::testing::Values(EraseAnswer{"Yes", IDYES, 1}, EraseAnswer{"No", IDNO, 0}),
                         [](const ::testing::TestParamInfo<EraseAnswer>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(Win32MainDialogTest, AWrongVoltageStopsTheResetWithItsMessage) {
  OpenMainDialog();
  TypeInto(Control(kMainVccEdit), "9.9");
  AnswerNextMessage();
  Click(Control(kMainResetButton));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text.find("Wrong entry for supply voltage."), 0u) << messages()[0].text;
  EXPECT_TRUE(library().CallsOf({"Reset"}).empty());
  EXPECT_EQ(::GetFocus(), Control(kMainVccEdit)) << "the voltage edit has the focus";
}

// ---- keys ----

TEST_F(Win32MainDialogTest, AltDigitsSwitchThePagesAlsoFromInsideAPage) {
  OpenMainDialog();
  const HWND tabs = Control(kMainTabs);
  EXPECT_TRUE(Visible(Page(PageKind::kProgram).window()));
  EXPECT_FALSE(Visible(Page(PageKind::kEraseVerify).window()));

  ::SetFocus(PageControl(PageKind::kProgram, kProgramVerify));
  const bool verify = Checked(PageControl(PageKind::kProgram, kProgramVerify));
  PressKey('2', true);
  EXPECT_EQ(SelectedTab(tabs), 1);
  EXPECT_FALSE(Visible(Page(PageKind::kProgram).window()));
  EXPECT_TRUE(Visible(Page(PageKind::kEraseVerify).window()));
  EXPECT_EQ(Checked(PageControl(PageKind::kProgram, kProgramVerify)), verify)
      << "the key went to the dialog, not to the check box";

  ::SetFocus(Control(kMainVccEdit));
  PressKey('3', true);
  EXPECT_EQ(SelectedTab(tabs), 2);
  EXPECT_TRUE(Visible(Page(PageKind::kReadOut).window()));
  EXPECT_EQ(TextOf(Control(kMainVccEdit)), "3.0 V") << "the key typed nothing";

  PressKey('1', true);
  EXPECT_EQ(SelectedTab(tabs), 0);
  EXPECT_TRUE(Visible(Page(PageKind::kProgram).window()));
  EXPECT_FALSE(Visible(Page(PageKind::kReadOut).window()));
}

TEST_F(Win32MainDialogTest, AltDigitOpensNoMenuAndAMnemonicWorksRightAfter) {
  // The release of Alt after Alt+2 is no Alt pressed alone, which would open the window's menu
  // and let it take the keys that follow.
  WriteSetting(kMainSection, "FileName", WriteFile("blink.txt", kImage));
  WriteSetting(kMainSection, "EraseBy", "0");
  OpenMainDialog();
  ::SetFocus(Control(kMainVccEdit));
  PressKey('2', true);
  EXPECT_EQ(SelectedTab(Control(kMainTabs)), 1);
  EXPECT_EQ(menus_opened(), 0);
  PressKey('V', true);  // "&Verify" of the Erase / Verify page
  EXPECT_EQ(library().CallsOf({"VerifyFile"}).size(), 1u);
  EXPECT_TRUE(library().CallsOf({"ProgramFile"}).empty())
      << "the hidden Program page's \"&Verify\" is not the one";
  PressKey(VK_MENU, true);  // Alt alone still opens the menu, as in every window
  EXPECT_EQ(menus_opened(), 1);
}

TEST_F(Win32MainDialogTest, ClickingATabShowsItsPage) {
  OpenMainDialog();
  ChooseTab(2);
  EXPECT_TRUE(Visible(Page(PageKind::kReadOut).window()));
  EXPECT_FALSE(Visible(Page(PageKind::kProgram).window()));
  ChooseTab(1);
  EXPECT_TRUE(Visible(Page(PageKind::kEraseVerify).window()));
  EXPECT_FALSE(Visible(Page(PageKind::kReadOut).window()));
}

TEST_F(Win32MainDialogTest, TabGoesFromTheTabControlIntoTheVisiblePage) {
  OpenMainDialog();
  for (const auto& [tab, kind, first] :
       {std::tuple{0, PageKind::kProgram, static_cast<int>(kProgramButton)},
        std::tuple{1, PageKind::kEraseVerify, static_cast<int>(kEraseButton)},
        std::tuple{2, PageKind::kReadOut, static_cast<int>(kReadOutButton)}}) {
    ChooseTab(tab);
    ::SetFocus(Control(kMainTabs));
    PressKey(VK_TAB);
    EXPECT_EQ(::GetFocus(), PageControl(kind, first)) << "tab " << tab;
  }
}

TEST_F(Win32MainDialogTest, AMnemonicReachesTheVisiblePageOnly) {
  // "by Ran&ge" is on the Erase / Verify page and on the Read out page alike.
  WriteSetting(kMainSection, "EraseBy", "0");
  WriteSetting(kMainSection, "ReadOutBy", "1");
  OpenMainDialog();
  ChooseTab(2);
  ::SetFocus(Control(kMainTabs));
  PressKey('I', true);  // "by Dev&ice" of the Read out page
  EXPECT_TRUE(Checked(PageControl(PageKind::kReadOut, kReadOutByDeviceRadio)));
  EXPECT_FALSE(Checked(PageControl(PageKind::kReadOut, kReadOutByRangeRadio)));
  EXPECT_TRUE(Checked(PageControl(PageKind::kEraseVerify, kEraseByFileRadio)))
      << "the hidden page's button kept its state";
  EXPECT_FALSE(Checked(PageControl(PageKind::kEraseVerify, kEraseByDeviceRadio)));
}

TEST_F(Win32MainDialogTest, EnterAndEscapeLeaveTheDialogOpen) {
  OpenMainDialog();
  ::SetFocus(Control(kMainVccEdit));
  PressKey(VK_RETURN);
  PressKey(VK_ESCAPE);
  EXPECT_FALSE(dialog().host().ended());
  EXPECT_TRUE(Visible(main_window()));
  EXPECT_TRUE(library().CallsOf({"Reset", "ProgramFile", "Erase"}).empty())
      << "Enter started nothing";
  EXPECT_TRUE(CloseMainDialog());
}

TEST_F(Win32MainDialogTest, EnterOnTheFocusedResetButtonResetsOnce) {
  OpenMainDialog();
  ::SetFocus(Control(kMainResetButton));
  PressKey(VK_RETURN);
  EXPECT_EQ(library().CallsOf({"Reset"}).size(), 1u);
  EXPECT_EQ(TextOf(Control(kMainStatusLine)), "Reset successful.");
}

TEST_F(Win32MainDialogTest, TheVoltageEditsArrowKeysStepTheSpinWithinTheRange) {
  WriteSetting(kMainSection, "SupplyVoltage", "3.5");
  OpenMainDialog();
  const HWND edit = Control(kMainVccEdit);
  ::SetFocus(edit);
  PressKey(VK_UP);
  EXPECT_EQ(TextOf(edit), "3.6 V");
  PressKey(VK_UP);
  EXPECT_EQ(TextOf(edit), "3.6 V") << "the device's highest voltage";
  EXPECT_EQ(state().vcc_millivolts, 3600);
  PressKey(VK_DOWN);
  EXPECT_EQ(TextOf(edit), "3.5 V");
  EXPECT_EQ(state().vcc_millivolts, 3500);
  const HWND spin = Control(kMainVccSpin);
  EXPECT_EQ(::SendMessageA(spin, UDM_GETPOS32, 0, 0), 35);
  int low = 0;
  int high = 0;
  ::SendMessageA(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                 reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 18);
  EXPECT_EQ(high, 36);
}

TEST_F(Win32MainDialogTest, TypingARangeChoosesByRange) {
  WriteSetting(kMainSection, "EraseBy", "0");
  OpenMainDialog();
  ChooseTab(1);
  EXPECT_TRUE(Checked(PageControl(PageKind::kEraseVerify, kEraseByFileRadio)));
  TypeInto(PageControl(PageKind::kEraseVerify, kEraseRangeStart), "0x1100");
  EXPECT_TRUE(Checked(PageControl(PageKind::kEraseVerify, kEraseByRangeRadio)));
  EXPECT_FALSE(Checked(PageControl(PageKind::kEraseVerify, kEraseByFileRadio)));
}

// ---- the system menu ----

TEST_F(Win32MainDialogTest, HelpWithoutTheManualSaysWhereItBelongs) {
  // The program's folder here holds no docs\manual.md and no manual.md.
  const std::string problem = OpenProgramHelp(folder());
  EXPECT_NE(problem.find("The manual cannot be shown"), std::string::npos) << problem;
  EXPECT_NE(problem.find(folder() + "docs\\"), std::string::npos) << problem;
}


TEST_F(Win32MainDialogTest, TheSystemMenuOffersAboutAndHelpAndF1OpensTheHelp) {
  OpenMainDialog();
  const std::vector<std::string> entries = MenuTexts(::GetSystemMenu(main_window(), FALSE));
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2], "&About ZORA16 Programmer...");
  EXPECT_EQ(entries.back(), "Open &Help...\tF1");
  for (const std::string& entry : entries) {
    EXPECT_NE(entry.find("Size"), 0u) << "a window of fixed size";
    EXPECT_EQ(entry.find("Ma&ximize"), std::string::npos);
  }

  // The same commands with the right mouse button, for window managers that keep the title
  // bar's menu to themselves.
  ::SendMessageA(main_window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(main_window()),
                 MAKELPARAM(20, 20));
  EXPECT_EQ(menus_opened(), 1);

  ::SendMessageA(main_window(), WM_SYSCOMMAND, kSystemCommandHelp, 0);
  EXPECT_EQ(help_requests(), 1);
  ::SetFocus(Control(kMainVccEdit));
  PressKey(VK_F1);
  EXPECT_EQ(help_requests(), 2);

  std::string about;
  OnNextModal([&](HWND window) {
    about = TextOf(window);
    EXPECT_EQ(::GetWindow(window, GW_OWNER), main_window());
    ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(kAboutOk, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, kAboutOk)));
  });
  ::SendMessageA(main_window(), WM_SYSCOMMAND, kSystemCommandAbout, 0);
  ProcessMessages();
  EXPECT_EQ(about, "About ZORA16 Programmer");
  EXPECT_TRUE(::IsWindowEnabled(main_window())) << "enabled again after the about box";
}

TEST_F(Win32MainDialogTest, TheBusyStateGreysTheMenuAndRefusesTheClose) {
  OpenMainDialog();
  // While the library works, the close command is refused and the menu's entries are grey.
  UINT about_state = 0;
  bool closed_meanwhile = true;
  library().during_send = [&] {
    const HMENU menu = ::GetSystemMenu(main_window(), FALSE);
    about_state = ::GetMenuState(menu, kSystemCommandAbout, MF_BYCOMMAND);
    ::SendMessageA(main_window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    closed_meanwhile = dialog().host().ended();
  };
  // The about box asks the adapter for its versions inside the busy state.
  OnNextModal([](HWND window) { ::PostMessageA(window, WM_COMMAND, IDCANCEL, 0); });
  ::SendMessageA(main_window(), WM_SYSCOMMAND, kSystemCommandAbout, 0);
  ProcessMessages();
  EXPECT_NE(about_state & MF_GRAYED, 0u);
  EXPECT_FALSE(closed_meanwhile);
  EXPECT_EQ(::GetMenuState(::GetSystemMenu(main_window(), FALSE), kSystemCommandAbout,
                           MF_BYCOMMAND) & MF_GRAYED,
            0u);
  EXPECT_TRUE(CloseMainDialog());
}

TEST_F(Win32MainDialogTest, TheCommandWindowSendsOnceOnEnterAndClosesOnEscape) {
  WriteSetting("Options", "\\Test", "1");
  OpenMainDialog();
  library().send_reply = {0x01, 0xAB, 0x00};
  std::string reply;
  bool owner_disabled = false;
  OnNextModal([&](HWND window) {
    owner_disabled = !::IsWindowEnabled(main_window());
    TypeInto(::GetDlgItem(window, kCommandCode), "0x11");
    TypeInto(::GetDlgItem(window, kCommandDataInput), "2  0");
    // Enter in the several-line data edit is the dialog's: its default button, Send.
    PressKey(VK_RETURN);
    reply = TextOf(::GetDlgItem(window, kCommandDataReturn));
    PressKey(VK_ESCAPE);
  });
  Click(Control(kMainCommandWindowButton));
  EXPECT_TRUE(owner_disabled) << "the main dialog takes no input while the window is up";
  EXPECT_EQ(library().CallsOf({"SendSSP_Command"}),
            std::vector<std::string>{"SendSSP_Command(17, 2 0, 256)"});
  EXPECT_EQ(reply, "0x01 0xAB 0x00 ");
  EXPECT_TRUE(::IsWindowEnabled(main_window()));
  EXPECT_FALSE(dialog().host().ended()) << "Escape closed the command window only";
}

// ---- lists and files ----

TEST_F(Win32MainDialogTest, ChoosingADeviceGivesItsDefaultsAndItsMemory) {
  OpenMainDialog();
  const HWND devices = Control(kMainDeviceList);
  ASSERT_GT(::SendMessageA(devices, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(TextOf(devices), kDefaultDevice);
  ChooseEntry(devices, "ZORA16P3A6");
  EXPECT_EQ(state().device_name, "ZORA16P3A6");
  EXPECT_EQ(TextOf(Control(kMainDeviceInfo)).find("RAM: "), 0u);
  EXPECT_NE(TextOf(Control(kMainDeviceInfo)).find("OTP: "), std::string::npos);
  // A device without flash: nothing to erase on the Erase / Verify page.
  EXPECT_FALSE(::IsWindowEnabled(PageControl(PageKind::kEraseVerify, kEraseButton)));
  EXPECT_TRUE(::IsWindowEnabled(PageControl(PageKind::kEraseVerify, kVerifyButton)));
  EXPECT_EQ(TextOf(Control(kMainVccEdit)), "2.5 V") << "the device's lowest voltage";
}

TEST_F(Win32MainDialogTest, BrowseTakesTheFileChosenInTheSystemsDialog) {
  // A folder too deep for the location field.
  const std::string deep = "projects\\controller-board\\firmware\\release-candidates\\";
  ASSERT_TRUE(std::filesystem::create_directories(folder() + deep));
  const std::string chosen = WriteFile(deep + "app.hex", ":00000001FF\n");
  OpenMainDialog();
  AnswerNextFileDialog(chosen);
  Click(Control(kMainBrowseButton));
  EXPECT_EQ(state().image_file_name, "app.hex");
  EXPECT_EQ(state().image_directory, folder() + deep);
  EXPECT_EQ(TextOf(Control(kMainImageFileEdit)), "app.hex");
  // The drive stays in front, the folders left out give way to "\...\", the last ones stay.
  const std::string location = TextOf(Control(kMainImageDirectory));
  const std::string front = folder().substr(0, 2) + "\\...\\";
  ASSERT_EQ(location.find(front), 0u) << location;
  const std::string shown = location.substr(front.size());
  const std::string whole = folder() + deep;
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(whole.rfind(shown), whole.size() - shown.size()) << location;
  EXPECT_NE(shown.find("release-candidates\\"), std::string::npos) << location;
}

TEST_F(Win32MainDialogTest, ReadOutTakesTheFormatOfTheFilterChosen) {
  WriteSetting(kMainSection, "ReadOutBy", "0");
  OpenMainDialog();
  ChooseTab(2);
  const std::string target = folder() + "dump.txt";
  AnswerNextFileDialog(target, 2);  // Intel-Hex, whatever the name's extension says
  Click(PageControl(PageKind::kReadOut, kReadOutButton));
  const std::vector<std::string> reads = library().CallsOf({"ReadOutFile"});
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_NE(reads[0].find(target + ", 2)"), std::string::npos) << reads[0];
}

TEST_F(Win32MainDialogTest, TheSettingsAreWrittenBackWhenTheDialogCloses) {
  OpenMainDialog();
  Click(Control(kMainResetRstNmi));
  Click(PageControl(PageKind::kProgram, kProgramVerify));
  const bool verify = Checked(PageControl(PageKind::kProgram, kProgramVerify));
  ChooseEntry(Control(kMainBaudList), "9600");
  ASSERT_TRUE(CloseMainDialog());
  EXPECT_EQ(state().setting(kResetKind), 1);
  EXPECT_EQ(state().setting(kVerifyWhileProgramming), verify ? 1 : 0);
  EXPECT_EQ(state().baud_rate, 9600);
}

}  // namespace
}  // namespace veldor::frontend::win32_testing
