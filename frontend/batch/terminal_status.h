// The status window's face on the terminal: in a batch run every status text is also written
// to standard error, one line each, and on a terminal a progress bar follows the percentage on
// the line below the last text. The same texts reach the terminal with or without a display.
#pragma once

#include <cstdio>
#include <string_view>

#include "dialogs/status_window.h"

namespace veldor::frontend {

class TerminalStatusDisplay final : public StatusDisplay {
 public:
  // draw_bar: the stream is a terminal that understands carriage return and erase-line.
  TerminalStatusDisplay(std::FILE* stream, bool draw_bar);
  ~TerminalStatusDisplay() override;
  TerminalStatusDisplay(const TerminalStatusDisplay&) = delete;
  TerminalStatusDisplay& operator=(const TerminalStatusDisplay&) = delete;

  void ShowStatusText(std::string_view text) override;
  void ShowProgress(int percent) override;

 private:
  void EraseBar();
  void DrawBar();

  std::FILE* stream_;
  bool draw_bar_;
  bool bar_drawn_ = false;
  int percent_ = -1;
};

}  // namespace veldor::frontend
