// The main dialog: the interactive face of the program. It lets the user pick the image file,
// the device, the supply voltage, the port, the baud rate and the reset kind; it hosts the three
// operation pages in its tab control; it shows the library's progress notifications in its
// status line and bar; it opens the command window and the about box.
//
// It performs no operation itself: a button first has the supply voltage checked (the
// "VELDORCHECKVCC" request, answered by the dialog's own window), copies its controls into the
// program's settings and calls a runner, which connects, calls the library and reports.
//
// The dialog's window (a platform window beside the toolkit's) receives "VELDORNOTIFY" from the
// library and "VELDORCHECKVCC" from the pages, synchronously on the user-interface thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/runners.h"
#include "dialogs/dialog_context.h"
#include "dialogs/dialog_host.h"
#include "veldor/platform/messages.h"

namespace veldor::frontend {

// The pages in the order of their tabs.
enum class PageKind { kProgram = 0, kEraseVerify = 1, kReadOut = 2 };
inline constexpr int kPageCount = 3;

// A page as the main dialog sees it. Destroying it destroys the page's window, which saves its
// controls into the settings first.
class DialogPage {
 public:
  virtual ~DialogPage() = default;
  virtual DialogHost& host() = 0;
  virtual void ShowSettings() = 0;
};

// What the main dialog creates and runs through the window system.
class MainDialogWindows {
 public:
  virtual ~MainDialogWindows() = default;
  // Creates the page as a child of the main dialog, its top-left corner at the top-left corner
  // of the tab control's display area and directly after the tab control in the keyboard's
  // order; the page runs its own initialisation before this returns. Shown or hidden as asked.
  virtual std::unique_ptr<DialogPage> CreatePage(PageKind kind, DialogContext& context,
                                                 bool shown) = 0;
  // The modal windows, owned by the main dialog.
  virtual void RunCommandWindow(DialogContext& context) = 0;
  virtual void RunAboutDialog(DialogContext& context) = 0;
  // Opens the contents page of the program's help.
  virtual void OpenHelp() = 0;
};

// The serial devices of the machine (platform/ports.h): /dev/ttyUSB*, /dev/ttyACM* and the
// links in /dev/serial/by-id, sorted.
std::vector<std::string> FindSerialDevices();

// Shows a directory in a static control, shortened so that it fits its width: the leading
// components give way to "/.../" (on Windows a backslash each side, after the drive) one by
// one, the last component always stays.
void ShortenPathToFit(DialogHost& host, int id, std::string_view directory);

class MainDialog final : public DialogEvents, public MainWindow {
 public:
  using SerialDeviceSource = std::function<std::vector<std::string>()>;

  // The context's main_window and main_dialog are set here. serial_devices: the device paths
  // the port list offers beside COM1 to COM4.
  MainDialog(DialogHost& host, DialogContext& context, MainDialogWindows& windows,
             SerialDeviceSource serial_devices = FindSerialDevices);
  ~MainDialog() override;
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // DialogEvents.
  void OnInitDialog() override;
  void OnControl(int id, ControlEvent event) override;
  bool OnSpinStep(int id, int position, int step) override;
  bool OnKey(const KeyPress& key) override;
  void OnSystemCommand(int command) override;
  // Enter and Escape never close the dialog: only its close command does.
  bool OnOk() override { return false; }
  bool OnCancel() override { return false; }
  void OnDestroy() override;

  // The window has been painted: the first time, the adapter link is opened.
  void OnPaint();
  // A stop signal has been caught (Ctrl-C on the terminal or console that started the
  // program, a termination request): the dialog closes as its close command does, so that the
  // settings are stored and the target switched off, once no operation runs (the running one
  // stops at its next exchange by itself). The host calls it until it answers true.
  bool OnStopSignal();

  // The methods the pages and the start-up rely on.
  void ApplyDeviceSelection(bool load_defaults);
  void ShowSettings();
  void SaveSettings();
  void ShowSupplyVoltage();
  void ShowSelectedPage();
  void RefillDeviceList();

  // MainWindow (the runners' busy state and error report).
  VeldorWindow* NotificationWindow() const override { return window_; }
  void SetSystemCommandsEnabled(bool enabled) override;
  void SetWaitCursor(bool wait) override;
  void RememberFocus() override;
  void RestoreFocus() override;
  void ShowStopMessage(std::string_view text) override;

  // The lowest and highest supply voltage of the applied device, in millivolts.
  int vcc_min() const { return vcc_min_; }
  int vcc_max() const { return vcc_max_; }
  DialogPage* page(PageKind kind) const { return pages_[static_cast<std::size_t>(kind)].get(); }

 private:
  static intptr_t Procedure(VeldorWindowHandle window, unsigned int message, uintptr_t wparam,
                            intptr_t lparam, void* user);
  // "VELDORCHECKVCC": true when the voltage entered is valid (and, for programming, high
  // enough); otherwise the message has been shown and the edit has the focus.
  bool CheckSupplyVoltage(bool for_programming);
  void ShowNotification(int code, int percent);

  void FillPortList();
  void FillBaudRateList();
  void FillDeviceList();
  void RegisterBusyControls();
  void CreatePages();
  void CheckResetKind(int kind);
  int CheckedResetKind() const;
  void ShowDeviceOptions();

  void OnSpinStepped(int position, int step);
  void OnPortChanged();
  void OnBaudRateChanged();
  void OnDeviceChanged();
  void OnImageEditFocusIn();
  void OnImageEditFocusOut();
  void OnBrowse();
  void OnCommandWindow();
  void OnVccSwitchOff();
  void OnReset();

  DialogHost& host_;
  DialogContext& context_;
  ProgramState& state_;
  Runners& runners_;
  const LibraryCalls& library_;
  MainDialogWindows& windows_;
  SerialDeviceSource serial_devices_;
  VeldorWindowHandle window_ = nullptr;

  std::array<std::unique_ptr<DialogPage>, kPageCount> pages_;
  std::vector<std::unique_ptr<HostControl>> busy_controls_;
  std::unique_ptr<HostControl> status_line_;

  int vcc_min_ = 0;
  int vcc_max_ = 0;
  bool first_paint_ = true;

  // The control that had the focus when an operation began.
  DialogHost* focus_host_ = nullptr;
  int focus_id_ = kNoControl;
};

}  // namespace veldor::frontend
