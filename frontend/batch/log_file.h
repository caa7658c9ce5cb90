// The log: one line per operation that a runner performs, in dialog and batch use alike,
//
//   date time device operation details... --> result
//
// The file is opened when the operation begins and closed when its result is written, so it is
// complete after every operation even if the program is ended afterwards; every piece of text
// reaches the file as it is written, so a program that is killed leaves what it had. Without
// LogAppend it
// is emptied at the start of each operation and holds the header and the last line only.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "batch/program_state.h"
#include "veldor/platform/files.h"

namespace veldor::frontend {

// The date and the time of day of a log line.
struct LogTimestamp {
  std::string date;
  std::string time;
};

// Now, in the system locale's short date format and time format.
LogTimestamp LocalTimestampNow();

class LogFile {
 public:
  using TimestampSource = std::function<LogTimestamp()>;

  explicit LogFile(const ProgramState& state, TimestampSource now = LocalTimestampNow);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens the log and writes date, time, device and the operation's name (string 300 to 306).
  // A log that cannot be opened is left out silently: the operation runs all the same.
  void Begin(int operation_string_id);

  // The detail items: a range ("by Device" for 0 and 0), the image file for erase and erase
  // check by file, the image file, the read-out file, the program options.
  void Range(int start, int length);
  void ByFile(std::string_view image_path);
  void ImageFile(std::string_view image_path);
  void IntoFile(std::string_view read_out_path);
  void ProgramOptions();

  // Ends the line with the result of the library code and closes the log. In test mode the
  // code (-1 for success) goes to "LastResult" in the settings file first.
  void Result(int code);
  // Ends the line with "interrupted": the operation was stopped by a signal (the library's
  // code, which it answered because of the stop, goes to "LastResult" in test mode).
  void Interrupted(int code);

  bool is_open() const { return file_ != nullptr; }

  // The result texts of the log, which differ from the status texts for data results.
  static std::string ResultText(int code);

 private:
  void Open();
  void End(int code, std::string_view result_text);
  void Item(std::string_view text);
  // Writes with CR LF line ends, as the log has them on every system.
  void WriteText(std::string_view text);

  const ProgramState& state_;
  TimestampSource now_;
  platform::UniqueFile file_;
};

}  // namespace veldor::frontend
