// The status window on the screen: template 137 as a caption-less Qt dialog, centred and in
// front, showing what the StatusWindow gives it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <memory>

#include "dialogs/status_window.h"
#include "dialogs/qt_wait_cursor.h"
#include "dialogs/template_builder.h"

namespace veldor::frontend {

class QtStatusWindowDisplay final : public StatusDisplay {
 public:
  QtStatusWindowDisplay();
  ~QtStatusWindowDisplay() override;
  QtStatusWindowDisplay(const QtStatusWindowDisplay&) = delete;
  QtStatusWindowDisplay& operator=(const QtStatusWindowDisplay&) = delete;

  void ShowStatusText(std::string_view text) override;
  void ShowProgress(int percent) override;
  void ShowWaitCursor(bool wait) override;

  QDialog& dialog() { return *dialog_; }

 private:
  std::unique_ptr<QDialog> dialog_;
  QLabel* status_text_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QtWaitCursor wait_cursor_;
};

}  // namespace veldor::frontend
