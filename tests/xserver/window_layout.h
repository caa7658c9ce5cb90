// Where the program's controls are on its main window, for mouse clicks: the same templates
// built by the same builder in the same font on the same X server give the same places. The
// widgets are laid out without ever being shown.
#pragma once

#include <QPoint>
#include <QSize>
#include <memory>

namespace veldor::xtest {

// The pages in the order of their tabs.
enum class Page { kProgram = 0, kEraseVerify = 1, kReadOut = 2 };

class WindowLayout {
 public:
  // Needs the QApplication, on the X server the program runs on.
  WindowLayout();
  ~WindowLayout();
  WindowLayout(const WindowLayout&) = delete;
  WindowLayout& operator=(const WindowLayout&) = delete;

  // The main window's client size.
  QSize size() const;
  // The centre of a control of the main dialog, or of a page laid into its tab control, in the
  // main window's client coordinates.
  QPoint Centre(int control_id) const;
  QPoint Centre(Page page, int control_id) const;
  // The centre of the page's tab.
  QPoint TabCentre(Page page) const;

 private:
  struct Widgets;
  std::unique_ptr<Widgets> widgets_;
};

}  // namespace veldor::xtest
