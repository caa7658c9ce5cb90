// Turns a dialog template (res/dialog_templates.h) into Qt widgets: one child widget per
// control, placed by converting dialog units with the dialog font's metrics, so a window has
// the proportions of its template in any font. Each widget's object name is its control id.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QRect>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <unordered_map>

#include "res/dialog_templates.h"

namespace veldor::frontend {

// The dialog-unit base of a font: x units are a quarter of its average character width, y
// units an eighth of its height. The templates were drawn for a narrow bitmap font: where a
// text of one of the program's windows would not fit its control in this font, the x unit is
// wider, by the same factor for every window, until the text that runs widest fits. Windows
// keep their templates' proportions and no text is cut off.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  QRect ToPixels(int x, int y, int width, int height) const;
  double base_x() const { return base_x_; }  // pixels per 4 x units
  int base_y() const { return base_y_; }

 private:
  double base_x_;
  int base_y_;
};

// A drop-down list that reports that it is about to open, so that its owner can refill it
// first. Sorted lists keep their entries in order, compared ignoring letter case.
class DropDownList final : public QComboBox {
 public:
  DropDownList(bool sorted, QWidget* parent) : QComboBox(parent), sorted_(sorted) {}
  bool sorted() const { return sorted_; }
  std::function<void()> on_drop_down;

  void showPopup() override;

 private:
  bool sorted_;
};

// The tab control: a row of tabs over a framed display area into which the pages are laid.
class TabControl final : public QWidget {
 public:
  explicit TabControl(QWidget* parent);
  QTabBar* bar() const { return bar_; }
  QFrame* display_area() const { return display_area_; }
  // Puts the controls of a page laid into the display area directly after the tabs in the
  // keyboard's order, as if the page stood in the tab control's place: Tab moves from the tabs
  // into the visible page, and from its last control on to the controls after the tab control.
  // A page placed later comes first; hidden pages are passed over.
  void PlaceAfterTabs(QWidget& page);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTabBar* bar_;
  QFrame* display_area_;
};

// An up-down control: two arrow buttons that step a position within a range. Before each step
// its owner is asked (on_step); the position moves only when the owner agrees. The buttons
// repeat while held, one step at a time. With a buddy edit the control sits at the edit's right
// edge and the edit's Up and Down keys step it too.
class UpDownControl final : public QWidget {
 public:
  explicit UpDownControl(QWidget* parent);

  void SetRange(int low, int high);
  void SetPosition(int position);
  int position() const { return position_; }
  int low() const { return low_; }
  int high() const { return high_; }
  void SetBuddy(QWidget* buddy);
  QWidget* buddy() const { return buddy_; }
  QToolButton* up_button() const { return up_; }
  QToolButton* down_button() const { return down_; }

  // Steps by +1 or -1 as a click on an arrow does.
  void Step(int step);
  std::function<bool(int position, int step)> on_step;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  QWidget* buddy_ = nullptr;
  int low_ = 0;
  int high_ = 100;
  int position_ = 0;
};

// The program's icon (a chip), in the sizes the window system asks for.
QIcon ProgramIcon();

// The controls of a built dialog, by id (controls without an id are not listed).
class BuiltDialog {
 public:
  QWidget* Control(int id) const;
  template <typename Widget>
  Widget* ControlAs(int id) const {
    return dynamic_cast<Widget*>(Control(id));
  }
  void Add(int id, QWidget* widget) { controls_[id] = widget; }
  const std::unordered_map<int, QWidget*>& controls() const { return controls_; }

 private:
  std::unordered_map<int, QWidget*> controls_;
};

// Builds the template's controls into the dialog and gives the dialog the template's size.
// The dialog owns the widgets. Radio buttons form groups as the template's group starts say;
// labels give their mnemonic to the next control that takes the focus; group boxes lie under
// the controls they frame; controls with kStyleHidden stay hidden until shown.
BuiltDialog BuildDialog(const res::DialogTemplate& dialog_template, QWidget& dialog);

}  // namespace veldor::frontend
