// Erase and EraseFile through the exported interface against zora-sim: by device, by range and
// by file, on devices that write flash back through JTAG and through the RAM routine. After each
// erase the requested bytes are 0xFF, every other word of the touched segments holds what it
// held, and segments that the request does not touch were not erased at all. The chip is read
// with the simulator's own accessors.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "programming_support.h"

namespace {

using namespace programming_test;

class EraseFixture : public ::testing::Test {
 protected:
  void Start(const std::string& name) {
    device_ = Describe(name);
    session_ = std::make_unique<Session>(name);
    ASSERT_TRUE(*session_);
    // No byte 0xFF: an erased byte can always be told from a kept one.
    old_ = RandomContents(device_, {kMain, kInfo}, random_);
    for (auto& [address, value] : old_) {
      if (value == 0xFF) value = 0x7E;
    }
    ASSERT_TRUE(session_->Load(old_));
    ASSERT_EQ(session_->Connect(device_), VELDOR_OK);
  }

  // Runs an erase and counts the erases it made.
  template <typename Call>
  int Run(Call call) {
    const auto before = Counts(session_->sim());
    notes_.Clear();
    const int result = call();
    const auto after = Counts(session_->sim());
    segment_erases_ = after.segment_erases - before.segment_erases;
    mass_erases_ = after.mass_erases - before.mass_erases;
    return result;
  }

  // The old flash contents with the bytes of `erased` set to 0xFF.
  ByteMap Expected(const std::vector<Range>& erased) const {
    ByteMap expected;
    for (const auto& [address, value] : old_) {
      const bool hit = std::any_of(erased.begin(), erased.end(), [&](const Range& r) { return r.Holds(address); });
      expected[address] = hit ? 0xFF : value;
    }
    return expected;
  }

  // The chip's flash, as the simulator holds it.
  ByteMap Flash() {
    ByteMap flash;
    for (const auto& [address, value] : session_->Memory(device_)) {
      const Area* a = device_.AreaAt(address);
      if (a != nullptr && a->flash()) flash[address] = value;
    }
    return flash;
  }

  // The flash segments that hold a byte of the ranges.
  std::set<std::uint32_t> Touched(const std::vector<Range>& ranges) const {
    std::set<std::uint32_t> segments;
    for (const Range& r : ranges) {
      for (std::uint32_t a = r.start; a < r.start + r.length; ++a) {
        if (auto s = device_.SegmentOf(a)) segments.insert(*s);
      }
    }
    return segments;
  }

  Area Main() const { return device_.Of(kMain).front(); }
  Area Info() const { return device_.Of(kInfo).front(); }

  Device device_;
  std::unique_ptr<Session> session_;
  std::mt19937 random_{4242};
  ByteMap old_;
  TempDir dir_;
  Notifications notes_;
  std::uint64_t segment_erases_ = 0;
  std::uint64_t mass_erases_ = 0;
};

class EraseDevice : public EraseFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

TEST_P(EraseDevice, AllFlashWithOneMassEraseForTheMainMemory) {
  EXPECT_EQ(Run([] { return Erase(0, 0, 0); }), VELDOR_OK);
  EXPECT_EQ(mass_erases_, 1u);
  std::uint32_t info_segments = 0;
  std::vector<Range> flash;
  for (const Area& a : device_.areas) {
    if (a.kind == kInfo) info_segments += a.count;
    if (a.flash()) flash.push_back({a.start, a.size()});
  }
  EXPECT_EQ(segment_erases_, info_segments);
  EXPECT_TRUE(SameBytes(session_->Memory(device_), Expected(flash)));
  // Three phases of one run: reading back (nothing to read), erasing, writing back (nothing).
  EXPECT_TRUE(notes_.Saw(11));
  ASSERT_FALSE(notes_.seen().empty());
  EXPECT_EQ(notes_.seen().back(), std::make_pair(0, 0));
}

struct RangeCase {
  const char* name;
  int base;  // 0: main flash, 1: information flash
  std::int32_t offset;
  std::int32_t length;
};

class EraseRange : public EraseFixture, public ::testing::WithParamInterface<std::tuple<std::string, RangeCase>> {
 protected:
  void SetUp() override { Start(std::get<0>(GetParam())); }
};

TEST_P(EraseRange, ErasesTheRangeAndWritesBackTheRestOfItsSegments) {
  const RangeCase c = std::get<1>(GetParam());
  const Area& base = c.base == 0 ? Main() : Info();
  const std::uint32_t start = base.start + static_cast<std::uint32_t>(c.offset);
  const std::uint32_t length = c.length > 0 ? static_cast<std::uint32_t>(c.length) : base.size();
  EXPECT_EQ(Run([&] { return Erase(static_cast<std::int32_t>(start), static_cast<std::int32_t>(length), 0); }),
            VELDOR_OK);
  const std::vector<Range> erased{{start, length}};
  EXPECT_TRUE(SameBytes(session_->Memory(device_), Expected(erased)));
  const auto touched = Touched(erased);
  if (c.base == 0 && length == Main().size()) {
    EXPECT_EQ(mass_erases_, 1u);
    EXPECT_EQ(segment_erases_, 0u);
  } else {
    EXPECT_EQ(mass_erases_, 0u);
    EXPECT_EQ(segment_erases_, touched.size());
  }
  std::vector<int> order;
  for (const auto& [code, percent] : notes_.seen()) {
    if (code != 0 && (order.empty() || order.back() != code)) order.push_back(code);
    EXPECT_LE(percent, 100);
  }
  std::uint32_t touched_bytes = 0;
  for (const std::uint32_t segment : touched) touched_bytes += device_.AreaAt(segment)->section;
  // Reading back, erasing, writing back; with nothing outside the range only the erase.
  const std::vector<int> phases = touched_bytes > length ? std::vector<int>{21, 11, 19} : std::vector<int>{11};
  EXPECT_EQ(order, phases);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, EraseRange,
    ::testing::Combine(::testing::Values("ZORA16F114", "ZORA16F216", "ZORA16F4A6", "ZORA16F5B0"),
                       ::testing::Values(RangeCase{"SixteenBytesInsideASegment", 0, 0x10, 0x10},
                                         RangeCase{"AcrossTwoSegments", 0, 0x1F0, 0x20},
                                         RangeCase{"OneWholeSegment", 0, 0x200, 0x200},
                                         RangeCase{"OneWord", 0, 0x5FE, 2},
                                         RangeCase{"AllMainMemory", 0, 0, 0},
                                         RangeCase{"InformationAcrossSegments", 1, 0x70, 0x20},
                                         RangeCase{"InformationOneWord", 1, 0x02, 2})),
    [](const ::testing::TestParamInfo<std::tuple<std::string, RangeCase>>& p) {
      return std::get<0>(p.param) + "_" + std::get<1>(p.param).name;
    });

INSTANTIATE_TEST_SUITE_P(Pmodes, EraseDevice,
                         ::testing::Values("ZORA16F114", "ZORA16F216", "ZORA16F4A6", "ZORA16F5B0",
                                           "ZORA16F5B8"));

// ---- by file ----

class EraseByFile : public EraseFixture {
 protected:
  void SetUp() override { Start("ZORA16F216"); }
};

TEST_F(EraseByFile, OneByteOfAWordErasesThatByteAndKeepsTheOther) {
  for (const Format format : {Format::kQxText, Format::kIntelHex}) {
    // Bytes at odd and even addresses, one of each word; a block with a one-byte hole.
    ByteMap file_bytes{{0xC101, 0x00}, {0xC204, 0x00}};
    for (std::uint32_t a = 0xD001; a < 0xD011; ++a) {
      if (a != 0xD008) file_bytes[a] = 0x12;
    }
    const std::string file = WriteImage(dir_, std::string("f.") + FormatName(format), file_bytes, format);
    ASSERT_EQ(session_->Connect(device_), VELDOR_OK);
    EXPECT_EQ(Run([&] { return EraseFile(file.c_str(), VELDOR_FILE_DETECT, 0, nullptr); }), VELDOR_OK)
        << FormatName(format);
    EXPECT_EQ(segment_erases_, 3u);
    std::vector<Range> erased;
    for (const auto& [a, v] : file_bytes) erased.push_back({a, 1});
    EXPECT_TRUE(SameBytes(session_->Memory(device_), Expected(erased))) << FormatName(format);
    // The next round starts from these contents.
    old_ = Flash();
  }
}

TEST_F(EraseByFile, DataForRamIsPassedOverDataOutsideTheFlashIsAnInvalidAddress) {
  const ByteMap ram_and_flash{{0x0210, 1}, {0x0211, 2}, {0x0300, 3}, {0xC400, 4}, {0xC401, 5}};
  ASSERT_TRUE(session_->Load(Fill(0x0200, 0x200, 0xA5)));
  const std::string file = WriteImage(dir_, "ram.hex", ram_and_flash, Format::kIntelHex);
  EXPECT_EQ(Run([&] { return EraseFile(file.c_str(), VELDOR_FILE_INTELHEX, 0, nullptr); }), VELDOR_OK);
  EXPECT_EQ(segment_erases_, 1u);
  EXPECT_TRUE(SameBytes(session_->Memory(device_), Expected({{0xC400, 2}})));
  EXPECT_EQ(session_->sim().ChipBytes(0x0210, 2), (std::vector<std::uint8_t>{0xA5, 0xA5}));
  EXPECT_EQ(session_->sim().ChipBytes(0x0300, 1), (std::vector<std::uint8_t>{0xA5}));

  // 0x2000 lies in no memory of the device; the line is the third.
  const std::string outside = dir_.Write("out.txt", "@C400\r\n11 22\r\n@2000\r\n33\r\nq\r\n");
  EXPECT_EQ(Run([&] { return EraseFile(outside.c_str(), VELDOR_FILE_QXTEXT, 0, nullptr); }), 0x30000 + 4);
  EXPECT_EQ(segment_erases_, 0u);
}

TEST_F(EraseByFile, ProjectFileThatCannotBeReadIsRefusedBeforeTheTargetIsTouched) {
  const std::string file = WriteImage(dir_, "p.txt", Fill(0xC000, 4, 0), Format::kQxText);
  const std::string project = dir_.Write("p.INI", "[PROGRAMDEVICE]\nUSERMEMPROTECT2=0xC000,2\n");
  const auto frames = session_->sim().Stats().frames_received;
  EXPECT_EQ(EraseFile(file.c_str(), VELDOR_FILE_QXTEXT, 0, project.c_str()), VELDOR_E_PROJECT_INI);
  EXPECT_EQ(session_->sim().Stats().frames_received, frames);
  // A file that the project file leaves readable: its protected words outside the request are
  // kept as every other untouched word of the segment.
  const std::string good = dir_.Write("g.INI", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xC010,0x10\n");
  EXPECT_EQ(Run([&] { return EraseFile(file.c_str(), VELDOR_FILE_QXTEXT, 0, good.c_str()); }), VELDOR_OK);
  EXPECT_TRUE(SameBytes(session_->Memory(device_), Expected({{0xC000, 4}})));
}

// ---- checks ----

struct ArgumentCase {
  std::int32_t start;
  std::int32_t length;
  int result;
};

TEST_F(EraseByFile, Arguments) {
  const ArgumentCase cases[] = {
      {0x0200, 2, VELDOR_E_RANGE},    {0xC001, 2, VELDOR_E_RANGE},     {0xC000, 3, VELDOR_E_RANGE},
      {0x1000, 0, VELDOR_E_RANGE},    {0x0FFE, 4, VELDOR_E_RANGE},     {0x10000, 2, VELDOR_E_ARGUMENT},
      {0, 0x10000, VELDOR_E_ARGUMENT}, {-2, 2, VELDOR_E_ARGUMENT},     {0x2000, 2, VELDOR_E_RANGE},
  };
  const auto frames = session_->sim().Stats().frames_received;
  for (const ArgumentCase& c : cases) {
    EXPECT_EQ(Erase(c.start, c.length, 0), c.result) << std::hex << c.start << " " << c.length;
  }
  EXPECT_EQ(session_->sim().Stats().frames_received, frames);
  EXPECT_EQ(EraseFile(nullptr, VELDOR_FILE_QXTEXT, 0, nullptr), VELDOR_E_ARGUMENT);
  EXPECT_EQ(EraseFile("/nonexistent/x.txt", VELDOR_FILE_DETECT, 0, nullptr), VELDOR_E_FILE_IO);
  const std::string file = WriteImage(dir_, "a.txt", Fill(0xC000, 2, 0), Format::kQxText);
  EXPECT_EQ(EraseFile(file.c_str(), 5, 0, nullptr), VELDOR_E_ARGUMENT);
  EXPECT_TRUE(SameBytes(session_->Memory(device_), old_));
}

TEST_F(EraseByFile, SupplyTooLowForProgrammingBeforeAnythingIsRead) {
  const std::string bad = dir_.Write("bad.txt", "@C000\r\nzz\r\nq\r\n");
  const std::function<int()> calls[] = {
      [] { return Erase(0, 0, 0); },
      [] { return Erase(0xC000, 2, 0); },
      [&] { return EraseFile(bad.c_str(), VELDOR_FILE_QXTEXT, 0, nullptr); },
  };
  for (const auto& call : calls) {
    ASSERT_EQ(session_->Connect(device_, device_.vcc_min), VELDOR_OK);
    const auto frames = session_->sim().Stats().frames_received;
    EXPECT_EQ(call(), VELDOR_E_VCC_TOO_LOW);
    EXPECT_EQ(session_->sim().Stats().frames_received, frames);
  }
  EXPECT_TRUE(SameBytes(session_->Memory(device_), old_));
}

TEST_F(EraseByFile, ResultOfAnEarlierCallDoesNotLeak) {
  // ReleaseCom without an adapter leaves "adapter not connected" pending inside the library.
  ReleaseCom();
  EXPECT_EQ(ReleaseCom(), VELDOR_E_PORT);
  ASSERT_EQ(InitCom(session_->sim().PortPath().c_str(), 115200), VELDOR_OK);
  ASSERT_EQ(session_->Connect(device_), VELDOR_OK);
  EXPECT_EQ(Erase(0xC000, 2, 0), VELDOR_OK);
}

TEST(EraseWithoutFlash, OneTimeProgrammableDeviceHasNothingToErase) {
  const Device device = Describe("ZORA16P3A6");
  Session session("ZORA16P3A6");
  ASSERT_TRUE(session);
  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  const ByteMap before = session.Memory(device);
  EXPECT_EQ(Erase(0, 0, 0), VELDOR_OK);
  EXPECT_EQ(Erase(0xC000, 2, 0), VELDOR_E_RANGE);
  EXPECT_TRUE(SameBytes(session.Memory(device), before));
}

}  // namespace
