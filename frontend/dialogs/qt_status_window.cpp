#include "dialogs/qt_status_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace veldor::frontend {
namespace {

// A batch run ends the window itself; the window manager's close (Alt+F4) must not leave the
// runner writing into a window that is gone.
class StatusDialog final : public QDialog {
 public:
  StatusDialog() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint) {}

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
  void reject() override {}  // Escape
};

}  // namespace

QtStatusWindowDisplay::QtStatusWindowDisplay() : dialog_(std::make_unique<StatusDialog>()) {
  const res::DialogTemplate& layout = res::StatusWindowTemplate();
  const BuiltDialog built = BuildDialog(layout, *dialog_);
  status_text_ = built.ControlAs<QLabel>(res::kStatusText);
  progress_ = built.ControlAs<QProgressBar>(res::kStatusProgressBar);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = dialog_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog_->move(frame.topLeft());
  }
  dialog_->show();
  // Brought to the front where there is a front: the offscreen platform has none.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    dialog_->raise();
    dialog_->activateWindow();
  }
  // Painted before the first library call, which may take a while to pump the first time.
  QCoreApplication::processEvents();
}

QtStatusWindowDisplay::~QtStatusWindowDisplay() { ShowWaitCursor(false); }

void QtStatusWindowDisplay::ShowStatusText(std::string_view text) {
  if (status_text_ == nullptr) return;
  status_text_->setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

void QtStatusWindowDisplay::ShowProgress(int percent) {
  if (progress_ == nullptr) return;
  if (percent < 0) {
    progress_->reset();  // the empty bar
  } else {
    progress_->setValue(std::min(percent, progress_->maximum()));
  }
}

void QtStatusWindowDisplay::ShowWaitCursor(bool wait) {
  wait_cursor_.Show(wait);
}

}  // namespace veldor::frontend
