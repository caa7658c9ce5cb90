// Every window of the program as the user sees it, with a simulated chip attached: no control's
// text is cut off, no control leaves its window, and none crosses the frame of a group box.
// With VELDOR_SCREENSHOT_DIR set, each window is also saved there as a PNG (tools/screenshots.sh
// makes the pictures of the manual so).
#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/qt_status_window.h"
#include "gui_fixture.h"
#include "res/main_dialog_template.h"
#include "veldor.h"
#include "veldor/platform/module_path.h"

namespace veldor::frontend::gui_testing {
namespace {

// The visible text of a control: mnemonic markers taken out.
QString VisibleText(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The controls whose text does not fit them, or that reach past their window, as
// "id 'text': needs N px, has M px".
std::vector<std::string> ClippedControls(QWidget& window) {
  std::vector<std::string> clipped;
  const auto report = [&](QWidget* widget, const QString& text, int needed, int room) {
    if (needed <= room) return;
    clipped.push_back(widget->objectName().toStdString() + " '" + text.toStdString() +
                      "': needs " + std::to_string(needed) + " px, has " + std::to_string(room));
  };
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window) || widget->window() != window.window()) continue;
    const QRect in_window(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    if (widget->parentWidget() == &window && !window.rect().contains(in_window)) {
      clipped.push_back(widget->objectName().toStdString() + " leaves its window");
    }
    if (auto* push = qobject_cast<QPushButton*>(widget)) {
      // A push button's size hint has a minimum width of the style's; only its text counts.
      if (push->text().isEmpty()) continue;
      const int needed = push->fontMetrics().horizontalAdvance(VisibleText(push->text())) +
                         2 * push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push);
      report(widget, push->text(), needed, push->width());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (button->text().isEmpty()) continue;
      report(widget, button->text(), button->sizeHint().width(), button->width());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
      if (label->wordWrap()) {
        report(widget, label->text(), label->heightForWidth(label->width()), label->height());
      } else {
        const int needed = label->fontMetrics().horizontalAdvance(VisibleText(label->text())) +
                           2 * (label->frameWidth() + label->margin());
        report(widget, label->text(), needed, label->width());
      }
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      const int needed = group->fontMetrics().horizontalAdvance(VisibleText(group->title())) +
                         group->fontMetrics().averageCharWidth() * 2;
      report(widget, group->title(), needed, group->width());
    }
  }
  return clipped;
}

// Where a group box draws its frame and title, and the room inside the frame below the title,
// in its parent's coordinates. The frame's top line is found in the box as drawn (styles place
// it differently, and not all of them say where): the first row that the line crosses at the
// box's right end, where no title reaches.
struct GroupFrame {
  QRect framed;  // from the top line down
  QRect title;
  QRect inside;
};

GroupFrame FrameOf(QGroupBox& group) {
  const QImage image = group.grab().toImage();
  const QRgb background = image.pixel(image.width() - 1, 0);
  const int from = image.width() * 4 / 5;
  const int to = image.width() - 8;  // short of a rounded corner
  int line = 0;
  for (int y = 0; y < image.height(); ++y) {
    bool crossed = true;
    for (int x = from; x < to && crossed; ++x) crossed = image.pixel(x, y) != background;
    if (crossed) {
      line = y;
      break;
    }
  }
  QStyleOptionGroupBox option;
  option.initFrom(&group);
  option.text = group.title();
  option.textAlignment = group.alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  const QRect title = group.style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                    QStyle::SC_GroupBoxLabel, &group);
  const QRect box = group.rect();
  QRect inside = box.adjusted(1, line + 1, -1, -1);
  if (!group.title().isEmpty()) inside.setTop(std::max(inside.top(), title.bottom() + 1));
  const QPoint at = group.pos();
  return {box.adjusted(0, line, 0, 0).translated(at), title.translated(at), inside.translated(at)};
}

// The controls that a group box's frame or title crosses: a control that reaches into a frame
// lies wholly inside it, below the title.
std::vector<std::string> ControlsCrossingFrames(QWidget& window) {
  std::vector<std::string> crossing;
  for (QGroupBox* group : window.findChildren<QGroupBox*>()) {
    if (!group->isVisibleTo(&window) || group->window() != window.window()) continue;
    const GroupFrame frame = FrameOf(*group);
    for (QObject* object : group->parentWidget()->children()) {
      auto* control = qobject_cast<QWidget*>(object);
      if (control == nullptr || control == group || control->isWindow() ||
          !control->isVisibleTo(&window) || qobject_cast<QGroupBox*>(control) != nullptr) {
        continue;
      }
      const QRect place = control->geometry();
      const bool reaches = place.intersects(frame.framed) || place.intersects(frame.title);
      if (reaches && !frame.inside.contains(place)) {
        const auto text = [](const QRect& r) {
          return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                 std::to_string(r.width()) + "x" + std::to_string(r.height());
        };
        QString name = control->objectName();
        if (auto* label = qobject_cast<QLabel*>(control)) name = "'" + label->text() + "'";
        crossing.push_back(name.toStdString() + " at " + text(place) +
                           " crosses the frame of '" + group->title().toStdString() + "' (inside " +
                           text(frame.inside) + ")");
      }
    }
  }
  return crossing;
}

void SaveScreenshot(QWidget& window, const char* name) {
  const char* folder = std::getenv("VELDOR_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  QDir().mkpath(QString::fromLocal8Bit(folder));
  const QString path = QString::fromLocal8Bit(folder) + "/" + name + ".png";
  EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}

void CheckWindow(QWidget& window, const char* name) {
  QCoreApplication::processEvents();
  for (const std::string& problem : ClippedControls(window)) ADD_FAILURE() << name << ": " << problem;
  for (const std::string& problem : ControlsCrossingFrames(window)) {
    ADD_FAILURE() << name << ": " << problem;
  }
  SaveScreenshot(window, name);
}

class GuiLayout : public GuiFixture {};

TEST_F(GuiLayout, TheMainDialogAndItsPagesShowEveryTextWhole) {
  // The command window's button shows too, as in test mode; an image file is chosen, its
  // folder deep enough to be shortened.
  WriteSetting("Options", "\\Test", "1");
  const std::string image = folder() + "projects/controller-board/firmware/release/blink.txt";
  std::filesystem::create_directories(std::filesystem::path(image).parent_path());
  std::filesystem::copy_file(VELDOR_SOURCE_DIR "/examples/images/blink-zora16f216.txt", image);
  WriteSetting("Program Device System", "FileName", image);
  OpenMainDialog();
  // Out of the file name edit, which shows the whole path while it has the focus.
  Control(res::kMainDeviceList)->setFocus();
  ProcessEvents();
  const char* const pages[] = {"main-program", "main-erase-verify", "main-read-out"};
  for (int index = kProgramPageIndex; index <= kReadOutPageIndex; ++index) {
    ChooseTab(index);
    CheckWindow(main_dialog(), pages[index]);
    CheckWindow(*Page(index), (std::string(pages[index]) + "-page").c_str());
  }
}

TEST_F(GuiLayout, TheAboutBoxShowsEveryTextWhole) {
  // The built program and library beside each other, as installed, so the box shows their
  // versions rather than "???".
  const std::string built = platform::ModuleDirectoryOf(reinterpret_cast<const void*>(&InitCom));
  ASSERT_FALSE(built.empty());
  for (const char* name : {"veldor", "libveldor.so"}) {
    std::filesystem::create_symlink(built + name, folder() + name);
  }
  OpenMainDialog();
  bool seen = false;
  OnNextModal([&](QWidget& window) {
    seen = true;
    CheckWindow(window, "about");
    RequestClose(static_cast<QDialog&>(window));
  });
  QMetaObject::invokeMethod(&main_dialog(), [this] {
    // The About command of the window's menu.
    for (QAction* action : main_dialog().findChildren<QAction*>()) {
      if (action->text().contains("About")) {
        action->trigger();
        return;
      }
    }
  });
  ProcessEvents();
  EXPECT_TRUE(seen);
}

TEST_F(GuiLayout, TheCommandWindowShowsEveryTextWhole) {
  WriteSetting("Options", "\\Test", "1");
  OpenMainDialog();
  bool seen = false;
  OnNextModal([&](QWidget& window) {
    seen = true;
    CheckWindow(window, "command-window");
    RequestClose(static_cast<QDialog&>(window));
  });
  Click(Control(res::kMainCommandWindowButton));
  EXPECT_TRUE(seen);
}

TEST_F(GuiLayout, TheStatusWindowShowsEveryTextWhole) {
  QtStatusWindowDisplay display;
  display.ShowStatusText("Programming flash memory...");
  display.ShowProgress(40);
  CheckWindow(display.dialog(), "status-window");
}

}  // namespace
}  // namespace veldor::frontend::gui_testing
