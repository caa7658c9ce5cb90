// The keys and clicks of the main window and its pages as a user gives them: veldor on a real X
// server, real key presses and mouse clicks, a simulated adapter and chip as a process. Each
// test reads what happened from the program's log, the chip, the files written and the windows
// shown.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "real_window.h"
#include "res/main_dialog_template.h"
#include "res/page_templates.h"

namespace veldor::xtest {
namespace {

namespace res = frontend::res;

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A question box and a message box carry the program's name; the file dialogs their own titles.
constexpr const char* kMessageBox = "^ZORA16 Programmer$";
constexpr const char* kSaveDialog = "^Read out target data";

// What a button asks before it runs.
enum class Asks { kNothing, kQuestion, kFileName };

struct ButtonCase {
  const char* name;
  std::optional<Page> page;  // none: a button of the main dialog
  int button;
  bool image_on_chip;
  Asks asks;
  // The click is answered No: it only leaves the focus on the button.
  bool click_declined;
  const char* operation;  // as the log names it
};
void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.name; }

class EnterOnAFocusedButton : public RealWindow, public ::testing::WithParamInterface<ButtonCase> {
 protected:
  // Answers what the button asks; run_number names the read-out file.
  void Answer(Asks asks, bool accept, int run_number) {
    if (asks == Asks::kQuestion) {
      AwaitDialog(kMessageBox);
      Keys({accept ? "alt+y" : "alt+n"});
    } else if (asks == Asks::kFileName) {
      AwaitDialog(kSaveDialog);
      Type(ReadOutFile(run_number));
      Keys({"Return"});
    }
  }
  std::string ReadOutFile(int run_number) const {
    return (work_ / ("read-" + std::to_string(run_number) + ".txt")).string();
  }
};

// A click leaves the focus on the button it starts; Enter then starts the button's action once
// more, and only once, as a click does.
TEST_P(EnterOnAFocusedButton, StartsItsActionOnce) {
  const ButtonCase& c = GetParam();
  const e2e::ChipState image = ChipWithImage(image_);
  StartChip(c.image_on_chip ? &image : nullptr);
  Launch();
  if (c.page) ClickTab(*c.page);
  Click(c.page ? Layout().Centre(*c.page, c.button) : Layout().Centre(c.button));
  Answer(c.asks, !c.click_declined, 1);
  const std::size_t runs_clicked = c.click_declined ? 0 : 1;
  if (c.click_declined) {
    AwaitMainWindowAlone();
  } else {
    AwaitLogLines(1);
  }

  Keys({"Return"});
  Answer(c.asks, true, 2);
  AwaitLogLines(runs_clicked + 1);
  AwaitIdle();

  const std::vector<LogLine> lines = LogLines();
  EXPECT_EQ(Operations(lines), Strings(runs_clicked + 1, c.operation));
  for (const LogLine& line : lines) EXPECT_EQ(line.result, "Ok.") << line.operation;
  EXPECT_TRUE(OtherWindows().empty());
  if (c.asks == Asks::kFileName) {
    EXPECT_TRUE(fs::exists(ReadOutFile(1)));
    EXPECT_TRUE(fs::exists(ReadOutFile(2)));
  }
  const e2e::ChipState chip = StopChip();
  EXPECT_EQ(chip.fuse_blown, std::string(c.operation) == "Blow Fuse");
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, EnterOnAFocusedButton,
    ::testing::Values(ButtonCase{"Program", Page::kProgram, res::kProgramButton, false,
                                 Asks::kNothing, false, "Program"},
                      ButtonCase{"BlowFuse", Page::kProgram, res::kBlowFuseButton, true,
                                 Asks::kQuestion, true, "Blow Fuse"},
                      ButtonCase{"EraseFlash", Page::kEraseVerify, res::kEraseButton, true,
                                 Asks::kQuestion, false, "Erase"},
                      ButtonCase{"EraseCheck", Page::kEraseVerify, res::kEraseCheckButton, false,
                                 Asks::kNothing, false, "Erase Check"},
                      ButtonCase{"Verify", Page::kEraseVerify, res::kVerifyButton, true,
                                 Asks::kNothing, false, "Verify"},
                      ButtonCase{"ReadOut", Page::kReadOut, res::kReadOutButton, true,
                                 Asks::kFileName, false, "Read Out"},
                      ButtonCase{"Reset", std::nullopt, res::kMainResetButton, true, Asks::kNothing,
                                 false, "Reset"}),
    [](const ::testing::TestParamInfo<ButtonCase>& param) {
      return std::string(param.param.name);
    });

// What the first control of each page does on Space, the key that presses a focused button.
struct PageCase {
  const char* name;
  Page page;
  const char* shows;      // the window the first control opens, or null
  const char* operation;  // the run it starts, or null
};
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class TabIntoThePage : public RealWindow, public ::testing::WithParamInterface<PageCase> {};

// The pages follow the tab control in the keyboard's order: from the browse button, Tab passes
// the device list, the voltage, the switch-off box and the tabs, and then reaches the visible
// page's first control, not the controls below the tab control.
TEST_P(TabIntoThePage, FromTheTabsTheNextTabReachesThePagesFirstControl) {
  const PageCase& c = GetParam();
  StartChip();
  Launch();  // leaves the focus on the browse button
  ClickTab(c.page);
  Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"});

  const std::size_t logged = LogLines().size();
  ASSERT_TRUE(WaitUntil([&] { return !OtherWindows().empty() || LogLines().size() > logged; }));
  if (c.shows != nullptr) {
    ASSERT_TRUE(LogLines().empty()) << "ran " << LogLines().front().operation;
    AwaitDialog(c.shows);
    Keys({"Escape"});
    AwaitMainWindowAlone();
  } else {
    EXPECT_EQ(Operations(AwaitLogLines(1)), Strings{c.operation});
  }
  AwaitIdle();
  EXPECT_EQ(LogLines().size(), c.operation != nullptr ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TabIntoThePage,
    ::testing::Values(PageCase{"Program", Page::kProgram, nullptr, "Program"},
                      PageCase{"EraseVerify", Page::kEraseVerify, kMessageBox, nullptr},
                      PageCase{"ReadOut", Page::kReadOut, kSaveDialog, nullptr}),
    [](const ::testing::TestParamInfo<PageCase>& param) { return std::string(param.param.name); });

// Alt with a digit shows its page, from anywhere in the window; a mnemonic reaches only the
// controls of the page that is shown.
TEST_F(RealWindow, AltDigitsShowThePagesWhoseMnemonicsThenWork) {
  const e2e::ChipState image = ChipWithImage(image_);
  StartChip(&image);
  Launch();

  Keys({"alt+e"});  // Erase Flash, on the hidden Erase / Verify page: nothing
  Keys({"alt+2", "alt+v"});
  EXPECT_EQ(Operations(AwaitLogLines(1)), Strings{"Verify"});

  Keys({"alt+3", "alt+r"});
  AwaitDialog(kSaveDialog);
  Keys({"Escape"});
  AwaitMainWindowAlone();

  // Alt+P starts Program and leaves the focus inside the page; Alt+2 still switches.
  Keys({"alt+1", "alt+p"});
  AwaitLogLines(2);
  Keys({"alt+2", "alt+c"});
  AwaitLogLines(3);
  AwaitDialog(kMessageBox);  // the check's difference, reported
  Keys({"Return"});
  AwaitMainWindowAlone();
  AwaitIdle();
  EXPECT_EQ(Operations(LogLines()), (Strings{"Verify", "Program", "Erase Check"}));
  // The freshly programmed chip is not erased: the check reports the first programmed byte.
  ASSERT_FALSE(LogLines().empty());
  EXPECT_EQ(LogLines().back().result, "Error at target address C000.");
}

// A label's mnemonic leads into the edit after it; typing a range there chooses "by Range".
TEST_F(RealWindow, LabelMnemonicsLeadIntoTheRangeEdits) {
  StartChip();
  Launch();
  Keys({"alt+2", "alt+s", "ctrl+a"});
  Type("0xC000");
  Keys({"alt+l", "ctrl+a"});
  Type("0x0020");
  Keys({"alt+c"});
  const std::vector<LogLine> lines = AwaitLogLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].operation, "Erase Check by Range (Start: 0xC000, Length: 0x0020)");
  EXPECT_EQ(lines[0].result, "Ok.");
  AwaitIdle();
}

// Enter and Escape close neither the main window nor a page; Escape closes the command window.
TEST_F(RealWindow, EnterAndEscapeLeaveTheMainWindowOpen) {
  WriteSettings({}, /*test_mode=*/true);
  StartChip();
  Launch();
  Click(Layout().Centre(res::kMainImageFileEdit));
  Keys({"Return", "Escape"});
  ClickTab(Page::kEraseVerify);
  Click(Layout().Centre(Page::kEraseVerify, res::kEraseByDeviceRadio));
  Keys({"Return", "Escape"});
  AwaitIdle();
  EXPECT_TRUE(veldor_.Running());
  EXPECT_TRUE(LogLines().empty());

  Click(Layout().Centre(res::kMainCommandWindowButton));
  AwaitDialog("^Command Window");
  Keys({"Escape"});
  AwaitMainWindowAlone();
  EXPECT_TRUE(veldor_.Running());
}

// F1 where nothing can open the manual (the program runs without PATH here, so there is no
// xdg-open) says so in a message box instead of doing nothing; the window stays.
TEST_F(RealWindow, HelpThatCannotBeShownSaysSo) {
  StartChip();
  Launch();
  Keys({"F1"});
  AwaitDialog(kMessageBox);
  Keys({"Return"});
  AwaitMainWindowAlone();
  EXPECT_TRUE(veldor_.Running());
}

}  // namespace
}  // namespace veldor::xtest
