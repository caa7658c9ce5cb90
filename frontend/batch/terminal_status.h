// The status window's face on the terminal: in a batch run every status text is also written
// to standard error, one line each, and on a terminal a progress line follows the percentage on
// the line below the last text: a bar, the percentage, the line's transfer rate, the time left
// and the phase, fitted to the terminal's width as it is at each redraw. The same texts reach
// the terminal with or without a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "dialogs/status_window.h"

namespace veldor::frontend {

// What the progress line tells.
struct ProgressFacts {
  int percent = 0;               // 0 to 100
  std::string_view phase;        // the step, such as "Reading target"; may be empty
  double bytes_per_second = -1;  // below 0: not known yet
  int seconds_left = -1;         // below 0: not known yet
};

// The progress line for a terminal `columns` wide. It never reaches the last column, so that
// the terminal never wraps it. What does not fit gives way in this order: the phase, the time
// left, the rate; the bar takes the room that is left, 10 to 40 cells; where not even 10 cells
// fit, only the percentage remains.
std::string FormatProgressLine(const ProgressFacts& facts, int columns);

// "850 B/s", "11.5 kB/s", "1.2 MB/s".
std::string FormatRate(double bytes_per_second);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(int seconds);

class TerminalStatusDisplay final : public StatusDisplay {
 public:
  using Clock = std::chrono::steady_clock;
  // Where the display learns the terminal's width (0: unknown), the time and the bytes moved
  // on the serial line.
  struct Sources {
    std::function<int()> columns;
    std::function<Clock::time_point()> now;
    std::function<std::uint64_t()> bytes;
  };

  // draw_bar: the stream is a terminal that understands carriage return, erase-below and the
  // automatic wrap mode. The sources are the system's.
  TerminalStatusDisplay(std::FILE* stream, bool draw_bar);
  TerminalStatusDisplay(std::FILE* stream, bool draw_bar, Sources sources);
  ~TerminalStatusDisplay() override;
  TerminalStatusDisplay(const TerminalStatusDisplay&) = delete;
  TerminalStatusDisplay& operator=(const TerminalStatusDisplay&) = delete;

  void ShowStatusText(std::string_view text) override;
  void ShowProgress(int percent) override;

 private:
  int Columns() const;
  void EraseBar();
  void DrawBar();

  std::FILE* stream_;
  bool draw_bar_;
  Sources sources_;
  std::string phase_;
  // The progress of the run that the bar shows: it holds its highest value, so that the steps
  // after the last block (which report 0) do not take it back to the start.
  int percent_ = -1;
  Clock::time_point started_{};
  std::uint64_t bytes_at_start_ = 0;
  // A progress line is on the screen, the cursor at its first column.
  bool drawn_ = false;
};

}  // namespace veldor::frontend
