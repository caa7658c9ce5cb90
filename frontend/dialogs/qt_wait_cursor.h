// The wait cursor over the whole program while an operation runs, set and taken back once each
// however often it is asked for.
#pragma once

#include <QApplication>

namespace veldor::frontend {

class QtWaitCursor {
 public:
  QtWaitCursor() = default;
  ~QtWaitCursor() { Show(false); }
  QtWaitCursor(const QtWaitCursor&) = delete;
  QtWaitCursor& operator=(const QtWaitCursor&) = delete;

  void Show(bool wait) {
    if (wait == shown_) return;
    shown_ = wait;
    if (wait) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  }

 private:
  bool shown_ = false;
};

}  // namespace veldor::frontend
