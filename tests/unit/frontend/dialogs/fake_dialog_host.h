// A dialog host without a display for the window classes' tests: it builds the controls of a
// template as plain state, answers message boxes and file dialogs as the test scripts them, and
// records every message box shown. The "user" functions act as a user does: they change the
// control as the window system would (a check box toggles, a radio button unchecks the others
// of its group) and raise the event the window class would get.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialog_host.h"
#include "res/dialog_templates.h"

namespace veldor::frontend::testing {

struct ShownMessage {
  std::string text;
  MessageButtons buttons;
  MessageIcon icon;
};

class FakeDialogHost final : public DialogHost {
 public:
  explicit FakeDialogHost(const res::DialogTemplate& dialog_template);

  // The window class that gets the events.
  void Attach(DialogEvents* events) { events_ = events; }

  // The user.
  void Click(int id);
  void Type(int id, std::string_view text);  // replaces the text, raises kTextChanged
  void Focus(int id);                         // moves the focus, raises kFocusOut/kFocusIn
  void ChooseEntry(int id, int index);        // drop-down list: kDropDown, select, changed
  void ChooseTab(int id, int index);
  bool Step(int id, int step);  // spin; false when the window class refused the move
  bool Press(const KeyPress& key) { return events_ != nullptr && events_->OnKey(key); }

  // Scripted answers: message boxes answer in order (then kOk, or kNo for Yes/No boxes); file
  // dialogs answer in order (then cancel).
  void AnswerMessage(MessageAnswer answer) { message_answers_.push_back(answer); }
  void AnswerOpenFile(std::optional<std::string> path) { open_answers_.push_back(path); }
  void AnswerSaveFile(std::optional<FileChoice> choice) { save_answers_.push_back(choice); }
  const std::vector<ShownMessage>& messages() const { return messages_; }
  const std::vector<FileDialogRequest>& file_requests() const { return file_requests_; }
  void ClearMessages() { messages_.clear(); }

  // What the window class did to the window.
  bool window_shown() const { return window_shown_; }
  bool window_enabled() const { return window_enabled_; }
  bool wait_cursor() const { return wait_cursor_; }
  bool system_commands_enabled() const { return system_commands_enabled_; }
  std::optional<int> end_result() const { return end_result_; }
  int progress(int id) const { return Find(id).progress; }
  int spin_low(int id) const { return Find(id).spin_low; }
  int spin_high(int id) const { return Find(id).spin_high; }
  std::pair<int, int> selection(int id) const { return Find(id).selection; }
  std::vector<std::string> tabs(int id) const { return Find(id).entries; }
  int spin_buddy(int id) const { return Find(id).buddy; }
  // The commands appended to the system menu, in order.
  const std::vector<std::pair<int, std::string>>& system_commands() const {
    return system_commands_;
  }
  // Text width: each character counts char_width pixels; each control is client_width wide
  // unless set.
  int char_width = 6;
  void SetClientWidth(int id, int width) { Find(id).client_width = width; }

  // DialogHost.
  std::string Text(int id) const override { return Find(id).text; }
  void SetText(int id, std::string_view text) override;
  bool IsEnabled(int id) const override { return Find(id).enabled; }
  void SetEnabled(int id, bool enabled) override { Find(id).enabled = enabled; }
  bool IsShown(int id) const override { return Find(id).shown; }
  void SetShown(int id, bool shown) override { Find(id).shown = shown; }
  void SetFocus(int id) override;
  int FocusedControl() const override { return focus_; }
  bool IsChecked(int id) const override { return Find(id).checked; }
  void SetChecked(int id, bool checked) override { Find(id).checked = checked; }
  void SetSelection(int id, int start, int end) override;
  void AppendText(int id, std::string_view text) override;
  void ClearList(int id) override;
  int AddListEntry(int id, std::string_view text) override;
  int ListCount(int id) const override;
  std::string ListEntry(int id, int index) const override;
  int SelectedIndex(int id) const override { return Find(id).selected; }
  void SelectIndex(int id, int index) override;
  void SetSpinBuddy(int spin_id, int edit_id) override { Find(spin_id).buddy = edit_id; }
  void SetSpinRange(int id, int low, int high) override;
  void SetSpinPosition(int id, int position) override;
  int SpinPosition(int id) const override { return Find(id).position; }
  void AddTab(int id, std::string_view text) override;
  int SelectedTab(int id) const override { return Find(id).selected; }
  void SelectTab(int id, int index) override { SelectIndex(id, index); }
  void SetProgress(int id, int percent) override { Find(id).progress = percent; }
  int TextWidth(int id, std::string_view text) const override;
  int ClientWidth(int id) const override { return Find(id).client_width; }
  void SetWindowShown(bool shown) override { window_shown_ = shown; }
  void SetWindowEnabled(bool enabled) override { window_enabled_ = enabled; }
  void SetWaitCursor(bool wait) override { wait_cursor_ = wait; }
  void AddSystemCommand(int command, std::string_view text) override {
    system_commands_.emplace_back(command, text);
  }
  void SetSystemCommandsEnabled(bool enabled) override { system_commands_enabled_ = enabled; }
  void EndDialog(int result) override { end_result_ = result; }
  MessageAnswer ShowMessage(std::string_view text, MessageButtons buttons,
                            MessageIcon icon) override;
  std::optional<std::string> ChooseFileToOpen(const FileDialogRequest& request) override;
  std::optional<FileChoice> ChooseFileToSave(const FileDialogRequest& request) override;

 private:
  struct Control {
    res::ControlKind kind;
    unsigned style = 0;
    int group = 0;  // radio buttons: the group they belong to
    std::string text;
    bool enabled = true;
    bool shown = true;
    bool checked = false;
    std::vector<std::string> entries;  // list entries or tab texts
    int selected = -1;
    int spin_low = 0;
    int spin_high = 100;
    int position = 0;
    int buddy = kNoControl;
    int progress = 0;
    int client_width = 200;
    std::pair<int, int> selection{0, 0};
  };
  Control& Find(int id);
  const Control& Find(int id) const;
  void Raise(int id, ControlEvent event) {
    if (events_ != nullptr) events_->OnControl(id, event);
  }

  std::map<int, Control> controls_;
  DialogEvents* events_ = nullptr;
  int focus_ = kNoControl;
  bool window_shown_ = true;
  bool window_enabled_ = true;
  bool wait_cursor_ = false;
  bool system_commands_enabled_ = true;
  std::optional<int> end_result_;
  std::deque<MessageAnswer> message_answers_;
  std::deque<std::optional<std::string>> open_answers_;
  std::deque<std::optional<FileChoice>> save_answers_;
  std::vector<ShownMessage> messages_;
  std::vector<std::pair<int, std::string>> system_commands_;
  std::vector<FileDialogRequest> file_requests_;
};

}  // namespace veldor::frontend::testing
