// The connection state, pending result and progress notification, over a virtual line.
#include "veldor/api/library.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_adapter.h"
#include "veldor.h"
#include "veldor/data/section_list.h"
#include "veldor/platform/messages.h"
#include "virtual_line.h"

namespace veldor::api {
namespace {

using testing::FakeAdapter;
using testing::VirtualClock;
using testing::VirtualLine;

// Drives a Library through a fake adapter on a virtual line and checks what callers and the wire
// see: return codes, connection flags, commands sent and window messages. The fixture chains the
// pieces, so a call on the library travels over the line to the adapter and its answer comes back
// the same way. Tests steer the outcome by changing the adapter before InitCom, then read the
// traffic back from the line and the adapter. Both keep cumulative records, so a second call is
// judged against what the first one left.
class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() : line(clock), adapter(line), lib(line.system(), clock) {
    // Notify drains a message queue through this pump; with none set, the tests depend on no
    // queue. The pump test installs its own.
    lib.SetMessagePump(nullptr);
  }

  int Controls(std::uint8_t type) const {
    int n = 0;
    for (const auto& u : line.sent()) n += !u.is_frame() && (u.control() & 0xF0) == type;
    return n;
  }

  // Members are built in declaration order and each takes the ones above it, so lib has to stay
  // last.
  VirtualClock clock;
  VirtualLine line;
  FakeAdapter adapter;
  Library lib;
};

TEST_F(LibraryTest, InitComAttachesAndASecondCallOnlyChecksTheAdapter) {
  ASSERT_EQ(lib.InitCom("COM9", 38400), 0);
  EXPECT_TRUE(lib.state().adapter_attached);
  EXPECT_EQ(line.host_baud(), 38400u);
  EXPECT_EQ(adapter.commands(), (std::vector<std::uint8_t>{0x02, 0x00, 0x01, 0xFF, 0x01, 0x25}));

  const int syncs = adapter.syncs();
  ASSERT_EQ(lib.InitCom("COM9", 38400), 0);
  EXPECT_EQ(adapter.syncs(), syncs) << "no synchronisation when the link is kept";
  EXPECT_EQ(line.opens(), 1);
  // The second call adds just 0x01 and 0x25 to the six commands of the first attach.
  EXPECT_EQ(adapter.commands(),
            (std::vector<std::uint8_t>{0x02, 0x00, 0x01, 0xFF, 0x01, 0x25, 0x01, 0x25}));
}

TEST_F(LibraryTest, InitComAtAnotherRateReopensAt9600AndNegotiatesFromTheLastRate) {
  ASSERT_EQ(lib.InitCom("COM9", 115200), 0);
  ASSERT_EQ(lib.InitCom("COM9", 19200), 0);
  EXPECT_EQ(line.opens(), 2);
  EXPECT_EQ(line.host_baud(), 19200u);
  EXPECT_EQ(lib.adapter_baud(), 19200);
  // The adapter stayed at 115200: after the attempt at 9600 it is found there at once.
  std::vector<std::uint32_t> rates;
  bool second = false;
  for (const auto& u : line.sent()) {
    // Tested before the push below, so rates.back() is still the rate of the previous
    // synchronisation. A 9600 attempt right after one at 115200 marks the start of the second
    // attach.
    if (u.control() == 0xC0 && u.baud == 9600 && !rates.empty() && rates.back() == 115200) second = true;
    if (u.control() == 0xC0) rates.push_back(u.baud);
  }
  EXPECT_TRUE(second);
  EXPECT_EQ(rates.back(), 19200u);
}

TEST_F(LibraryTest, ArgumentFailuresTouchNothing) {
  EXPECT_EQ(lib.InitCom("COM9", 4800), VELDOR_E_WRONG_BAUDRATE);
  EXPECT_EQ(lib.InitCom(std::string(256, 'C').c_str(), 9600), VELDOR_E_PORT);
  EXPECT_EQ(lib.InitCom(nullptr, 9600), VELDOR_E_PORT);
  // Checked before the COM2 call, so the zero covers just the three arguments refused above.
  EXPECT_EQ(line.opens(), 0);
  EXPECT_TRUE(line.sent().empty());
  EXPECT_EQ(lib.InitCom("COM2", 9600), VELDOR_E_PORT) << "a port that does not exist";
}

TEST_F(LibraryTest, AdapterModels) {
  struct Case {
    const char* name;
    int result;
  };
  // The names differ only in the three letters after "ZRA-". Two are refused as the wrong adapter,
  // while XYZ counts as a communication error. The same library is reused, so each refusal must
  // leave it ready for another InitCom.
  for (const Case c : {Case{"ZRA-BRD610", VELDOR_E_WRONG_ADAPTER},
                       Case{"ZRA-KOL610", VELDOR_E_WRONG_ADAPTER},
                       Case{"ZRA-XYZ610", VELDOR_E_COMMUNICATION}}) {
    adapter.name = c.name;
    EXPECT_EQ(lib.InitCom("COM9", 9600), c.result) << c.name;
    EXPECT_FALSE(line.open()) << "the port is closed again";
    EXPECT_FALSE(lib.state().adapter_attached);
  }
}

TEST_F(LibraryTest, NoAdapterOnTheLine) {
  adapter.silent = true;
  EXPECT_EQ(lib.InitCom("COM9", 9600), VELDOR_E_SYNCHRONIZATION);
  EXPECT_FALSE(line.open());
}

TEST_F(LibraryTest, ReleaseComPutsTheAdapterToRestAndTwiceFails) {
  ASSERT_EQ(lib.InitCom("COM9", 9600), 0);
  EXPECT_EQ(lib.ReleaseCom(), 0);
  const auto& c = adapter.commands();
  // Compares the tail only, which leaves the attach commands out of this check.
  EXPECT_EQ(std::vector<std::uint8_t>(c.end() - 3, c.end()),
            (std::vector<std::uint8_t>{0x25, 0xFF, 0x38}));
  EXPECT_FALSE(line.open());
  EXPECT_EQ(lib.ReleaseCom(), VELDOR_E_PORT);
  // The second release returns the port error but records a different code as the pending result.
  EXPECT_EQ(lib.pending_result(), VELDOR_E_ADAPTER_NOT_CONNECTED);
  // The adapter's rate is remembered for the next attach.
  EXPECT_EQ(lib.adapter_baud(), 9600);
}

// An adapter that acknowledges a read instead of answering it has read nothing: a register read
// fails as the link does and leaves the caller's value alone, in place of reporting success with
// a value the adapter never sent.
TEST_F(LibraryTest, ARegisterReadAnsweredWithAnAcknowledgementFails) {
  struct Case {
    int address;
    std::uint16_t before;
  };
  for (const Case c : {Case{0x0120, 0xBEEF}, Case{0x0021, 0xEE}}) {
    // Attached anew on each pass, because the failed read before it dropped the adapter.
    ASSERT_EQ(lib.InitCom("COM9", 9600), 0);
    // A recognisable starting value, so that a stray write by the failed read would show.
    std::uint16_t value = c.before;
    EXPECT_EQ(lib.AccessSFR(c.address, &value, 0), VELDOR_E_COMMUNICATION) << c.address;
    EXPECT_EQ(value, c.before) << c.address;
    EXPECT_FALSE(lib.state().adapter_attached);
  }
}

TEST_F(LibraryTest, SetResultClearsTheFlagsItMust) {
  struct Case {
    int code;
    bool adapter_left;
    bool target_left;
  };
  // Three groups: -2, -7 and -8 drop the adapter and the target; -3 and -28 drop only the target;
  // -1, 0 and the positive 0x10005 drop nothing.
  for (const Case c : {Case{-1, true, true}, Case{0, true, true}, Case{-2, false, false},
                       Case{-7, false, false}, Case{-8, false, false}, Case{-3, true, false},
                       Case{-28, true, false}, Case{0x10005, true, true}}) {
    // Set again on each pass, since an earlier code may have cleared them.
    lib.state().adapter_attached = lib.state().target_connected = lib.state().target_identified = true;
    lib.state().device_selected = lib.state().vcc_selected = true;
    lib.SetResult(c.code);
    EXPECT_EQ(lib.state().adapter_attached, c.adapter_left) << c.code;
    EXPECT_EQ(lib.state().target_connected, c.target_left) << c.code;
    EXPECT_EQ(lib.state().target_identified, c.target_left) << c.code;
    EXPECT_TRUE(lib.state().device_selected && lib.state().vcc_selected) << "selection survives " << c.code;
    EXPECT_EQ(lib.TakeResult(), c.code);
    // Taking the result also resets it, so a second take gives 0.
    EXPECT_EQ(lib.TakeResult(), 0);
  }
}

// A window that records what it receives.
struct Recorder {
  // Notification code first, then the percentage.
  std::vector<std::pair<unsigned, intptr_t>> got;
  unsigned message = 0;
  // Static, because the window calls a plain function; the recorder itself arrives through the
  // user pointer and must outlive the window.
  static intptr_t Proc(VeldorWindowHandle, unsigned msg, uintptr_t w, intptr_t l, void* user) {
    auto* self = static_cast<Recorder*>(user);
    if (msg == self->message) self->got.emplace_back(static_cast<unsigned>(w), l);
    return 0;
  }
};

TEST_F(LibraryTest, NotifyPercentages) {
  Recorder rec;
  rec.message = VeldorRegisterWindowMessage("VELDORNOTIFY");
  VeldorWindowHandle window = VeldorCreateWindow(&Recorder::Proc, &rec);
  lib.SetNotificationWnd(window, rec.message);

  struct Case {
    int phase, phases, code, done, total, percent;
  };
  // The percentage spans all phases: phase 1 of 3 at 150/300 gives (100 + 50) / 3 = 50, and phase
  // 1 of 2 at 5/10 gives (100 + 50) / 2 = 75. Fractions are cut, so 1/3 gives 33. A done of -1 is
  // passed on as -1, meaning no percentage.
  for (const Case c : {Case{1, 3, 11, 150, 300, 50}, Case{0, 1, 19, 1, 3, 33},
                       Case{2, 3, 17, 300, 300, 100}, Case{0, 1, 2, -1, 0, -1},
                       Case{0, 2, 13, 0, 10, 0}, Case{1, 2, 13, 5, 10, 75}}) {
    rec.got.clear();
    lib.BeginProgress(c.phase, c.phases);
    lib.Notify(c.code, c.done, c.total);
    // No pump is set, so the message has to reach Proc before Notify returns.
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0].first, static_cast<unsigned>(c.code));
    EXPECT_EQ(rec.got[0].second, c.percent) << c.code << " " << c.done << "/" << c.total;
  }

  // The end of an operation resets the phases.
  lib.BeginProgress(2, 3);
  rec.got.clear();
  // A total of 0 must not be divided by; here it yields 0, and the phases fall back to 0 of 1.
  lib.Notify(0, 0, 0);
  EXPECT_EQ(rec.got.at(0).second, 0);
  EXPECT_EQ(lib.progress_phase(), 0);
  EXPECT_EQ(lib.progress_phases(), 1);

  lib.SetNotificationWnd(nullptr, rec.message);
  rec.got.clear();
  lib.Notify(1, -1, 0);
  EXPECT_TRUE(rec.got.empty());
  VeldorDestroyWindow(window);
}

TEST_F(LibraryTest, NotifyPumpsTheWholeQueueEvenWithoutAWindow) {
  int pending = 4;
  lib.SetMessagePump([&] {
    // False tells Notify that the queue is empty. Four pending messages therefore take five calls.
    if (pending == 0) return false;
    --pending;
    return true;
  });
  lib.Notify(21, 1, 2);
  EXPECT_EQ(pending, 0);
}

TEST_F(LibraryTest, InitComNotifiesStartAndSuccess) {
  Recorder rec;
  rec.message = VeldorRegisterWindowMessage("VELDORNOTIFY");
  VeldorWindowHandle window = VeldorCreateWindow(&Recorder::Proc, &rec);
  lib.SetNotificationWnd(window, rec.message);
  ASSERT_EQ(lib.InitCom("COM9", 9600), 0);
  ASSERT_EQ(lib.ReleaseCom(), 0);
  std::vector<unsigned> codes;
  for (const auto& g : rec.got) {
    codes.push_back(g.first);
    EXPECT_EQ(g.second, -1);
  }
  // Read after ReleaseCom, so the list covers both calls in order; none of them carries a
  // percentage.
  EXPECT_EQ(codes, (std::vector<unsigned>{1, 2, 7, 8}));
  VeldorDestroyWindow(window);
}

TEST(CountSectionWords, SumsUpToTheTerminatingEntry) {
  using data::CountSectionWords;
  using data::SectionEntry;
  // Lengths are in bytes: 0x100 gives 0x80 words, and 0x1001 gives 0x800 because the odd byte is
  // dropped. The entry after the zero one must not be counted.
  const SectionEntry list[] = {{0x0200, 0x100, 0x01}, {0xF000, 0x1001, 0x04}, {0, 0, 0},
                               {0x1000, 0x100, 0x08}};
  EXPECT_EQ(CountSectionWords(list), 0x80u + 0x800u);
  EXPECT_EQ(CountSectionWords(nullptr), 0u);
  const SectionEntry empty[] = {{0, 0, 0}};
  EXPECT_EQ(CountSectionWords(empty), 0u);
}

}  // namespace
}  // namespace veldor::api
