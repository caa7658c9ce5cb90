// The status window's behaviour and its face on the terminal.
#include "dialogs/status_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/terminal_status.h"
#include "veldor/platform/messages.h"

namespace veldor::frontend {
namespace {

using Strings = std::vector<std::string>;
constexpr unsigned kNotify = 0xC0DE;

class RecordingDisplay final : public StatusDisplay {
 public:
  void ShowStatusText(std::string_view text) override { shown.emplace_back(text); }
  void ShowProgress(int percent) override { shown.push_back("% " + std::to_string(percent)); }
  void ShowWaitCursor(bool wait) override { shown.push_back(wait ? "wait" : "arrow"); }
  Strings shown;
};

TEST(StatusWindowNotify, ShowsEachNewCodesTextAndEveryPercentage) {
  int last_code = 0;
  RecordingDisplay a, b;
  StatusWindow window(kNotify, last_code, {&a, &b});
  const auto notify = [&](int code, int percent) {
    return VeldorSendMessage(window.NotificationWindow(), kNotify, static_cast<uintptr_t>(code),
                             percent);
  };
  EXPECT_EQ(notify(19, 10), 0);
  notify(19, 20);           // same code: no new text
  notify(0, 0);             // the end of an operation: no text
  notify(17, -1);           // -1 empties the bar
  notify(0x10000 + 21, 5);  // the code is the low 16 bits
  VeldorSendMessage(window.NotificationWindow(), kNotify + 1, 13, 50);  // another message
  const Strings expected = {
      "Programming sections...", "% 10", "% 20", "% 0", "Verification in progress...", "% -1",
      "Reading target...",       "% 5"};
  EXPECT_EQ(a.shown, expected);
  EXPECT_EQ(b.shown, expected);
  EXPECT_EQ(last_code, 21) << "the runners format an address error with it";

  window.SetText("Readout successful.");
  window.SetWaitCursor(true);
  EXPECT_EQ(Strings(a.shown.end() - 2, a.shown.end()), (Strings{"Readout successful.", "wait"}));
}

TEST(StatusWindowNotify, AWindowGoneReceivesNothing) {
  int last_code = 0;
  RecordingDisplay display;
  VeldorWindow* handle = nullptr;
  {
    StatusWindow window(kNotify, last_code, {&display});
    handle = window.NotificationWindow();
  }
  EXPECT_EQ(VeldorSendMessage(handle, kNotify, 3, 0), 0);
  EXPECT_TRUE(display.shown.empty());
  EXPECT_EQ(last_code, 0);
}

std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(StatusTerminal, WritesALinePerTextAndNoBarWhenNotATerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    TerminalStatusDisplay display(file, false);
    display.ShowStatusText("Connecting to adapter...");
    display.ShowProgress(50);
    display.ShowStatusText("");  // a code without a text
    display.ShowStatusText("Program successful.");
  }
  EXPECT_EQ(ReadAll(file), "Connecting to adapter...\nProgram successful.\n");
  std::fclose(file);
}

TEST(StatusTerminal, DrawsTheBarBelowTheTextsAndErasesItAtTheEnd) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    TerminalStatusDisplay display(file, true);
    display.ShowStatusText("Programming sections...");
    display.ShowProgress(50);
    display.ShowProgress(50);  // unchanged: not drawn again
    display.ShowStatusText("Verification in progress...");
    display.ShowProgress(-1);
    display.ShowProgress(100);
  }
  const std::string half = "\r[" + std::string(20, '#') + std::string(20, '.') + "] 50 %";
  const std::string full = "\r[" + std::string(40, '#') + "] 100 %";
  EXPECT_EQ(ReadAll(file), "Programming sections...\n" + half + "\r\x1b[K" +
                               "Verification in progress...\n" + half + "\r\x1b[K" + full +
                               "\r\x1b[K");
  std::fclose(file);
}

}  // namespace
}  // namespace veldor::frontend
