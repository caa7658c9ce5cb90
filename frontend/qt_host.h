// The front end on a display: Qt widgets, with the library's message pump served by the Qt
// event loop, so that the windows repaint and show progress while the library works.
#pragma once

#include <QString>

#include "batch/application.h"

namespace veldor::frontend {

// Whether Qt can show windows: a platform is named (QT_QPA_PLATFORM) or a display is there
// (DISPLAY, WAYLAND_DISPLAY). Without one the program runs without windows and creates no
// Qt application at all.
bool DisplayAvailable();

// Names the platforms to try when none is named: the session's window system first, then the
// offscreen platform, so that a display that cannot be reached gives a run without a visible
// window instead of an abort. Call before the application object exists.
void ChoosePlatformFallbacks();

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
