// The front end without a display: a batch run reports on the terminal only, with the same
// texts and exit codes as with the status window on the screen.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "batch/application.h"

namespace veldor::frontend {

// What a start without /CMD: says when the main dialog cannot open; reason: why there is no
// display, as the display check words it.
void PrintNoMainDialogNotice(std::FILE* stream, std::string_view reason);

// A message box's title and text as one line.
void PrintStopMessage(std::FILE* stream, std::string_view title, std::string_view text);

class TerminalHost final : public FrontEndHost {
 public:
  // display_problem: why there is no display for the main dialog.
  TerminalHost(std::FILE* stream, std::string display_problem)
      : stream_(stream), display_problem_(std::move(display_problem)) {}

  void SetApplicationName(std::string_view name) override { name_ = name; }
  std::unique_ptr<StatusDisplay> CreateStatusWindowDisplay() override { return nullptr; }
  void ShowStopMessage(std::string_view text) override;
  bool RunMainDialog(Application& application) override;

 private:
  std::FILE* stream_;
  std::string display_problem_;
  std::string name_;
};

}  // namespace veldor::frontend
