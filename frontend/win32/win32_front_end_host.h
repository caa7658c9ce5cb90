// The program's face on Windows: message boxes of the system, the status window of a batch run
// made from its dialog resource (template 137), and the main dialog.
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "batch/application.h"
#include "dialogs/status_window.h"

namespace veldor::frontend::win32 {

// The status window on the screen: dialog 137 of the program's resources, created modeless,
// centred and in front; the status text is control 1046, the progress bar control 1045.
class StatusWindowDisplay final : public StatusDisplay {
 public:
  explicit StatusWindowDisplay(HWND window) : window_(window) {}
  ~StatusWindowDisplay() override;
  StatusWindowDisplay(const StatusWindowDisplay&) = delete;
  StatusWindowDisplay& operator=(const StatusWindowDisplay&) = delete;

  void ShowStatusText(std::string_view text) override;
  // -1 empties the bar.
  void ShowProgress(int percent) override;
  void ShowWaitCursor(bool wait) override;

  HWND window() const { return window_; }

 private:
  HWND window_;
};

// Null when the window cannot be made (a program without the resources, a desktop that takes
// no windows): the batch run then reports on the console only.
std::unique_ptr<StatusWindowDisplay> CreateStatusWindowFromResource();

class Win32FrontEndHost final : public FrontEndHost {
 public:
  // console: where the messages also go when the program has a console (or its output is
  // redirected), else null.
  explicit Win32FrontEndHost(std::FILE* console) : console_(console) {}

  void SetApplicationName(std::string_view name) override { name_ = name; }
  std::unique_ptr<StatusDisplay> CreateStatusWindowDisplay() override;
  // A message box with the stop icon, titled with the program's name; on the console too.
  void ShowStopMessage(std::string_view text) override;
  bool RunMainDialog(Application& application) override;

  const std::string& application_name() const { return name_; }

 private:
  std::FILE* console_;
  std::string name_;
};

}  // namespace veldor::frontend::win32
