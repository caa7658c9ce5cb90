// The front end on a display: Qt widgets, with the library's message pump served by the Qt
// event loop, so that the windows repaint and show progress while the library works.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "batch/application.h"
#include "dialogs/main_dialog.h"
#include "dialogs/qt_dialog_host.h"

namespace veldor::frontend {

// Whether Qt can show windows: a platform without a display is named (QT_QPA_PLATFORM), or the
// session's display answers (DISPLAY, WAYLAND_DISPLAY). Without one the program runs without windows and creates
// no Qt application at all; problem then says why there is none.
bool DisplayAvailable(std::string& problem);

// Names the platforms to try when none is named: the session's window system first, then the
// offscreen platform, so that a display that refuses the toolkit still lets a batch run report
// on the terminal instead of aborting. The main dialog refuses to open on that fall-back. Call
// before the application object exists.
void ChoosePlatformFallbacks();

// Opens the program's help, the user manual (manual.md beside the program, in its docs
// folder or in the source tree), in the desktop's viewer for it. Empty when it opened, else
// why not, as a message for the user.
std::string OpenProgramHelp(const std::string& program_directory);

// The main dialog on the screen: template 102 with its pages in the tab control, the command
// window and the about box run modally over it.
class QtMainDialog {
 public:
  // open_help: empty when the help opened, else the message that the window shows.
  QtMainDialog(Application& application, std::function<std::string()> open_help,
               MainDialog::SerialDeviceSource serial_devices = FindSerialDevices);
  ~QtMainDialog();
  QtMainDialog(const QtMainDialog&) = delete;
  QtMainDialog& operator=(const QtMainDialog&) = delete;

  // Initialises and shows the dialog without a modal loop (for a caller that drives it).
  void Show();
  // Initialises and runs the dialog modally; when it has closed, it is destroyed (the pages
  // and the dialog save their controls into the settings).
  int Exec();
  // Destroys the dialog, as Exec does after the modal loop.
  void Destroy();

  QtDialogHost& host() { return host_; }
  MainDialog& main_dialog() { return *main_dialog_; }
  QDialog& window() { return host_.dialog(); }
  // The page's host (PageKind order); null once the pages are gone.
  QtDialogHost* page_host(PageKind kind) const;

 private:
  class Windows;

  DialogContext context_;
  QtDialogHost host_;
  std::unique_ptr<Windows> windows_;
  std::unique_ptr<MainDialog> main_dialog_;
  bool initialised_ = false;
};

// Installs the message pump on the calling thread for its lifetime. Needs the QApplication.
class QtHost final : public FrontEndHost {
 public:
  explicit QtHost(std::FILE* terminal);
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  void SetApplicationName(std::string_view name) override;
  std::unique_ptr<StatusDisplay> CreateStatusWindowDisplay() override;
  void ShowStopMessage(std::string_view text) override;
  bool RunMainDialog(Application& application) override;

 private:
  std::FILE* terminal_;
  QString name_;
};

}  // namespace veldor::frontend
