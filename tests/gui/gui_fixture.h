// The fixture of the GUI tests: the real program (Application, main dialog, pages, small windows)
// on Qt's offscreen platform, bound to the real library, with a simulated adapter and chip
// (zora-sim in-process) on the port COM1. Tests click the real widgets; message boxes, file
// dialogs and the modal windows that come up meanwhile are answered by handlers the test queues
// beforehand (a modal window without a handler fails the test and is closed, so nothing hangs).
//
// Every test gets a folder of its own as the program's folder: VELDOR.INI and VELDOR.LOG live
// there, and so do the image files a test writes. DEVICE.CFG is the shipped one, beside the
// library.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/application.h"
#include "batch/program_state.h"
#include "batch/runners.h"
#include "temp_dir.h"
#include "zora/sim/simulator.h"

namespace veldor::frontend {
class QtHost;
class QtMainDialog;
}  // namespace veldor::frontend

namespace veldor::frontend::gui_testing {

// The pages in the order of their tabs.
enum PageIndex : int { kProgramPageIndex = 0, kEraseVerifyPageIndex = 1, kReadOutPageIndex = 2 };

// The chip the simulator has on its cable unless a test chooses another.
inline constexpr const char* kDefaultChip = "ZORA16F216";

class GuiFixture : public ::testing::Test {
 protected:
  GuiFixture();
  ~GuiFixture() override;

  // The offscreen QApplication, once per test process.
  static void SetUpTestSuite();
  // The program's folder and the simulator with kDefaultChip; COM1 leads to it.
  void SetUp() override;
  // Closes what is still open and checks that every queued handler was used.
  void TearDown() override;

  // ---- before the dialog opens ----

  // Restarts the simulator with another chip model (see zora-sim --list-chips).
  void UseChip(const std::string& chip);
  // A line of VELDOR.INI in the program's folder, as a user edits it.
  void WriteSetting(const std::string& section, const std::string& key, const std::string& value);
  // A file in the program's folder; answers its path.
  std::string WriteFile(const std::string& name, const std::string& contents) const;
  // The program's folder, with a trailing "/".
  const std::string& folder() const { return folder_; }

  // ---- the program ----

  // Starts as the program does without arguments (settings file, registered messages, stored
  // settings; VELDOR.INI names COM1 unless the test wrote a port), then shows the main dialog
  // without a modal loop, so that the test drives it, and lets the first paint connect the
  // adapter.
  void OpenMainDialog();
  // Closes the main dialog with its close command, as the title bar's button does; when it
  // closed, the dialog and its pages save their controls and VELDOR.INI is written, as the
  // program does after its modal run. False when the dialog refused (busy).
  bool CloseMainDialog();
  // The whole program, Application::Run with these arguments and the main dialog modal: once it
  // is on the screen, while_open runs with it (and is expected to close it, e.g. with
  // RequestClose()). Answers the exit code.
  int RunProgram(const std::function<void(QDialog&)>& while_open,
                 const std::vector<std::string>& arguments = {});
  // The close command for a dialog, as the title bar's button gives it.
  static void RequestClose(QDialog& dialog);

  Application& application() { return *application_; }
  ProgramState& state() { return application_->state(); }
  Runners& runners() { return application_->runners(); }
  zora::sim::Simulator& sim() { return *sim_; }
  const std::string& chip() const { return chip_; }

  // ---- the widgets ----

  QDialog& main_dialog();
  // A control of the main dialog by id (null when there is none).
  QWidget* Control(int id);
  template <typename Widget>
  Widget* ControlAs(int id) {
    return qobject_cast<Widget*>(Control(id));
  }
  // A page (PageIndex) and one of its controls by id.
  QWidget* Page(int index);
  QWidget* PageControl(int index, int id);
  template <typename Widget>
  Widget* PageControlAs(int index, int id) {
    return qobject_cast<Widget*>(PageControl(index, id));
  }

  // ---- the user ----

  // A left click in the middle of the widget (buttons, check boxes, radio buttons).
  static void Click(QWidget* widget);
  // Focus into the edit, its text replaced by typing, focus out again (to the dialog's next
  // control), as a user who types and moves on.
  static void TypeInto(QWidget* edit, const QString& text);
  // Opens the list (the drop-down event) and picks the entry with this text.
  static void ChooseEntry(QComboBox* list, const QString& text);
  // A click on the tab of the main dialog's tab control.
  void ChooseTab(int index);
  // A key press at the widget with the keyboard focus (or the main dialog).
  static void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Lets queued events run (paint, timers, deferred calls).
  static void ProcessEvents();

  // ---- modal windows that come up during an action ----

  // The next modal window is given to the handler (a QMessageBox, QFileDialog, the command
  // window, the about box ...), which must close it. Handlers are used in order.
  void OnNextModal(std::function<void(QWidget&)> handler);
  // The next modal window is a message box: its text is recorded and the button clicked.
  void AnswerNextMessage(QMessageBox::StandardButton button = QMessageBox::Ok);
  // The next modal window is a file dialog: the path is chosen with the filter counted from 1.
  void AnswerNextFileDialog(const std::string& path, int filter_number = 1);
  // The next modal window is a file dialog that the user cancels.
  void CancelNextFileDialog();
  // Chooses the path in an open file dialog and confirms, as a user who types it.
  static void ChooseInFileDialog(QFileDialog& chooser, const std::string& path);
  // The texts of the message boxes answered so far, in order.
  const std::vector<std::string>& message_texts() const { return message_texts_; }
  // The titles and icons of those boxes.
  const std::vector<std::string>& message_titles() const { return message_titles_; }
  const std::vector<QMessageBox::Icon>& message_icons() const { return message_icons_; }

  // ---- what the program left ----

  // The main dialog's status line (control 1003).
  std::string StatusText();
  // VELDOR.LOG (or the log named in the settings), empty when there is none.
  std::string LogText() const;
  // A key of VELDOR.INI as the file holds it now ("" when missing).
  std::string ReadSetting(const std::string& section, const std::string& key) const;
  // How often the help was asked for.
  int help_requests() const { return help_requests_; }

 private:
  void StartSimulator();
  void WatchModals();

  std::unique_ptr<veldor::testing::TempDir> scratch_;
  std::string folder_;  // the scratch folder with a trailing "/"
  std::string chip_ = kDefaultChip;
  std::unique_ptr<zora::sim::Simulator> sim_;
  std::unique_ptr<QtHost> host_;
  std::unique_ptr<Application> application_;
  std::unique_ptr<QtMainDialog> dialog_;
  std::deque<std::function<void(QWidget&)>> modal_handlers_;
  std::vector<std::string> message_texts_;
  std::vector<std::string> message_titles_;
  std::vector<QMessageBox::Icon> message_icons_;
  QWidget* handled_modal_ = nullptr;
  int help_requests_ = 0;
  class ModalWatcher;
  std::unique_ptr<ModalWatcher> watcher_;
};

}  // namespace veldor::frontend::gui_testing
