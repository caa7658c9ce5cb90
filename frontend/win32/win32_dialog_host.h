// The dialog host on Windows: a dialog made by the system from the program's compiled dialog
// template, its controls reached with GetDlgItem and their own messages, and their
// notifications handed to the window class as DialogEvents.
//
// Keys reach the window class once each, before the dialog's normal key handling (OnKey), in
// the message loop of the host (PumpDialogMessage): the host of the innermost dialog that holds
// the window with the focus asks its window class first. Enter that nothing takes clicks the
// dialog's focused push button (a push button of the dialog itself; a page's buttons have had
// their Enter from the page's OnKey), else the template's default button, else it is the OK
// command; Escape is the Cancel command; F1 is the Help command of the system menu; everything
// else goes to the system's dialog manager (Tab, arrow keys, mnemonics), across the pages too.
// The commands added to the system menu (About, Help) are also the dialog's context menu, for
// desktops whose window manager draws the title bar and keeps the system menu to itself.
//
// The templates were drawn for a narrow bitmap font; every window is widened by one factor
// (win32_fit.h) when it is made, before the window class initialises it, so that its texts
// fit in the font the system gives the dialog.
#pragma once

#include <windows.h>
// <windows.h> names its 8-bit LoadStringA so; the program's string table has its own.
#undef LoadString

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/dialog_host.h"

namespace veldor::frontend {

class Win32DialogHost final : public DialogHost {
 public:
  // The dialog of the template with this id, from the module's resources.
  explicit Win32DialogHost(int template_id, HINSTANCE resources = ::GetModuleHandleA(nullptr));
  ~Win32DialogHost() override;
  Win32DialogHost(const Win32DialogHost&) = delete;
  Win32DialogHost& operator=(const Win32DialogHost&) = delete;

  void Attach(DialogEvents* events) { events_ = events; }
  // Makes the window without a modal loop: a window of its own over the owner, or, for a
  // template with the child style, a child of it (a page). The window class's initialisation
  // (OnInitDialog) runs before this returns. False when the system could not make it.
  bool Create(HWND owner_or_parent);
  // Makes the window and runs it modally over the owner (disabled meanwhile) until EndDialog;
  // then the window is destroyed. The result given to EndDialog; -1 when it could not be made.
  int Exec(HWND owner);
  // Destroys the window: OnDestroy (once, while the controls can still be read), then the
  // window and its controls.
  void Destroy();

  HWND window() const { return window_; }
  HWND Control(int id) const;
  bool ended() const { return ended_; }
  int result() const { return result_; }
  // After the window has been painted, called from the message loop (never inside the paint).
  std::function<void()> on_paint;
  // The window's icon (large and small, and for dragging the minimised window).
  void SetIcon(HICON icon);

  // DialogHost.
  std::string Text(int id) const override;
  void SetText(int id, std::string_view text) override;
  bool IsEnabled(int id) const override;
  void SetEnabled(int id, bool enabled) override;
  bool IsShown(int id) const override;
  void SetShown(int id, bool shown) override;
  void SetFocus(int id) override;
  int FocusedControl() const override;
  bool IsChecked(int id) const override;
  void SetChecked(int id, bool checked) override;
  void SetSelection(int id, int start, int end) override;
  void AppendText(int id, std::string_view text) override;
  void ClearList(int id) override;
  int AddListEntry(int id, std::string_view text) override;
  int ListCount(int id) const override;
  std::string ListEntry(int id, int index) const override;
  int SelectedIndex(int id) const override;
  void SelectIndex(int id, int index) override;
  void SetSpinBuddy(int spin_id, int edit_id) override;
  void SetSpinRange(int id, int low, int high) override;
  void SetSpinPosition(int id, int position) override;
  int SpinPosition(int id) const override;
  void AddTab(int id, std::string_view text) override;
  int SelectedTab(int id) const override;
  void SelectTab(int id, int index) override;
  void SetProgress(int id, int percent) override;
  int TextWidth(int id, std::string_view text) const override;
  int ClientWidth(int id) const override;
  void SetWindowShown(bool shown) override;
  void SetWindowEnabled(bool enabled) override;
  void SetWaitCursor(bool wait) override;
  void AddSystemCommand(int command, std::string_view text) override;
  void SetSystemCommandsEnabled(bool enabled) override;
  void EndDialog(int result) override;
  MessageAnswer ShowMessage(std::string_view text, MessageButtons buttons,
                            MessageIcon icon) override;
  std::optional<std::string> ChooseFileToOpen(const FileDialogRequest& request) override;
  std::optional<FileChoice> ChooseFileToSave(const FileDialogRequest& request) override;

  // The close command, as the title bar's button and Alt+F4 give it; refused while the system
  // commands are disabled.
  void Close();
  bool system_commands_enabled() const { return system_commands_enabled_; }

  // The host whose dialog is this window, or null.
  static Win32DialogHost* OfWindow(HWND window);

 private:
  friend bool PreTranslateDialogMessage(MSG& message);

  static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam);
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR HandleCommand(WPARAM wparam, LPARAM lparam);
  INT_PTR HandleNotify(const NMHDR& header);
  bool HandleSystemCommand(int command);
  // The commands added to the system menu, as a menu at the mouse (or the window's corner).
  void ShowCommandMenu(LPARAM where);
  void Initialise(HWND window);
  void Raise(int id, ControlEvent event);
  void HandleOk();
  void HandleCancel();
  // Enter, Escape and F1 that the window class left: the dialog's own handling of them.
  bool HandleDialogKey(const MSG& message);
  // The id of the dialog's control that is or holds this window; kNoControl for none (or
  // for a window of a page laid into this dialog).
  int IdOf(HWND window) const;
  HWND Owner() const;

  int template_id_;
  HINSTANCE resources_;
  HWND window_ = nullptr;
  DialogEvents* events_ = nullptr;
  HICON icon_ = nullptr;
  HWND default_button_ = nullptr;
  bool modal_ = false;
  bool ended_ = false;
  int result_ = 0;
  bool destroyed_ = false;
  bool paint_pending_ = false;
  bool focus_set_while_initialising_ = false;
  bool initialising_ = false;
  bool wait_cursor_ = false;
  // The program writes an edit: the system's own change notification is not passed on, the
  // host raises one itself (once, also where the system sends none).
  int text_being_set_ = kNoControl;
  bool system_commands_enabled_ = true;
  std::map<int, std::string> system_commands_;
};

// The dialog hosts' key handling for a message taken from the queue; true when it has been
// handled (then it is not dispatched). Messages for other windows are left alone.
bool PreTranslateDialogMessage(MSG& message);

// Takes one message from the thread's queue (waiting for one if asked) and handles it as the
// dialogs' loop does: the hosts' key handling, else translated and dispatched. False when no
// message was there, or the queue holds WM_QUIT (which is left in it).
bool PumpDialogMessage(bool wait);

// The filter string of the system's file dialogs ("desc\0pattern\0...\0\0") from the "|"
// pairs that the string table writes.
std::string FileDialogFilter(std::string_view filter);

}  // namespace veldor::frontend
