// The main dialog on Windows: dialog 102 of the program's resources with its three pages
// (dialogs 136, 132 and 133) laid into the tab control, the command window (138) and the about
// box (100) run modally over it, and the manual as the program's help.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "batch/application.h"
#include "dialogs/main_dialog.h"
#include "win32/win32_dialog_host.h"

namespace veldor::frontend {

// Opens the program's help, the user manual (docs\manual.md beside the program, or
// manual.md), with the program the system associates with it, else in Notepad. Answers what
// went wrong when it cannot be shown, for the user; empty when it was opened.
std::string OpenProgramHelp(const std::string& program_directory);

class Win32MainDialog {
 public:
  Win32MainDialog(Application& application, std::function<void()> open_help,
                  MainDialog::SerialDeviceSource serial_devices = FindSerialDevices);
  ~Win32MainDialog();
  Win32MainDialog(const Win32MainDialog&) = delete;
  Win32MainDialog& operator=(const Win32MainDialog&) = delete;

  // Makes, initialises and shows the dialog without a modal loop (for a caller that drives
  // it). False when the system could not make it.
  bool Show();
  // Makes, initialises and runs the dialog modally; when it has closed, it is destroyed (the
  // pages and the dialog save their controls into the settings). -1 when it could not be made.
  int Exec();
  // Destroys the dialog, as Exec does after the modal loop.
  void Destroy();

  Win32DialogHost& host() { return host_; }
  MainDialog& main_dialog() { return *main_dialog_; }
  // The page's host (PageKind order); null once the pages are gone.
  Win32DialogHost* page_host(PageKind kind) const;

 private:
  class Windows;

  DialogContext context_;
  Win32DialogHost host_;
  std::unique_ptr<Windows> windows_;
  std::unique_ptr<MainDialog> main_dialog_;
  HICON icon_ = nullptr;
};

// Runs the main dialog modally for the program. False when it could not be opened (the user has
// been told).
bool RunWin32MainDialog(Application& application, const std::string& program_directory);

}  // namespace veldor::frontend
