/*
 * Builds one log line per operation and turns result codes into its closing words. Begin opens the
 * file and writes the leading items, the detail methods append theirs, and Result or Interrupted
 * goes through End, which closes the file. The open file_ is the state they share: while it is
 * null each write does nothing, so callers need not ask whether the log opened. Items must be
 * added between Begin and the ending call.
 */
#include "batch/log_file.h"

#include "batch/runners.h"
#include "batch/settings_file.h"
#include "batch/text_helpers.h"
#include "res/string_table.h"
#include "veldor.h"
#include "veldor/platform/locale_time.h"
#include "veldor/platform/profile.h"

namespace veldor::frontend {
namespace {

using res::LoadString;

// Positive results with any of these bits carry a line number of the image file.
constexpr int kImageFileErrorBits = 0xF0000;
constexpr int kLineNumberMask = 0xFFFF;

bool IsSuccess(int code) { return code == VELDOR_OK || code == VELDOR_NO_DIFFERENCE; }

}  // namespace

LogTimestamp LocalTimestampNow() {
  const std::time_t now = std::time(nullptr);
  return {platform::LocalDateText(now), platform::LocalTimeText(now)};
}

LogFile::LogFile(const ProgramState& state, TimestampSource now)
    : state_(state), now_(std::move(now)) {}

std::string LogFile::ResultText(int code) {
  if (IsSuccess(code)) return std::string(LoadString(res::kStrResultBase));
  if (code < 0) return LibraryResultText(code);
  if ((code & kImageFileErrorBits) != 0) {
    return FormatText("Error in file (line %d).", code & kLineNumberMask);
  }
  return FormatText("Error at target address %04X.", static_cast<unsigned>(code));
}

void LogFile::Open() {
  // Closes a line that was begun but never ended, before the same path is opened again.
  file_.reset();
  if (state_.log_file_path.empty()) return;
  // Binary mode: the line ends are written as CR LF by WriteText on every system.
  file_.reset(std::fopen(state_.log_file_path.c_str(), state_.log_append != 0 ? "a+b" : "w+b"));
  if (!file_) return;
  // The position of a file just opened for appending is not fixed by the C standard, so the seek
  // must come before ftell. Size 0 means a new or emptied file, which gets the title and the
  // format line.
  if (std::fseek(file_.get(), 0, SEEK_END) != 0) return;
  if (std::ftell(file_.get()) == 0) {
    WriteText(LoadString(res::kStrLogTitle));
    WriteText("\n");
    WriteText(LoadString(res::kStrLogFormat));
    WriteText("\n");
  }
}

void LogFile::WriteText(std::string_view text) {
  if (!file_) return;
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    // Callers pass a bare "\n"; the CR is added here.
    if (c == '\n') out += '\r';
    out += c;
  }
  std::fwrite(out.data(), 1, out.size(), file_.get());
  // Into the file at once: a process ended by a signal or a crash loses nothing it wrote.
  std::fflush(file_.get());
}

void LogFile::Item(std::string_view text) {
  if (!file_) return;
  WriteText(text);
  WriteText(" ");
}

void LogFile::Begin(int operation_string_id) {
  Open();
  if (!file_) return;
  const LogTimestamp stamp = now_();
  Item(stamp.date);
  Item(stamp.time);
  Item(state_.device_name.str());
  Item(LoadString(operation_string_id));
}

void LogFile::Range(int start, int length) {
  if (start == 0 && length == 0) {
    Item(LoadString(res::kStrLogByDevice));
  } else {
    Item(FormatText(LoadString(res::kStrLogByRange), static_cast<unsigned>(start),
                    static_cast<unsigned>(length)));
  }
}

void LogFile::ByFile(std::string_view image_path) {
  // A string_view need not end in a null character, so a string is made for the C-style argument;
  // it lives until the call is over.
  Item(FormatText(LoadString(res::kStrLogByFile), std::string(image_path).c_str()));
}

void LogFile::ImageFile(std::string_view image_path) {
  Item(FormatText(LoadString(res::kStrLogImageFile), std::string(image_path).c_str()));
}

void LogFile::IntoFile(std::string_view read_out_path) {
  Item(FormatText(LoadString(res::kStrLogIntoFile), std::string(read_out_path).c_str()));
}

void LogFile::ProgramOptions() {
  if (state_.setting(kEraseBeforeProgram) != 0) {
    Item(LoadString(res::kStrLogWithErase));
    Item(LoadString(state_.setting(kEraseScope) == kEraseScopeMainAndInfo ? res::kStrLogMainInfo
                                                                          : res::kStrLogMain));
  }
  if (state_.setting(kEraseCheckBeforeProgram) != 0) Item(LoadString(res::kStrLogWithEraseCheck));
  if (state_.setting(kVerifyWhileProgramming) != 0) Item(LoadString(res::kStrLogWithVerify));
  if (state_.setting(kBlowFuseAfterProgram) != 0) Item(LoadString(res::kStrLogWithBlowFuse));
}

void LogFile::Result(int code) { End(code, ResultText(code)); }

void LogFile::Interrupted(int code) { End(code, LoadString(res::kStrLogInterrupted)); }

void LogFile::End(int code, std::string_view result_text) {
  // With no log open the method ends here, so LastResult is written only for an operation whose
  // log could be opened.
  if (!file_) return;
  if (state_.test_mode != 0) {
    const int last_result = IsSuccess(code) ? VELDOR_NO_DIFFERENCE : code;
    platform::WriteProfileString(SettingsFileForWriting(state_), kOptionsSection, kLastResultKey,
                                 std::to_string(last_result));
  }
  WriteText("--> ");
  WriteText(result_text);
  WriteText("\n");
  file_.reset();
}

}  // namespace veldor::frontend
