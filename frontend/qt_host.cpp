#include "qt_host.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdlib>

#include "batch/terminal_host.h"
#include "dialogs/qt_status_window.h"
#include "veldor/platform/messages.h"

namespace veldor::frontend {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The library pumps one message at a time until none is left; Qt hands out all pending events
// at once, so one call empties the queue and the pump then reports it empty.
int PumpQtEvents(void*) {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return 0;
}

}  // namespace

bool DisplayAvailable() {
  return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void ChoosePlatformFallbacks() {
  if (IsSet("QT_QPA_PLATFORM")) return;
  const char* platforms = IsSet("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen";
  qputenv("QT_QPA_PLATFORM", platforms);
}

QtHost::QtHost(std::FILE* terminal) : terminal_(terminal) {
  VeldorSetMessagePump(&PumpQtEvents, nullptr);
}

QtHost::~QtHost() { VeldorSetMessagePump(nullptr, nullptr); }

void QtHost::SetApplicationName(std::string_view name) {
  name_ = QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size()));
  QApplication::setApplicationDisplayName(name_);
}

std::unique_ptr<StatusDisplay> QtHost::CreateStatusWindowDisplay() {
  return std::make_unique<QtStatusWindowDisplay>();
}

void QtHost::ShowStopMessage(std::string_view text) {
  // On the terminal too: a message box on a platform without a screen would wait for a click
  // that never comes, so there the terminal is all.
  PrintStopMessage(terminal_, name_.toLocal8Bit().toStdString(), text);
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
  const QString message = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  QMessageBox box(QMessageBox::Critical, name_, message, QMessageBox::Ok);
  box.exec();
}

bool QtHost::RunMainDialog(Application&) {
  PrintNoMainDialogNotice(terminal_);
  return false;
}

}  // namespace veldor::frontend
