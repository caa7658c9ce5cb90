// The fixture of the Windows dialog tests: the program's main dialog with its pages through the
// Win32 dialog host, made by the system from the program's compiled dialog resources, driven
// with the system's own messages as a user's input makes them (a click on a button, keys
// posted to the window with the focus and taken through the dialogs' message loop, a list
// entry chosen, a tab clicked with the mouse). The library is a fake that records every call;
// only its device descriptions are the real ones, read by VELDOR.DLL from the shipped
// DEVICE.CFG. Message boxes, file dialogs and the modal windows that come up meanwhile are
// answered by handlers the test queues beforehand (one without a handler fails the test and is
// closed, so nothing waits).
//
// Every test gets a folder of its own as the program's folder: VELDOR.INI lives there, and so
// do the image files a test writes.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/application.h"
#include "fake_library.h"
#include "temp_dir.h"
#include "win32/win32_main_dialog.h"

namespace veldor::frontend::win32_testing {

// The device the tests start with: it has flash, so every page's buttons are enabled.
inline constexpr const char* kDefaultDevice = "ZORA16F216";

// A message box as the test saw it.
struct SeenMessage {
  std::string text;
  std::string title;
  bool yes_no = false;  // Yes and No buttons rather than OK
};

// A window's text.
std::string TextOf(HWND window);

class Win32DialogTest : public ::testing::Test {
 protected:
  Win32DialogTest();
  ~Win32DialogTest() override;

  void SetUp() override;
  void TearDown() override;

  // ---- before the dialog opens ----
  void WriteSetting(const std::string& section, const std::string& key, const std::string& value);
  // A file in the program's folder; answers its path.
  std::string WriteFile(const std::string& name, const std::string& contents) const;
  // The program's folder, with a trailing backslash.
  const std::string& folder() const { return folder_; }

  // ---- the program ----
  // Starts as the program does without arguments (settings file, registered messages, stored
  // settings), shows the main dialog without a modal loop, and lets its first paint connect.
  void OpenMainDialog();
  // The close command of the system menu; when the dialog closed, it is destroyed (the pages
  // and the dialog save their controls) and VELDOR.INI is written. False when it refused.
  bool CloseMainDialog();

  Application& application() { return *application_; }
  ProgramState& state() { return application_->state(); }
  testing::FakeLibrary& library() { return fake_; }
  Win32MainDialog& dialog() { return *dialog_; }
  HWND main_window() { return dialog_->host().window(); }
  HWND Control(int id) { return dialog_->host().Control(id); }
  Win32DialogHost& Page(PageKind kind) { return *dialog_->page_host(kind); }
  HWND PageControl(PageKind kind, int id) { return Page(kind).Control(id); }
  // How often the help was asked for.
  int help_requests() const { return help_requests_; }

  // ---- the user ----
  // A click with the mouse on a button, check box or radio button.
  static void Click(HWND control);
  // A key pressed at the window with the focus (Alt held for a system key), through the queue.
  static void PressKey(UINT key, bool alt = false);
  // The same, left in the queue: keys typed ahead.
  static void PostKey(UINT key, bool alt = false);
  // The focus into the edit, its text replaced by typing it, as a user does.
  static void TypeInto(HWND edit, const std::string& text);
  // The list opened and the entry with this text chosen.
  static void ChooseEntry(HWND list, const std::string& text);
  // A click with the mouse on the tab of the main dialog's tab control.
  void ChooseTab(int index);
  // Lets everything that is queued run.
  static void ProcessMessages();

  // ---- modal windows that come up during an action ----
  // The next modal window is given to the handler, which must close it.
  void OnNextModal(std::function<void(HWND)> handler);
  // The next one is a message box: it is recorded and answered with this button.
  void AnswerNextMessage(int button = IDOK);
  // The next one is a file dialog: the path is typed and the filter (counted from 1) chosen.
  void AnswerNextFileDialog(const std::string& path, int filter_number = 1);
  const std::vector<SeenMessage>& messages() const { return messages_; }
  // How often a window's menu opened (each is closed again at once).
  int menus_opened() const { return menus_opened_; }

 private:
  class ModalWatcher;

  std::unique_ptr<veldor::testing::TempDir> scratch_;
  std::string folder_;
  testing::FakeLibrary fake_;
  LibraryCalls calls_{};
  class Host;
  std::unique_ptr<Host> host_;
  std::unique_ptr<Application> application_;
  std::unique_ptr<Win32MainDialog> dialog_;
  std::deque<std::function<void(HWND)>> modal_handlers_;
  std::vector<SeenMessage> messages_;
  int help_requests_ = 0;
  int menus_opened_ = 0;
  std::unique_ptr<ModalWatcher> watcher_;
};

}  // namespace veldor::frontend::win32_testing
