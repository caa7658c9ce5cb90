// The status window: the only window of a batch run, a small caption-less box with the
// program's name, a status line and a progress bar. It is the library's notification window
// and the runners' status control and main window.
//
// This class is the window's behaviour; what it shows goes to one or more displays: the box on
// the screen (when there is a display) and the terminal.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "batch/runners.h"
#include "veldor/platform/messages.h"

namespace veldor::frontend {

// A face of the status window.
class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;
  virtual void ShowStatusText(std::string_view text) = 0;
  // 0 to 100, or -1 for an empty bar.
  virtual void ShowProgress(int percent) = 0;
  virtual void ShowWaitCursor(bool /*wait*/) {}
};

class StatusWindow final : public StatusControl, public MainWindow {
 public:
  // The window answers the message registered as "VELDORNOTIFY"; last_notify_code is the
  // runners' record of the last notification shown.
  StatusWindow(unsigned notify_message_id, int& last_notify_code,
               std::vector<StatusDisplay*> displays);
  ~StatusWindow() override;
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  // StatusControl: the status line (control 1046).
  void SetText(std::string_view text) override;

  // MainWindow. The window has no system menu, no controls to focus and shows no message
  // boxes: a batch run reports its errors in the status line and the exit code.
  VeldorWindow* NotificationWindow() const override { return window_; }
  void SetSystemCommandsEnabled(bool) override {}
  void SetWaitCursor(bool wait) override;
  void RememberFocus() override {}
  void RestoreFocus() override {}
  void ShowStopMessage(std::string_view) override {}

 private:
  static intptr_t Procedure(VeldorWindowHandle window, unsigned int message, uintptr_t wparam,
                            intptr_t lparam, void* user);
  void OnNotify(int code, int percent);

  unsigned notify_message_id_;
  int& last_notify_code_;
  std::vector<StatusDisplay*> displays_;
  VeldorWindowHandle window_ = nullptr;
};

}  // namespace veldor::frontend
