/*
 * Builds the main dialog and its three pages as live Qt widgets in the constructor and keeps them
 * for the object's lifetime. The position queries look a control or tab up in those widgets and
 * map its centre to the main dialog's coordinates. The value of Page serves as index for the tabs
 * and the page arrays alike, so the constructor fills them in that order.
 */
#include "window_layout.h"

#include <QCoreApplication>
#include <QDialog>
#include <array>

#include "dialogs/template_builder.h"
#include "res/main_dialog_template.h"
#include "res/page_templates.h"
#include "res/string_table.h"

namespace veldor::xtest {

namespace res = frontend::res;

using frontend::BuildDialog;
using frontend::BuiltDialog;
using frontend::TabControl;

// The page pointers own nothing: each page is created with a parent widget, and Qt deletes it
// along with that parent.
struct WindowLayout::Widgets {
  QDialog main;
  BuiltDialog main_controls;
  std::array<QDialog*, 3> pages{};
  std::array<BuiltDialog, 3> page_controls;
};

WindowLayout::WindowLayout() : widgets_(std::make_unique<Widgets>()) {
  Widgets& w = *widgets_;
  w.main_controls = BuildDialog(res::MainDialogTemplate(), w.main);
  auto* tabs = w.main_controls.ControlAs<TabControl>(res::kMainTabs);
  // The order must follow Page, because TabCentre passes the page's value to tabRect as the index.
  for (const int text : {res::kStrTabProgram, res::kStrTabEraseVerify, res::kStrTabReadOut}) {
    const std::string_view label = res::LoadString(text);
    tabs->bar()->addTab(QString::fromLocal8Bit(label.data(), static_cast<qsizetype>(label.size())));
  }
  const res::DialogTemplate* templates[] = {
      &res::ProgramPageTemplate(), &res::EraseVerifyPageTemplate(), &res::ReadOutPageTemplate()};
  for (std::size_t i = 0; i < w.pages.size(); ++i) {
    // As the program lays a page: a child at the display area's top-left corner.
    w.pages[i] = new QDialog(tabs->display_area());
    // A QDialog is a window of its own even with a parent; this flag makes it an embedded child,
    // so that its controls' positions map into the main dialog.
    w.pages[i]->setWindowFlags(Qt::Widget);
    w.page_controls[i] = BuildDialog(*templates[i], *w.pages[i]);
    w.pages[i]->move(0, 0);
  }
  // Laid out as when shown, without a window on the screen.
  w.main.setAttribute(Qt::WA_DontShowOnScreen);
  w.main.show();
  QCoreApplication::processEvents();
}

WindowLayout::~WindowLayout() = default;

QSize WindowLayout::size() const { return widgets_->main.size(); }

QPoint WindowLayout::Centre(int control_id) const {
  const QWidget* control = widgets_->main_controls.Control(control_id);
  return control->mapTo(&widgets_->main, control->rect().center());
}

QPoint WindowLayout::Centre(Page page, int control_id) const {
  const QWidget* control =
      widgets_->page_controls[static_cast<std::size_t>(page)].Control(control_id);
  // The pages lie over one another at the same corner, so the position holds only while the
  // program shows that page.
  return control->mapTo(&widgets_->main, control->rect().center());
}

QPoint WindowLayout::TabCentre(Page page) const {
  const auto* tabs = widgets_->main_controls.ControlAs<TabControl>(res::kMainTabs);
  const QRect tab = tabs->bar()->tabRect(static_cast<int>(page));
  return tabs->bar()->mapTo(&widgets_->main, tab.center());
}

}  // namespace veldor::xtest
