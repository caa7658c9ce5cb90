// The operation runners: the program's one way of performing an operation on the target, for
// the batch run and for the dialogs' buttons alike. A runner reads the shared settings,
// connects, calls the library, turns the result into a status text, a log line, an exit code
// and (in dialog use) a message box, and leaves the target powered or switched off as the
// settings say. Around every runner the user interface is busy: the library dispatches the
// thread's window messages while it waits, so the windows stay live during an operation, and
// the busy state keeps a second operation from being started meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/library_calls.h"
#include "batch/log_file.h"
#include "batch/program_state.h"

namespace veldor::frontend {

// The static text that shows status and result texts.
class StatusControl {
 public:
  virtual ~StatusControl() = default;
  virtual void SetText(std::string_view text) = 0;
};

// A control that is disabled while an operation runs.
class BusyControl {
 public:
  virtual ~BusyControl() = default;
  virtual bool IsEnabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

// What the busy state and the result report need of the program's main window: the main dialog
// in dialog use, the status window in a batch run.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // The window that receives the library's progress notifications.
  virtual VeldorWindow* NotificationWindow() const = 0;
  // The system menu's About, Help and Close commands.
  virtual void SetSystemCommandsEnabled(bool enabled) = 0;
  // The wait cursor over the window and its enabled controls, or the arrow again.
  virtual void SetWaitCursor(bool wait) = 0;
  virtual void RememberFocus() = 0;
  virtual void RestoreFocus() = 0;
  // A message box with the stop icon, titled with the application's name.
  virtual void ShowStopMessage(std::string_view text) = 0;
};

// The text of a library error code (string 9000 minus the code); "General error!" for a code
// the library does not give.
std::string LibraryResultText(int code);

// The status text of a library result that is an error (code below -1 or positive), as the
// runners show it: the result text, the image-file texts with the line, or the difference text
// that belongs to the last progress notification, filled in with the address.
std::string ErrorStatusText(int code, int last_notify_code);

// The batch exit code of a library result: 0 for 0 and -1, -code for the library's errors,
// 100 for an image-file line, 101 for a difference at a target address.
int ExitCodeOfResult(int code);

// The options of ProgramFile and Reset as the settings choose them.
int ProgramFlagsOf(const ProgramState& state);
int ResetFlagsOf(const ProgramState& state);

// For a port that did not open: the system's reason and what to do, or empty.
using PortDiagnosis = std::function<std::string(const std::string& port_name)>;
// The exit code of the stop signal (Ctrl-C 130, termination 143) that the process caught, or 0.
using StopSource = std::function<int()>;

class Runners {
 public:
  Runners(ProgramState& state, const LibraryCalls& library, LogFile& log);
  Runners(const Runners&) = delete;
  Runners& operator=(const Runners&) = delete;

  void SetMainWindow(MainWindow* window) { main_window_ = window; }
  // Where the reason for a port that does not open comes from (the system, unless a test
  // says otherwise).
  void SetPortDiagnosis(PortDiagnosis diagnosis) { port_diagnosis_ = std::move(diagnosis); }
  // Where a stop signal is learnt of (the system, unless a test says otherwise).
  void SetStopSource(StopSource source) { stop_source_ = std::move(source); }
  void SetStatusControl(StatusControl* control) { status_control_ = control; }
  void RegisterBusyControl(BusyControl* control);
  // Forgets the registered controls, when the windows that own them are destroyed.
  void ClearBusyControls() { busy_controls_.clear(); }

  void BeginBusy();
  void EndBusy();

  // Opens the adapter link without touching the target; a failure shows in the status text
  // only (no log line, no message box, no exit code).
  void ConnectAdapter();
  void ReleaseTargetAndVcc();
  // Reports a library result; true when it was an error. Every error leaves the target
  // released and unpowered, is logged, shown, and ends the busy state.
  bool ReportResult(int code) { return ReportResult(code, {}); }
  void SwitchVccOff();
  bool ConnectTarget();
  // Releases the target and switches its supply off when the settings say so; true when no
  // error was reported.
  bool FinishTarget() { return FinishTarget(false); }

  std::string ImageFilePath() const;
  // The project settings file beside the image file: the image path with the extension
  // ".INI" (or ".ini" when only that one exists), when such a file can be read.
  std::optional<std::string> ProjectIniPath() const;

  void RunReadOut();
  void RunVerify();
  void RunEraseCheck();
  void RunErase();
  void RunBlowFuse();
  void RunProgram();
  void RunReset();

  bool busy() const { return busy_; }
  // A stop signal ended an operation: it was reported as interrupted.
  bool interrupted() const { return interrupted_; }
  bool connected() const { return connected_; }
  // The code of the last progress notification shown; the windows that show notifications
  // keep it up to date.
  int& last_notify_code() { return last_notify_code_; }

 private:
  // After a blown fuse the target's JTAG port is closed for good and the library no longer
  // counts the target as connected: there is nothing to release, only the supply to switch off.
  bool FinishTarget(bool jtag_closed);
  // ReportResult with a sentence added to the status text (and the message box), not to the
  // log, whose result texts stay the library's.
  bool ReportResult(int code, const std::string& more);
  // InitCom with the port and rate of the settings; a port that does not open comes with the
  // system's reason in `advice`.
  int OpenAdapterLink(std::string& advice);
  void SetStatusText(std::string_view text);
  // In a batch run, the status text that the fuse is about to be blown.
  void WarnBeforeBlowing();
  void Succeed(int success_string_id);
  // The end of an operation that connected: the result reported, the target finished and the
  // success text shown, each only when the step before it succeeded.
  void Complete(int result, int success_string_id);
  // The log's description of what an erase or erase check works on.
  void LogEraseScope(bool by_file, const std::string& image, int start, int length);
  void NotifyMainWindow();
  // The start and length of the erase, erase check and verify by range or by device.
  std::pair<int, int> EraseRange() const;

  ProgramState& state_;
  const LibraryCalls& library_;
  LogFile& log_;
  MainWindow* main_window_ = nullptr;
  PortDiagnosis port_diagnosis_;
  StopSource stop_source_;
  StatusControl* status_control_ = nullptr;

  struct ListedControl {
    BusyControl* control;
    bool was_enabled;
  };
  std::vector<ListedControl> busy_controls_;

  bool busy_ = false;
  bool connected_ = false;
  bool interrupted_ = false;
  int last_notify_code_ = 0;
};

}  // namespace veldor::frontend
