// ProgramFile and ProgramData through the exported interface against zora-sim: every
// programmable device type with realistic images in both formats, automatic and explicit
// erasing, protected ranges and the project settings file, the argument and readiness checks,
// chips that cannot be programmed correctly, and programming runs over a line with faults.
// The chip's memory is read with the simulator's own accessors, never through the library.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "programming_support.h"

namespace {

using namespace programming_test;
using zora::sim::Options;

// Every byte of the image goes to the chip except in protected ranges; everywhere else the
// chip keeps its contents. RAM is only compared where the image writes it.
ByteMap ExpectedAfterProgramming(const Device& device, const ByteMap& old, const ByteMap& image,
                                 const std::vector<Range>& kept) {
  ByteMap expected;
  for (const auto& [address, value] : old) {
    const Area* area = device.AreaAt(address);
    if (area != nullptr && area->kind != kRam) expected[address] = value;
  }
  for (const auto& [address, value] : image) {
    const bool protected_here = std::any_of(kept.begin(), kept.end(),
                                            [&](const Range& r) { return r.Holds(address); });
    if (protected_here) {
      if (old.count(address) != 0) expected[address] = old.at(address);
    } else {
      expected[address] = value;
    }
  }
  return expected;
}

// An image like a build of a real program: code from the start of each programmable area, odd
// lengths, blocks at odd addresses, one-byte holes, the interrupt vectors at the top, a few
// constants in the information memory and variables in RAM (inside and above the part of RAM
// that the programming routine borrows).
ByteMap RealisticImage(const Device& device, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  ByteMap image;
  auto block = [&](std::uint32_t start, std::uint32_t length, std::optional<std::uint32_t> hole = {}) {
    for (std::uint32_t i = 0; i < length; ++i) {
      if (hole && i == *hole) continue;
      image[start + i] = static_cast<std::uint8_t>(byte(random));
    }
  };
  for (const Area& a : device.areas) {
    switch (a.kind) {
      case kMain:
      case kEprom:
      case kOtp:
        block(a.start, 301);
        block(a.start + a.size() / 2 + 1, 77, 30);
        block(a.start + a.size() - 0x60, 31);
        if (a.end() == 0x10000) block(0xFFE0, 32, 5);
        break;
      case kInfo:
        block(a.start + 3, 17);
        if (a.count > 1) block(a.start + a.section, 64, 10);
        break;
      case kRam:
        block(a.start + 0x10, 6);
        block(a.start + a.size() / 2 + 1, 9);
        break;
      default:
        break;
    }
  }
  return image;
}

// Contents of a chip that was programmed before: random flash and RAM. One-time programmable
// memory is blank where the image has data, apart from a few bytes programmed earlier with bits
// that the image's data only clears; the rest of it holds an older program.
ByteMap OldContents(const Device& device, const ByteMap& image, std::mt19937& random) {
  ByteMap old = RandomContents(device, {kRam, kMain, kInfo, kEprom, kOtp}, random);
  std::uniform_int_distribution<int> byte(0, 255);
  int n = 0;
  for (const auto& [address, value] : image) {
    const Area* a = device.AreaAt(address);
    if (a == nullptr || (a->kind != kOtp && a->kind != kEprom)) continue;
    old[address] = (++n % 7 == 0) ? static_cast<std::uint8_t>(value | byte(random)) : 0xFF;
  }
  return old;
}

struct EveryDeviceCase {
  std::string device;
  Format format;
  bool project_file;
};

class ProgramEveryDevice : public ::testing::TestWithParam<EveryDeviceCase> {};

TEST_P(ProgramEveryDevice, WritesTheImageAndKeepsEverythingElse) {
  const EveryDeviceCase c = GetParam();
  const Device device = Describe(c.device);
  Session session(c.device);
  ASSERT_TRUE(session);
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(c.device)));
  const ByteMap image = RealisticImage(device, random);
  const ByteMap old = OldContents(device, image, random);
  ASSERT_TRUE(session.Load(old));
  ASSERT_EQ(session.Connect(device), VELDOR_OK);

  TempDir dir;
  const std::string file = WriteImage(dir, "app.img", image, c.format);
  std::vector<Range> kept = device.protected_ranges;
  std::string project;
  if (c.project_file) {
    // A user range inside the first code block, at an odd address and of odd length.
    const Area code = device.Of(device.Has(kMain) ? kMain : device.Has(kOtp) ? kOtp : kEprom).front();
    const Range user{code.start + 0x41, 0x13};
    // Every word that holds a byte of the range is protected.
    kept.push_back({user.start - 1, user.length + 1});
    project = dir.Write("app.INI", "[PROGRAMDEVICE]\r\nUSERMEMPROTECT=0x" + Hex4(user.start) +
                                       ",0x" + Hex4(user.length) +
                                       "\r\nDISABLEQXMEMPROTECT=0\r\n");
  }

  Notifications notes;
  // As the front end programs by default: automatic erase of main and information memory.
  EXPECT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_DETECT, VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_INFO,
                        c.project_file ? project.c_str() : nullptr),
            VELDOR_NO_DIFFERENCE);
  EXPECT_TRUE(SameBytes(session.Memory(device), ExpectedAfterProgramming(device, old, image, kept)));
  ASSERT_FALSE(notes.seen().empty());
  EXPECT_EQ(notes.seen().back(), std::make_pair(0, 0));
  for (const auto& [code, percent] : notes.seen()) {
    EXPECT_GE(percent, 0) << "code " << code;
    EXPECT_LE(percent, 100) << "code " << code;
  }
  EXPECT_TRUE(notes.Saw(device.Routine() ? 25 : 19));
}

std::vector<EveryDeviceCase> EveryDeviceCases() {
  std::vector<EveryDeviceCase> cases;
  for (const std::string& name : ProgrammableDevices()) {
    cases.push_back({name, Format::kQxText, false});
    cases.push_back({name, Format::kIntelHex, false});
    cases.push_back({name, Format::kQxText, true});
    cases.push_back({name, Format::kIntelHex, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ShippedDeviceTypes, ProgramEveryDevice, ::testing::ValuesIn(EveryDeviceCases()),
                         [](const ::testing::TestParamInfo<EveryDeviceCase>& p) {
                           return p.param.device + "_" + FormatName(p.param.format) +
                                  (p.param.project_file ? "_WithProjectFile" : "");
                         });

// ---- erasing ----

// A session on a chip whose flash holds random contents, connected.
class ErasingFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    device_ = Describe(GetParam());
    session_ = std::make_unique<Session>(GetParam());
    ASSERT_TRUE(*session_);
    old_ = RandomContents(device_, {kMain, kInfo}, random_);
    ASSERT_TRUE(session_->Load(old_));
    ASSERT_EQ(session_->Connect(device_), VELDOR_OK);
  }

  int Program(const ByteMap& image, int flags, const char* project = nullptr) {
    file_ = WriteImage(dir_, "image.txt", image, Format::kQxText);
    const auto before = Counts(session_->sim());
    notes_.Clear();
    const int result = ProgramFile(file_.c_str(), VELDOR_FILE_QXTEXT, flags, project);
    const auto after = Counts(session_->sim());
    segment_erases_ = after.segment_erases - before.segment_erases;
    mass_erases_ = after.mass_erases - before.mass_erases;
    return result;
  }

  Area Main() const { return device_.Of(kMain).front(); }
  Area Info() const { return device_.Of(kInfo).front(); }
  ByteMap Chip() { return session_->Memory(device_); }

  Device device_;
  std::unique_ptr<Session> session_;
  std::mt19937 random_{20240611};
  ByteMap old_;
  TempDir dir_;
  std::string file_;
  Notifications notes_;
  std::uint64_t segment_erases_ = 0;
  std::uint64_t mass_erases_ = 0;
};

using AutomaticErase = ErasingFixture;

TEST_P(AutomaticErase, OnlyClearingBitsErasesNothing) {
  // Data that only turns ones into zeros over what the chip holds, all over main and
  // information memory.
  ByteMap image;
  std::uniform_int_distribution<int> byte(0, 255);
  std::bernoulli_distribution pick(0.3);
  for (const auto& [address, value] : old_) {
    if (pick(random_)) image[address] = static_cast<std::uint8_t>(value & byte(random_));
  }
  EXPECT_EQ(Program(image, VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_INFO), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(segment_erases_, 0u);
  EXPECT_EQ(mass_erases_, 0u);
  EXPECT_TRUE(SameBytes(Chip(), ExpectedAfterProgramming(device_, old_, image, device_.protected_ranges)));
}

TEST_P(AutomaticErase, ErasesExactlyTheSegmentsThatNeedItAndRestoresTheirOtherWords) {
  const Area& main = Main();
  ASSERT_GE(main.count, 4u);
  const std::uint32_t s1 = main.start + main.section;      // needs an erase: a 0 becomes 1
  const std::uint32_t s2 = main.start + 3 * main.section;  // likewise, by one bit of one byte
  const std::uint32_t s3 = main.start + 2 * main.section;  // only clears bits
  ByteMap image;
  for (std::uint32_t a = s1 + 0x21; a < s1 + 0x21 + 45; ++a) image[a] = static_cast<std::uint8_t>(~old_[a]);
  // One byte near the end of s2 gets one of its zero bits back.
  std::uint32_t flip = s2 + main.section - 3;
  while (old_[flip] == 0xFF) --flip;
  image[flip] = static_cast<std::uint8_t>(old_[flip] | (~old_[flip] & (old_[flip] + 1)));
  for (std::uint32_t a = s3; a < s3 + 0x30; ++a) image[a] = static_cast<std::uint8_t>(old_[a] & 0x5A);

  EXPECT_EQ(Program(image, VELDOR_PROGRAM_VERIFY), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(segment_erases_, 2u);
  EXPECT_EQ(mass_erases_, 0u);
  EXPECT_TRUE(SameBytes(Chip(), ExpectedAfterProgramming(device_, old_, image, device_.protected_ranges)));
}

TEST_P(AutomaticErase, InformationMemoryOnlyWithItsFlag) {
  const Area& info = Info();
  ByteMap image;
  for (std::uint32_t a = info.start + 5; a < info.start + 5 + 20; ++a) {
    image[a] = static_cast<std::uint8_t>(~old_[a]);
  }
  // Without 0x04 the segment is never erased: its words cannot all be written, and the verify
  // (or the one-pass verification) finds the first that is wrong.
  const int without = Program(image, VELDOR_PROGRAM_VERIFY);
  EXPECT_EQ(segment_erases_, 0u);
  EXPECT_GE(without, static_cast<int>(info.start + 4));
  EXPECT_LT(without, static_cast<int>(info.start + 26));
  EXPECT_EQ(notes_.LastCode(), 17);

  ASSERT_EQ(session_->Connect(device_), VELDOR_OK);
  ByteMap now = Chip();
  EXPECT_EQ(Program(image, VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_INFO), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(segment_erases_, 1u);
  EXPECT_TRUE(SameBytes(Chip(), ExpectedAfterProgramming(device_, now, image, device_.protected_ranges)));
}

INSTANTIATE_TEST_SUITE_P(Pmodes, AutomaticErase,
                         ::testing::Values("ZORA16F114", "ZORA16F216", "ZORA16F4A6", "ZORA16F5B0"));

using ExplicitErase = ErasingFixture;

TEST_P(ExplicitErase, MainMemoryWithOneMassEraseInformationMemoryUntouched) {
  const Area& main = Main();
  const Area& info = Info();
  ByteMap image;
  for (std::uint32_t a = main.start + 0x101; a < main.start + 0x101 + 99; ++a) image[a] = static_cast<std::uint8_t>(a * 7);
  // Information data whose bits the old contents hold: written without an erase.
  for (std::uint32_t a = info.start + 2; a < info.start + 12; ++a) image[a] = static_cast<std::uint8_t>(old_[a] & 0x0F);

  EXPECT_EQ(Program(image, VELDOR_PROGRAM_ERASE_MAIN | VELDOR_PROGRAM_VERIFY), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(mass_erases_, 1u);
  EXPECT_EQ(segment_erases_, 0u);
  ByteMap expected = old_;
  for (std::uint32_t a = main.start; a < main.end(); ++a) expected[a] = 0xFF;
  Overlay(expected, image);
  EXPECT_TRUE(SameBytes(Chip(), expected));
}

TEST_P(ExplicitErase, InformationSegmentThatReceivesDataIsNotErasedWithoutItsFlag) {
  const Area& info = Info();
  ByteMap image;
  for (std::uint32_t a = info.start; a < info.start + 8; ++a) image[a] = static_cast<std::uint8_t>(~old_[a]);
  const int result = Program(image, VELDOR_PROGRAM_ERASE_MAIN | VELDOR_PROGRAM_VERIFY);
  EXPECT_EQ(mass_erases_, 1u);
  EXPECT_EQ(segment_erases_, 0u);
  EXPECT_GE(result, static_cast<int>(info.start));
  EXPECT_LT(result, static_cast<int>(info.start + 8));
}

TEST_P(ExplicitErase, WithInformationFlagErasesBothMemories) {
  const Area& main = Main();
  ByteMap image;
  for (std::uint32_t a = main.start + main.size() - 0x20; a < main.end(); ++a) image[a] = static_cast<std::uint8_t>(a);
  const auto infos = device_.Of(kInfo);
  std::uint32_t info_segments = 0;
  for (const Area& i : infos) {
    info_segments += i.count;
    image[i.start + 1] = 0x42;
  }

  EXPECT_EQ(Program(image, VELDOR_PROGRAM_ERASE_MAIN | VELDOR_PROGRAM_ERASE_INFO | VELDOR_PROGRAM_VERIFY),
            VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(mass_erases_, 1u);
  EXPECT_EQ(segment_erases_, info_segments);
  // An explicit erase erases everything of its kinds: nothing is written back.
  ByteMap expected;
  for (const Area& a : device_.areas) {
    if (!a.flash()) continue;
    for (std::uint32_t b = a.start; b < a.end(); ++b) expected[b] = 0xFF;
  }
  Overlay(expected, image);
  EXPECT_TRUE(SameBytes(Chip(), expected));
}

TEST_P(ExplicitErase, EraseCheckAfterTheErase) {
  ByteMap image;
  for (std::uint32_t a = Main().start; a < Main().start + 0x40; ++a) image[a] = 0x11;
  EXPECT_EQ(Program(image, VELDOR_PROGRAM_ERASE_MAIN | VELDOR_PROGRAM_ERASE_CHECK | VELDOR_PROGRAM_VERIFY),
            VELDOR_NO_DIFFERENCE);
  EXPECT_TRUE(notes_.Saw(13));
}

INSTANTIATE_TEST_SUITE_P(Pmodes, ExplicitErase,
                         ::testing::Values("ZORA16F114", "ZORA16F216", "ZORA16F4A6", "ZORA16F5B0"));

// ---- protection ----

class Protection : public ::testing::Test {
 protected:
  // ZORA16F4C8: PMODE 2, the main segment at 0xFC00 and the information segment at 0x1080
  // protected by its description.
  void SetUp() override {
    device_ = Describe("ZORA16F4C8");
    session_ = std::make_unique<Session>("ZORA16F4C8");
    ASSERT_TRUE(*session_);
    old_ = RandomContents(device_, {kMain, kInfo}, random_);
    ASSERT_TRUE(session_->Load(old_));
    ASSERT_EQ(session_->Connect(device_), VELDOR_OK);
    // The top 3 KB with the vectors, over the protected segment, every byte needing an erase.
    for (std::uint32_t a = 0xF400; a < 0x10000; ++a) image_[a] = static_cast<std::uint8_t>(~old_[a]);
    for (std::uint32_t a = 0x1000; a < 0x1100; ++a) image_[a] = static_cast<std::uint8_t>(~old_[a]);
    file_ = WriteImage(dir_, "image.hex", image_, Format::kIntelHex);
  }

  int Program(int flags, const std::string& project = {}) {
    const auto before = Counts(session_->sim());
    const std::string path = project.empty() ? std::string() : dir_.Write("image.INI", project);
    const int result = ProgramFile(file_.c_str(), VELDOR_FILE_INTELHEX, flags,
                                   project.empty() ? nullptr : path.c_str());
    segment_erases_ = Counts(session_->sim()).segment_erases - before.segment_erases;
    return result;
  }

  Device device_;
  std::unique_ptr<Session> session_;
  std::mt19937 random_{77};
  ByteMap old_;
  ByteMap image_;
  TempDir dir_;
  std::string file_;
  std::uint64_t segment_erases_ = 0;
};

TEST_F(Protection, DeviceRangesAreNeverWrittenAndNotErased) {
  ASSERT_EQ(device_.protected_ranges.size(), 2u);
  EXPECT_EQ(Program(VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_INFO), VELDOR_NO_DIFFERENCE);
  // Five main segments and the first information segment; not the protected ones.
  EXPECT_EQ(segment_erases_, 5u + 1u);
  EXPECT_TRUE(SameBytes(session_->Memory(device_),
                        ExpectedAfterProgramming(device_, old_, image_, device_.protected_ranges)));
}

TEST_F(Protection, UserRangeInsideAnErasedSegmentSurvivesTheErase) {
  // An odd start and length protect the words that hold those bytes: 0xF610 to 0xF63F.
  EXPECT_EQ(Program(VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_INFO,
                    "[ProgramDevice]\nUserMemProtect = 0xF611, 0x2E\n"),
            VELDOR_NO_DIFFERENCE);
  std::vector<Range> kept = device_.protected_ranges;
  kept.push_back({0xF610, 0x30});
  EXPECT_TRUE(SameBytes(session_->Memory(device_), ExpectedAfterProgramming(device_, old_, image_, kept)));
  EXPECT_EQ(segment_erases_, 5u + 1u);
}

TEST_F(Protection, ExplicitEraseErasesProtectedRangesButNeverWritesThem) {
  EXPECT_EQ(Program(VELDOR_PROGRAM_ERASE_MAIN | VELDOR_PROGRAM_ERASE_INFO | VELDOR_PROGRAM_VERIFY),
            VELDOR_NO_DIFFERENCE);
  // All flash is erased, the protected segments with it; the image's data never goes there.
  ByteMap expected;
  for (const Area& a : device_.areas) {
    if (!a.flash()) continue;
    for (std::uint32_t b = a.start; b < a.end(); ++b) expected[b] = 0xFF;
  }
  for (const auto& [address, value] : image_) {
    if (!device_.Protected(address)) expected[address] = value;
  }
  EXPECT_TRUE(SameBytes(session_->Memory(device_), expected));
}

struct OverrideCase {
  const char* name;
  int flags;
  const char* project;
  bool device_ranges_written;
};

class ProtectionOverride : public Protection, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(ProtectionOverride, LiftsOnlyTheDeviceRanges) {
  const OverrideCase c = GetParam();
  EXPECT_EQ(Program(VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_INFO | c.flags, c.project),
            VELDOR_NO_DIFFERENCE);
  std::vector<Range> kept;
  if (!c.device_ranges_written) kept = device_.protected_ranges;
  if (std::string(c.project).find("USERMEMPROTECT") != std::string::npos) kept.push_back({0xF800, 0x10});
  EXPECT_TRUE(SameBytes(session_->Memory(device_), ExpectedAfterProgramming(device_, old_, image_, kept)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectionOverride,
    ::testing::Values(
        OverrideCase{"Flag", VELDOR_PROGRAM_OVERRIDE_PROTECTION, "", true},
        OverrideCase{"ProjectSetting", 0, "[PROGRAMDEVICE]\nDISABLEQXMEMPROTECT=1\n", true},
        OverrideCase{"ProjectSettingOff", VELDOR_PROGRAM_OVERRIDE_PROTECTION,
                     "[PROGRAMDEVICE]\nDISABLEQXMEMPROTECT=0\n", false},
        OverrideCase{"FlagKeepsUserRange", VELDOR_PROGRAM_OVERRIDE_PROTECTION,
                     "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF800,0x10\n", true}),
    [](const ::testing::TestParamInfo<OverrideCase>& p) { return std::string(p.param.name); });

// ---- checks before anything is written ----

class ProgramChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = Describe("ZORA16F216");
    session_ = std::make_unique<Session>("ZORA16F216");
    ASSERT_TRUE(*session_);
    ASSERT_EQ(session_->Connect(device_), VELDOR_OK);
  }
  std::uint64_t Frames() { return session_->sim().Stats().frames_received; }

  Device device_;
  std::unique_ptr<Session> session_;
  TempDir dir_;
};

struct DataCase {
  std::int32_t start;
  std::int32_t length;
  bool null_data;
  int result;
};

TEST_F(ProgramChecks, ProgramDataArguments) {
  const std::vector<std::uint8_t> data(64, 0x5A);
  const DataCase cases[] = {
      {0x1001, 2, false, VELDOR_E_RANGE},     {0xF000, 0, false, VELDOR_E_RANGE},
      {0x10000, 2, false, VELDOR_E_ARGUMENT}, {0xF000, 0x10000, false, VELDOR_E_ARGUMENT},
      {-2, 2, false, VELDOR_E_ARGUMENT},      {0xF000, 3, false, VELDOR_E_RANGE},
      {0xF000, 2, true, VELDOR_E_ARGUMENT},   {0x0900, 2, false, VELDOR_E_RANGE},
      {0xFFF0, 0x20, false, VELDOR_E_RANGE},
  };
  for (const DataCase& c : cases) {
    EXPECT_EQ(ProgramData(c.start, c.length, c.null_data ? nullptr : data.data()), c.result)
        << std::hex << c.start << " " << c.length;
  }
  const std::uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(ProgramData(0xF100, 4, bytes), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(session_->sim().ChipWord(0xF100), 0x1234);
  EXPECT_EQ(session_->sim().ChipWord(0xF102), 0x5678);
}

struct FileCase {
  const char* name;
  const char* text;  // null: no file at that path
  int type;
  int result;
};

TEST_F(ProgramChecks, ProgramFileArgumentsAndFiles) {
  const FileCase cases[] = {
      {"missing", nullptr, VELDOR_FILE_DETECT, VELDOR_E_FILE_IO},
      {"missing-typed", nullptr, VELDOR_FILE_QXTEXT, VELDOR_E_FILE_IO},
      {"neither", "hello\r\n", VELDOR_FILE_DETECT, VELDOR_E_FILE_TYPE},
      {"empty", "\r\n\r\n", VELDOR_FILE_DETECT, VELDOR_E_END_OF_FILE},
      {"type3", "@F000\r\n00\r\nq\r\n", 3, VELDOR_E_ARGUMENT},
      {"bad-line", "@F000\r\n00 11\r\nxyz\r\nq\r\n", VELDOR_FILE_QXTEXT, 0x10000 + 3},
      {"unmapped", "@F000\r\n00 11\r\n@0900\r\n12\r\nq\r\n", VELDOR_FILE_QXTEXT, 0x30000 + 4},
      {"no-end", "@F000\r\n00 11\r\n", VELDOR_FILE_DETECT, VELDOR_E_END_OF_FILE},
      {"hex-unmapped", ":02090000AA55F6\r\n:00000001FF\r\n", VELDOR_FILE_DETECT, 0x30000 + 1},
  };
  for (const FileCase& c : cases) {
    const std::string path = c.text != nullptr ? dir_.Write(c.name, c.text) : std::string("/nonexistent/") + c.name;
    EXPECT_EQ(ProgramFile(path.c_str(), c.type, VELDOR_PROGRAM_VERIFY, nullptr), c.result) << c.name;
  }
  EXPECT_EQ(ProgramFile(nullptr, VELDOR_FILE_QXTEXT, 0, nullptr), VELDOR_E_ARGUMENT);
}

TEST_F(ProgramChecks, SupplyTooLowForProgrammingBeforeAnyDataIsLoaded) {
  ASSERT_GT(device_.vcc_min_program, device_.vcc_min);
  // The file is malformed: had it been read, the result would name its line.
  const std::string bad = dir_.Write("bad.txt", "@F000\r\nzz\r\nq\r\n");
  const std::uint8_t bytes[] = {1, 2};
  const std::function<int()> calls[] = {
      [&] { return ProgramFile(bad.c_str(), VELDOR_FILE_QXTEXT, VELDOR_PROGRAM_VERIFY, nullptr); },
      [&] { return ProgramData(0xF000, 2, bytes); },
  };
  for (const auto& call : calls) {
    ASSERT_EQ(session_->Connect(device_, device_.vcc_min), VELDOR_OK);
    const auto frames = Frames();
    EXPECT_EQ(call(), VELDOR_E_VCC_TOO_LOW);
    EXPECT_EQ(Frames(), frames) << "nothing was sent";
    // Like every failure, it drops the target: the caller connects again.
    EXPECT_EQ(call(), VELDOR_E_TARGET_NOT_CONNECTED);
  }
}

TEST_F(ProgramChecks, NotReady) {
  ASSERT_EQ(ReleaseTarget(), VELDOR_OK);
  const std::uint8_t bytes[] = {1, 2};
  EXPECT_EQ(ProgramData(0xF000, 2, bytes), VELDOR_E_TARGET_NOT_CONNECTED);
  ReleaseCom();
  EXPECT_EQ(ProgramData(0xF000, 2, bytes), VELDOR_E_ADAPTER_NOT_CONNECTED);
}

struct ProjectCase {
  const char* name;
  const char* text;
  int result;
  std::vector<Range> kept;  // protected by the file
};

class ProjectFile : public ProgramChecks, public ::testing::WithParamInterface<ProjectCase> {};

TEST_P(ProjectFile, IsReadAsWritten) {
  const ProjectCase c = GetParam();
  std::mt19937 random(5);
  const ByteMap old = RandomContents(device_, {kMain}, random);
  ASSERT_TRUE(session_->Load(old));
  ByteMap image;
  for (std::uint32_t a = 0xEF00; a < 0xF300; ++a) image[a] = static_cast<std::uint8_t>(~old.at(a));
  const std::string file = WriteImage(dir_, "p.txt", image, Format::kQxText);
  const std::string project = dir_.Write("p.INI", c.text);
  const auto frames = Frames();
  EXPECT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_QXTEXT, VELDOR_PROGRAM_VERIFY, project.c_str()), c.result);
  if (c.result != VELDOR_NO_DIFFERENCE) {
    EXPECT_EQ(Frames(), frames) << "refused before the target was touched";
    return;
  }
  EXPECT_TRUE(SameBytes(session_->Memory(device_), ExpectedAfterProgramming(device_, old, image, c.kept)));
}

// A valid entry whose line is 301 characters long.
const std::string kLongLineProject =
    "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF000,0x0200" + std::string(272, ' ') + ",\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectFile,
    ::testing::Values(
        ProjectCase{"LowerCaseWithBlanks", "[programdevice]\r\n  usermemprotect = 0xF000, 0x200\r\n",
                    VELDOR_NO_DIFFERENCE, {{0xF000, 0x200}}},
        ProjectCase{"SecondKeyNumbered", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF000,2\nUSERMEMPROTECT2=0xF100,0x10\n",
                    VELDOR_NO_DIFFERENCE, {{0xF000, 2}, {0xF100, 0x10}}},
        ProjectCase{"CommentsAndOtherSections", "[OTHER]\nFOO=1\n[PROGRAMDEVICE]\n; kept\nUSERMEMPROTECT=0xEF00,0x100\n",
                    VELDOR_NO_DIFFERENCE, {{0xEF00, 0x100}}},
        ProjectCase{"OctalAndDecimal", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0170400,256\n",
                    VELDOR_NO_DIFFERENCE, {{0xF100, 0x100}}},
        ProjectCase{"EmptySection", "[PROGRAMDEVICE]\n", VELDOR_NO_DIFFERENCE, {}},
        // The list is read as the program's number lists are (/ERANGE:): blanks around its
        // elements are trimmed, tabs are not; around the whole value the settings file's own
        // reading takes them off.
        ProjectCase{"TabsAroundTheValue", "[PROGRAMDEVICE]\nUSERMEMPROTECT=\t0xF000 , 0x200\t\n",
                    VELDOR_NO_DIFFERENCE, {{0xF000, 0x200}}},
        ProjectCase{"TabInsideTheList", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF000\t,0x200\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"SecondKeyNumberedThree",
                    "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF000,2\nUSERMEMPROTECT3=0xF100,2\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"FirstKeyNumbered", "[PROGRAMDEVICE]\nUSERMEMPROTECT1=0xF000,2\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"OtherKey", "[PROGRAMDEVICE]\nVERIFY=1\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"LineWithoutEquals", "[PROGRAMDEVICE]\nUSERMEMPROTECT\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"OneNumber", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF000\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"ThreeNumbers", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF000,2,4\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"NotANumber", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF000,two\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"AboveSixteenBits", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0x10000,2\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"OutsideTheMemory", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0x0900,2\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"EmptyRange", "[PROGRAMDEVICE]\nUSERMEMPROTECT=0xF000,0\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"OverrideTwo", "[PROGRAMDEVICE]\nDISABLEQXMEMPROTECT=2\n", VELDOR_E_PROJECT_INI, {}},
        ProjectCase{"LongLine", kLongLineProject.c_str(), VELDOR_E_PROJECT_INI, {}}),
    [](const ::testing::TestParamInfo<ProjectCase>& p) { return std::string(p.param.name); });

// ---- one-pass verification and chips that cannot be programmed ----

struct BadChipCase {
  const char* chip;    // a chip model of zora-sim
  const char* device;  // the description it answers to
  int flags;
};

class UnprogrammableChip : public ::testing::TestWithParam<BadChipCase> {};

// A chip that cannot hold the image must never be reported as programmed.
TEST_P(UnprogrammableChip, IsNeverReportedAsProgrammed) {
  const BadChipCase c = GetParam();
  const Device device = Describe(c.device);
  Session session(c.chip);
  ASSERT_TRUE(session);
  std::mt19937 random(11);
  ASSERT_TRUE(session.Load(RandomContents(device, {kMain, kInfo}, random)));
  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  ByteMap image;
  for (const Area& a : device.Of(kMain)) {
    for (std::uint32_t b = a.start; b < a.end(); ++b) image[b] = static_cast<std::uint8_t>(b ^ (b >> 8));
  }
  if (const auto stuck = StuckBitOf(c.chip)) {
    // The image needs the stuck bit at 0.
    image[stuck->address + stuck->bit / 8u] &= static_cast<std::uint8_t>(~(1u << (stuck->bit % 8u)));
  }
  TempDir dir;
  const std::string file = WriteImage(dir, "all.txt", image, Format::kQxText);
  Notifications notes;
  const int result = ProgramFile(file.c_str(), VELDOR_FILE_QXTEXT, c.flags, nullptr);
  EXPECT_NE(result, VELDOR_NO_DIFFERENCE);
  EXPECT_NE(result, VELDOR_OK);
  const ByteMap chip = session.Memory(device);
  EXPECT_FALSE(SameBytes(chip, image)) << "the chip holds the image after all";
  if (result > 0) {
    // The address of a word that really differs, shown as a verification or erase check error.
    ASSERT_LT(result, 0x10000);
    const auto at = static_cast<std::uint32_t>(result);
    if ((c.flags & VELDOR_PROGRAM_ERASE_CHECK) != 0 && notes.LastCode() == 13) {
      EXPECT_NE(chip.at(at) & chip.at(at + 1), 0xFF) << std::hex << result << " is erased";
    } else {
      EXPECT_EQ(notes.LastCode(), 17);
      EXPECT_TRUE(chip.at(at) != image.at(at) || chip.at(at + 1) != image.at(at + 1)) << std::hex << result;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, UnprogrammableChip,
    ::testing::Values(BadChipCase{"stuck-bit", "ZORA16F216", VELDOR_PROGRAM_VERIFY},
                      BadChipCase{"stuck-bit-jtag", "ZORA16F114", VELDOR_PROGRAM_VERIFY},
                      BadChipCase{"fast-dco", "ZORA16F216", VELDOR_PROGRAM_VERIFY},
                      BadChipCase{"slow-erase", "ZORA16F216", VELDOR_PROGRAM_VERIFY},
                      BadChipCase{"slow-erase", "ZORA16F216", VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_MAIN},
                      BadChipCase{"slow-erase", "ZORA16F216",
                                  VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_MAIN | VELDOR_PROGRAM_ERASE_CHECK}),
    [](const ::testing::TestParamInfo<BadChipCase>& p) {
      std::string name = std::string(p.param.chip) + "_" + std::to_string(p.param.flags);
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

TEST(OnePass, DifferenceEndsWithItsAddressAfterNotification17AndIsIgnoredWithoutVerify) {
  const Device device = Describe("ZORA16F216");
  Session session("stuck-bit");
  ASSERT_TRUE(session);
  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  const auto stuck = StuckBitOf("stuck-bit");
  ASSERT_TRUE(stuck);
  // One block of 24 words from the stuck word on: zeros, which the stuck bit cannot hold.
  ByteMap image = Fill(stuck->address, 48, 0x00);
  TempDir dir;
  const std::string file = WriteImage(dir, "block.txt", image, Format::kQxText);

  Notifications notes;
  EXPECT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_QXTEXT, VELDOR_PROGRAM_VERIFY, nullptr),
            static_cast<int>(stuck->address));
  EXPECT_EQ(notes.LastCode(), 17);
  EXPECT_TRUE(notes.Saw(25));
  EXPECT_FALSE(notes.Saw(19));

  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  notes.Clear();
  EXPECT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_QXTEXT, 0, nullptr), VELDOR_NO_DIFFERENCE);
  EXPECT_TRUE(notes.Saw(19));
  EXPECT_FALSE(notes.Saw(17));
}

// The chip's old program puts the CPU to sleep at once (status register bit CPUOFF), as
// firmware waiting for interrupts does. The reset that takes the CPU over clears that, so the
// programming routine in RAM runs as on any chip, and the chip ends up programmed.
class SleepingFirmware : public ::testing::TestWithParam<std::string> {};

TEST_P(SleepingFirmware, DoesNotKeepTheRoutineFromRunning) {
  const Device device = Describe(GetParam());
  Session session(GetParam());
  ASSERT_TRUE(session);
  const Area main = device.Of(kMain).front();
  // bis #0x0010, sr ; jmp $ at the start of main flash, the reset vector pointing there.
  ByteMap firmware{{main.start, 0x32}, {main.start + 1, 0xD0}, {main.start + 2, 0x10},
                   {main.start + 3, 0x00}, {main.start + 4, 0xFF}, {main.start + 5, 0x3F},
                   {0xFFFE, static_cast<std::uint8_t>(main.start & 0xFF)},
                   {0xFFFF, static_cast<std::uint8_t>(main.start >> 8)}};
  ASSERT_TRUE(session.Load(firmware));
  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  ByteMap image;
  for (std::uint32_t a = main.start + 0x400; a < main.start + 0x400 + 200; ++a) {
    image[a] = static_cast<std::uint8_t>(a * 3);
  }
  TempDir dir;
  const std::string file = WriteImage(dir, "s.txt", image, Format::kQxText);
  EXPECT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_QXTEXT, VELDOR_PROGRAM_VERIFY, nullptr),
            VELDOR_NO_DIFFERENCE);
  ByteMap expected = image;
  Overlay(expected, firmware);
  EXPECT_TRUE(SameBytes(session.Memory(device), expected));
}

INSTANTIATE_TEST_SUITE_P(RoutineDevices, SleepingFirmware,
                         ::testing::Values("ZORA16F216", "ZORA16F4A6", "ZORA16F5B0", "ZORA16F248"));

// ---- line rates ----

// The clock measurement ahead of the programming routine counts during the clock record alone,
// and the routine starts at the list after its start command: neither the line's rate nor an
// adapter that answers the start command late changes the flash clock. Every type that programs
// through the routine programs at every rate, with and without the late answer; without verify
// the chip must hold the image all the same.
struct RateCase {
  const char* chip;
  int baud;
  int start_delay_ms;  // the adapter's answer to 0x16 comes this late
  bool verify;
  friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.chip << " " << c.baud; }
};

class ProgramAtEveryRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ProgramAtEveryRate, ProgramsTheImageWithTheFlashClockInItsWindow) {
  const RateCase c = GetParam();
  const Device device = Describe(c.chip);
  ASSERT_TRUE(device.Routine());
  zora::sim::Options options;
  if (c.start_delay_ms != 0) {
    options.delays.push_back({0x16, std::chrono::milliseconds(c.start_delay_ms)});
  }
  Session session(c.chip, options, true, c.baud);
  ASSERT_TRUE(session);
  std::mt19937 random(11);
  const ByteMap image = RealisticImage(device, random);
  const ByteMap old = OldContents(device, image, random);
  ASSERT_TRUE(session.Load(old));
  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  TempDir dir;
  const std::string file = WriteImage(dir, "app.txt", image, Format::kQxText);
  const int options_bits = VELDOR_PROGRAM_ERASE_INFO | (c.verify ? VELDOR_PROGRAM_VERIFY : 0);
  EXPECT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_QXTEXT, options_bits, nullptr),
            VELDOR_NO_DIFFERENCE);
  EXPECT_TRUE(SameBytes(session.Memory(device),
                        ExpectedAfterProgramming(device, old, image, device.protected_ranges)));
  // Every word went through the routine with the flash clock in its window.
  const auto counters = session.sim().Programming();
  ASSERT_TRUE(counters.has_value());
  EXPECT_GT(counters->flash.words_programmed, 0u);
  EXPECT_EQ(counters->flash.incomplete_operations, 0u);
}

std::vector<RateCase> RateCases() {
  std::vector<RateCase> cases;
  for (const char* chip : {"ZORA16F216", "ZORA16F232", "ZORA16F248", "ZORA16F5B0", "ZORA16F5B8",
                           "ZORA16F4A6", "ZORA16F4C8"}) {
    for (int baud : {9600, 19200, 38400, 57600, 115200}) cases.push_back({chip, baud, 0, true});
    cases.push_back({chip, 9600, 10, true});
    cases.push_back({chip, 19200, 10, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PmodeOneAndTwo, ProgramAtEveryRate, ::testing::ValuesIn(RateCases()),
                         [](const ::testing::TestParamInfo<RateCase>& param_info) {
                           const RateCase& c = param_info.param;
                           return std::string(c.chip) + "_" + std::to_string(c.baud) +
                                  (c.start_delay_ms != 0 ? "_late_start" : "") +
                                  (c.verify ? "" : "_no_verify");
                         });

// ---- progress ----

TEST(ProgramProgress, PhasesShareOneRunOfTheBar) {
  const Device device = Describe("ZORA16F114");
  Session session("ZORA16F114");
  ASSERT_TRUE(session);
  std::mt19937 random(3);
  ASSERT_TRUE(session.Load(RandomContents(device, {kMain, kInfo}, random)));
  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  ByteMap image;
  for (std::uint32_t a = 0xF100; a < 0xF500; ++a) image[a] = static_cast<std::uint8_t>(a);
  TempDir dir;
  const std::string file = WriteImage(dir, "p.txt", image, Format::kQxText);
  Notifications notes;
  ASSERT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_QXTEXT,
                        VELDOR_PROGRAM_ERASE_CHECK | VELDOR_PROGRAM_VERIFY, nullptr),
            VELDOR_NO_DIFFERENCE);
  // Read back twice, erase, erase check, program, verify: six phases of one run.
  std::vector<int> order;
  int last_percent = 0;
  for (const auto& [code, percent] : notes.seen()) {
    if (code == 0) continue;
    if (order.empty() || order.back() != code) order.push_back(code);
    EXPECT_GE(percent, last_percent) << "code " << code;
    last_percent = percent;
  }
  EXPECT_EQ(order, (std::vector<int>{21, 11, 13, 19, 17}));
  EXPECT_GE(last_percent, 5 * 100 / 6);
}

// ---- a line with faults ----

// Recoverable faults (lost, damaged or refused frames, busy answers) at a rate of 1 %: each run
// ends with -1 and a correct chip, or with an error code; never with -1 over a wrong chip. 100
// seeded runs in 50 groups of 2, so that the groups run side by side.
class ProgramWithFaults : public ::testing::TestWithParam<unsigned> {};

TEST_P(ProgramWithFaults, NeverReportsAWrongChipAsProgrammed) {
  const std::string names[] = {"ZORA16F114", "ZORA16F216", "ZORA16F4A6", "ZORA16P3A6", "ZORA16F5B0"};
  constexpr unsigned kRunsPerGroup = 2;
  int programmed = 0;
  std::uint64_t faults = 0;
  for (unsigned seed = GetParam() * kRunsPerGroup + 1; seed <= (GetParam() + 1) * kRunsPerGroup; ++seed) {
    const std::string& name = names[seed % std::size(names)];
    const Device device = Describe(name);
    Options options;
    options.faults.AddRecoverableRate(1.0);
    options.faults.SetSeed(seed);
    Session session(name, options, /*expect_link=*/false);
    // A link that cannot be set up through the faults programs nothing: an error, as it should.
    if (!session || session.Connect(device) != VELDOR_OK) continue;
    std::mt19937 random(seed);
    const Area code = device.Of(device.Has(kMain) ? kMain : kOtp).front();
    ByteMap old = RandomContents(device, {kMain, kInfo}, random);
    ASSERT_TRUE(session.Load(old));
    ByteMap image;
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint32_t a = code.start + 0x31; a < code.start + 0x31 + 151; ++a) {
      image[a] = static_cast<std::uint8_t>(byte(random));
    }
    TempDir dir;
    const std::string file = WriteImage(dir, "f.hex", image, Format::kIntelHex);
    const int result = ProgramFile(file.c_str(), VELDOR_FILE_INTELHEX,
                                   VELDOR_PROGRAM_VERIFY | VELDOR_PROGRAM_ERASE_INFO, nullptr);
    if (result == VELDOR_NO_DIFFERENCE) {
      ++programmed;
      EXPECT_TRUE(SameBytes(session.Memory(device), ExpectedAfterProgramming(device, old, image, {})))
          << "seed " << seed << " on " << name;
    } else {
      EXPECT_NE(result, VELDOR_OK) << "seed " << seed;
    }
    faults += session.sim().Stats().faults_injected;
  }
  std::printf("%d of %u runs programmed the chip through %llu faults\n", programmed, kRunsPerGroup,
              static_cast<unsigned long long>(faults));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ProgramWithFaults, ::testing::Range(0u, 50u));

}  // namespace
