#include "batch/application.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "batch/file_locations.h"
#include "batch/settings_file.h"
#include "batch/terminal_status.h"
#include "res/string_table.h"
#include "veldor/platform/interrupt.h"
#include "veldor/platform/messages.h"
#include "veldor/platform/stop_signals.h"
#include "veldor/platform/profile.h"
#include "veldor/platform/terminal.h"

namespace veldor::frontend {
namespace {

// A power-up clear through JTAG that releases the target, so that it runs.
constexpr int kResetAndRun = VELDOR_RESET_JTAG | VELDOR_RESET_RELEASE;

}  // namespace

Application::Application(const LibraryCalls& library, FrontEndHost& host, std::FILE* terminal,
                         LogFile::TimestampSource now)
    : library_(library),
      host_(host),
      terminal_(terminal),
      log_(state_, std::move(now)),
      runners_(state_, library_, log_) {}

int Application::Run(std::string_view program_directory, std::span<const std::string> arguments) {
  StartUp(program_directory);

  state_.batch_mode = !arguments.empty();
  const int device_count = library_.GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  if (device_count < 1) {
    if (state_.batch_mode) {
      state_.exit_code = kExitNoDevices;
    } else {
      host_.ShowStopMessage(res::LoadString(res::kStrDeviceCfgLoadError));
    }
    Shutdown();
    return state_.batch_mode ? state_.exit_code : kExitOk;
  }

  bool open_dialog = true;
  if (state_.batch_mode) {
    const int parsed = ParseArguments(arguments, state_, command_);
    if (parsed == kParseBatchCommand) RunBatch();
    open_dialog = parsed == kParseSettings;
  }
  // The settings the dialog leaves are stored once it has closed; a batch run never stores
  // the ones its options changed. A dialog that cannot open is a failure of the start: the
  // host has said why.
  bool dialog_failed = false;
  if (open_dialog) {
    // Ctrl-C or a termination request closes the dialog as its close command does (the host
    // watches for it, MainDialog::OnStopSignal), instead of ending the program with the target
    // powered and the settings unsaved.
    platform::CatchStopSignals();
    if (host_.RunMainDialog(*this)) {
      StoreSettingsFile(state_);
    } else {
      dialog_failed = true;
    }
  }

  Shutdown();
  if (dialog_failed) return kExitNoDisplay;
  // A dialog closed by a stop signal ends with the signal's code, as a stopped batch run does.
  const int stopped = platform::ExitCodeOfStopSignal(platform::CaughtStopSignal());
  if (open_dialog && stopped != 0) return stopped;
  return state_.batch_mode ? state_.exit_code : kExitOk;
}

void Application::StartUp(std::string_view program_directory) {
  state_.exit_code = kExitOk;
  // A folder too long for a path buffer leaves the log without a folder (and so without a log)
  // rather than cut; the settings file is found all the same.
  if (!state_.program_directory.Assign(program_directory)) state_.program_directory.Clear();
  host_.SetApplicationName(res::LoadString(res::kStrAppName));
  // An installed copy keeps the user's settings and log in the user's folders.
  FileLocations locations = FileLocationsOf(program_directory);
  state_.settings_file = std::move(locations.settings_file);
  state_.settings_store = std::move(locations.settings_store);
  if (locations.log_directory != program_directory) {
    std::error_code error;
    std::filesystem::create_directories(locations.log_directory, error);
    if (!state_.log_directory.Assign(locations.log_directory)) state_.log_directory.Clear();
  }
  state_.notify_message_id = VeldorRegisterWindowMessage("VELDORNOTIFY");
  state_.check_vcc_message_id = VeldorRegisterWindowMessage("VELDORCHECKVCC");
  LoadSettingsFile(state_);
}

void Application::RunBatch() {
  // The status window shows itself on the screen when there is one, and on the terminal.
  std::unique_ptr<StatusDisplay> screen = host_.CreateStatusWindowDisplay();
  std::unique_ptr<TerminalStatusDisplay> terminal;
  if (terminal_ != nullptr) {
    terminal = std::make_unique<TerminalStatusDisplay>(terminal_, platform::IsTerminal(terminal_));
  }
  std::vector<StatusDisplay*> displays;
  if (screen) displays.push_back(screen.get());
  if (terminal) displays.push_back(terminal.get());

  StatusWindow window(state_.notify_message_id, runners_.last_notify_code(), std::move(displays));
  runners_.SetMainWindow(&window);
  runners_.SetStatusControl(&window);
  library_.SetNotificationWnd(window.NotificationWindow(), state_.notify_message_id);

  // Ctrl-C and SIGTERM stop the operation at its next exchange with the adapter; the runner
  // then cleans up as after any failure and the run ends with the signal's exit code.
  platform::CatchStopSignals();
  RunBatchCommand();

  // The window goes: nothing may notify it or write into it any more.
  library_.SetNotificationWnd(nullptr, 0);
  runners_.SetStatusControl(nullptr);
  runners_.SetMainWindow(nullptr);
}

void Application::RunBatchCommand() {
  switch (command_.batch_command) {
    case BatchCommand::kErase:
      runners_.RunErase();
      break;
    case BatchCommand::kEraseCheck:
      runners_.RunEraseCheck();
      break;
    case BatchCommand::kProgram:
      runners_.RunProgram();
      break;
    case BatchCommand::kVerify:
      runners_.RunVerify();
      break;
    case BatchCommand::kReadOut:
      runners_.RunReadOut();
      break;
    case BatchCommand::kBlowFuse:
      runners_.RunBlowFuse();
      break;
    case BatchCommand::kReset:
      runners_.RunReset();
      break;
    case BatchCommand::kNone:
      break;
  }
}

void Application::Shutdown() {
  if (state_.test_mode != 0) {
    platform::WriteProfileString(SettingsFileForWriting(state_), kOptionsSection, kLastResultKey,
                                 "0");
  }
  // A stop that came after the operation's last exchange must not fail the shutdown's; and a
  // stopped run leaves the target switched off, whatever /EVK: asked.
  platform::TakeInterrupt();
  if (command_.leave_powered && !runners_.interrupted()) {
    // The target stays powered at the supply voltage of the run, which the library checked
    // against the device's range; a fixed voltage could lie above what the chip tolerates.
    library_.SetDeviceType(state_.device_name.c_str());
    library_.SetVcc(state_.vcc_millivolts);
    library_.InitTarget(state_.device_name.c_str());
    library_.Reset(kResetAndRun);
  } else {
    library_.SetVcc(0);
  }
  platform::TakeInterrupt();
  library_.ReleaseCom();
}

}  // namespace veldor::frontend
