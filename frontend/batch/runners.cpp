#include "batch/runners.h"

#include <filesystem>
#include <fstream>

#include "batch/port_advice.h"
#include "batch/text_helpers.h"
#include "res/string_table.h"
#include "veldor/platform/interrupt.h"
#include "veldor/platform/stop_signals.h"

namespace veldor::frontend {
namespace {

using res::LoadString;

// The library detects the file type from the contents.
constexpr int kDetectFileType = VELDOR_FILE_DETECT;
constexpr int kImageFileErrorBits = 0xF0000;
constexpr int kInvalidAddressBit = 0x20000;
constexpr int kLineNumberMask = 0xFFFF;

bool IsSuccess(int code) { return code == VELDOR_OK || code == VELDOR_NO_DIFFERENCE; }

bool IsReadableFile(const std::string& path) {
  std::error_code error;
  // Tested before the open, since on some systems a directory can be opened as a stream too.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const std::ifstream probe(path, std::ios::binary);
  return probe.is_open();
}

}  // namespace

// String ids run upward as codes run downward: code -5 has the text at kStrResultBase + 5.
std::string LibraryResultText(int code) {
  // The library gives -2 to -28; anything else below -1 is still an error and shows as one.
  const int id = res::HasString(res::kStrResultBase - code)
                     ? res::kStrResultBase - code
                     : res::kStrResultBase - VELDOR_E_GENERAL;
  return std::string(LoadString(id));
}

// Meant for failures only. It reads the step from last_notify_code, so the text must be made
// before EndBusy sets that back to 0.
std::string ErrorStatusText(int code, int last_notify_code) {
  if (code < VELDOR_NO_DIFFERENCE) return LibraryResultText(code);
  if ((code & kImageFileErrorBits) != 0) {
    const int id =
        (code & kInvalidAddressBit) != 0 ? res::kStrFileAddressError : res::kStrFileLineError;
    return FormatText(LoadString(id), code & kLineNumberMask);
  }
  // A difference at a target address: the text belongs to the step that found it, which the
  // last notification names (13 erase check, 17 verify). A step without a text of its own
  // still shows the address, in the words of the log.
  const int id = res::kStrAddressErrorBase + last_notify_code;
  if (res::HasString(id)) return FormatText(LoadString(id), static_cast<unsigned>(code));
  return FormatText("Error at target address %04X.", static_cast<unsigned>(code));
}

// Negative codes change sign, so -3 exits with 3. Positive ones are sorted by their high bits:
// 0x1000C gives kExitImageFileError, 0x1100 gives kExitDifference.
int ExitCodeOfResult(int code) {
  if (IsSuccess(code)) return kExitOk;
  if (code < VELDOR_NO_DIFFERENCE) {
    // Exit codes are 8 bits wide: a code the library does not give must not wrap into the
    // program's own codes.
    return code >= VELDOR_E_READ_OUT_PROHIBITED ? -code : -VELDOR_E_GENERAL;
  }
  if ((code & kImageFileErrorBits) != 0) return kExitImageFileError;
  return kExitDifference;
}

int ProgramFlagsOf(const ProgramState& state) {
  int flags = 0;
  if (state.setting(kEraseBeforeProgram) != 0) {
    flags |= VELDOR_PROGRAM_ERASE_MAIN;
    // Information memory is erased only in addition to main memory; the scope counts for nothing
    // when erasing is off.
    if (state.setting(kEraseScope) == kEraseScopeMainAndInfo) flags |= VELDOR_PROGRAM_ERASE_INFO;
  }
  if (state.setting(kEraseCheckBeforeProgram) != 0) flags |= VELDOR_PROGRAM_ERASE_CHECK;
  if (state.setting(kVerifyWhileProgramming) != 0) flags |= VELDOR_PROGRAM_VERIFY;
  return flags;
}

int ResetFlagsOf(const ProgramState& state) {
  int flags = state.setting(kResetKind) == kResetByPin ? VELDOR_RESET_PIN : VELDOR_RESET_JTAG;
  if (state.setting(kResetReleaseJtag) != 0) flags |= VELDOR_RESET_RELEASE;
  return flags;
}

// The port diagnosis and the stop source are held as functions, and either may be empty:
// OpenAdapterLink and ReportResult test them before the call.
Runners::Runners(ProgramState& state, const LibraryCalls& library, LogFile& log)
    : state_(state),
      library_(library),
      log_(log),
      port_diagnosis_(DiagnosePortName),
      stop_source_([] { return platform::ExitCodeOfStopSignal(platform::CaughtStopSignal()); }) {}

// Only the pointer is kept, so the control must live as long as runs can begin or end. The enabled
// state stored here is read afresh by BeginBusy.
void Runners::RegisterBusyControl(BusyControl* control) {
  if (control != nullptr) busy_controls_.push_back({control, control->IsEnabled()});
}

void Runners::NotifyMainWindow() {
  library_.SetNotificationWnd(
      main_window_ != nullptr ? main_window_->NotificationWindow() : nullptr,
      state_.notify_message_id);
}

void Runners::BeginBusy() {
  // A second call must not get past this: it would record the controls as disabled, and EndBusy
  // would then leave them so.
  if (busy_) return;
  busy_ = true;
  if (main_window_ != nullptr) {
    main_window_->RememberFocus();
    main_window_->SetSystemCommandsEnabled(false);
  }
  for (ListedControl& listed : busy_controls_) {
    listed.was_enabled = listed.control->IsEnabled();
    listed.control->SetEnabled(false);
  }
  if (main_window_ != nullptr) main_window_->SetWaitCursor(true);
  NotifyMainWindow();
  // Forgets the step of the previous run, which would otherwise choose the text for a difference
  // in this one.
  last_notify_code_ = 0;
}

void Runners::EndBusy() {
  if (!busy_) return;
  if (main_window_ != nullptr) main_window_->SetWaitCursor(false);
  for (const ListedControl& listed : busy_controls_) listed.control->SetEnabled(listed.was_enabled);
  if (main_window_ != nullptr) {
    main_window_->SetSystemCommandsEnabled(true);
    // The controls are enabled by now; a disabled one could not normally take the focus back.
    main_window_->RestoreFocus();
  }
  // Hooks the window up again, since ReportResult unhooks it before its clean-up.
  NotifyMainWindow();
  last_notify_code_ = 0;
  busy_ = false;
}

void Runners::SetStatusText(std::string_view text) {
  if (status_control_ != nullptr) status_control_->SetText(text);
}

// Fills advice only when the port itself failed; for other results it stays as the caller passed
// it.
int Runners::OpenAdapterLink(std::string& advice) {
  const int result = library_.InitCom(state_.port_name.c_str(), state_.baud_rate);
  if (result == VELDOR_E_PORT && port_diagnosis_) advice = port_diagnosis_(state_.port_name.str());
  return result;
}

// Opens the link outside an operation: a failure shows in the status line but touches neither the
// log nor the exit code.
void Runners::ConnectAdapter() {
  BeginBusy();
  std::string advice;
  const int result = OpenAdapterLink(advice);
  if (result != VELDOR_OK) {
    std::string text = ErrorStatusText(result, last_notify_code_);
    if (!advice.empty()) text += " " + advice;
    SetStatusText(text);
  }
  EndBusy();
}

void Runners::ReleaseTargetAndVcc() {
  // A stop request that no exchange has taken yet would fail the clean-up instead: the clean-up
  // is what a stop asks for.
  platform::TakeInterrupt();
  library_.ReleaseTarget();
  // Taken a second time because a stop may arrive during ReleaseTarget, and the supply must still
  // go off.
  platform::TakeInterrupt();
  library_.SetVcc(0);
}

bool Runners::ReportResult(int code, const std::string& more) {
  state_.exit_code = kExitOk;
  if (IsSuccess(code)) return false;
  library_.SetNotificationWnd(nullptr, 0);
  ReleaseTargetAndVcc();
  // After a stop signal the failure is the stop's: the link failed the exchange it came in.
  const int stopped = stop_source_ ? stop_source_() : 0;
  interrupted_ = interrupted_ || stopped != 0;
  std::string text;
  if (stopped != 0) {
    log_.Interrupted(code);
    text = LoadString(res::kStrInterrupted);
    state_.exit_code = stopped;
  } else {
    log_.Result(code);
    text = ErrorStatusText(code, last_notify_code_);
    if (!more.empty()) text += " " + more;
    state_.exit_code = ExitCodeOfResult(code);
  }
  SetStatusText(text);
  EndBusy();
  // A stopped run shows no message box in the window: the window is about to close, and a box
  // would hold it open until someone clicked it.
  if (!state_.batch_mode && main_window_ != nullptr && stopped == 0) {
    main_window_->ShowStopMessage(text);
  }
  return true;
}

void Runners::SwitchVccOff() {
  // Nothing to switch off unless ConnectTarget has succeeded since the last time.
  if (!connected_) return;
  BeginBusy();
  library_.SetVcc(0);
  EndBusy();
  connected_ = false;
}

// The order counts: the link carries all later calls, the device type is set before the supply
// comes on, and InitTarget needs a powered target. The first failure has been reported when this
// returns false.
bool Runners::ConnectTarget() {
  std::string advice;
  const int opened = OpenAdapterLink(advice);
  if (ReportResult(opened, advice)) return false;
  if (ReportResult(library_.SetDeviceType(state_.device_name.c_str()))) return false;
  if (ReportResult(library_.SetVcc(state_.vcc_millivolts))) return false;
  if (ReportResult(library_.InitTarget(state_.device_name.c_str()))) return false;
  connected_ = true;
  return true;
}

// With the supply setting at 0 the target stays powered and connected. jtag_closed skips
// ReleaseTarget after the fuse is blown, when there is no JTAG access left to release. False means
// a failure already reported.
bool Runners::FinishTarget(bool jtag_closed) {
  if (state_.setting(kSupplyOffAfterOperation) == 0) return true;
  if (!jtag_closed && ReportResult(library_.ReleaseTarget())) return false;
  return !ReportResult(library_.SetVcc(0));
}

std::string Runners::ImageFilePath() const { return ImageFilePathOf(state_); }

std::optional<std::string> Runners::ProjectIniPath() const {
  if (state_.image_file_name.empty()) return std::nullopt;
  const std::string& name = state_.image_file_name.str();
  // Searches the name alone, so a dot in a folder does not count. Only the last extension goes:
  // "app.v2.hex" leads to "app.v2.INI", then "app.v2.ini".
  const std::size_t dot = name.rfind('.');
  const std::string base =
      state_.image_directory.str() + (dot == std::string::npos ? name : name.substr(0, dot));
  for (const char* extension : {".INI", ".ini"}) {
    const std::string candidate = base + extension;
    if (IsReadableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::pair<int, int> Runners::EraseRange() const {
  if (state_.setting(kEraseBy) == kByRange) {
    return {state_.setting(kEraseStart), state_.setting(kEraseLength)};
  }
  // Zero for both stands for the whole device. Runs by file get it too, but do not use it.
  return {0, 0};
}

// The exit code needs no setting here: the last ReportResult left it at kExitOk.
void Runners::Succeed(int success_string_id) {
  log_.Result(VELDOR_OK);
  SetStatusText(LoadString(success_string_id));
  EndBusy();
}

// The common ending of read-out, verify, erase check and erase. Success is logged only after
// FinishTarget, so a failed switch-off still makes the run fail.
void Runners::Complete(int result, int success_string_id) {
  if (ReportResult(result)) return;
  if (!FinishTarget()) return;
  Succeed(success_string_id);
}

void Runners::LogEraseScope(bool by_file, const std::string& image, int start, int length) {
  if (by_file) {
    log_.ByFile(image);
  } else {
    log_.Range(start, length);
  }
}

void Runners::RunReadOut() {
  BeginBusy();
  // Begun before the connection is made, so that a failure to connect gets a log line as well.
  log_.Begin(res::kStrOpReadOut);
  const bool by_range = state_.setting(kReadOutBy) == kReadOutByRange;
  const int start = by_range ? state_.setting(kReadOutStart) : 0;
  const int length = by_range ? state_.setting(kReadOutLength) : 0;
  log_.Range(start, length);
  log_.IntoFile(state_.read_out_path.str());
  if (!ConnectTarget()) return;
  Complete(
      library_.ReadOutFile(start, length, state_.read_out_path.c_str(), state_.read_out_format),
      res::kStrReadOutOk);
}

void Runners::RunVerify() {
  BeginBusy();
  log_.Begin(res::kStrOpVerify);
  const std::string image = ImageFilePath();
  log_.ImageFile(image);
  // Verify shares its scope setting with erase. Only a range changes the call; by file and by
  // device both compare the whole image file.
  const bool by_range = state_.setting(kEraseBy) == kByRange;
  if (by_range) log_.Range(state_.setting(kEraseStart), state_.setting(kEraseLength));
  if (!ConnectTarget()) return;
  const int result =
      by_range ? library_.VerifyFileRange(image.c_str(), kDetectFileType,
                                          state_.setting(kEraseStart), state_.setting(kEraseLength))
               : library_.VerifyFile(image.c_str(), kDetectFileType);
  Complete(result, res::kStrVerifyOk);
}

void Runners::RunEraseCheck() {
  BeginBusy();
  log_.Begin(res::kStrOpEraseCheck);
  const std::string image = ImageFilePath();
  const bool by_file = state_.setting(kEraseBy) == kByFile;
  const auto [start, length] = EraseRange();
  LogEraseScope(by_file, image, start, length);
  if (!ConnectTarget()) return;
  const int result = by_file ? library_.EraseCheckFile(image.c_str(), kDetectFileType)
                             : library_.EraseCheck(start, length);
  Complete(result, res::kStrEraseCheckOk);
}

void Runners::RunErase() {
  BeginBusy();
  log_.Begin(res::kStrOpErase);
  const std::string image = ImageFilePath();
  const bool by_file = state_.setting(kEraseBy) == kByFile;
  const auto [start, length] = EraseRange();
  LogEraseScope(by_file, image, start, length);
  if (!ConnectTarget()) return;
  int result = VELDOR_OK;
  if (by_file) {
    const std::optional<std::string> project = ProjectIniPath();
    // A null project pointer tells the library that no readable .INI lies beside the image.
    result =
        library_.EraseFile(image.c_str(), kDetectFileType, 0, project ? project->c_str() : nullptr);
  } else {
    result = library_.Erase(start, length, 0);
  }
  Complete(result, res::kStrEraseOk);
}

void Runners::WarnBeforeBlowing() {
  // A batch run asks nothing (nobody may be there to answer); a blown fuse cannot be undone,
  // so the run says what it is about to do.
  if (state_.batch_mode) SetStatusText(LoadString(res::kStrFuseWarning));
}

void Runners::RunBlowFuse() {
  BeginBusy();
  log_.Begin(res::kStrOpBlowFuse);
  if (!ConnectTarget()) return;
  WarnBeforeBlowing();
  if (ReportResult(library_.BlowFuse())) return;
  // A successful BlowFuse has closed the JTAG port, hence true.
  if (!FinishTarget(true)) return;
  Succeed(res::kStrBlowFuseOk);
}

void Runners::RunProgram() {
  BeginBusy();
  log_.Begin(res::kStrOpProgram);
  const std::string image = ImageFilePath();
  log_.ImageFile(image);
  log_.ProgramOptions();
  if (!ConnectTarget()) return;
  const std::optional<std::string> project = ProjectIniPath();
  // A failure returns before the fuse is considered, so a target that was not programmed correctly
  // keeps its JTAG access.
  if (ReportResult(library_.ProgramFile(image.c_str(), kDetectFileType, ProgramFlagsOf(state_),
                                        project ? project->c_str() : nullptr))) {
    return;
  }
  // The fuse closes the JTAG port for good: only after a programming run that verified.
  const bool blow_fuse =
      state_.setting(kVerifyWhileProgramming) != 0 && state_.setting(kBlowFuseAfterProgram) != 0;
  if (blow_fuse) {
    WarnBeforeBlowing();
    if (ReportResult(library_.BlowFuse())) return;
  }
  // ReleaseTarget is skipped only if the fuse was blown in this run.
  if (!FinishTarget(blow_fuse)) return;
  Succeed(blow_fuse ? res::kStrProgramAndBlowFuseOk : res::kStrProgramOk);
}

void Runners::RunReset() {
  BeginBusy();
  log_.Begin(res::kStrOpReset);
  if (!ConnectTarget()) return;
  if (ReportResult(library_.Reset(ResetFlagsOf(state_)))) return;
  // FinishTarget is not used: whether JTAG is released is part of the reset flags, so only the
  // supply is left to handle.
  if (state_.setting(kSupplyOffAfterOperation) != 0) library_.SetVcc(0);
  Succeed(res::kStrResetOk);
}

}  // namespace veldor::frontend
