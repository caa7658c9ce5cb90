/*
 * Records calls made through a table of plain functions and answers them from what a test has
 * queued. Each function turns its arguments into text and returns what Record gives back, so
 * logging, notifications and answers are handled in one place. The table's pointers carry no
 * context, so the functions find their object through one file-wide pointer that the constructor
 * sets and the destructor clears. A test therefore has to construct a FakeLibrary before the first
 * call through the table and keep it alive until the last.
 */
#include "fake_library.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "veldor/platform/messages.h"

namespace veldor::frontend::testing {
namespace {

// Not owned. The fake constructed last takes over; when that one is destroyed this becomes null,
// not the fake that was current before.
FakeLibrary* g_current = nullptr;

// The null check comes first because building a std::string from a null pointer is undefined. A
// null and the text "null" look the same in the record.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : "null"; }
// Pads to two digits but does not cut: 5 gives "0x05", 0x123 gives "0x123", and -1 gives
// "0xFFFFFFFF", which still fits the buffer.
std::string Hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}
std::string Num(int value) { return std::to_string(value); }

int32_t VELDOR_CALL FakeInitCom(const char* port, int32_t baud) {
  return FakeLibrary::Current().Record("InitCom", Text(port) + ", " + Num(baud));
}
int32_t VELDOR_CALL FakeReleaseCom() { return FakeLibrary::Current().Record("ReleaseCom", ""); }
// Window and message are stored before Record runs, so a notification set for this very call
// already goes to the new window. The record says only whether a window was given, since an
// address would differ from run to run.
int32_t VELDOR_CALL FakeSetNotificationWnd(VeldorWindow* window, uint32_t message) {
  FakeLibrary& fake = FakeLibrary::Current();
  fake.notify_window = window;
  fake.notify_message = message;
  return fake.Record("SetNotificationWnd", std::string(window != nullptr ? "window" : "null") +
                                               ", " + Num(static_cast<int>(message)));
}
int32_t VELDOR_CALL FakeSetDeviceType(const char* name) {
  return FakeLibrary::Current().Record("SetDeviceType", Text(name));
}
// The third argument is neither written nor recorded, so a caller's buffer keeps what it held.
int32_t VELDOR_CALL FakeGetDeviceCfgInfo(int32_t selector, int32_t index, void*) {
  return FakeLibrary::Current().Record("GetDeviceCfgInfo", Num(selector) + ", " + Num(index));
}
int32_t VELDOR_CALL FakeInitTarget(const char* name) {
  return FakeLibrary::Current().Record("InitTarget", Text(name));
}
int32_t VELDOR_CALL FakeReleaseTarget() {
  return FakeLibrary::Current().Record("ReleaseTarget", "");
}
int32_t VELDOR_CALL FakeSetVcc(int32_t millivolts) {
  return FakeLibrary::Current().Record("SetVcc", Num(millivolts));
}
int32_t VELDOR_CALL FakeReadOutFile(int32_t start, int32_t length, const char* file,
                                    int32_t format) {
  return FakeLibrary::Current().Record(
      "ReadOutFile", Num(start) + ", " + Num(length) + ", " + Text(file) + ", " + Num(format));
}
int32_t VELDOR_CALL FakeVerifyFile(const char* file, int32_t type) {
  return FakeLibrary::Current().Record("VerifyFile", Text(file) + ", " + Num(type));
}
int32_t VELDOR_CALL FakeVerifyFileRange(const char* file, int32_t type, int32_t start,
                                        int32_t length) {
  return FakeLibrary::Current().Record(
      "VerifyFileRange", Text(file) + ", " + Num(type) + ", " + Num(start) + ", " + Num(length));
}
int32_t VELDOR_CALL FakeEraseCheck(int32_t start, int32_t length) {
  return FakeLibrary::Current().Record("EraseCheck", Num(start) + ", " + Num(length));
}
int32_t VELDOR_CALL FakeEraseCheckFile(const char* file, int32_t type) {
  return FakeLibrary::Current().Record("EraseCheckFile", Text(file) + ", " + Num(type));
}
int32_t VELDOR_CALL FakeErase(int32_t start, int32_t length, int32_t flags) {
  return FakeLibrary::Current().Record("Erase",
                                       Num(start) + ", " + Num(length) + ", " + Hex(flags));
}
int32_t VELDOR_CALL FakeEraseFile(const char* file, int32_t type, int32_t flags,
                                  const char* project) {
  return FakeLibrary::Current().Record(
      "EraseFile", Text(file) + ", " + Num(type) + ", " + Hex(flags) + ", " + Text(project));
}
int32_t VELDOR_CALL FakeProgramFile(const char* file, int32_t type, int32_t flags,
                                    const char* project) {
  return FakeLibrary::Current().Record(
      "ProgramFile", Text(file) + ", " + Num(type) + ", " + Hex(flags) + ", " + Text(project));
}
int32_t VELDOR_CALL FakeBlowFuse() { return FakeLibrary::Current().Record("BlowFuse", ""); }
int32_t VELDOR_CALL FakeReset(int32_t options) {
  return FakeLibrary::Current().Record("Reset", Hex(options));
}
// The reply bytes are the ones the test put into send_reply, cut to the capacity; the answer is
// their count unless an answer is queued.
int32_t VELDOR_CALL FakeSendSSP_Command(int32_t command, int32_t length, const uint8_t* data,
                                        int32_t capacity, uint8_t* reply) {
  FakeLibrary& fake = FakeLibrary::Current();
  std::string arguments = Num(command) + ",";
  // Command 5 with bytes 1 and 2 and capacity 10 is recorded as "5, 1 2, 10"; with null data it
  // becomes "5,, 10".
  for (int32_t i = 0; data != nullptr && i < length; ++i) arguments += " " + Num(data[i]);
  arguments += ", " + Num(capacity);
  // A negative capacity is raised to 0 before the cast, which would otherwise turn it into a huge
  // size. Four reply bytes with capacity 2 give 2, and that count stands even if reply is null.
  const std::size_t copied =
      std::min(fake.send_reply.size(), static_cast<std::size_t>(std::max(capacity, 0)));
  for (std::size_t i = 0; reply != nullptr && i < copied; ++i) reply[i] = fake.send_reply[i];
  // Runs after the reply is filled but before the call is recorded, so calls() does not show it
  // yet. An answer queued here is still found by the check that follows.
  if (fake.during_send) fake.during_send();
  // Queued only when nothing is waiting, so Record takes this count at once and a test's own
  // answers keep their order.
  if (!fake.HasAnswer("SendSSP_Command")) fake.Answer("SendSSP_Command", static_cast<int>(copied));
  return fake.Record("SendSSP_Command", arguments);
}

// The entries are matched by position. Functions of the same type, such as FakeReleaseCom,
// FakeReleaseTarget and FakeBlowFuse, could be swapped without a compile error.
constexpr LibraryCalls kFakeCalls{
    &FakeInitCom,          &FakeReleaseCom, &FakeSetNotificationWnd, &FakeSetDeviceType,
    &FakeGetDeviceCfgInfo, &FakeInitTarget, &FakeReleaseTarget,      &FakeSetVcc,
    &FakeReadOutFile,      &FakeVerifyFile, &FakeVerifyFileRange,    &FakeEraseCheck,
    &FakeEraseCheckFile,   &FakeErase,      &FakeEraseFile,          &FakeProgramFile,
    &FakeBlowFuse,         &FakeReset,      &FakeSendSSP_Command,
};

}  // namespace

FakeLibrary::FakeLibrary() { g_current = this; }
FakeLibrary::~FakeLibrary() {
  // The comparison keeps a newer fake current when an older one is destroyed after it took over.
  if (g_current == this) g_current = nullptr;
}

const LibraryCalls& FakeLibrary::Calls() { return kFakeCalls; }

FakeLibrary& FakeLibrary::Current() {
  if (g_current == nullptr) throw std::logic_error("no FakeLibrary in this test");
  return *g_current;
}

std::vector<std::string> FakeLibrary::CallsOf(std::initializer_list<const char*> names) const {
  std::vector<std::string> picked;
  for (const std::string& call : calls_) {
    for (const char* name : names) {
      // Searching backwards from position 0 tests for a prefix. The parenthesis keeps "Erase" from
      // also picking "EraseFile(...)" or "EraseCheck(...)". A name listed twice picks its calls
      // twice.
      if (call.rfind(std::string(name) + "(", 0) == 0) picked.push_back(call);
    }
  }
  return picked;
}

// Logs the call first, then sends its notifications, then chooses the result: the oldest queued
// answer if there is one, otherwise the default.
int FakeLibrary::Record(const std::string& name, const std::string& arguments) {
  calls_.push_back(name + "(" + arguments + ")");
  // Notifications are not used up: they are sent again on the next call of the same name. Nothing
  // that runs during the sending may add to this list or call Restart, as that would invalidate
  // the loop.
  for (const Notification& n : notifications_[name]) {
    VeldorSendMessage(notify_window, notify_message, static_cast<uintptr_t>(n.code), n.percent);
  }
  std::deque<int>& queued = answers_[name];
  if (!queued.empty()) {
    const int result = queued.front();
    queued.pop_front();
    return result;
  }
  // The comma belongs to the test: selector 1 is recorded as "1, 0" and matches, while selector 10
  // starts with "10" and does not.
  if (name == "GetDeviceCfgInfo" && arguments.rfind("1,", 0) == 0) return device_count;
  return 0;
}

}  // namespace veldor::frontend::testing
