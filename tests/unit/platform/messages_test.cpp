/*
 * Drives the window message calls and checks what reaches each window. A RecordingWindow passes
 * its own address as the user pointer, so its static procedure can store arrivals in that object,
 * and the tests compare the stored list after a send or a pump. Sending runs the procedure before
 * it returns; posting only queues, and the message arrives when the thread that created the window
 * calls VeldorPumpOne with the default pump in place. Queue and installed pump are per-thread
 * state that outlives a test, so the tests that pump use the Messages fixture, which clears both.
 */
#include "veldor/platform/messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" int MessagesFromC(void);

namespace {

// The messages the tests send and post: ids from 0x400 up, where a program's own messages
// begin (below it, on Windows, are the system's).
constexpr unsigned int kUser = 0x400;

struct Received {
  VeldorWindowHandle window;
  unsigned int message;
  uintptr_t wparam;
  intptr_t lparam;
};

// A window that records what reaches it and answers with a fixed result.
class RecordingWindow {
 public:
  // Creation must deliver no message: handle_ is initialized before received_, the vector that
  // Proc appends to.
  explicit RecordingWindow(intptr_t result = 0)
      : result_(result), handle_(VeldorCreateWindow(&RecordingWindow::Proc, this)) {}
  ~RecordingWindow() { Destroy(); }
  // The window keeps this object's address as its user pointer, and a copy would destroy the same
  // handle a second time.
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  VeldorWindowHandle handle() const { return handle_; }
  const std::vector<Received>& received() const { return received_; }
  // Clearing the handle lets the destructor run after an explicit Destroy without a second call. A
  // test that needs the stale value must copy handle() first.
  void Destroy() {
    if (handle_ != nullptr) VeldorDestroyWindow(handle_);
    handle_ = nullptr;
  }

 private:
  static intptr_t Proc(VeldorWindowHandle window, unsigned int message, uintptr_t wparam,
                       intptr_t lparam, void* user) {
    auto* self = static_cast<RecordingWindow*>(user);
    self->received_.push_back({window, message, wparam, lparam});
    return self->result_;
  }

  intptr_t result_;
  VeldorWindowHandle handle_;
  std::vector<Received> received_;
};

// Every test starts and ends with the default pump and an empty queue on this thread.
class Messages : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The pump is removed before draining: an installed one would be called instead of the queue,
  // and one that keeps returning 1 would make the loop endless. At TearDown the test's locals are
  // gone, so queued messages for its windows have been dropped already.
  static void Reset() {
    VeldorSetMessagePump(nullptr, nullptr);
    while (VeldorPumpOne() != 0) {
    }
  }
};

TEST(RegisteredMessages, SameNameAnyCaseSameIdDistinctNamesDistinctIds) {
  const unsigned int progress = VeldorRegisterWindowMessage("Veldor.Progress");
  EXPECT_GE(progress, 0xC000u);
  EXPECT_EQ(VeldorRegisterWindowMessage("veldor.progress"), progress);
  EXPECT_EQ(VeldorRegisterWindowMessage("VELDOR.PROGRESS"), progress);

  std::set<unsigned int> ids{progress};
  // Near misses of the first name, one letter short and one trailing space, show that the whole
  // name counts.
  for (const char* name : {"Veldor.Done", "Veldor.Progres", "Veldor.Progress ", "Other"}) {
    const unsigned int id = VeldorRegisterWindowMessage(name);
    EXPECT_GE(id, 0xC000u) << name;
    EXPECT_TRUE(ids.insert(id).second) << name << " shares an id";
  }
}

// The 0 lies below 0xC000, so a caller can tell it from a registered id.
TEST(RegisteredMessages, NoNameNoId) {
  EXPECT_EQ(VeldorRegisterWindowMessage(nullptr), 0u);
  EXPECT_EQ(VeldorRegisterWindowMessage(""), 0u);
}

TEST(RegisteredMessages, ThreadsRacingForNewNamesAgree) {
  constexpr int kThreads = 8;
  constexpr int kNames = 50;
  std::vector<std::vector<unsigned int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int n = 0; n < kNames; ++n) {
        // Every thread spells the names its own way.
        std::string name = "race-" + std::to_string(n);
        // Odd threads use upper case, so the race is also between two spellings of one name,
        // "race-7" and "RACE-7", which must get one id.
        if (t % 2 == 1) {
          for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // No lock is needed: the outer vector has its full size before the threads start, and each
        // thread appends only to its own element. Index n then holds the id of name n in every
        // list.
        seen[static_cast<std::size_t>(t)].push_back(VeldorRegisterWindowMessage(name.c_str()));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[0]);
  EXPECT_EQ(std::set<unsigned int>(seen[0].begin(), seen[0].end()).size(),
            static_cast<std::size_t>(kNames));
}

// The parameters lie near the ends of their ranges, so a cut to fewer bits or a lost sign on the
// way would show.
TEST_F(Messages, SendCallsTheProcedureAtOnceWithBothParameters) {
  RecordingWindow window(-77);
  const uintptr_t wparam = UINTPTR_MAX - 1;
  const intptr_t lparam = INTPTR_MIN + 3;
  EXPECT_EQ(VeldorSendMessage(window.handle(), 0xC123, wparam, lparam), -77);
  ASSERT_EQ(window.received().size(), 1u);
  EXPECT_EQ(window.received()[0].window, window.handle());
  EXPECT_EQ(window.received()[0].message, 0xC123u);
  EXPECT_EQ(window.received()[0].wparam, wparam);
  EXPECT_EQ(window.received()[0].lparam, lparam);
}

// Posts alternate between two windows, so the order checked is that of one queue shared by both,
// not of one queue per window.
TEST_F(Messages, PostedMessagesArriveInOrderOnePerPump) {
  RecordingWindow a;
  RecordingWindow b;
  ASSERT_NE(VeldorPostMessage(a.handle(), kUser + 1, 10, 100), 0);
  ASSERT_NE(VeldorPostMessage(b.handle(), kUser + 2, 20, 200), 0);
  ASSERT_NE(VeldorPostMessage(a.handle(), kUser + 3, 30, 300), 0);
  EXPECT_TRUE(a.received().empty());  // posting never calls

  EXPECT_EQ(VeldorPumpOne(), 1);
  ASSERT_EQ(a.received().size(), 1u);
  EXPECT_EQ(a.received()[0].message, kUser + 1);
  EXPECT_TRUE(b.received().empty());

  EXPECT_EQ(VeldorPumpOne(), 1);
  ASSERT_EQ(b.received().size(), 1u);
  EXPECT_EQ(b.received()[0].wparam, 20u);
  EXPECT_EQ(b.received()[0].lparam, 200);

  EXPECT_EQ(VeldorPumpOne(), 1);
  ASSERT_EQ(a.received().size(), 2u);
  EXPECT_EQ(a.received()[1].message, kUser + 3);

  EXPECT_EQ(VeldorPumpOne(), 0);
}

TEST_F(Messages, DestroyedWindowIsIgnoredAndItsQueuedMessagesDropped) {
  RecordingWindow gone;
  RecordingWindow kept;
  ASSERT_NE(VeldorPostMessage(gone.handle(), kUser + 1, 0, 0), 0);
  ASSERT_NE(VeldorPostMessage(kept.handle(), kUser + 2, 0, 0), 0);
  const VeldorWindowHandle stale = gone.handle();
  gone.Destroy();

  // A procedure may return 0 too, so this result alone does not prove that nothing was called; the
  // empty list at the end does.
  EXPECT_EQ(VeldorSendMessage(stale, kUser + 3, 0, 0), 0);
  EXPECT_EQ(VeldorPostMessage(stale, kUser + 4, 0, 0), 0);
  VeldorDestroyWindow(stale);  // twice is harmless

  // The dropped message does not use up a pump round.
  EXPECT_EQ(VeldorPumpOne(), 1);
  ASSERT_EQ(kept.received().size(), 1u);
  EXPECT_EQ(kept.received()[0].message, kUser + 2);
  EXPECT_EQ(VeldorPumpOne(), 0);
  EXPECT_TRUE(gone.received().empty());
}

// Each window is destroyed before the next is created, which gives a hundred chances for a handle
// value to be reused. Both procedures answer with a nonzero result, 1 or 5, so a send that reached
// either would not return 0.
TEST_F(Messages, StaleHandleNeverReachesALaterWindow) {
  std::vector<VeldorWindowHandle> stale;
  for (int i = 0; i < 100; ++i) {
    const VeldorWindowHandle h = VeldorCreateWindow(
        [](VeldorWindowHandle, unsigned int, uintptr_t, intptr_t, void*) -> intptr_t { return 1; },
        nullptr);
    VeldorDestroyWindow(h);
    stale.push_back(h);
  }
  RecordingWindow later(5);
  for (const VeldorWindowHandle h : stale) {
    EXPECT_NE(h, later.handle());
    EXPECT_EQ(VeldorSendMessage(h, kUser + 1, 0, 0), 0);
  }
  EXPECT_TRUE(later.received().empty());
}

TEST_F(Messages, NullProcedureOrHandleIsRefused) {
  EXPECT_EQ(VeldorCreateWindow(nullptr, nullptr), nullptr);
  EXPECT_EQ(VeldorSendMessage(nullptr, kUser + 1, 0, 0), 0);
  EXPECT_EQ(VeldorPostMessage(nullptr, kUser + 1, 0, 0), 0);
  VeldorDestroyWindow(nullptr);
  EXPECT_EQ(VeldorPumpOne(), 0);
}

struct PumpCalls {
  int calls = 0;
  int result = 0;
};

int CountingPump(void* user) {
  auto* pump = static_cast<PumpCalls*>(user);
  ++pump->calls;
  return pump->result;
}

// While the pump is installed, VeldorPumpOne returns its result, first 1 and then 0, and the
// message posted earlier stays queued.
TEST_F(Messages, InstalledPumpReplacesTheQueueUntilRemoved) {
  RecordingWindow window;
  ASSERT_NE(VeldorPostMessage(window.handle(), kUser + 9, 0, 0), 0);

  PumpCalls pump{0, 1};
  VeldorSetMessagePump(&CountingPump, &pump);
  EXPECT_EQ(VeldorPumpOne(), 1);
  pump.result = 0;
  EXPECT_EQ(VeldorPumpOne(), 0);
  EXPECT_EQ(pump.calls, 2);
  EXPECT_TRUE(window.received().empty());

  // A null procedure removes the pump even when the user pointer is not null.
  VeldorSetMessagePump(nullptr, &pump);
  EXPECT_EQ(VeldorPumpOne(), 1);
  EXPECT_EQ(pump.calls, 2);
  ASSERT_EQ(window.received().size(), 1u);
  EXPECT_EQ(window.received()[0].message, kUser + 9);
}

TEST_F(Messages, PumpAndQueueBelongToTheirThread) {
  RecordingWindow window;
  ASSERT_NE(VeldorPostMessage(window.handle(), kUser + 1, 0, 0), 0);

  PumpCalls other_pump{0, 1};
  int other_first = -1;
  int other_second = -1;
  std::thread other([&] {
    // This thread's queue is empty; the message posted above is not its to take.
    other_first = VeldorPumpOne();
    VeldorSetMessagePump(&CountingPump, &other_pump);
    other_second = VeldorPumpOne();
    // The post goes to the queue of the window's thread, whatever pump the posting thread has. A
    // failed ASSERT leaves only this lambda, so the join below is still reached.
    ASSERT_NE(VeldorPostMessage(window.handle(), kUser + 2, 0, 0), 0);
  });
  other.join();
  EXPECT_EQ(other_first, 0);
  EXPECT_EQ(other_second, 1);
  EXPECT_TRUE(window.received().empty());

  // Here the default pump serves this thread's queue, which holds every message posted to the
  // window this thread created, also the one posted from the other thread.
  EXPECT_EQ(VeldorPumpOne(), 1);
  EXPECT_EQ(VeldorPumpOne(), 1);
  EXPECT_EQ(VeldorPumpOne(), 0);
  ASSERT_EQ(window.received().size(), 2u);
  EXPECT_EQ(window.received()[0].message, kUser + 1);
  EXPECT_EQ(window.received()[1].message, kUser + 2);
  EXPECT_EQ(other_pump.calls, 1);
}

TEST_F(Messages, PostingToAWindowOfAnEndedThreadFails) {
  VeldorWindowHandle orphan = nullptr;
  std::thread other([&] {
    orphan = VeldorCreateWindow(
        [](VeldorWindowHandle, unsigned int, uintptr_t, intptr_t, void*) -> intptr_t { return 0; },
        nullptr);
  });
  other.join();
  ASSERT_NE(orphan, nullptr);
  // With the creating thread ended, its queue will not be pumped again, so the post reports 0
  // instead of accepting the message.
  EXPECT_EQ(VeldorPostMessage(orphan, kUser + 1, 0, 0), 0);
  VeldorDestroyWindow(orphan);
}

// A procedure that, while being dispatched, posts a follow-up to itself, sends to another
// window, pumps the follow-up at once, and on the last message destroys its own window.
struct Reentrant {
  VeldorWindowHandle self = nullptr;
  VeldorWindowHandle other = nullptr;
  // Holds message ids and, between them, the result of the send to the other window.
  std::vector<unsigned int> order;
};

// Sent kUser + 1, it records the id, queues kUser + 2, records the other window's answer 55 and
// pumps. The pump enters this procedure again while the first call is still running; that inner
// call records kUser + 2 and destroys the window, so the outer call returns into a window that no
// longer exists.
intptr_t ReentrantProc(VeldorWindowHandle window, unsigned int message, uintptr_t, intptr_t,
                       void* user) {
  auto* r = static_cast<Reentrant*>(user);
  r->order.push_back(message);
  if (message == kUser + 1) {
    VeldorPostMessage(window, kUser + 2, 0, 0);
    r->order.push_back(static_cast<unsigned int>(VeldorSendMessage(r->other, kUser + 100, 0, 0)));
    VeldorPumpOne();
  } else if (message == kUser + 2) {
    VeldorDestroyWindow(window);
    VeldorPostMessage(window, kUser + 3, 0, 0);  // refused: already gone
  }
  return 0;
}

TEST_F(Messages, ProceduresMayPostSendPumpAndDestroyWhileDispatched) {
  RecordingWindow other(55);
  Reentrant r;
  r.other = other.handle();
  r.self = VeldorCreateWindow(&ReentrantProc, &r);
  ASSERT_NE(r.self, nullptr);

  EXPECT_EQ(VeldorSendMessage(r.self, kUser + 1, 0, 0), 0);
  EXPECT_EQ(r.order, (std::vector<unsigned int>{kUser + 1, 55, kUser + 2}));
  ASSERT_EQ(other.received().size(), 1u);
  EXPECT_EQ(VeldorPumpOne(), 0);
  // The procedure itself would also return 0, so the unchanged count of three entries is what
  // shows that it was not called.
  EXPECT_EQ(VeldorSendMessage(r.self, kUser + 1, 0, 0), 0);
  EXPECT_EQ(r.order.size(), 3u);
}

TEST_F(Messages, UsableFromC) { EXPECT_EQ(MessagesFromC(), 0); }

}  // namespace
