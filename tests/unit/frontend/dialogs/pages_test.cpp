// The three pages of the main dialog against a dialog host without a display and the fake
// library: what each page shows for a device and the settings, what it writes back, and what
// each of its buttons asks, checks and runs, in which order.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dialogs/erase_verify_page.h"
#include "dialogs/program_page.h"
#include "dialogs/read_out_page.h"
#include "fake_dialog_host.h"
#include "fake_library.h"
#include "res/page_templates.h"
#include "res/string_table.h"
#include "temp_dir.h"
#include "veldor/platform/messages.h"

namespace veldor::frontend {
namespace {

using testing::FakeDialogHost;
using testing::FakeLibrary;
using veldor::testing::TempDir;
using Strings = std::vector<std::string>;
using namespace res;  // control ids and strings

// The erase question is spelled out here, while the other expected texts come from the string
// table, so a change to the wording the page shows must be repeated in this constant.
constexpr std::string_view kConfirmErase = "Really erase flash memory?";

// The main dialog as the pages see it. Its window answers the supply-voltage request as the
// test says and records the kind of each request (1: for programming); its key handling
// records the digits handed to it.
struct VccRequests {
  unsigned message = 0;
  intptr_t answer = 1;
  std::vector<intptr_t> kinds;
};

// Runs as the window procedure of the fixture's window. The last message parameter carries the
// request kind, and the user pointer is the one given to VeldorCreateWindow.
intptr_t AnswerVccRequest(VeldorWindowHandle, unsigned message, uintptr_t, intptr_t kind,
                          void* user) {
  auto& requests = *static_cast<VccRequests*>(user);
  // Other messages get 0 and leave no record, so the comparisons of the recorded kinds see voltage
  // requests alone.
  if (message != requests.message) return 0;
  requests.kinds.push_back(kind);
  return requests.answer;
}

// Stands in for the main dialog's key handler. Its return value is what a page is expected to pass
// on as its own result, so the test can tell a forwarded answer from a fixed one.
class MainDialogKeys final : public DialogEvents {
 public:
  bool OnKey(const KeyPress& key) override {
    digits.push_back(key.digit);
    return consume;
  }
  std::vector<int> digits;
  bool consume = true;
};

enum class PageKind { kProgram, kEraseVerify, kReadOut };

// The read-out case leaves the switch and shares the final return, so the function returns a
// template on that path too.
const DialogTemplate& TemplateOf(PageKind kind) {
  switch (kind) {
    case PageKind::kProgram:
      return ProgramPageTemplate();
    case PageKind::kEraseVerify:
      return EraseVerifyPageTemplate();
    case PageKind::kReadOut:
      break;
  }
  return ReadOutPageTemplate();
}

// A page on its host, initialised as the main dialog creates it, with runners of its own: the
// runners keep the page's controls for their busy state as long as they live.
struct Page {
  Page(PageKind kind, ProgramState& state, LogFile& log, DeviceFlags device,
       VeldorWindowHandle window, DialogEvents* main_dialog)
      : runners(state, FakeLibrary::Calls(), log),
        context{state, runners, FakeLibrary::Calls(), device, window, main_dialog},
        host(TemplateOf(kind)) {
    switch (kind) {
      case PageKind::kProgram:
        events = std::make_unique<ProgramPage>(host, context);
        break;
      case PageKind::kEraseVerify:
        events = std::make_unique<EraseVerifyPage>(host, context);
        break;
      case PageKind::kReadOut:
        events = std::make_unique<ReadOutPage>(host, context);
        break;
    }
    // The page is attached before it is initialised, and both happen here, so a test gets a page
    // that already shows the settings. Nothing here calls OnDestroy; a test that wants the page's
    // closing save calls it itself.
    host.Attach(events.get());
    events->OnInitDialog();
  }
  // ShowSettings is called through the concrete page type. The reference cast throws std::bad_cast
  // if the page was opened as another kind, which fails the test instead of using a wrong object.
  template <typename PageType>
  PageType& As() {
    return dynamic_cast<PageType&>(*events);
  }
  Runners runners;
  DialogContext context;
  FakeDialogHost host;
  std::unique_ptr<DialogEvents> events;
};

// Tables are written before the temporary directory is known, so they hold {dir} in its place. No
// separator is added: "{dir}app.txt" becomes a path only because the directory text ends with one.
// The search starts again from the beginning after a replacement, so the directory must not
// contain the placeholder itself.
std::string Expand(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
    text.replace(at, 5, dir);
  }
  return text;
}

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The message number is assigned at run time, so the program state and the answering window
    // must be given the same registered value. With different values the callback would return 0
    // and the voltage would look refused.
    state.check_vcc_message_id = VeldorRegisterWindowMessage("VELDORCHECKVCC");
    vcc.message = state.check_vcc_message_id;
    ASSERT_TRUE(state.program_directory.Assign(dir.directory()));
    ASSERT_TRUE(SetLogFilePath(state, "VELDOR.LOG"));
    ASSERT_TRUE(state.device_name.Assign("ZORA16F216"));
    ASSERT_TRUE(state.port_name.Assign("COM1"));
    ASSERT_TRUE(SetImageFilePath(state, dir.File("app.txt")));
    state.vcc_millivolts = 3000;
    // The starting settings most tests rely on. The first five are the Program page's: erase
    // first, erase scope, erase check, verify, blow fuse. Scope 1 means main and info memory, 2
    // main memory only. The sixth is how the Erase / Verify page selects its range.
    state.settings = {1, 1, 1, 1, 0, kByFile, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { VeldorDestroyWindow(window); }

  // Reads the fixture's current device flags, so a test that varies the device must set them
  // before opening the page. The returned temporary initialises the caller's variable directly, so
  // the Page is not moved and references to its members stay valid.
  Page Open(PageKind kind) { return Page(kind, state, log, device, window, &main_keys); }

  // What the runners did to the target: everything but the connection and power calls.
  Strings OperationCalls() const {
    return fake.CallsOf({"ReadOutFile", "VerifyFile", "VerifyFileRange", "EraseCheck",
                         "EraseCheckFile", "Erase", "EraseFile", "ProgramFile", "BlowFuse"});
  }
  Strings Expanded(const Strings& calls) const {
    Strings out;
    for (const std::string& call : calls) out.push_back(Expand(call, dir.directory()));
    return out;
  }
  // Keeps the order in which the messages were shown, which is how the tests see that a question
  // came before a refusal.
  static Strings Texts(const FakeDialogHost& host) {
    Strings out;
    for (const testing::ShownMessage& message : host.messages()) out.push_back(message.text);
    return out;
  }

  TempDir dir{"frontend"};
  FakeLibrary fake;
  ProgramState state;
  // The log is built on the state, so it is declared after it. The fixed date and time keep its
  // entries independent of the clock.
  LogFile log{state, [] { return LogTimestamp{"D", "T"}; }};
  VccRequests vcc;
  // Created from the address of vcc, which must therefore be declared earlier. TearDown destroys
  // the window while vcc still exists, as the callback writes into it.
  VeldorWindowHandle window = VeldorCreateWindow(&AnswerVccRequest, &vcc);
  MainDialogKeys main_keys;
  // A device with flash that can be programmed: the first flag is flash, and a 1 in the second
  // means that programmable memory is missing.
  DeviceFlags device{1, 0, 2700};
};

// --- Program page ---------------------------------------------------------------------------

constexpr std::array kProgramPageIds = {kProgramButton, kProgramEraseFlash, kProgramEraseCheck,
                                        kProgramVerify, kProgramBlowFuse,   kEraseMainAndInfo,
                                        kEraseMainOnly, kBlowFuseButton};

// An id absent from enabled must be disabled, and one absent from checked must be unchecked, so
// the sets describe the whole page. The saved array is what closing the page writes, which differs
// from settings where the page cannot show a value.
struct ProgramShowCase {
  const char* name;
  DeviceFlags device;
  int blow_fuse_enabled;
  std::array<int, 5> settings;
  std::set<int> enabled;
  std::set<int> checked;
  std::array<int, 5> saved;
};

TEST_F(PagesTest, ProgramPageShowsTheDeviceAndSettingsAndSavesThemBack) {
  const std::set<int> all(kProgramPageIds.begin(), kProgramPageIds.end());
  // Saving reads the controls, not the old settings. Without flash, {1, 1, 1, 1, 0} comes back as
  // {0, 1, 1, 1, 0} because Erase Flash is unchecked. Scope 3 marks neither radio button and comes
  // back as 0. The fuse option keeps its 1 on a device that cannot be programmed, but becomes 0
  // when the settings file switches it off.
  const ProgramShowCase cases[] = {
      {"programmable device with flash, every option on",
       {1, 0, 0},
       1,
       {1, 1, 1, 1, 1},
       all,
       {kProgramEraseFlash, kProgramEraseCheck, kProgramVerify, kProgramBlowFuse,
        kEraseMainAndInfo},
       {1, 1, 1, 1, 1}},
      {"no erase first: the scope is disabled but keeps its mark",
       {1, 0, 0},
       1,
       {0, 2, 1, 0, 0},
       {kProgramButton, kProgramEraseFlash, kProgramEraseCheck, kProgramVerify, kProgramBlowFuse,
        kBlowFuseButton},
       {kProgramEraseCheck, kEraseMainOnly},
       {0, 2, 1, 0, 0}},
      {"device without flash: Erase Flash unchecked and disabled, saved as 0",
       {0, 0, 0},
       1,
       {1, 1, 1, 1, 0},
       {kProgramButton, kProgramEraseCheck, kProgramVerify, kProgramBlowFuse, kBlowFuseButton},
       {kProgramEraseCheck, kProgramVerify, kEraseMainAndInfo},
       {0, 1, 1, 1, 0}},
      {"device without programmable memory: only the Blow Fuse button stays",
       {0, 1, 0},
       1,
       {1, 2, 1, 1, 0},
       {kBlowFuseButton},
       {kEraseMainOnly},
       {0, 2, 0, 0, 0}},
      {"not programmable: the fuse check box keeps its setting, disabled",
       {1, 1, 0},
       1,
       {1, 1, 1, 1, 1},
       {kBlowFuseButton},
       {kProgramBlowFuse, kEraseMainAndInfo},
       {0, 1, 0, 0, 1}},
      {"blow fuse switched off in the settings file",
       {1, 0, 0},
       0,
       {1, 1, 1, 1, 1},
       {kProgramButton, kProgramEraseFlash, kProgramEraseCheck, kProgramVerify, kEraseMainAndInfo,
        kEraseMainOnly},
       {kProgramEraseFlash, kProgramEraseCheck, kProgramVerify, kEraseMainAndInfo},
       {1, 1, 1, 1, 0}},
      {"erase scope 0: neither radio button, saved as 0",
       {1, 0, 0},
       1,
       {1, 0, 0, 0, 0},
       all,
       {kProgramEraseFlash},
       {1, 0, 0, 0, 0}},
      {"erase scope outside 1 and 2: neither radio button",
       {1, 0, 0},
       1,
       {1, 3, 0, 0, 0},
       all,
       {kProgramEraseFlash},
       {1, 0, 0, 0, 0}},
  };
  for (const ProgramShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces only the five Program page settings; the rest keep the values from SetUp.
    std::copy(c.settings.begin(), c.settings.end(), state.settings.begin());
    state.blow_fuse_enabled = c.blow_fuse_enabled;
    device = c.device;
    Page page = Open(PageKind::kProgram);
    const auto expect_shown = [&] {
      // Walks the complete id list, push buttons included, so a control missing from both sets is
      // still checked as disabled and unmarked.
      for (const int id : kProgramPageIds) {
        EXPECT_EQ(page.host.IsEnabled(id), c.enabled.count(id) == 1) << "enabled " << id;
        EXPECT_EQ(page.host.IsChecked(id), c.checked.count(id) == 1) << "checked " << id;
      }
    };
    expect_shown();
    // Every control is set, whatever state it was in before (after another device).
    for (const int id : kProgramPageIds) {
      // Puts the controls into the opposite of the expected state, so the second check passes only
      // if ShowSettings sets both directions: it must enable as well as disable, and mark as well
      // as clear. Push buttons have no mark to invert.
      page.host.SetEnabled(id, c.enabled.count(id) == 0);
      const bool push_button = id == kProgramButton || id == kBlowFuseButton;
      if (!push_button) page.host.SetChecked(id, c.checked.count(id) == 0);
    }
    page.As<ProgramPage>().ShowSettings();
    expect_shown();
    // Closing the page is what writes the controls back to the settings, and it comes after
    // ShowSettings has undone the inverted state. Without that call the inverted marks would be
    // saved.
    page.events->OnDestroy();
    EXPECT_EQ((std::array<int, 5>{state.settings[0], state.settings[1], state.settings[2],
                                  state.settings[3], state.settings[4]}),
              c.saved);
  }
}

// The scope survives while it is greyed out, so turning Erase Flash on again brings back the
// earlier choice. The save in the middle shows the same: erase first becomes 0 while the scope
// stays 1.
TEST_F(PagesTest, ClearingEraseFlashDisablesTheScopeAndKeepsItsMark) {
  Page page = Open(PageKind::kProgram);
  // A click toggles the check box. The fixture starts with it set, so this one clears it and the
  // later one sets it again.
  page.host.Click(kProgramEraseFlash);
  EXPECT_FALSE(page.host.IsEnabled(kEraseMainAndInfo));
  EXPECT_FALSE(page.host.IsEnabled(kEraseMainOnly));
  EXPECT_TRUE(page.host.IsChecked(kEraseMainAndInfo));
  page.events->OnDestroy();
  EXPECT_EQ(state.settings[kEraseBeforeProgram], 0);
  EXPECT_EQ(state.settings[kEraseScope], 1);
  page.host.Click(kProgramEraseFlash);
  EXPECT_TRUE(page.host.IsEnabled(kEraseMainAndInfo));
  EXPECT_TRUE(page.host.IsEnabled(kEraseMainOnly));
}

struct ProgramRunCase {
  const char* name;
  intptr_t vcc_answer;
  // Clicks are applied in order and toggle the check boxes, so {kProgramBlowFuse, kProgramVerify}
  // turns the fuse option on and verify off.
  std::vector<int> clicks;  // before Program, on the page shown with {1, 1, 1, 1, 0}
  Strings calls;
  Strings messages;
  std::array<int, 5> settings_after;
};

TEST_F(PagesTest, ProgramChecksTheVoltageAndTheFuseOptionThenSavesAndRuns) {
  const std::string needs_verify(LoadString(kStrBlowFuseNeedsVerify));
  // The third argument of ProgramFile holds the options. Starting from 0x1E, clearing Erase Check
  // takes away 0x08 and choosing main memory only takes away 0x04, which leaves 0x12. The fuse
  // option is not part of that number: it stays 0x1E and a separate BlowFuse call follows. The
  // last two cases change the page but must leave the settings as they were.
  const ProgramRunCase cases[] = {
      {"the options shown",
       1,
       {},
       {"ProgramFile({dir}app.txt, 0, 0x1E, null)"},
       {},
       {1, 1, 1, 1, 0}},
      {"the options clicked are saved before the run",
       1,
       {kProgramEraseCheck, kEraseMainOnly},
       {"ProgramFile({dir}app.txt, 0, 0x12, null)"},
       {},
       {1, 2, 0, 1, 0}},
      {"blow fuse with verify runs at once, without the fuse question",
       1,
       {kProgramBlowFuse},
       {"ProgramFile({dir}app.txt, 0, 0x1E, null)", "BlowFuse()"},
       {},
       {1, 1, 1, 1, 1}},
      {"blow fuse without verify is refused",
       1,
       {kProgramBlowFuse, kProgramVerify},
       {},
       {needs_verify},
       {1, 1, 1, 1, 0}},
      {"the voltage refused", 0, {kProgramEraseCheck}, {}, {}, {1, 1, 1, 1, 0}},
  };
  for (const ProgramRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An accepted run saves the page, so without this reset a case would start from the options
    // clicked in the case before.
    state.settings = {1, 1, 1, 1, 0, kByFile, 0, 0, 0, 0, 0, 0, 0, 1};
    fake.ClearCalls();
    vcc.kinds.clear();
    vcc.answer = c.vcc_answer;
    Page page = Open(PageKind::kProgram);
    for (const int id : c.clicks) page.host.Click(id);
    page.host.Click(kProgramButton);
    // Exactly one request of the programming kind is expected for every case, including the one
    // refused for its options: the voltage is asked for before the options are judged.
    EXPECT_EQ(vcc.kinds, std::vector<intptr_t>{1});
    EXPECT_EQ(OperationCalls(), Expanded(c.calls));
    EXPECT_EQ(Texts(page.host), c.messages);
    // The cases without a message have no first element to look at.
    if (!page.host.messages().empty()) {
      EXPECT_EQ(page.host.messages()[0].icon, MessageIcon::kStop);
    }
    EXPECT_EQ((std::array<int, 5>{state.settings[0], state.settings[1], state.settings[2],
                                  state.settings[3], state.settings[4]}),
              c.settings_after);
  }
}

TEST_F(PagesTest, BlowFuseAsksAndRunsOnlyOnYesWithoutSavingThePage) {
  const std::string question(LoadString(kStrConfirmBlowFuse));
  struct Case {
    const char* name;
    intptr_t vcc_answer;
    MessageAnswer answer;
    Strings calls;
    Strings messages;
  };
  // The refused case prepares a Yes as well, so that the voltage alone is what prevents the
  // question and the run.
  const Case cases[] = {
      {"yes", 1, MessageAnswer::kYes, {"BlowFuse()"}, {question}},
      {"no", 1, MessageAnswer::kNo, {}, {question}},
      {"the voltage refused: no question", 0, MessageAnswer::kYes, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.settings[kEraseCheckBeforeProgram] = 1;
    fake.ClearCalls();
    vcc.kinds.clear();
    vcc.answer = c.vcc_answer;
    Page page = Open(PageKind::kProgram);
    // Clears Erase Check on the page while its setting is 1. The setting must still be 1 at the
    // end, which shows that this button, unlike Program, does not save the page.
    page.host.Click(kProgramEraseCheck);
    // The answer is set before the click, because the question is asked and answered while the
    // click is being handled.
    page.host.AnswerMessage(c.answer);
    page.host.Click(kBlowFuseButton);
    EXPECT_EQ(vcc.kinds, std::vector<intptr_t>{1});
    EXPECT_EQ(OperationCalls(), c.calls);
    EXPECT_EQ(Texts(page.host), c.messages);
    if (!page.host.messages().empty()) {
      EXPECT_EQ(page.host.messages()[0].buttons, MessageButtons::kYesNo);
      EXPECT_EQ(page.host.messages()[0].icon, MessageIcon::kQuestion);
    }
    EXPECT_EQ(state.settings[kEraseCheckBeforeProgram], 1);
  }
}

// --- Erase / Verify page --------------------------------------------------------------------

struct EraseShowCase {
  const char* name;
  DeviceFlags device;
  std::array<int, 3> settings;  // erase by, start, length
  bool erase_enabled;
  bool check_enabled;
  const char* start_text;
  const char* length_text;
  int checked;
};

// Numbers are shown as 0x with at least four hexadecimal digits, so 0x20 appears as "0x0020" and
// zero as "0x0000". The device only decides which buttons are enabled; the selection and the range
// are shown and saved the same way for the three devices used here.
TEST_F(PagesTest, EraseVerifyPageShowsTheDeviceAndSettingsAndSavesThemBack) {
  const EraseShowCase cases[] = {
      {"by file, zero range",
       {1, 0, 0},
       {0, 0, 0},
       true,
       true,
       "0x0000",
       "0x0000",
       kEraseByFileRadio},
      {"device without flash: no erase",
       {0, 0, 0},
       {1, 0x1100, 0x100},
       false,
       true,
       "0x1100",
       "0x0100",
       kEraseByDeviceRadio},
      {"device without programmable memory: no erase check either",
       {0, 1, 0},
       {2, 0xFFFF, 0x20},
       false,
       false,
       "0xFFFF",
       "0x0020",
       kEraseByRangeRadio},
  };
  for (const EraseShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    state.settings[kEraseBy] = c.settings[0];
    state.settings[kEraseStart] = c.settings[1];
    state.settings[kEraseLength] = c.settings[2];
    device = c.device;
    Page page = Open(PageKind::kEraseVerify);
    const auto expect_shown = [&] {
      EXPECT_EQ(page.host.IsEnabled(kEraseButton), c.erase_enabled);
      EXPECT_EQ(page.host.IsEnabled(kEraseCheckButton), c.check_enabled);
      EXPECT_EQ(page.host.Text(kEraseRangeStart), c.start_text);
      EXPECT_EQ(page.host.Text(kEraseRangeLength), c.length_text);
      for (const int id : {kEraseByFileRadio, kEraseByDeviceRadio, kEraseByRangeRadio}) {
        EXPECT_EQ(page.host.IsChecked(id), id == c.checked) << id;
      }
    };
    // Verify only reads: it stays enabled for every device.
    EXPECT_TRUE(page.host.IsEnabled(kVerifyButton));
    expect_shown();
    page.host.SetEnabled(kEraseButton, !c.erase_enabled);
    page.host.SetEnabled(kEraseCheckButton, !c.check_enabled);
    // Typing also moves the mark to by range, so ShowSettings has to restore both the text and the
    // radio button.
    page.host.Type(kEraseRangeStart, "junk");
    page.As<EraseVerifyPage>().ShowSettings();
    expect_shown();
    // A value that the controls cannot hold at this point. If closing the page left a setting
    // alone, -7 would remain and the comparison would fail; without it, unchanged settings would
    // look like saved ones.
    state.settings[kEraseBy] = state.settings[kEraseStart] = state.settings[kEraseLength] = -7;
    page.events->OnDestroy();
    EXPECT_EQ((std::array<int, 3>{state.settings[kEraseBy], state.settings[kEraseStart],
                                  state.settings[kEraseLength]}),
              c.settings);
  }
}

struct EraseRunCase {
  const char* name;
  intptr_t vcc_answer;
  MessageAnswer answer;
  int by;  // radio button clicked after the range was typed
  const char* start_text;
  Strings calls;
  Strings messages;
  bool saved;
};

// The order is voltage, question, range check, save, run. A stop at one step must leave no trace
// of the later ones: after No, the bad start 0x10000 causes no refusal message.
TEST_F(PagesTest, EraseAsksBeforeItChecksTheRange) {
  const std::string question(kConfirmErase);
  const std::string refused(LoadString(kStrValueWrong));
  // Typed text reaches the library as numbers: 0xF000 is 61440 and 0x200 is 512. The by-file case
  // types the same range, but the erase call does not carry it.
  const EraseRunCase cases[] = {
      {"the voltage refused: no question",
       0,
       MessageAnswer::kYes,
       kEraseByRangeRadio,
       "0xF000",
       {},
       {},
       false},
      {"no: the range is not even checked",
       1,
       MessageAnswer::kNo,
       kEraseByRangeRadio,
       "0x10000",
       {},
       {question},
       false},
      {"yes, then the range is refused",
       1,
       MessageAnswer::kYes,
       kEraseByRangeRadio,
       "0x10000",
       {},
       {question, refused},
       false},
      {"yes erases the range",
       1,
       MessageAnswer::kYes,
       kEraseByRangeRadio,
       "0xF000",
       {"Erase(61440, 512, 0x00)"},
       {question},
       true},
      {"yes erases by file",
       1,
       MessageAnswer::kYes,
       kEraseByFileRadio,
       "0xF000",
       {"EraseFile({dir}app.txt, 0, 0x00, null)"},
       {question},
       true},
  };
  for (const EraseRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // By device is the choice no case clicks, and 0 is a start no case types. Saved and unsaved
    // settings therefore differ in every case.
    state.settings[kEraseBy] = kByDevice;
    state.settings[kEraseStart] = 0;
    fake.ClearCalls();
    vcc.kinds.clear();
    vcc.answer = c.vcc_answer;
    Page page = Open(PageKind::kEraseVerify);
    page.host.Type(kEraseRangeStart, c.start_text);
    page.host.Type(kEraseRangeLength, "0x200");
    // Has to follow the typing, which selects by range on its own. In the other order the by-file
    // case would erase a range.
    page.host.Click(c.by);
    page.host.AnswerMessage(c.answer);
    page.host.Click(kEraseButton);
    EXPECT_EQ(vcc.kinds, std::vector<intptr_t>{1});
    EXPECT_EQ(OperationCalls(), Expanded(c.calls));
    EXPECT_EQ(Texts(page.host), c.messages);
    if (!page.host.messages().empty()) {
      EXPECT_EQ(page.host.messages()[0].buttons, MessageButtons::kYesNo);
      EXPECT_EQ(page.host.messages()[0].icon, MessageIcon::kQuestion);
    }
    // Two messages mean the question and then the refusal, and the focus must then be on the edit
    // that was refused.
    if (c.messages.size() == 2) {
      EXPECT_EQ(page.host.FocusedControl(), kEraseRangeStart);
    }
    // The three radio ids follow one another in the order of the setting's values, so the
    // difference gives the setting: 0 for by file, 2 for by range. An unsaved page leaves by
    // device.
    EXPECT_EQ(state.settings[kEraseBy], c.saved ? c.by - kEraseByFileRadio : kByDevice);
    // The start is saved on a by-file erase too, although that run does not use it.
    EXPECT_EQ(state.settings[kEraseStart], c.saved ? 0xF000 : 0);
  }
}

// --- The pages with a range: Erase / Verify and Read out ------------------------------------

struct RangePage {
  const char* name;
  PageKind kind;
  int start;
  int length;
  int by_range;
  int by_device;
  int button;
  SettingIndex by_setting;
  SettingIndex start_setting;
  SettingIndex length_setting;
  int range_choice;
  int device_choice;
  const char* range_call;   // with {start} and {length}
  const char* device_call;  // the same button by device
};

// Erase check and verify share their controls and settings and differ in the button and the
// expected calls. By device is 0 on the Read out page but kByDevice on the other, which is why the
// choices are stored per row.
const RangePage kRangePages[] = {
    {"erase check", PageKind::kEraseVerify, kEraseRangeStart, kEraseRangeLength, kEraseByRangeRadio,
     kEraseByDeviceRadio, kEraseCheckButton, kEraseBy, kEraseStart, kEraseLength, kByRange,
     kByDevice, "EraseCheck({start}, {length})", "EraseCheck(0, 0)"},
    {"verify", PageKind::kEraseVerify, kEraseRangeStart, kEraseRangeLength, kEraseByRangeRadio,
     kEraseByDeviceRadio, kVerifyButton, kEraseBy, kEraseStart, kEraseLength, kByRange, kByDevice,
     "VerifyFileRange({dir}app.txt, 0, {start}, {length})", "VerifyFile({dir}app.txt, 0)"},
    {"read out", PageKind::kReadOut, kReadOutRangeStart, kReadOutRangeLength, kReadOutByRangeRadio,
     kReadOutByDeviceRadio, kReadOutButton, kReadOutBy, kReadOutStart, kReadOutLength,
     kReadOutByRange, 0, "ReadOutFile({start}, {length}, {dir}dump.txt, 1)",
     "ReadOutFile(0, 0, {dir}dump.txt, 1)"},
};

// The text must contain both placeholders: a failed find returns npos, and replace then throws
// std::out_of_range. This is why the by-device calls, which have none, are not passed through it.
// The numbers are written in decimal, as the fake library records them.
std::string FillRange(std::string text, int start, int length) {
  text.replace(text.find("{start}"), 7, std::to_string(start));
  text.replace(text.find("{length}"), 8, std::to_string(length));
  return text;
}

TEST_F(PagesTest, TypingIntoTheRangeSelectsByRange) {
  for (const RangePage& p : kRangePages) {
    for (const bool start : {true, false}) {
      SCOPED_TRACE(std::string(p.name) + (start ? " start" : " length"));
      // Setting 0 is by file on one page and by device on the other, so by range starts unmarked
      // on both.
      state.settings[p.by_setting] = 0;
      Page page = Open(p.kind);
      ASSERT_FALSE(page.host.IsChecked(p.by_range));
      // Each edit is tried on a fresh page, since the first typing would already have moved the
      // mark.
      page.host.Type(start ? p.start : p.length, "1");
      EXPECT_TRUE(page.host.IsChecked(p.by_range));
      EXPECT_FALSE(page.host.IsChecked(p.by_device));
    }
  }
}

struct RangeCase {
  const char* start;
  const char* length;
  bool ok;
  bool start_refused;  // when not ok: which edit is refused
  int start_value;
};

TEST_F(PagesTest, TheRangeIsCheckedBeforeARunByRange) {
  // Three notations of the same start are accepted: 0x1100, decimal 4352 and octal 010400, which
  // is 4096 + 256 = 4352. The largest start is 0xFFFF; 0x10000 is refused in either edit. Empty
  // text, a trailing space and trailing letters are refused as well, and a length of 0 is
  // accepted.
  const RangeCase cases[] = {
      {"0x1100", "0x0100", true, false, 0x1100}, {"4352", "0x0100", true, false, 0x1100},
      {"010400", "0x0100", true, false, 0x1100}, {"0xFFFF", "0", true, false, 0xFFFF},
      {"0x10000", "0x0100", false, true, 0},     {"", "0x0100", false, true, 0},
      {"256 ", "0x0100", false, true, 0},        {"0x1100", "0x10000", false, false, 0},
      {"0x1100", "", false, false, 0},           {"0x1100", "12abc", false, false, 0},
  };
  for (const RangePage& p : kRangePages) {
    for (const RangeCase& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " '" + c.start + "' '" + c.length + "'");
      state.settings[p.by_setting] = 0;
      state.settings[p.start_setting] = 0;
      fake.ClearCalls();
      Page page = Open(p.kind);
      // Typing marks by range, so no click on the radio button is needed before the run.
      page.host.Type(p.start, c.start);
      page.host.Type(p.length, c.length);
      // Used by the Read out page alone; for a refused range the dialog must not even be
      // requested.
      page.host.AnswerSaveFile(FileChoice{dir.File("dump.txt"), 1});
      page.host.Click(p.button);
      if (c.ok) {
        // Base 0 reads the prefixes the same way as the edits do, so "0x0100" gives 256. Only
        // lengths of accepted cases get here.
        const long long length = std::strtoll(c.length, nullptr, 0);
        EXPECT_EQ(OperationCalls(),
                  Strings{Expand(FillRange(p.range_call, c.start_value, static_cast<int>(length)),
                                 dir.directory())});
        EXPECT_TRUE(page.host.messages().empty());
        EXPECT_EQ(state.settings[p.by_setting], p.range_choice);
        EXPECT_EQ(state.settings[p.start_setting], c.start_value);
      } else {
        const int refused = c.start_refused ? p.start : p.length;
        EXPECT_TRUE(OperationCalls().empty());
        EXPECT_TRUE(page.host.file_requests().empty());
        // An assertion that ends the test, because the next line reads the first message.
        ASSERT_EQ(Texts(page.host), Strings{std::string(LoadString(kStrValueWrong))});
        EXPECT_EQ(page.host.messages()[0].icon, MessageIcon::kStop);
        EXPECT_EQ(page.host.FocusedControl(), refused);
        // The refused text is selected from its start to its end, so new typing replaces it. For
        // an empty edit this is the pair 0, 0.
        EXPECT_EQ(page.host.selection(refused),
                  std::make_pair(0, static_cast<int>(page.host.Text(refused).size())));
        // Nothing is saved when the range is refused.
        EXPECT_EQ(state.settings[p.by_setting], 0);
      }
    }
  }
}

// The strict check applies only to a run by range. Otherwise saving takes the number at the start
// of the text: "12abc" is saved as 12, and an empty edit as 0.
TEST_F(PagesTest, WithoutARangeTheEditsAreNotCheckedButTheirNumbersAreSaved) {
  for (const RangePage& p : kRangePages) {
    SCOPED_TRACE(p.name);
    fake.ClearCalls();
    Page page = Open(p.kind);
    page.host.Type(p.start, "12abc");
    page.host.Type(p.length, "");
    // Typing has just selected by range, so the choice under test must be clicked last.
    page.host.Click(p.by_device);
    page.host.AnswerSaveFile(FileChoice{dir.File("dump.txt"), 1});
    page.host.Click(p.button);
    EXPECT_TRUE(page.host.messages().empty());
    EXPECT_EQ(OperationCalls(), Strings{Expand(p.device_call, dir.directory())});
    EXPECT_EQ(state.settings[p.by_setting], p.device_choice);
    EXPECT_EQ(state.settings[p.start_setting], 12);
    EXPECT_EQ(state.settings[p.length_setting], 0);
  }
  // By file on the Erase / Verify page, likewise.
  fake.ClearCalls();
  // A nonzero length first, so that the 0 expected at the end can only come from reading "0x" and
  // saving it.
  state.settings[kEraseLength] = 5;
  Page page = Open(PageKind::kEraseVerify);
  page.host.Type(kEraseRangeLength, "0x");
  page.host.Click(kEraseByFileRadio);
  page.host.Click(kEraseCheckButton);
  EXPECT_TRUE(page.host.messages().empty());
  EXPECT_EQ(OperationCalls(), Expanded({"EraseCheckFile({dir}app.txt, 0)"}));
  EXPECT_EQ(state.settings[kEraseBy], kByFile);
  EXPECT_EQ(state.settings[kEraseLength], 0);
}

// --- Read out page --------------------------------------------------------------------------

TEST_F(PagesTest, ReadOutPageShowsTheSettingsForEveryDeviceAndSavesThemBack) {
  struct Case {
    const char* name;
    DeviceFlags device;
    std::array<int, 3> settings;  // read out by, start, length
    const char* start_text;
    const char* length_text;
    int checked;
  };
  const Case cases[] = {
      {"by device, zero range", {1, 0, 0}, {0, 0, 0}, "0x0000", "0x0000", kReadOutByDeviceRadio},
      {"by range, device without programmable memory",
       {0, 1, 0},
       {1, 0x1000, 0x100},
       "0x1000",
       "0x0100",
       kReadOutByRangeRadio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.settings[kReadOutBy] = c.settings[0];
    state.settings[kReadOutStart] = c.settings[1];
    state.settings[kReadOutLength] = c.settings[2];
    device = c.device;
    Page page = Open(PageKind::kReadOut);
    EXPECT_TRUE(page.host.IsEnabled(kReadOutButton));
    EXPECT_EQ(page.host.Text(kReadOutRangeStart), c.start_text);
    EXPECT_EQ(page.host.Text(kReadOutRangeLength), c.length_text);
    EXPECT_EQ(page.host.IsChecked(kReadOutByDeviceRadio), c.checked == kReadOutByDeviceRadio);
    EXPECT_EQ(page.host.IsChecked(kReadOutByRangeRadio), c.checked == kReadOutByRangeRadio);
    // Overwrites the settings so that closing the page must write them again for the comparison to
    // succeed.
    state.settings[kReadOutBy] = state.settings[kReadOutStart] = -7;
    state.settings[kReadOutLength] = -7;
    page.events->OnDestroy();
    EXPECT_EQ((std::array<int, 3>{state.settings[kReadOutBy], state.settings[kReadOutStart],
                                  state.settings[kReadOutLength]}),
              c.settings);
  }
}

TEST_F(PagesTest, ReadOutAsksForTheFileAndTakesTheFormatFromTheFilter) {
  struct Case {
    const char* name;
    std::optional<FileChoice> choice;
    Strings calls;
    const char* path_after;
    int format_after;
  };
  // Adds 300 characters to the directory, which is more than the program's path accepts. The
  // choice must then be dropped as a whole, leaving both the earlier path and the earlier format.
  const std::string too_long = dir.directory() + std::string(300, 'x');
  // The chosen filter number becomes the format, whatever the name says: "dump.txt" with filter 2
  // is written as Intel-Hex. The typed 0x1000 and 256 arrive as 4096 and 256.
  const Case cases[] = {
      {"the Intel-Hex filter with a name ending in .txt",
       FileChoice{dir.File("dump.txt"), 2},
       {"ReadOutFile(4096, 256, {dir}dump.txt, 2)"},
       "{dir}dump.txt",
       2},
      {"a name without an extension stays without one",
       FileChoice{dir.File("dump"), 1},
       {"ReadOutFile(4096, 256, {dir}dump, 1)"},
       "{dir}dump",
       1},
      {"cancelled: nothing runs", std::nullopt, {}, "{dir}old.hex", 2},
      {"a path longer than the program takes: nothing runs",
       FileChoice{too_long, 1},
       {},
       "{dir}old.hex",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.settings[kReadOutBy] = 0;
    state.settings[kReadOutStart] = 0;
    // A known path and format from an earlier run, so the cancelled and the too-long case can show
    // that neither was touched.
    ASSERT_TRUE(SetReadOutFilePath(state, dir.File("old.hex")));
    state.read_out_format = kFormatIntelHex;
    fake.ClearCalls();
    vcc.kinds.clear();
    Page page = Open(PageKind::kReadOut);
    page.host.Type(kReadOutRangeStart, "0x1000");
    page.host.Type(kReadOutRangeLength, "256");
    page.host.AnswerSaveFile(c.choice);
    page.host.Click(kReadOutButton);

    // Reading out asks with kind 0, not with the programming kind.
    EXPECT_EQ(vcc.kinds, std::vector<intptr_t>{0});
    // The dialog is opened once in every case, also where nothing runs afterwards. The assertion
    // protects the element access below.
    ASSERT_EQ(page.host.file_requests().size(), 1u);
    const FileDialogRequest& request = page.host.file_requests()[0];
    // The dialog starts with an empty name in the program directory, although the state still
    // holds the path of old.hex.
    EXPECT_EQ(request.initial_path, "");
    EXPECT_EQ(request.initial_directory, dir.directory());
    EXPECT_EQ(request.filter, LoadString(kStrReadOutFileFilter));
    EXPECT_EQ(request.title, LoadString(kStrReadOutTitle));
    EXPECT_EQ(OperationCalls(), Expanded(c.calls));
    EXPECT_EQ(state.read_out_path.str(), Expand(c.path_after, dir.directory()));
    EXPECT_EQ(state.read_out_format, c.format_after);
    // The settings are saved before the dialog, so they stay saved when it is cancelled.
    EXPECT_EQ(state.settings[kReadOutBy], kReadOutByRange);
    EXPECT_EQ(state.settings[kReadOutStart], 0x1000);
    EXPECT_EQ(state.settings[kReadOutLength], 256);
  }
}

// --- All pages ------------------------------------------------------------------------------

struct ButtonCase {
  const char* name;
  PageKind kind;
  int button;
  intptr_t kind_of_request;  // 1: the voltage must reach the minimum for programming
  Strings calls;             // with the voltage accepted and every question answered Yes
};

// Each page is shown with the range start typed as 0x42 and the length 0x10, the Program page
// with Erase Check cleared.
const ButtonCase kButtons[] = {
    {"program",
     PageKind::kProgram,
     kProgramButton,
     1,
     {"ProgramFile({dir}app.txt, 0, 0x16, null)"}},
    {"blow fuse", PageKind::kProgram, kBlowFuseButton, 1, {"BlowFuse()"}},
    {"erase", PageKind::kEraseVerify, kEraseButton, 1, {"Erase(66, 16, 0x00)"}},
    {"erase check", PageKind::kEraseVerify, kEraseCheckButton, 0, {"EraseCheck(66, 16)"}},
    {"verify",
     PageKind::kEraseVerify,
     kVerifyButton,
     0,
     {"VerifyFileRange({dir}app.txt, 0, 66, 16)"}},
    {"read out", PageKind::kReadOut, kReadOutButton, 0, {"ReadOutFile(66, 16, {dir}dump.hex, 2)"}},
};

// Brings a page into the state the table expects. The edits make by range the choice, so 0x42 and
// 0x10 reach the library as 66 and 16. On the Program page, clearing Erase Check turns the options
// 0x1E into 0x16.
void PrepareForRun(Page& page, PageKind kind, const std::string& dir) {
  switch (kind) {
    case PageKind::kProgram:
      // A toggle: it clears the check box only if the page was opened with that setting at 1.
      page.host.Click(kProgramEraseCheck);
      break;
    case PageKind::kEraseVerify:
      page.host.Type(kEraseRangeStart, "0x42");
      page.host.Type(kEraseRangeLength, "0x10");
      break;
    case PageKind::kReadOut:
      page.host.Type(kReadOutRangeStart, "0x42");
      page.host.Type(kReadOutRangeLength, "0x10");
      break;
  }
  // Both answers are prepared for every page, including those that ask nothing, so that a button
  // cannot stop for lack of an answer.
  page.host.AnswerMessage(MessageAnswer::kYes);
  page.host.AnswerSaveFile(FileChoice{dir + "dump.hex", 2});
}

TEST_F(PagesTest, EveryButtonAsksForTheVoltageFirstAndStopsWhenItIsRefused) {
  for (const ButtonCase& c : kButtons) {
    for (const intptr_t answer : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (answer != 0 ? " accepted" : " refused"));
      // The accepted run of an earlier button has saved its page, so the settings are put back
      // before the page is opened.
      state.settings = {1, 1, 1, 1, 0, kByFile, 0, 0, 0, 0, 0, 0, 0, 1};
      // Taken before the page is edited. After a refusal the settings must equal this copy,
      // although PrepareForRun has changed controls on the page.
      const auto settings_before = state.settings;
      fake.ClearCalls();
      vcc.kinds.clear();
      vcc.answer = answer;
      Page page = Open(c.kind);
      PrepareForRun(page, c.kind, dir.directory());
      page.host.Click(c.button);
      // The kind depends on the button and not on the answer, and the request is made once in
      // either case.
      EXPECT_EQ(vcc.kinds, std::vector<intptr_t>{c.kind_of_request});
      // A refusal must come before everything visible: no question, no file dialog, no operation
      // and no saved setting.
      if (answer == 0) {
        EXPECT_TRUE(page.host.messages().empty());
        EXPECT_TRUE(page.host.file_requests().empty());
        EXPECT_TRUE(OperationCalls().empty());
        EXPECT_EQ(state.settings, settings_before);
      } else {
        EXPECT_EQ(OperationCalls(), Expanded(c.calls));
      }
    }
  }
}

TEST_F(PagesTest, EnterOnAFocusedButtonClicksItAndGoesOn) {
  // The settings are not reset between buttons here. The program row depends on Erase Check still
  // being 1 when its page opens, so it has to run before anything saves that option as 0.
  for (const ButtonCase& c : kButtons) {
    SCOPED_TRACE(c.name);
    fake.ClearCalls();
    Page page = Open(c.kind);
    PrepareForRun(page, c.kind, dir.directory());
    // Without a focused control Enter must start nothing. The empty call list also shows that
    // preparing the page ran no operation.
    page.host.SetFocus(kNoControl);
    EXPECT_FALSE(page.host.Press({KeyPress::kEnter}));
    EXPECT_TRUE(OperationCalls().empty());
    page.host.Focus(c.button);
    // The dialog's own handling of Enter follows.
    EXPECT_FALSE(page.host.Press({KeyPress::kEnter}));
    EXPECT_EQ(OperationCalls(), Expanded(c.calls));
  }
}

TEST_F(PagesTest, AltWithATabDigitGoesToTheMainDialog) {
  for (const PageKind kind : {PageKind::kProgram, PageKind::kEraseVerify, PageKind::kReadOut}) {
    SCOPED_TRACE(static_cast<int>(kind));
    main_keys.digits.clear();
    Page page = Open(kind);
    for (const int digit : {1, 2, 3}) {
      // Each digit is pressed twice, once with the main dialog taking the key and once with it
      // declining, and the page must return that same answer. The digits are therefore recorded in
      // pairs.
      main_keys.consume = true;
      EXPECT_TRUE(page.host.Press({KeyPress::kDigit, digit, true}));
      main_keys.consume = false;
      EXPECT_FALSE(page.host.Press({KeyPress::kDigit, digit, true}));
    }
    // Digits outside 1 to 3, and a digit without Alt, stay with the page and are reported as not
    // handled. They are absent from the recorded list.
    EXPECT_FALSE(page.host.Press({KeyPress::kDigit, 4, true}));
    EXPECT_FALSE(page.host.Press({KeyPress::kDigit, 0, true}));
    EXPECT_FALSE(page.host.Press({KeyPress::kDigit, 2, false}));
    EXPECT_EQ(main_keys.digits, (std::vector<int>{1, 1, 2, 2, 3, 3}));
    EXPECT_TRUE(OperationCalls().empty());
  }
}

// Calls the busy functions directly instead of clicking a button, so the state during a run can be
// looked at between them.
TEST_F(PagesTest, ARunDisablesThePageControlsAndRestoresThem) {
  struct Case {
    PageKind kind;
    std::vector<int> registered;
  };
  // These lists must match the controls the pages hand to their runners. A control added to a page
  // is covered here only when it is added to its list.
  const Case cases[] = {
      {PageKind::kProgram, {kProgramPageIds.begin(), kProgramPageIds.end()}},
      {PageKind::kEraseVerify,
       {kEraseByFileRadio, kEraseByDeviceRadio, kEraseByRangeRadio, kEraseRangeStart,
        kEraseRangeLength, kEraseButton, kEraseCheckButton, kVerifyButton}},
      {PageKind::kReadOut,
       {kReadOutByDeviceRadio, kReadOutByRangeRadio, kReadOutRangeStart, kReadOutRangeLength,
        kReadOutButton}},
  };
  // A device without programmable memory, so that some controls are disabled before the run.
  device = {0, 1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Page page = Open(c.kind);
    std::vector<bool> before;
    // EndBusy must restore this remembered state, not simply enable everything. On the Program
    // page only the Blow Fuse button is enabled for this device, and it must be the only one
    // enabled afterwards.
    for (const int id : c.registered) before.push_back(page.host.IsEnabled(id));
    page.runners.BeginBusy();
    for (const int id : c.registered) EXPECT_FALSE(page.host.IsEnabled(id)) << id;
    page.runners.EndBusy();
    for (std::size_t i = 0; i < c.registered.size(); ++i) {
      EXPECT_EQ(page.host.IsEnabled(c.registered[i]), before[i]) << c.registered[i];
    }
  }
}

}  // namespace
}  // namespace veldor::frontend
