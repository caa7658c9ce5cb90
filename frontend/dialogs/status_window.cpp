/*
 * Receives notifications through a window procedure and fans text and progress out to every
 * display; SetText and SetWaitCursor reach the same displays directly, without passing through
 * OnNotify.
 */
#include "dialogs/status_window.h"

#include "res/string_table.h"

namespace veldor::frontend {

// The window is created last, because its procedure reads the other members through the pointer
// given here.
StatusWindow::StatusWindow(unsigned notify_message_id, int& last_notify_code,
                           std::vector<StatusDisplay*> displays)
    : notify_message_id_(notify_message_id),
      last_notify_code_(last_notify_code),
      displays_(std::move(displays)),
      window_(VeldorCreateWindow(&StatusWindow::Procedure, this)) {}

StatusWindow::~StatusWindow() { VeldorDestroyWindow(window_); }

intptr_t StatusWindow::Procedure(VeldorWindowHandle, unsigned int message, uintptr_t wparam,
                                 intptr_t lparam, void* user) {
  auto* self = static_cast<StatusWindow*>(user);
  // Message 0 is never taken as a notification, even if notify_message_id_ is 0.
  if (message == self->notify_message_id_ && message != 0) {
    // The first parameter carries the code in its low 16 bits, the second the percentage.
    self->OnNotify(static_cast<int>(wparam & 0xFFFFu), static_cast<int>(lparam));
  }
  return 0;
}

void StatusWindow::OnNotify(int code, int percent) {
  // Code 0 or a repeat leaves the line as it is, even after SetText, which does not touch
  // last_notify_code_: from 0, codes 5, 5, 6 write twice.
  if (code != 0 && code != last_notify_code_) {
    const std::string_view text = res::LoadString(res::kStrNotificationBase + code);
    for (StatusDisplay* display : displays_) display->ShowStatusText(text);
    last_notify_code_ = code;
  }
  // Unlike the main dialog's bar, this one follows -1 too: it empties.
  for (StatusDisplay* display : displays_) display->ShowProgress(percent);
}

void StatusWindow::SetText(std::string_view text) {
  for (StatusDisplay* display : displays_) display->ShowStatusText(text);
}

void StatusWindow::SetWaitCursor(bool wait) {
  for (StatusDisplay* display : displays_) display->ShowWaitCursor(wait);
}

}  // namespace veldor::frontend
