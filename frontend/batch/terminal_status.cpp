#include "batch/terminal_status.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "veldor/platform/serial.h"
#include "veldor/platform/terminal.h"

namespace veldor::frontend {
namespace {

constexpr int kFullPercent = 100;
constexpr int kWidestBar = 40;
constexpr int kNarrowestBar = 10;
constexpr int kUnknownColumns = 80;
// Before this much time has passed, a rate or an estimate would be noise.
constexpr std::chrono::milliseconds kRateAfter{500};
constexpr std::chrono::milliseconds kEstimateAfter{1000};
// The progress line is drawn with the terminal's automatic wrap off (DECAWM reset, then set
// again) and the cursor is then put back to the line's first column; erasing it is a carriage
// return and an erase to the end of the screen (ECMA-48 ED).
//
// Neither depends on the terminal's width. A terminal made narrower rewraps the line onto more
// rows, and one that rewraps keeps the cursor at the same place of the line, its first column,
// which is now on the first of those rows: the erase takes them all. Counting the rows from the
// width instead cannot be right: the width that the program reads and the width at which the
// terminal takes in the bytes already written differ while a resize is under way (a line
// written for 80 columns, still on its way through the pseudo-terminal when the window became
// 30 wide, is taken in at 30), and a line that the terminal wrapped as it was written, rather
// than rewrapped, leaves the cursor on its last row. With the wrap off, such a line stays on
// one row, cut at the right edge, until the next redraw fits it to the new width.
constexpr const char* kEraseBar = "\r\x1b[J";
constexpr const char* kWrapOff = "\x1b[?7l";
constexpr const char* kWrapOnAndBack = "\x1b[?7h\r";

std::string Bar(int percent, int cells) {
  const int filled = percent * cells / kFullPercent;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(cells - filled), '.');
  bar += "]";
  return bar;
}

// A step's text as the phase of the line: "Reading target..." gives "Reading target".
std::string PhaseOf(std::string_view text) {
  const std::size_t end = text.find_last_not_of(". ");
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace

std::string FormatRate(double bytes_per_second) {
  char text[32];
  if (bytes_per_second < 1000.0) {
    std::snprintf(text, sizeof text, "%d B/s", static_cast<int>(bytes_per_second));
  } else if (bytes_per_second < 1000.0 * 1000.0) {
    std::snprintf(text, sizeof text, "%.1f kB/s", bytes_per_second / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB/s", bytes_per_second / (1000.0 * 1000.0));
  }
  return text;
}

std::string FormatDuration(int seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  }
  return text;
}

std::string FormatProgressLine(const ProgressFacts& facts, int columns) {
  const int percent = std::clamp(facts.percent, 0, kFullPercent);
  char number[16];
  std::snprintf(number, sizeof number, " %3d %%", percent);
  const std::string percentage = number;
  // The extras, in the order in which they give way when the line is too narrow.
  std::vector<std::string> extras;
  if (facts.bytes_per_second >= 0) extras.push_back("  " + FormatRate(facts.bytes_per_second));
  if (facts.seconds_left >= 0)
    extras.push_back("  " + FormatDuration(facts.seconds_left) + " left");
  if (!facts.phase.empty()) extras.push_back("  " + std::string(facts.phase));

  const int room = columns - 1;  // the last column stays free
  for (;;) {
    int used = static_cast<int>(percentage.size()) + 2;  // the bar's brackets
    for (const std::string& extra : extras) used += static_cast<int>(extra.size());
    const int cells = std::min(kWidestBar, room - used);
    if (cells >= kNarrowestBar) {
      std::string line = Bar(percent, cells) + percentage;
      for (const std::string& extra : extras) line += extra;
      return line;
    }
    if (extras.empty()) break;
    extras.pop_back();
  }
  // Not even the narrowest bar: the percentage alone, as far as it fits.
  const std::string alone = percentage.substr(percentage.find_first_not_of(' '));
  return alone.substr(0, static_cast<std::size_t>(std::max(0, room)));
}

TerminalStatusDisplay::TerminalStatusDisplay(std::FILE* stream, bool draw_bar)
    : TerminalStatusDisplay(stream, draw_bar,
                            Sources{[stream] { return platform::TerminalColumns(stream); },
                                    [] { return Clock::now(); },
                                    [] { return platform::SerialBytesTransferred(); }}) {}

TerminalStatusDisplay::TerminalStatusDisplay(std::FILE* stream, bool draw_bar, Sources sources)
    : stream_(stream), draw_bar_(draw_bar), sources_(std::move(sources)) {}

TerminalStatusDisplay::~TerminalStatusDisplay() { EraseBar(); }

int TerminalStatusDisplay::Columns() const {
  const int columns = sources_.columns ? sources_.columns() : 0;
  return columns > 0 ? columns : kUnknownColumns;
}

void TerminalStatusDisplay::EraseBar() {
  if (!drawn_) return;
  std::fputs(kEraseBar, stream_);
  std::fflush(stream_);
  drawn_ = false;
}

void TerminalStatusDisplay::DrawBar() {
  if (!draw_bar_ || percent_ < 0) return;
  ProgressFacts facts;
  facts.percent = percent_;
  facts.phase = phase_;
  const Clock::time_point now = sources_.now ? sources_.now() : Clock::now();
  const auto elapsed = now - started_;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // No byte moved at all: this copy of the platform layer does not see the line (on Windows
  // the library has a copy of its own), and a rate of 0 would be wrong.
  const std::uint64_t moved = sources_.bytes ? sources_.bytes() - bytes_at_start_ : 0;
  if (elapsed >= kRateAfter && moved > 0) {
    facts.bytes_per_second = static_cast<double>(moved) / seconds;
  }
  if (elapsed >= kEstimateAfter && percent_ > 0 && percent_ < kFullPercent) {
    facts.seconds_left =
        static_cast<int>(std::lround(seconds * (kFullPercent - percent_) / percent_));
  }
  EraseBar();
  // The wrap goes off and on again within one write: a run that ends between two writes leaves
  // the terminal wrapping as before.
  const std::string line = kWrapOff + FormatProgressLine(facts, Columns()) + kWrapOnAndBack;
  std::fputs(line.c_str(), stream_);
  std::fflush(stream_);
  drawn_ = true;
}

void TerminalStatusDisplay::ShowStatusText(std::string_view text) {
  // A notification without a text of its own empties the window's line; the terminal keeps
  // its lines.
  if (text.empty()) return;
  EraseBar();
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
  phase_ = PhaseOf(text);
  DrawBar();
}

void TerminalStatusDisplay::ShowProgress(int percent) {
  if (percent < 0) {
    // No progress to show: the run of the bar is over.
    percent_ = -1;
    EraseBar();
    return;
  }
  percent = std::min(percent, kFullPercent);
  if (percent_ < 0) {
    started_ = sources_.now ? sources_.now() : Clock::now();
    bytes_at_start_ = sources_.bytes ? sources_.bytes() : 0;
  } else if (percent <= percent_) {
    return;  // the bar holds its highest value
  }
  percent_ = percent;
  DrawBar();
}

}  // namespace veldor::frontend
