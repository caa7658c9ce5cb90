// A fake of the library's exports for the program's tests: it records every call with its
// arguments, answers each call with a result the test chooses, and can send progress
// notifications to the notification window during a call, as the library does.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "batch/library_calls.h"

namespace veldor::frontend::testing {

class FakeLibrary {
 public:
  // The fake becomes the one that the table's functions reach.
  FakeLibrary();
  ~FakeLibrary();
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  // The table of calls, bound to the current fake.
  static const LibraryCalls& Calls();

  // The next call of the export answers `result`; later calls answer what was queued after,
  // then the export's default (0; GetDeviceCfgInfo(1) answers device_count).
  void Answer(const std::string& name, int result) { answers_[name].push_back(result); }
  bool HasAnswer(const std::string& name) const {
    const auto found = answers_.find(name);
    return found != answers_.end() && !found->second.empty();
  }
  // During each call of the export, before it answers, the notification window gets the code
  // and percentage.
  void NotifyDuring(const std::string& name, int code, int percent) {
    notifications_[name].push_back({code, percent});
  }

  // Every call so far as "Name(arg, arg)": texts as they are ("null" for none), numbers in
  // decimal, the option words of ProgramFile, Erase, EraseFile and Reset in hexadecimal.
  const std::vector<std::string>& calls() const { return calls_; }
  // Only the calls of these exports, in order.
  std::vector<std::string> CallsOf(std::initializer_list<const char*> names) const;
  void ClearCalls() { calls_.clear(); }
  // Forgets the calls, the queued answers and the notifications.
  void Restart() {
    calls_.clear();
    answers_.clear();
    notifications_.clear();
  }

  int device_count = 3;
  // What SendSSP_Command copies into the reply buffer (at most its capacity); without a queued
  // answer it answers the count copied.
  std::vector<uint8_t> send_reply;
  // Runs during each SendSSP_Command call, before it answers: a test looks at the windows
  // while the library works.
  std::function<void()> during_send;
  VeldorWindow* notify_window = nullptr;
  uint32_t notify_message = 0;

  // Used by the table's functions.
  static FakeLibrary& Current();
  int Record(const std::string& name, const std::string& arguments);

 private:
  struct Notification {
    int code;
    int percent;
  };
  std::vector<std::string> calls_;
  std::map<std::string, std::deque<int>> answers_;
  std::map<std::string, std::vector<Notification>> notifications_;
};

}  // namespace veldor::frontend::testing
