// The window classes of the dialog face (main dialog, pages, command window, about box) are
// written against this small interface: a dialog built from a template, whose controls are
// reached by id, plus message boxes and file dialogs. The Qt face implements it over the
// widgets of the template builder; the tests implement it with a double that keeps each
// control's state, so the handlers' logic is tested without a display.
//
// The window class receives the dialog's events through DialogEvents. Setting a control's state
// from the program raises the same events a user's change raises where the window system does
// so too: writing an edit's text raises kTextChanged; selecting a list entry, a tab or checking
// a button from the program raises nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "batch/runners.h"

namespace veldor::frontend {

// No control (no focus, nothing found).
inline constexpr int kNoControl = -1;

enum class ControlEvent {
  kClicked,           // push button, check box, radio button
  kTextChanged,       // edit, by the user or the program
  kSelectionChanged,  // drop-down list (by the user) or tab control (by the user)
  kDropDown,          // drop-down list is about to open
  kFocusIn,           // edit
  kFocusOut,          // edit
};

enum class MessageButtons { kOk, kYesNo };
enum class MessageIcon { kNone, kStop, kQuestion };
enum class MessageAnswer { kOk, kYes, kNo };

// A key before the dialog's normal key handling.
struct KeyPress {
  enum Key { kEnter, kEscape, kDigit, kOther };
  Key key = kOther;
  int digit = 0;  // for kDigit: 0 to 9
  bool alt = false;
};

// The system menu commands of the main dialog.
enum SystemCommand : int {
  kSystemCommandAbout = 0x10,
  kSystemCommandHelp = 0x20,
  kSystemCommandClose = 0xF060,
};

struct FileDialogRequest {
  std::string initial_path;       // preselected file, or empty
  std::string initial_directory;  // or empty
  // "|"-separated pairs of description and patterns (patterns separated by ";"), ending in
  // "||", as the string table writes them.
  std::string_view filter;
  std::string_view title;  // empty: the window system's own
};

struct FileChoice {
  std::string path;
  int filter_number = 1;  // the filter chosen, counted from 1
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;

  // Any control.
  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, std::string_view text) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void SetEnabled(int id, bool enabled) = 0;
  virtual bool IsShown(int id) const = 0;
  virtual void SetShown(int id, bool shown) = 0;
  virtual void SetFocus(int id) = 0;
  // The control of this dialog with the keyboard focus, or kNoControl.
  virtual int FocusedControl() const = 0;

  // Check boxes and radio buttons.
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;

  // Edits: selects the characters from start up to end (end -1: to the end of the text) and
  // scrolls the caret into view; start equal to end places the caret.
  virtual void SetSelection(int id, int start, int end) = 0;
  // Appends text at the end of the edit's text and scrolls it into view.
  virtual void AppendText(int id, std::string_view text) = 0;

  // Drop-down lists. A list made sorted by its template keeps its entries in order (compared
  // ignoring letter case, as the window system sorts) and answers the index an entry got.
  virtual void ClearList(int id) = 0;
  virtual int AddListEntry(int id, std::string_view text) = 0;
  virtual int ListCount(int id) const = 0;
  virtual std::string ListEntry(int id, int index) const = 0;
  virtual int SelectedIndex(int id) const = 0;  // -1 when none
  virtual void SelectIndex(int id, int index) = 0;

  // Spin (up-down) controls, positions as numbers.
  // The edit the spin belongs to: the spin sits at the edit's right edge, and the arrow keys
  // in the edit step the spin.
  virtual void SetSpinBuddy(int /*spin_id*/, int /*edit_id*/) {}
  virtual void SetSpinRange(int id, int low, int high) = 0;
  virtual void SetSpinPosition(int id, int position) = 0;
  virtual int SpinPosition(int id) const = 0;

  // Tab controls.
  virtual void AddTab(int id, std::string_view text) = 0;
  virtual int SelectedTab(int id) const = 0;
  virtual void SelectTab(int id, int index) = 0;

  // Progress bars: 0 to 100.
  virtual void SetProgress(int id, int percent) = 0;

  // The width in pixels of a text in the system's variable-pitch font, and a control's client
  // width, for fitting paths into static controls.
  virtual int TextWidth(int id, std::string_view text) const = 0;
  virtual int ClientWidth(int id) const = 0;

  // The window.
  virtual void SetWindowShown(bool shown) = 0;
  virtual void SetWindowEnabled(bool enabled) = 0;
  virtual void SetWaitCursor(bool wait) = 0;
  // Appends a command to the window's system menu (About, Help), which comes back through
  // DialogEvents::OnSystemCommand.
  virtual void AddSystemCommand(int /*command*/, std::string_view /*text*/) {}
  // The system menu's About, Help and Close commands (the main dialog's).
  virtual void SetSystemCommandsEnabled(bool enabled) = 0;
  // Ends a modal dialog with its result.
  virtual void EndDialog(int result) = 0;

  // A message box over the window, titled with the program's name.
  virtual MessageAnswer ShowMessage(std::string_view text, MessageButtons buttons,
                                    MessageIcon icon) = 0;
  // The file dialogs; nothing when the user cancels. The open dialog accepts existing files
  // only; the save dialog asks before an existing file is overwritten and refuses one that
  // cannot be written.
  virtual std::optional<std::string> ChooseFileToOpen(const FileDialogRequest& request) = 0;
  virtual std::optional<FileChoice> ChooseFileToSave(const FileDialogRequest& request) = 0;
};

// What a window class answers. The host calls these on the user-interface thread.
class DialogEvents {
 public:
  virtual ~DialogEvents() = default;
  // After the controls have been built and bound.
  virtual void OnInitDialog() {}
  virtual void OnControl(int /*id*/, ControlEvent /*event*/) {}
  // A spin control's position is about to change by step (+1 or -1) from position; answer
  // true to let it move.
  virtual bool OnSpinStep(int /*id*/, int /*position*/, int /*step*/) { return true; }
  // A key before the dialog's normal key handling; answer true when the key is consumed.
  virtual bool OnKey(const KeyPress& /*key*/) { return false; }
  // A system menu command; the close command also comes from the title bar's button and
  // Alt+F4.
  virtual void OnSystemCommand(int /*command*/) {}
  // The dialog's OK and Cancel commands (Enter and Escape without a focused button that takes
  // them); the default ends the dialog as the window system does.
  virtual bool OnOk() { return true; }
  virtual bool OnCancel() { return true; }
  // The window is being destroyed; its controls can still be read.
  virtual void OnDestroy() {}
};

// A control of a host as the runners' busy state and status line see it.
class HostControl final : public BusyControl, public StatusControl {
 public:
  HostControl(DialogHost& host, int id) : host_(host), id_(id) {}
  bool IsEnabled() const override { return host_.IsEnabled(id_); }
  void SetEnabled(bool enabled) override { host_.SetEnabled(id_, enabled); }
  void SetText(std::string_view text) override { host_.SetText(id_, text); }

 private:
  DialogHost& host_;
  int id_;
};

}  // namespace veldor::frontend
