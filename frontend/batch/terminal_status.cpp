#include "batch/terminal_status.h"

#include <algorithm>
#include <string>

namespace veldor::frontend {
namespace {

constexpr int kBarWidth = 40;
constexpr int kFullPercent = 100;
// Carriage return, then erase to the end of the line (ECMA-48 EL).
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

TerminalStatusDisplay::TerminalStatusDisplay(std::FILE* stream, bool draw_bar)
    : stream_(stream), draw_bar_(draw_bar) {}

TerminalStatusDisplay::~TerminalStatusDisplay() { EraseBar(); }

void TerminalStatusDisplay::EraseBar() {
  if (!bar_drawn_) return;
  std::fputs(kEraseLine, stream_);
  std::fflush(stream_);
  bar_drawn_ = false;
}

void TerminalStatusDisplay::DrawBar() {
  if (!draw_bar_ || percent_ < 0) return;
  const int filled = std::clamp(percent_, 0, kFullPercent) * kBarWidth / kFullPercent;
  std::string bar = "\r[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  bar += "] " + std::to_string(std::clamp(percent_, 0, kFullPercent)) + " %";
  std::fputs(bar.c_str(), stream_);
  std::fflush(stream_);
  bar_drawn_ = true;
}

void TerminalStatusDisplay::ShowStatusText(std::string_view text) {
  // A notification without a text of its own empties the window's line; the terminal keeps
  // its lines.
  if (text.empty()) return;
  EraseBar();
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
  DrawBar();
}

void TerminalStatusDisplay::ShowProgress(int percent) {
  if (percent == percent_) return;
  percent_ = percent;
  if (!draw_bar_) return;
  if (percent < 0) {
    EraseBar();
  } else {
    DrawBar();
  }
}

}  // namespace veldor::frontend
