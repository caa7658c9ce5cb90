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

// Puts texts, percentages and cursor changes into one list, so that a test can check their order
// across the three calls. The "% " prefix keeps a percentage from being taken for a text.
class RecordingDisplay final : public StatusDisplay {
 public:
  void ShowStatusText(std::string_view text) override { shown.emplace_back(text); }
  void ShowProgress(int percent) override { shown.push_back("% " + std::to_string(percent)); }
  void ShowWaitCursor(bool wait) override { shown.push_back(wait ? "wait" : "arrow"); }
  Strings shown;
};

// The two displays show that every call reaches each one in the same order. The window writes the
// code through its reference to last_code, which must therefore outlive it.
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

// The handle, the display and last_code are declared outside the inner block, so they can still be
// used and inspected once the window is destroyed. The late message must return 0 and change
// neither of the other two.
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

// Reads back what a display wrote to the same stream. The flush and rewind are needed because a
// stream may not go straight from writing to reading, and c is an int so that EOF stays distinct
// from a byte 0xFF.
std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

// The inner block ends the display before the file is read, so anything its destructor writes is
// checked too. The empty text must not leave a blank line.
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

// A terminal of a given width, a clock and a byte count that the test moves on.
struct FakeTerminal {
  int columns = 80;
  TerminalStatusDisplay::Clock::time_point now{};
  std::uint64_t bytes = 0;
  // The functions hold a pointer to this object, so it must outlive the display. They read the
  // fields when called, which lets a test change the width between two drawings.
  TerminalStatusDisplay::Sources Sources() {
    return {[this] { return columns; }, [this] { return now; }, [this] { return bytes; }};
  }
  void Advance(int milliseconds, std::uint64_t more_bytes) {
    now += std::chrono::milliseconds(milliseconds);
    bytes += more_bytes;
  }
};

TEST(StatusTerminal, DrawsTheBarBelowTheTextsAndErasesItAtTheEnd) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  FakeTerminal terminal;
  {
    TerminalStatusDisplay display(file, true, terminal.Sources());
    display.ShowStatusText("Programming sections...");
    display.ShowProgress(0);
    terminal.Advance(2000, 23000);
    display.ShowProgress(50);
    display.ShowProgress(50);  // unchanged: not drawn again
    display.ShowStatusText("Verification in progress...");
    display.ShowProgress(0);  // the step after the last block: the bar holds its value
    display.ShowProgress(-1);
    display.ShowProgress(100);
  }
  const std::string erase = "\r\x1b[J";
  // A line is drawn with the automatic wrap off, and the cursor goes back to its first column.
  const auto drawn = [](const std::string& line) { return "\x1b[?7l" + line + "\x1b[?7h\r"; };
  const std::string start = "[" + std::string(40, '.') + "]   0 %  Programming sections";
  // 80 columns: the bar takes what the texts leave, at most 40 cells.
  const std::string half = "[" + std::string(13, '#') + std::string(14, '.') +
                           "]  50 %  11.5 kB/s  0:02 left  Programming sections";
  const std::string half_verifying = "[" + std::string(11, '#') + std::string(12, '.') +
                                     "]  50 %  11.5 kB/s  0:02 left  Verification in progress";
  const std::string full = "[" + std::string(40, '#') + "] 100 %  Verification in progress";
  EXPECT_EQ(ReadAll(file), "Programming sections...\n" + drawn(start) + erase + drawn(half) +
                               erase + "Verification in progress...\n" +
                               drawn(half_verifying) + erase + drawn(full) + erase);
  std::fclose(file);
}

TEST(StatusTerminal, TheLineFitsTheTerminalAndARewrappedLineIsErasedWhole) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  FakeTerminal terminal;
  std::string expected;
  {
    TerminalStatusDisplay display(file, true, terminal.Sources());
    display.ShowStatusText("Reading target...");
    display.ShowProgress(0);
    terminal.Advance(4000, 46000);
    display.ShowProgress(40);
    // The window is made narrower: the 79 columns drawn now take three rows of 30. The cursor
    // was left at the line's first column, where a rewrapping terminal keeps it, so the erase
    // below it takes all three, whatever the width was when the terminal took the line in.
    terminal.columns = 30;
    terminal.Advance(1000, 11500);
    display.ShowProgress(50);
    expected = "Reading target...\n\x1b[?7l[" + std::string(40, '.') +
               "]   0 %  Reading target\x1b[?7h\r" + "\r\x1b[J" + "\x1b[?7l[" +
               std::string(13, '#') + std::string(20, '.') +
               "]  40 %  11.5 kB/s  0:06 left  Reading target\x1b[?7h\r" + "\r\x1b[J" +
               "\x1b[?7l[#####.....]  50 %  11.5 kB/s\x1b[?7h\r";
  }
  EXPECT_EQ(ReadAll(file), expected + "\r\x1b[J");
  std::fclose(file);
}

// As the width shrinks, the phase goes first, then the time left, the rate, the bar and the
// percent sign. The bar takes the remaining columns up to 40 cells, and the filled part is rounded
// down: at 80 columns 27 cells remain, and 42 % of them is 11.34, so 11 are filled. A rate or time
// of -1 means unknown and is left out.
TEST(StatusTerminal, ProgressLineGivesWayToTheWidth) {
  ProgressFacts facts;
  facts.percent = 42;
  facts.phase = "Programming sections";
  facts.bytes_per_second = 11520;
  facts.seconds_left = 75;
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      {100, "[################........................]  42 %  11.5 kB/s  1:15 left  "
            "Programming sections"},
      {80, "[###########................]  42 %  11.5 kB/s  1:15 left  Programming sections"},
      {47, "[######..........]  42 %  11.5 kB/s  1:15 left"},
      {30, "[####......]  42 %  11.5 kB/s"},
      {20, "[####.......]  42 %"},
      {12, "42 %"},
      {3, "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string line = FormatProgressLine(facts, c.columns);
    EXPECT_EQ(line, c.line);
    // A character in the last column can move the cursor to the next row on some terminals, and
    // the erase would then start on the wrong one.
    EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns)) << "the last column stays free";
  }
  // Nothing known yet but the percentage.
  EXPECT_EQ(FormatProgressLine(ProgressFacts{100, "", -1, -1}, 30),
            "[" + std::string(21, '#') + "] 100 %");
}

// Rates use steps of 1000, not 1024: 11520 gives 11.5. 1.25 lies exactly between two results, and
// the even digit is expected. Minutes get a leading zero only after an hour: 3723 seconds are 1
// hour, 2 minutes and 3 seconds.
TEST(StatusTerminal, RatesAndDurations) {
  EXPECT_EQ(FormatRate(0), "0 B/s");
  EXPECT_EQ(FormatRate(999), "999 B/s");
  EXPECT_EQ(FormatRate(11520), "11.5 kB/s");
  EXPECT_EQ(FormatRate(1.25e6), "1.2 MB/s");
  EXPECT_EQ(FormatDuration(0), "0:00");
  EXPECT_EQ(FormatDuration(75), "1:15");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

}  // namespace
}  // namespace veldor::frontend
