// Turns a dialog template (res/dialog_templates.h) into Qt widgets: one child widget per
// control, placed by converting dialog units with the dialog font's metrics, so a window has
// the proportions of its template in any font. Each widget's object name is its control id.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>
#include <unordered_map>

#include "res/dialog_templates.h"

namespace veldor::frontend {

// The dialog-unit base of a font: x units are a quarter of its average character width, y
// units an eighth of its height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  QRect ToPixels(int x, int y, int width, int height) const;
  int base_x() const { return base_x_; }
  int base_y() const { return base_y_; }

 private:
  int base_x_;
  int base_y_;
};

// The controls of a built dialog, by id (controls without an id are not listed).
class BuiltDialog {
 public:
  QWidget* Control(int id) const;
  template <typename Widget>
  Widget* ControlAs(int id) const {
    return qobject_cast<Widget*>(Control(id));
  }
  void Add(int id, QWidget* widget) { controls_[id] = widget; }

 private:
  std::unordered_map<int, QWidget*> controls_;
};

// Builds the template's controls into the dialog and gives the dialog the template's size.
// The dialog owns the widgets.
BuiltDialog BuildDialog(const res::DialogTemplate& dialog_template, QWidget& dialog);

}  // namespace veldor::frontend
