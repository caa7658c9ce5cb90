// The steps that read target words into the image and compare target words with a pattern,
// against a scripted adapter with a memory of its own on a virtual line: which requests they
// send, in which order, and what they make of the answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "veldor/api/library.h"
#include "veldor/api/operations.h"
#include "veldor/data/memory_image.h"
#include "veldor/platform/messages.h"
#include "virtual_line.h"

namespace veldor::api {
namespace {

using data::kind::kFlash;
using testing::HostUnit;
using testing::VirtualClock;
using testing::VirtualLine;

// One target request as the adapter received it.
struct Request {
  std::uint8_t code = 0;
  std::uint16_t address = 0;
  std::uint16_t count = 0;
  std::uint16_t pattern = 0;  // 0x1B only

  friend bool operator==(const Request&, const Request&) = default;
};

std::ostream& operator<<(std::ostream& os, const Request& r) {
  return os << "{0x" << std::hex << int{r.code} << " @0x" << r.address << std::dec << " n=" << r.count
            << " p=0x" << std::hex << r.pattern << std::dec << "}";
}

// Answers what InitCom sends and serves 0x11, 0x21 and 0x1B from a 64 KB memory (erased until a
// test writes it). A request code in `refuse` gets the error byte, as a failed exchange.
class MemoryAdapter {
 public:
  explicit MemoryAdapter(VirtualLine& line) {
    memory.fill(0xFFFF);
    line.SetPeer([this](VirtualLine& l, const HostUnit& u) { Receive(l, u); });
  }

  std::array<std::uint16_t, 0x8000> memory{};
  std::vector<Request> requests;
  std::optional<std::uint8_t> refuse;

  std::uint16_t& Word(std::uint16_t address) { return memory[address / 2u]; }

 private:
  static std::uint16_t Data16(const HostUnit& u, std::size_t offset) {
    return static_cast<std::uint16_t>(u.bytes[4 + offset] | (u.bytes[5 + offset] << 8));
  }
  static void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }

  void Receive(VirtualLine& line, const HostUnit& u) {
    if (!u.is_frame()) {
      if ((u.control() & 0xF0) == 0xC0) {
        line.Answer({static_cast<std::uint8_t>(0x40 | ((u.control() + 1) & 0x0F))});
      }
      return;
    }
    const auto answer = static_cast<std::uint8_t>((u.bytes[0] + 1) & 0x0F);
    const std::uint8_t code = u.bytes[1];
    std::vector<std::uint8_t> reply;
    switch (code) {
      case 0x01: {
        const std::string name = "ZRA-NUV610";
        reply.assign(name.begin(), name.end());
        reply.resize(16, 0);
        break;
      }
      case 0x11:
      case 0x21:
      case 0x1B: {
        Request r{code, Data16(u, 0), Data16(u, 2), code == 0x1B ? Data16(u, 4) : std::uint16_t{0}};
        requests.push_back(r);
        if (refuse == code) {
          line.Answer({0x70});
          return;
        }
        if (code == 0x1B) {
          std::uint16_t first = 0;
          bool differs = false;
          for (std::uint32_t i = 0; i < r.count && !differs; ++i) {
            const auto a = static_cast<std::uint16_t>(r.address + 2 * i);
            if (Word(a) != r.pattern) {
              differs = true;
              first = a;
            }
          }
          Put16(reply, differs ? 1 : 0);
          Put16(reply, first);
        } else {
          for (std::uint32_t i = 0; i < r.count; ++i) {
            Put16(reply, Word(static_cast<std::uint16_t>(r.address + 2 * i)));
          }
        }
        break;
      }
      default:
        line.Answer({static_cast<std::uint8_t>(0x90 | answer)});
        return;
    }
    line.Answer(VirtualLine::ReplyFrame(answer, reply));
  }
};

// A window that keeps every notification.
struct Notifications {
  std::vector<std::pair<unsigned, intptr_t>> got;
  unsigned message = VeldorRegisterWindowMessage("VELDORNOTIFY");
  static intptr_t Proc(VeldorWindowHandle, unsigned msg, uintptr_t w, intptr_t l, void* user) {
    auto* self = static_cast<Notifications*>(user);
    if (msg == self->message) self->got.emplace_back(static_cast<unsigned>(w), l);
    return 0;
  }
};

class MemoryStepsTest : public ::testing::Test {
 protected:
  MemoryStepsTest() : line(clock), adapter(line), lib(line.system(), clock) {
    lib.SetMessagePump(nullptr);
    window = VeldorCreateWindow(&Notifications::Proc, &notes);
    lib.SetNotificationWnd(window, notes.message);
    // Main flash of 0xF000 to 0xFFFF in segments of 512 bytes.
    for (std::uint16_t s = 0xF000; s != 0; s = static_cast<std::uint16_t>(s + 0x200)) {
      image.AddMemorySection(kFlash, s, 0x200, true);
    }
    image.ClearImage();
  }
  ~MemoryStepsTest() override { VeldorDestroyWindow(window); }

  void SetUp() override {
    ASSERT_EQ(lib.InitCom("COM9", 9600), 0);
    adapter.requests.clear();
    notes.got.clear();
  }

  // The list the image gives for its data words.
  data::SectionList DataWords() { return image.BuildSectionList(data::ListKind::kDataWords).value(); }

  VirtualClock clock;
  VirtualLine line;
  MemoryAdapter adapter;
  Library lib;
  data::MemoryImage image;
  Notifications notes;
  VeldorWindowHandle window = nullptr;
};

struct GroupingCase {
  const char* name;
  std::vector<std::uint16_t> expected;  // from 0xF000 on
  std::uint16_t pattern;
  std::vector<PatternRequest> requests;
};

class PatternGrouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(PatternGrouping, RunsGoBeforeTheWordThatEndsThem) {
  const GroupingCase& c = GetParam();
  EXPECT_EQ(GroupPatternRequests(0xF000, c.expected, c.pattern), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternGrouping,
    ::testing::Values(
        GroupingCase{"AllPattern", {0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF, {{true, 0xF000, 3, 0}}},
        GroupingCase{"RunWordRun",
                     {0xFFFF, 0xFFFF, 0x12FF, 0xFFFF},
                     0xFFFF,
                     {{true, 0xF000, 2, 0}, {false, 0xF004, 1, 0x12FF}, {true, 0xF006, 1, 0}}},
        GroupingCase{"WordFirstAndLast",
                     {0xFF00, 0xFFFF, 0xFFFF, 0x00FF},
                     0xFFFF,
                     {{false, 0xF000, 1, 0xFF00}, {true, 0xF002, 2, 0}, {false, 0xF006, 1, 0x00FF}}},
        GroupingCase{"TwoWordsInARow",
                     {0x1234, 0x0000, 0x1111},
                     0x1234,
                     {{true, 0xF000, 1, 0}, {false, 0xF002, 1, 0x0000}, {false, 0xF004, 1, 0x1111}}},
        GroupingCase{"NoWords", {}, 0xFFFF, {}}),
    [](const ::testing::TestParamInfo<GroupingCase>& p) { return p.param.name; });

TEST_F(MemoryStepsTest, ExamineSectionsSendsRunsAndSingleWordsInAddressOrder) {
  // Range mode: the bytes the image defines are the ones to check. Word 0xF00A is defined in
  // its low byte only; its high byte holds 0x12 and is expected to stay so.
  image.SetRangeMode(true);
  ASSERT_TRUE(image.MarkRange(0xF000, 10, kFlash));
  const std::array<std::uint8_t, 1> low{0};
  ASSERT_TRUE(image.LoadWords(0xF00A, low, data::LoadMode::kData));
  ASSERT_TRUE(image.MarkRange(0xF00C, 8, kFlash));
  const std::array<std::uint8_t, 2> present{0x00, 0x12};
  ASSERT_TRUE(image.LoadWords(0xF00A, present, data::LoadMode::kTarget));
  adapter.Word(0xF00A) = 0x12FF;

  EXPECT_TRUE(ExamineSections(lib, DataWords(), 0xFFFF, &image));
  EXPECT_EQ(lib.TakeResult(), 0);
  const std::vector<Request> expected{{0x1B, 0xF000, 5, 0xFFFF}, {0x11, 0xF00A, 1, 0},
                                      {0x1B, 0xF00C, 4, 0xFFFF}};
  EXPECT_EQ(adapter.requests, expected);

  // A difference in the half-checked word ends the check before the run after it.
  adapter.requests.clear();
  adapter.Word(0xF00A) = 0x12FE;
  EXPECT_FALSE(ExamineSections(lib, DataWords(), 0xFFFF, &image));
  EXPECT_EQ(lib.TakeResult(), 0xF00A);
  EXPECT_EQ(adapter.requests, std::vector<Request>(expected.begin(), expected.begin() + 2));

  // The adapter names the first differing word of a run.
  adapter.Word(0xF00A) = 0x12FF;
  adapter.Word(0xF00E) = 0x00FF;
  adapter.Word(0xF010) = 0x0000;
  lib.state().target_connected = lib.state().target_identified = true;
  EXPECT_FALSE(ExamineSections(lib, DataWords(), 0xFFFF, &image));
  EXPECT_EQ(lib.TakeResult(), 0xF00E);
  EXPECT_TRUE(lib.state().target_connected) << "a difference is no failure of the connection";
}

TEST_F(MemoryStepsTest, ExamineSectionsWithoutAnImageExpectsThePatternEverywhere) {
  // 300 words across two segments, as one list entry each: blocks of 256 words at most.
  const data::SectionList list{{0xF000, 0x200, kFlash}, {0xF200, 0x58, kFlash}, {0, 0, 0}};
  EXPECT_TRUE(ExamineSections(lib, list, 0xFFFF, nullptr));
  EXPECT_EQ(adapter.requests, (std::vector<Request>{{0x1B, 0xF000, 256, 0xFFFF},
                                                    {0x1B, 0xF200, 44, 0xFFFF}}));
  // One notification per block, before it is checked: code 13 for the erased pattern.
  EXPECT_EQ(notes.got, (std::vector<std::pair<unsigned, intptr_t>>{{13, 0}, {13, 85}}));

  // Another pattern: its low 16 bits only, and code 15.
  notes.got.clear();
  adapter.requests.clear();
  for (std::uint16_t a = 0xF000; a < 0xF258; a = static_cast<std::uint16_t>(a + 2)) {
    adapter.Word(a) = 0x1234;
  }
  EXPECT_TRUE(ExamineSections(lib, list, 0x7FFF1234u, nullptr));
  ASSERT_EQ(adapter.requests.size(), 2u);
  EXPECT_EQ(adapter.requests[0].pattern, 0x1234);
  EXPECT_EQ(notes.got, (std::vector<std::pair<unsigned, intptr_t>>{{15, 0}, {15, 85}}));
}

TEST_F(MemoryStepsTest, ExamineSectionsRecordsALinkFailure) {
  const data::SectionList list{{0xF000, 0x20, kFlash}, {0, 0, 0}};
  adapter.refuse = 0x1B;
  lib.state().target_connected = lib.state().target_identified = true;
  EXPECT_FALSE(ExamineSections(lib, list, 0xFFFF, nullptr));
  EXPECT_EQ(lib.TakeResult(), -2);
  EXPECT_FALSE(lib.state().target_connected) << "the caller must connect again";
  EXPECT_FALSE(lib.state().adapter_attached);
}

TEST_F(MemoryStepsTest, ReadSectionsIntoImageReadsBlocksOf24WordsAsTargetContents) {
  // 30 words, then 20 more in the next segment: 24 + 6, then 20.
  ASSERT_TRUE(image.MarkRange(0xF1C4, 60 + 40, kFlash));
  for (std::uint16_t a = 0xF1C4; a < 0xF228; a = static_cast<std::uint16_t>(a + 2)) {
    adapter.Word(a) = static_cast<std::uint16_t>(a ^ 0x5A5A);
  }
  const data::SectionList list = DataWords();
  ASSERT_EQ(list.size(), 3u);

  EXPECT_TRUE(ReadSectionsIntoImage(lib, list, image, true));
  EXPECT_EQ(adapter.requests, (std::vector<Request>{{0x21, 0xF1C4, 24, 0}, {0x21, 0xF1F4, 6, 0},
                                                    {0x21, 0xF200, 20, 0}}));
  for (std::uint16_t a = 0xF1C4; a < 0xF228; a = static_cast<std::uint16_t>(a + 2)) {
    const data::WordCell* cell = image.CellAt(a);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->target, a ^ 0x5A5A) << std::hex << a;
    EXPECT_NE(cell->flags & data::cell::kTargetKnown, 0) << std::hex << a;
  }
  EXPECT_EQ(notes.got, (std::vector<std::pair<unsigned, intptr_t>>{{21, 0}, {21, 48}, {21, 60}}));

  // Without progress nothing is notified; a failed read ends the step with -2.
  notes.got.clear();
  adapter.refuse = 0x21;
  EXPECT_FALSE(ReadSectionsIntoImage(lib, list, image, false));
  EXPECT_EQ(lib.TakeResult(), -2);
  EXPECT_TRUE(notes.got.empty());
  EXPECT_EQ(adapter.requests.size(), 4u) << "nothing after the failed block";
}

}  // namespace
}  // namespace veldor::api
