// The dialog host on Qt: a QDialog built from a template by BuildDialog, its controls reached by
// id, the widgets' signals and events handed to the window class as DialogEvents.
//
// Keys reach the window class once each, before the widget with the focus sees them (OnKey), as
// a dialog's message pre-translation does; Enter and Escape that nothing takes become its OK and
// Cancel commands. A page's Enter and Escape are those of the window that holds it.
// The window's close button, Alt+F4 and the commands added with AddSystemCommand (offered in a
// small menu button at the window's top-right corner and in its context menu; F1 for help) are
// its system commands, refused while they are disabled.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/dialog_host.h"
#include "dialogs/qt_wait_cursor.h"
#include "dialogs/template_builder.h"
#include "res/dialog_templates.h"

class QAction;
class QFileDialog;
class QMenu;
class QToolButton;

namespace veldor::frontend {

class QtDialogHost final : public DialogHost {
 public:
  // Without a parent, or with a parent and a template without kDialogChild, the dialog is a
  // window of its own (over the parent); with kDialogChild it is a child widget of the parent.
  explicit QtDialogHost(const res::DialogTemplate& dialog_template, QWidget* parent = nullptr);
  ~QtDialogHost() override;
  QtDialogHost(const QtDialogHost&) = delete;
  QtDialogHost& operator=(const QtDialogHost&) = delete;

  void Attach(DialogEvents* events) { events_ = events; }
  // The window class's initialisation (OnInitDialog).
  void Initialise();
  // Shows the window without a modal loop.
  void Show();
  // Shows the window modally until EndDialog; then the window is destroyed. The result given
  // to EndDialog.
  int Exec();
  // Destroys the window: OnDestroy (once, while the controls can still be read), then the
  // widgets.
  void Destroy();
  bool ended() const { return ended_; }
  int result() const { return result_; }

  QDialog& dialog() const;
  QWidget* Control(int id) const { return built_.Control(id); }
  // After the window has been painted (called from the event loop, never inside the paint).
  std::function<void()> on_paint;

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

  // The window's parts that the Qt face uses.
  bool system_commands_enabled() const { return system_commands_enabled_; }
  void Close();            // the close command, as the title bar's button gives it
  bool HandleKey(QObject* receiver, QEvent* event);  // from the key filter
  void HandleOk();
  void HandleCancel();
  void AfterPaint();
  // Whether the widget is this dialog or one of its controls (not one of a child dialog's).
  bool Owns(const QObject* object) const;

 private:
  class Window;
  class KeyFilter;
  class FocusFilter;

  void Bind();
  void Raise(int id, ControlEvent event);
  // A file dialog over the window as the request asks: title, filters, folder and file; for
  // saving (any name) or opening (existing files only).
  void PrepareFileDialog(QFileDialog& chooser, const FileDialogRequest& request, bool save) const;
  QWidget* Find(int id) const;
  int IdOf(const QWidget* widget) const;
  void CentreOnScreen();

  QPointer<Window> dialog_;
  BuiltDialog built_;
  unsigned style_ = 0;
  bool child_ = false;
  DialogEvents* events_ = nullptr;
  std::unique_ptr<KeyFilter> key_filter_;
  std::unique_ptr<FocusFilter> focus_filter_;
  QMenu* system_menu_ = nullptr;
  QToolButton* menu_button_ = nullptr;
  std::map<int, QAction*> system_actions_;
  bool system_commands_enabled_ = true;
  QtWaitCursor wait_cursor_;
  bool programmatic_ = false;  // a change the program makes raises no user event
  bool ended_ = false;
  int result_ = 0;
  bool destroyed_ = false;
  bool paint_pending_ = false;
  bool centred_ = false;
};

// "QX-Text files (*.txt)|*.txt|..." as Qt's name filters, "QX-Text files (*.txt)", one for each
// description and pattern pair; "*.*" matches every file.
QStringList QtNameFilters(std::string_view filter);

}  // namespace veldor::frontend
