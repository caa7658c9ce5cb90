#include "win32/win32_front_end_host.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "batch/terminal_host.h"
#include "res/dialog_templates.h"
#include "win32/win32_fit.h"
#include "win32/win32_main_dialog.h"

namespace veldor::frontend::win32 {
namespace {

INT_PTR CALLBACK StatusWindowProcedure(HWND, UINT message, WPARAM, LPARAM) {
  // The window takes no input: everything but its creation is the system's default.
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

StatusWindowDisplay::~StatusWindowDisplay() { ::DestroyWindow(window_); }

void StatusWindowDisplay::ShowStatusText(std::string_view text) {
  const std::string copy(text);
  ::SetDlgItemTextA(window_, res::kStatusText, copy.c_str());
  // Drawn at once: the library may not pump the window's messages again before the next text,
  // and the last text of a run is the result.
  ::UpdateWindow(::GetDlgItem(window_, res::kStatusText));
}

void StatusWindowDisplay::ShowProgress(int percent) {
  // The bar's range is 0 to 100.
  ::SendDlgItemMessageA(window_, res::kStatusProgressBar, PBM_SETPOS,
                        static_cast<WPARAM>(percent < 0 ? 0 : percent), 0);
  ::UpdateWindow(::GetDlgItem(window_, res::kStatusProgressBar));
}

void StatusWindowDisplay::ShowWaitCursor(bool wait) {
  ::SetCursor(::LoadCursorA(nullptr, wait ? IDC_WAIT : IDC_ARROW));
}

std::unique_ptr<StatusWindowDisplay> CreateStatusWindowFromResource() {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  // The template is visible, centred and brought to the front (DS_CENTER, DS_SETFOREGROUND).
  HWND window = ::CreateDialogParamA(::GetModuleHandleA(nullptr),
                                     MAKEINTRESOURCEA(res::StatusWindowTemplate().id), nullptr,
                                     &StatusWindowProcedure, 0);
  if (window == nullptr) return nullptr;
  // Wide enough for its texts in the system's dialog font, as every window of the program,
  // and centred again at that width.
  WidenDialog(window, TextFitScale(window));
  CentreOnScreen(window);
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetForegroundWindow(window);
  ::UpdateWindow(window);
  return std::make_unique<StatusWindowDisplay>(window);
}

std::unique_ptr<StatusDisplay> Win32FrontEndHost::CreateStatusWindowDisplay() {
  return CreateStatusWindowFromResource();
}

void Win32FrontEndHost::ShowStopMessage(std::string_view text) {
  PrintStopMessage(console_, name_, text);
  const std::string message(text);
  ::MessageBoxA(nullptr, message.c_str(), name_.c_str(), MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
}

// The main dialog with its pages, over the system's dialogs (win32_main_dialog.h).
bool Win32FrontEndHost::RunMainDialog(Application& application) {
  return RunWin32MainDialog(application, application.state().program_directory.str());
}

}  // namespace veldor::frontend::win32
