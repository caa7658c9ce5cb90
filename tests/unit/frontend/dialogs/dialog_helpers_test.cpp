// Number edits and the supply-voltage request, as every window of the dialog face uses them.
#include "dialogs/dialog_helpers.h"

#include <gtest/gtest.h>

#include <array>

#include "fake_dialog_host.h"
#include "fake_library.h"
#include "res/string_table.h"

namespace veldor::frontend {
namespace {

using testing::FakeDialogHost;

constexpr int kEdit = 7;
constexpr int kOther = 8;
// The push button exists to hold the focus before a check, so that a refusal moving the focus to
// the edit can be told from the focus staying put.
constexpr std::array kControls = {
    res::ControlTemplate{kEdit, res::ControlKind::kEdit, "", 0, 0, 40, 14, res::kStyleNone},
    res::ControlTemplate{kOther, res::ControlKind::kPushButton, "Go", 0, 20, 40, 14,
                         res::kStyleNone},
};
constexpr res::DialogTemplate kTemplate{1, "", 100, 50, "MS Sans Serif", 8, 0, kControls};

// The value is compared only when the reading succeeds, so refused rows carry 0 as a filler.
struct NumberCase {
  const char* text;
  bool word_ok;
  bool byte_ok;
  uint32_t value;
};

class NumberEditTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberEditTest, ReadsTheNotationAndRefusesWithTheMessage) {
  const NumberCase& c = GetParam();
  // Each text is read as a word and as a byte, with a fresh host each time so that messages and
  // focus from one reading cannot leak into the other.
  for (const bool word : {true, false}) {
    FakeDialogHost host(kTemplate);
    host.SetText(kEdit, c.text);
    host.SetFocus(kOther);
    // No row expects 12345, so a success that left the output untouched would fail the comparison.
    uint32_t value = 12345;
    const bool ok = word ? ValidateWordEdit(host, kEdit, value) : ValidateByteEdit(host, kEdit, value);
    const bool expected = word ? c.word_ok : c.byte_ok;
    ASSERT_EQ(ok, expected) << "'" << c.text << "' as " << (word ? "word" : "byte");
    if (ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_TRUE(host.messages().empty());
      EXPECT_EQ(host.FocusedControl(), kOther);
    } else {
      // This has to be an ASSERT, because the next lines index the first message.
      ASSERT_EQ(host.messages().size(), 1u);
      EXPECT_EQ(host.messages()[0].text, "Value wrong or out of range!");
      EXPECT_EQ(host.messages()[0].icon, MessageIcon::kStop);
      EXPECT_EQ(host.FocusedControl(), kEdit);
      // The refused text is selected as a whole, ready to be typed over: "256 " gives (0, 4) and
      // the empty text gives (0, 0).
      EXPECT_EQ(host.selection(kEdit), std::make_pair(0, static_cast<int>(std::string(c.text).size())));
    }
  }
}

// The first three rows are one number in three notations: octal 010400 is 4096 + 256 = 4352 =
// 0x1100. Leading blanks pass but a trailing blank does not, and "08" fails because 8 is no octal
// digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberEditTest,
    ::testing::Values(NumberCase{"0x1100", true, false, 0x1100},
                      NumberCase{"4352", true, false, 0x1100},
                      NumberCase{"010400", true, false, 0x1100},
                      NumberCase{"  0X1f", true, true, 0x1F},
                      NumberCase{"0xFFFF", true, false, 0xFFFF},
                      NumberCase{"255", true, true, 255}, NumberCase{"0xFF", true, true, 255},
                      NumberCase{"256", true, false, 256}, NumberCase{"-0", true, true, 0},
                      NumberCase{"+12", true, true, 12}, NumberCase{"0x10000", false, false, 0},
                      NumberCase{"", false, false, 0}, NumberCase{"256 ", false, false, 0},
                      NumberCase{"-1", false, false, 0}, NumberCase{"0x", false, false, 0},
                      NumberCase{"08", false, false, 0}, NumberCase{" ", false, false, 0},
                      NumberCase{"99999999999999999999", false, false, 0}));

// Unlike the edits above, trailing text is ignored here, text without a number gives 0, and a
// number too large for an int stops at 2147483647.
TEST(LeadingNumberTest, ReadsWhatTheTextBeginsWith) {
  EXPECT_EQ(LeadingNumber("12abc"), 12);
  EXPECT_EQ(LeadingNumber("0x1F00 "), 0x1F00);
  EXPECT_EQ(LeadingNumber("017"), 15);
  EXPECT_EQ(LeadingNumber("-5"), -5);
  EXPECT_EQ(LeadingNumber(""), 0);
  EXPECT_EQ(LeadingNumber("abc"), 0);
  EXPECT_EQ(LeadingNumber("99999999999"), 2147483647);
}

// The 99s differ from the 0 and 1 the test expects, so a parameter that never arrived shows up.
struct RequestLog {
  unsigned message = 0;
  uintptr_t first = 99;
  intptr_t second = 99;
  intptr_t answer = 0;
};

intptr_t RecordRequest(VeldorWindowHandle, unsigned message, uintptr_t wparam, intptr_t lparam,
                       void* user) {
  auto& log = *static_cast<RequestLog*>(user);
  log.message = message;
  log.first = wparam;
  log.second = lparam;
  return log.answer;
}

TEST(SupplyVoltageRequestTest, SendsTheRequestAndPassesTheAnswerOn) {
  testing::FakeLibrary library;
  ProgramState state;
  state.check_vcc_message_id = VeldorRegisterWindowMessage("VELDORCHECKVCC");
  LogFile log(state);
  Runners runners(state, testing::FakeLibrary::Calls(), log);
  RequestLog request;
  VeldorWindowHandle window = VeldorCreateWindow(&RecordRequest, &request);
  DialogContext context{state, runners, testing::FakeLibrary::Calls(), {}, window, nullptr};

  request.answer = 1;
  EXPECT_TRUE(RequestSupplyVoltageCheck(context, true));
  EXPECT_EQ(request.message, state.check_vcc_message_id);
  EXPECT_EQ(request.first, 0u);
  EXPECT_EQ(request.second, 1);
  request.answer = 0;
  EXPECT_FALSE(RequestSupplyVoltageCheck(context, false));
  EXPECT_EQ(request.second, 0);
  // The window holds the address of the local request log, so it is destroyed while that log still
  // exists.
  VeldorDestroyWindow(window);
}

}  // namespace
}  // namespace veldor::frontend
