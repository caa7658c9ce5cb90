// Registered window messages, windows with procedures, and the per-thread message pump.
//
// Portable C++: nothing here asks the operating system for anything.
#include "veldor/platform/messages.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

// Registered message ids share the range that applications reserve for them; ids below it
// belong to fixed messages.
constexpr unsigned int kFirstRegisteredMessage = 0xC000;
constexpr unsigned int kLastRegisteredMessage = 0xFFFF;

// Names compare without case, and only ASCII letters fold, whatever the locale.
std::string FoldCase(const char* name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

class MessageNames {
 public:
  unsigned int Register(const char* name) {
    std::string key = FoldCase(name);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = ids_.find(key); found != ids_.end()) return found->second;
    if (next_ > kLastRegisteredMessage) return 0;
    const unsigned int id = next_++;
    ids_.emplace(std::move(key), id);
    return id;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, unsigned int> ids_;
  unsigned int next_ = kFirstRegisteredMessage;
};

struct PostedMessage {
  VeldorWindowHandle window;
  unsigned int message;
  uintptr_t wparam;
  intptr_t lparam;
};

// The posted messages of one thread. Any thread may post to a window; the message waits in the
// queue of the thread that created the window, and only that thread's pump dispatches it.
struct PostedQueue {
  std::mutex mutex;
  std::deque<PostedMessage> messages;
};

struct WindowEntry {
  VeldorWindowProc proc;
  void* user;
  std::weak_ptr<PostedQueue> owner;
};

// A handle is a serial number, never an address, and numbers are not reused: a handle kept
// after its window was destroyed can never reach a window created later.
class WindowTable {
 public:
  VeldorWindowHandle Create(VeldorWindowProc proc, void* user, std::weak_ptr<PostedQueue> owner) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::uintptr_t id = next_++;
    windows_.emplace(id, WindowEntry{proc, user, std::move(owner)});
    return reinterpret_cast<VeldorWindowHandle>(id);
  }

  void Destroy(VeldorWindowHandle window) {
    const std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(reinterpret_cast<std::uintptr_t>(window));
  }

  // A copy, so that the procedure runs without the lock held: it may create, destroy, send to
  // and post to windows, its own included.
  std::optional<WindowEntry> Find(VeldorWindowHandle window) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = windows_.find(reinterpret_cast<std::uintptr_t>(window));
    if (found == windows_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, WindowEntry> windows_;
  std::uintptr_t next_ = 1;  // 0 is the null handle
};

// Never destroyed: windows are created and destroyed by objects whose own destruction at exit
// may come after any static of this library.
MessageNames& Names() {
  static auto* names = new MessageNames;
  return *names;
}

WindowTable& Windows() {
  static auto* windows = new WindowTable;
  return *windows;
}

struct ThreadMessages {
  std::shared_ptr<PostedQueue> posted = std::make_shared<PostedQueue>();
  VeldorMessagePump pump = nullptr;
  void* pump_user = nullptr;
};

ThreadMessages& ThisThread() {
  thread_local ThreadMessages messages;
  return messages;
}

// Serves the thread's posted messages: one message for a live window per call. Messages for
// windows destroyed since they were posted are dropped on the way.
int PumpPosted(ThreadMessages& thread) {
  for (;;) {
    PostedMessage m{};
    {
      // Taken off the queue before the call: the procedure may post or pump in turn.
      const std::lock_guard<std::mutex> lock(thread.posted->mutex);
      if (thread.posted->messages.empty()) return 0;
      m = thread.posted->messages.front();
      thread.posted->messages.pop_front();
    }
    if (const auto entry = Windows().Find(m.window)) {
      entry->proc(m.window, m.message, m.wparam, m.lparam, entry->user);
      return 1;
    }
  }
}

}  // namespace

// No C++ exception may leave these functions: a failure answers like an unknown window.

extern "C" unsigned int VeldorRegisterWindowMessage(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  try {
    return Names().Register(name);
  } catch (...) {
    return 0;
  }
}

extern "C" VeldorWindowHandle VeldorCreateWindow(VeldorWindowProc proc, void* user) {
  if (proc == nullptr) return nullptr;
  try {
    return Windows().Create(proc, user, ThisThread().posted);
  } catch (...) {
    return nullptr;
  }
}

extern "C" void VeldorDestroyWindow(VeldorWindowHandle window) {
  if (window == nullptr) return;
  try {
    Windows().Destroy(window);
  } catch (...) {
  }
}

extern "C" intptr_t VeldorSendMessage(VeldorWindowHandle window, unsigned int message,
                                      uintptr_t wparam, intptr_t lparam) {
  try {
    const auto entry = Windows().Find(window);
    if (!entry) return 0;
    return entry->proc(window, message, wparam, lparam, entry->user);
  } catch (...) {
    return 0;
  }
}

extern "C" int VeldorPostMessage(VeldorWindowHandle window, unsigned int message,
                                 uintptr_t wparam, intptr_t lparam) {
  try {
    const auto entry = Windows().Find(window);
    if (!entry) return 0;
    const std::shared_ptr<PostedQueue> queue = entry->owner.lock();
    if (!queue) return 0;  // the window's thread has ended
    const std::lock_guard<std::mutex> lock(queue->mutex);
    queue->messages.push_back(PostedMessage{window, message, wparam, lparam});
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" void VeldorSetMessagePump(VeldorMessagePump pump, void* user) {
  try {
    // The thread's record is made on first use, and making it allocates.
    ThreadMessages& thread = ThisThread();
    thread.pump = pump;
    thread.pump_user = pump != nullptr ? user : nullptr;
  } catch (...) {
  }
}

extern "C" int VeldorPumpOne(void) {
  try {
    ThreadMessages& thread = ThisThread();
    if (thread.pump != nullptr) return thread.pump(thread.pump_user);
    return PumpPosted(thread);
  } catch (...) {
    return 0;
  }
}
