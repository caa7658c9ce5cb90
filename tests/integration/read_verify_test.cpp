// Read out, verify, erase check and pattern check through the exported interface against
// zora-sim, on chips of every memory kind loaded with known contents. What the library reads is
// compared with the simulator's own view of the chip (ChipBytes), and the files it writes are
// parsed by the small readers below, not by the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "file_size_limit.h"
#include "programming_support.h"
#include "veldor.h"
#include "veldor/platform/interrupt.h"
#include "veldor/platform/messages.h"
#include "zora/sim/chip_model.h"
#include "zora/sim/simulator.h"

namespace {

namespace fs = std::filesystem;
using zora::sim::Fault;
using zora::sim::FaultKind;
using zora::sim::Options;
using zora::sim::Simulator;

using ByteMap = std::map<std::uint32_t, std::uint8_t>;

// ---- the device descriptions, as the library reports them ----

using programming_test::Area;
using programming_test::Describe;
using programming_test::Device;
constexpr int kRamIndex = programming_test::kRam;

// ---- independent readers of the two file formats ----

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// QX-Text: "@addr" lines and lines of hex bytes; "q" ends the file.
ByteMap ParseQx(const std::string& text, bool* complete) {
  ByteMap bytes;
  std::uint32_t address = 0;
  *complete = false;
  for (const std::string& line : Lines(text)) {
    if (line == "q" || line == "Q") {
      *complete = true;
      break;
    }
    if (line[0] == '@') {
      address = static_cast<std::uint32_t>(std::stoul(line.substr(1), nullptr, 16));
      continue;
    }
    std::istringstream in(line);
    std::string token;
    while (in >> token) bytes[address++] = static_cast<std::uint8_t>(std::stoul(token, nullptr, 16));
  }
  return bytes;
}

// Intel-Hex with 16-bit addresses: data records and the end record, checksums checked.
ByteMap ParseHex(const std::string& text, bool* complete) {
  ByteMap bytes;
  *complete = false;
  for (const std::string& line : Lines(text)) {
    EXPECT_EQ(line[0], ':') << line;
    std::vector<std::uint8_t> record;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
      record.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    }
    unsigned sum = 0;
    for (const std::uint8_t b : record) sum += b;
    EXPECT_EQ(sum & 0xFF, 0u) << "checksum of " << line;
    EXPECT_EQ(record.size(), record[0] + 5u) << line;
    const std::uint32_t address = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
    if (record[3] == 0x01) {
      *complete = true;
      break;
    }
    EXPECT_EQ(record[3], 0x00) << line;
    for (std::uint32_t i = 0; i < record[0]; ++i) bytes[address + i] = record[4 + i];
  }
  return bytes;
}

ByteMap ParseFile(const fs::path& path, int format) {
  bool complete = false;
  const std::string text = ReadText(path);
  ByteMap bytes = format == VELDOR_FILE_QXTEXT ? ParseQx(text, &complete) : ParseHex(text, &complete);
  EXPECT_TRUE(complete) << path << " has no end";
  return bytes;
}

// ---- a session with a simulated chip ----

using veldor::testing::TempDir;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Records the progress notifications.
struct Progress {
  unsigned message = VeldorRegisterWindowMessage("VELDORNOTIFY");
  std::vector<std::pair<unsigned, intptr_t>> got;
  std::function<void()> then;  // called after each notification is recorded
  VeldorWindowHandle window = nullptr;

  Progress() {
    window = VeldorCreateWindow(&Proc, this);
    SetNotificationWnd(window, message);
  }
  ~Progress() {
    SetNotificationWnd(nullptr, 0);
    VeldorDestroyWindow(window);
  }
  static intptr_t Proc(VeldorWindowHandle, unsigned msg, uintptr_t w, intptr_t l, void* user) {
    auto* self = static_cast<Progress*>(user);
    if (msg != self->message) return 0;
    self->got.emplace_back(static_cast<unsigned>(w), l);
    if (self->then) self->then();
    return 0;
  }
  // The code of the last notification before the closing Notify(0).
  unsigned LastStep() const {
    return got.size() >= 2 && got.back().first == 0 ? got[got.size() - 2].first : 0xFFFF;
  }
  std::vector<unsigned> Codes() const {
    std::vector<unsigned> codes;
    for (const auto& g : got) codes.push_back(g.first);
    return codes;
  }
};

class ChipSession {
 public:
  explicit ChipSession(const std::string& chip, const std::string& device = "")
      : device_name_(device.empty() ? chip : device), device_(Describe(device_name_)) {
    Options options;
    options.chip = chip;
    std::string error;
    sim_ = Simulator::Start(options, &error);
    EXPECT_NE(sim_, nullptr) << error;
    if (sim_) {
      EXPECT_EQ(InitCom(sim_->PortPath().c_str(), 115200), VELDOR_OK);
    }
  }
  ~ChipSession() { ReleaseCom(); }
  explicit operator bool() const { return sim_ != nullptr; }
  Simulator& sim() { return *sim_; }
  const Device& device() const { return device_; }

  // After a failure that dropped the adapter: attach it again, then connect.
  int Reconnect() {
    if (InitCom(sim_->PortPath().c_str(), 115200) != VELDOR_OK) return -102;
    return Connect();
  }

  int Connect() {
    if (SetDeviceType(device_name_.c_str()) != VELDOR_OK) return -100;
    if (SetVcc(device_.vcc) != VELDOR_OK) return -101;
    return InitTarget(device_name_.c_str());
  }

  // Fills every memory area of the device with pseudo-random bytes; an identification block
  // that lies in one (mask ROM parts) keeps its bytes, or the chip would no longer be known.
  void FillMemory(std::uint32_t seed) {
    const zora::sim::ChipModel* model = zora::sim::FindChipModel(sim_->ChipName());
    ASSERT_NE(model, nullptr);
    std::mt19937 random(seed);
    for (const Area& a : device_.areas) {
      std::vector<std::uint8_t> bytes(a.size());
      for (std::uint32_t i = 0; i < a.size(); ++i) {
        const std::uint32_t address = a.start + i;
        if (address >= model->id_address && address < model->id_address + zora::sim::kIdBlockSize) {
          bytes[i] = model->id_block[address - model->id_address];
        } else {
          bytes[i] = static_cast<std::uint8_t>(random());
        }
      }
      std::string error;
      ASSERT_TRUE(sim_->LoadChipMemory(static_cast<std::uint16_t>(a.start), bytes, &error)) << error;
    }
  }

  // The chip's bytes of a range, as the simulator holds them.
  ByteMap Chip(std::uint32_t start, std::uint32_t length) {
    ByteMap bytes;
    const auto got = sim_->ChipBytes(static_cast<std::uint16_t>(start), length);
    EXPECT_EQ(got.size(), length);
    for (std::uint32_t i = 0; i < got.size(); ++i) bytes[start + i] = got[i];
    return bytes;
  }
  ByteMap WholeChip() {
    ByteMap bytes;
    for (const Area& a : device_.areas) bytes.merge(Chip(a.start, a.size()));
    return bytes;
  }

  void SetWord(std::uint16_t address, std::uint16_t value) {
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(value & 0xFF),
                                            static_cast<std::uint8_t>(value >> 8)};
    std::string error;
    ASSERT_TRUE(sim_->LoadChipMemory(address, bytes, &error)) << error;
  }
  std::uint16_t Word(std::uint16_t address) { return sim_->ChipWord(address).value_or(0); }

  std::uint64_t Frames() { return sim_->Stats().frames_received; }

 private:
  std::string device_name_;
  Device device_;
  std::unique_ptr<Simulator> sim_;
};

// A range across the boundary of two sections of the device's last memory area where it has
// several, else inside its one section.
std::pair<std::uint16_t, std::uint16_t> BoundaryRange(const Device& d) {
  const Area& a = d.areas.back();
  if (a.count >= 2) return {static_cast<std::uint16_t>(a.start + a.section - 0x30), 0x60};
  return {static_cast<std::uint16_t>(a.start + 0x102), 0x5C};
}

// ---- read out and verify on every kind of memory ----

class ReadOutEveryKind : public ::testing::TestWithParam<std::string> {};

TEST_P(ReadOutEveryKind, FilesAndBufferHoldTheChipsMemoryAndVerifyAgainstIt) {
  ChipSession s(GetParam());
  ASSERT_TRUE(s);
  s.FillMemory(0x5EED);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  TempDir dir;
  const fs::path qx = dir / "device.txt";
  const fs::path hex = dir / "device.hex";

  // The whole device: every memory section of the description, RAM and ROM included.
  ASSERT_EQ(ReadOutFile(0, 0, qx.c_str(), VELDOR_FILE_QXTEXT), VELDOR_OK);
  ASSERT_EQ(ReadOutFile(0, 0, hex.c_str(), VELDOR_FILE_INTELHEX), VELDOR_OK);
  const ByteMap chip = s.WholeChip();
  EXPECT_TRUE(ParseFile(qx, VELDOR_FILE_QXTEXT) == chip);
  EXPECT_TRUE(ParseFile(hex, VELDOR_FILE_INTELHEX) == chip);

  // A range: in both formats and into a buffer, exactly its bytes.
  const auto [start, length] = BoundaryRange(s.device());
  const fs::path qx_range = dir / "range.txt";
  const fs::path hex_range = dir / "range.hex";
  ASSERT_EQ(ReadOutFile(start, length, qx_range.c_str(), VELDOR_FILE_QXTEXT), VELDOR_OK);
  ASSERT_EQ(ReadOutFile(start, length, hex_range.c_str(), VELDOR_FILE_INTELHEX), VELDOR_OK);
  const ByteMap range = s.Chip(start, length);
  EXPECT_TRUE(ParseFile(qx_range, VELDOR_FILE_QXTEXT) == range);
  EXPECT_TRUE(ParseFile(hex_range, VELDOR_FILE_INTELHEX) == range);
  std::vector<std::uint8_t> buffer(length, 0xA5);
  ASSERT_EQ(ReadOutData(start, length, buffer.data()), VELDOR_OK);
  EXPECT_EQ(buffer, s.sim().ChipBytes(start, length));

  // The files verify, whole and by range, in both formats and detected.
  EXPECT_EQ(VerifyFile(qx.c_str(), VELDOR_FILE_QXTEXT), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(VerifyFile(hex.c_str(), VELDOR_FILE_DETECT), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(VerifyFileRange(hex.c_str(), VELDOR_FILE_INTELHEX, start, length), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(VerifyFileRange(qx.c_str(), VELDOR_FILE_DETECT, 0, 0), VELDOR_NO_DIFFERENCE);

  // One word changed anywhere: the first and the last word of every area.
  for (const Area& a : s.device().areas) {
    for (const auto address :
         {static_cast<std::uint16_t>(a.start), static_cast<std::uint16_t>(a.end() - 2)}) {
      SCOPED_TRACE(::testing::Message() << "changed word 0x" << std::hex << address);
      const std::uint16_t was = s.Word(address);
      s.SetWord(address, static_cast<std::uint16_t>(was ^ 0x0100));
      EXPECT_EQ(VerifyFile(hex.c_str(), VELDOR_FILE_INTELHEX), address);
      EXPECT_EQ(VerifyFileRange(qx.c_str(), VELDOR_FILE_QXTEXT, address, 2), address);
      // A range without it compares equal: the file's other data is left out.
      const std::uint32_t after = address + 2u;
      if (after + 2 <= a.end()) {
        EXPECT_EQ(VerifyFileRange(qx.c_str(), VELDOR_FILE_QXTEXT, static_cast<std::int32_t>(after), 2),
                  VELDOR_NO_DIFFERENCE);
      }
      s.SetWord(address, was);
    }
  }
}

// Every memory kind (R, I, F; P; E; C), every JTAG version (0 on the C2D0, 2 on the F5B0) and a
// device whose description leaves out memory the chip has (the C4E0's RAM).
INSTANTIATE_TEST_SUITE_P(Chips, ReadOutEveryKind,
                         ::testing::Values("ZORA16F216", "ZORA16F5B0", "ZORA16P3A6", "ZORA16E3A6",
                                           "ZORA16C2D0", "ZORA16C4E0"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(ReadOutBuffer, GivesTheBytesInAddressOrder) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  s.FillMemory(7);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  std::array<std::uint8_t, 6> six{};
  ASSERT_EQ(ReadOutData(0x0200, 6, six.data()), VELDOR_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(six.begin(), six.end()), s.sim().ChipBytes(0x0200, 6));
  EXPECT_EQ(six[0], s.Word(0x0200) & 0xFF) << "lowest address, low byte first";

  // Across the end of RAM, there is nothing: the range must lie in memory.
  std::array<std::uint8_t, 4> past{};
  EXPECT_EQ(ReadOutData(0x03FE, 4, past.data()), VELDOR_E_RANGE);
}

TEST(ReadOutProgress, CountsTheWordsOfTheRangeAcrossItsSections) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  TempDir dir;
  Progress progress;
  // 8 words before the segment boundary at 0xC200 and 40 after: entries of 8 and 40 words,
  // the second in blocks of 24 and 16.
  ASSERT_EQ(ReadOutFile(0xC1F0, 0x60, (dir / "r.txt").c_str(), VELDOR_FILE_QXTEXT), VELDOR_OK);
  EXPECT_EQ(progress.got, (std::vector<std::pair<unsigned, intptr_t>>{
                              {21, 0}, {21, 8 * 100 / 48}, {21, 32 * 100 / 48}, {0, 0}}));
}

// ---- verify ----

TEST(VerifyOddBytes, CompletesAWordGivenByOneByteFromTheChip) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  s.SetWord(0xC000, 0x1234);
  s.SetWord(0xC002, 0x5678);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  Progress progress;

  const std::array<std::uint8_t, 1> high{0x12};
  // The low byte 0x34 can only come from the chip: the image would hold 0xFF there.
  EXPECT_EQ(VerifyData(0xC001, 1, high.data()), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(progress.LastStep(), 17u);
  const std::array<std::uint8_t, 1> wrong{0x13};
  EXPECT_EQ(VerifyData(0xC001, 1, wrong.data()), 0xC000) << "the even address of the word";

  // An even start with an odd length: the last word's high byte comes from the chip.
  const std::array<std::uint8_t, 3> three{0x34, 0x12, 0x78};
  EXPECT_EQ(VerifyData(0xC000, 3, three.data()), VELDOR_NO_DIFFERENCE);
  const std::array<std::uint8_t, 3> three_wrong{0x34, 0x12, 0x79};
  EXPECT_EQ(VerifyData(0xC000, 3, three_wrong.data()), 0xC002);

  // Whole words in RAM, and the arguments.
  std::array<std::uint8_t, 4> ram{};
  ASSERT_EQ(ReadOutData(0x0200, 4, ram.data()), VELDOR_OK);
  EXPECT_EQ(VerifyData(0x0200, 4, ram.data()), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(VerifyData(0xC000, 0, three.data()), VELDOR_NO_DIFFERENCE) << "no bytes compare equal";
  EXPECT_EQ(VerifyData(0xC000, 0, nullptr), VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(VerifyData(0x0100, 2, three.data()), VELDOR_E_RANGE) << "no memory there";
  EXPECT_EQ(VerifyData(0xFFFF, 2, three.data()), VELDOR_E_RANGE) << "past 0xFFFF";
  EXPECT_EQ(VerifyData(0x10000, 2, three.data()), VELDOR_E_ARGUMENT);
  EXPECT_EQ(VerifyData(0xC000, 2, nullptr), VELDOR_E_ARGUMENT);
}

TEST(VerifyProgress, NotifiesEachBlockOf16Words) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  std::vector<std::uint8_t> erased(40 * 2, 0xFF);
  Progress progress;
  ASSERT_EQ(VerifyData(0xC000, static_cast<std::int32_t>(erased.size()), erased.data()),
            VELDOR_NO_DIFFERENCE);
  EXPECT_EQ(progress.got, (std::vector<std::pair<unsigned, intptr_t>>{
                              {17, 0}, {17, 16 * 100 / 40}, {17, 32 * 100 / 40}, {0, 0}}));
}

// ---- erase check and pattern check ----

TEST(EraseCheck, ErasedChipAndOneProgrammedWord) {
  ChipSession s("ZORA16F114");
  ASSERT_TRUE(s);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  Progress progress;

  EXPECT_EQ(EraseCheck(0, 0), VELDOR_OK);
  EXPECT_EQ(progress.LastStep(), 13u);
  EXPECT_EQ(EraseCheck(0xF000, 0x1000), VELDOR_OK);
  EXPECT_EQ(EraseCheck(0x1000, 0x100), VELDOR_OK);
  EXPECT_EQ(EraseCheck(0xFFFE, 2), VELDOR_OK);

  s.SetWord(0xF000 + 10, 0x3FFF);
  progress.got.clear();
  EXPECT_EQ(EraseCheck(0xF000, 0x100), 0xF00A);
  EXPECT_EQ(progress.LastStep(), 13u);
  EXPECT_EQ(EraseCheck(0, 0), 0xF00A);
  EXPECT_EQ(EraseCheck(0xF00C, 0x100), VELDOR_OK) << "a range after it";
  progress.got.clear();
  EXPECT_EQ(PatternCheck(0xF000, 0x100, 0x1234), 0xF000);
  EXPECT_EQ(progress.LastStep(), 15u);

  // The lowest address first: a word in the information memory comes before the main memory.
  s.SetWord(0x10FE, 0xFFF0);
  EXPECT_EQ(EraseCheck(0, 0), 0x10FE);
}

TEST(EraseCheckPattern, WholeDeviceHoldingThePattern) {
  ChipSession s("ZORA16F124");
  ASSERT_TRUE(s);
  for (const Area& a : s.device().areas) {
    if (a.kind == kRamIndex) continue;
    std::vector<std::uint8_t> bytes(a.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = 0x34;
      bytes[i + 1] = 0x12;
    }
    ASSERT_TRUE(s.sim().LoadChipMemory(static_cast<std::uint16_t>(a.start), bytes));
  }
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  Progress progress;
  // Only the low 16 bits of the pattern count; RAM is not checked.
  EXPECT_EQ(PatternCheck(0, 0, 0x7A5A1234), VELDOR_OK);
  const auto codes = progress.Codes();
  EXPECT_GT(codes.size(), 2u);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 15u), static_cast<long>(codes.size()) - 1);
  EXPECT_EQ(EraseCheck(0, 0), 0x1000);
  s.SetWord(0xFFFE, 0x1235);
  EXPECT_EQ(PatternCheck(0, 0, 0x1234), 0xFFFE);
  EXPECT_EQ(PatternCheck(0xF800, 0x7FE, 0x1234), VELDOR_OK);
}

struct FileCheckCase {
  const char* name;
  int type;
  std::string text;
};

class EraseCheckByFile : public ::testing::TestWithParam<FileCheckCase> {};

// The file defines the high byte of the word at 0xC000 only, plus RAM data, which the check
// passes over.
TEST_P(EraseCheckByFile, ExpectsErasedBytesOnlyWhereTheFileHasData) {
  const FileCheckCase& c = GetParam();
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  s.SetWord(0xC000, 0xFF00);  // low byte programmed, high byte erased
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  TempDir dir;
  const fs::path file = dir / "check";
  WriteText(file, c.text);

  Progress progress;
  EXPECT_EQ(EraseCheckFile(file.c_str(), c.type), VELDOR_OK);
  EXPECT_EQ(progress.LastStep(), 13u);
  s.SetWord(0xC000, 0x7F00);
  EXPECT_EQ(EraseCheckFile(file.c_str(), c.type), 0xC000);
  // A whole word that the file covers, programmed.
  s.SetWord(0xC000, 0xFF00);
  s.SetWord(0xC010, 0xFFFE);
  EXPECT_EQ(EraseCheckFile(file.c_str(), c.type), 0xC010);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EraseCheckByFile,
    ::testing::Values(
        FileCheckCase{"QxText", VELDOR_FILE_QXTEXT, "@0200\r\n11 22\r\n@C001\r\n00\r\n@C010\r\n00 00\r\nq\r\n"},
        FileCheckCase{"QxTextDetected", VELDOR_FILE_DETECT, "@C001\n00\n@C010\n00 00\nq\n"},
        FileCheckCase{"IntelHex", VELDOR_FILE_INTELHEX,
                      ":020200001122C9\r\n:01C00100003E\r\n:02C0100000002E\r\n:00000001FF\r\n"},
        FileCheckCase{"IntelHexDetected", VELDOR_FILE_DETECT,
                      ":01C00100003E\n:02C0100000002E\n:00000001FF\n"}),
    [](const ::testing::TestParamInfo<FileCheckCase>& p) { return p.param.name; });

// ---- chips whose contents must not be read ----

class ReadOutProhibitedChip : public ::testing::TestWithParam<std::string> {};

TEST_P(ReadOutProhibitedChip, ReadAndVerifyRefuseBeforeLookingAtAnything) {
  ChipSession s(GetParam());
  ASSERT_TRUE(s);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  TempDir dir;
  const fs::path out = dir / "out.txt";
  const std::uint64_t frames = s.Frames();
  std::array<std::uint8_t, 4> buffer{};

  EXPECT_EQ(ReadOutFile(0, 0, out.c_str(), VELDOR_FILE_QXTEXT), VELDOR_E_READ_OUT_PROHIBITED);
  EXPECT_EQ(ReadOutFile(0x12345, 3, nullptr, 9), VELDOR_E_READ_OUT_PROHIBITED);
  EXPECT_EQ(ReadOutData(0x0200, 4, buffer.data()), VELDOR_E_READ_OUT_PROHIBITED);
  EXPECT_EQ(ReadOutData(0, 0, nullptr), VELDOR_E_READ_OUT_PROHIBITED);
  EXPECT_EQ(VerifyFile((dir / "missing.hex").c_str(), 7), VELDOR_E_READ_OUT_PROHIBITED);
  EXPECT_EQ(VerifyFileRange(nullptr, 0, 0xF001, 0), VELDOR_E_READ_OUT_PROHIBITED);
  EXPECT_EQ(VerifyData(0x0200, 4, buffer.data()), VELDOR_E_READ_OUT_PROHIBITED);
  EXPECT_EQ(VerifyData(1, 1, nullptr), VELDOR_E_READ_OUT_PROHIBITED);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(s.Frames(), frames) << "nothing was sent";

  // The checks do not read contents out: they stay allowed, and the target stays connected.
  EXPECT_EQ(EraseCheck(0, 0), VELDOR_OK);
}

INSTANTIATE_TEST_SUITE_P(Chips, ReadOutProhibitedChip, ::testing::Values("ZORA16F4C8", "ZORA16P4A2"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// ---- arguments and readiness ----

struct ArgumentCase {
  const char* what;
  std::function<int(const TempDir&)> call;
  int result;
};

// One connected F216 (RAM 0x0200-0x03FF, information memory 0x1000-0x10FF, main memory
// 0xC000-0xFFFF); argument errors return without touching the connection.
class ReadVerifyArguments : public ::testing::Test {
 protected:
  static void RunTable(const std::vector<ArgumentCase>& cases) {
    ChipSession s("ZORA16F216");
    ASSERT_TRUE(s);
    ASSERT_EQ(s.Connect(), VELDOR_OK);
    TempDir dir;
    WriteText(dir / "good.txt", "@C000\n34 12\nq\n");
    WriteText(dir / "noend.txt", "@C000\n34 12\n");
    WriteText(dir / "badline.txt", "@C000\nxx\nq\n");
    WriteText(dir / "peripheral.txt", "@C000\nFF FF\n@0100\n11 22\nq\n");
    WriteText(dir / "peripheral.hex", ":02C00000FFFF40\n:020100001122CA\n:00000001FF\n");
    WriteText(dir / "unknown.txt", "hello\n");
    WriteText(dir / "empty.txt", "\n  \n");
    for (const ArgumentCase& c : cases) {
      const std::uint64_t frames = s.Frames();
      EXPECT_EQ(c.call(dir), c.result) << c.what;
      EXPECT_EQ(s.Frames(), frames) << c.what << ": nothing was sent";
    }
    // The connection survived every case.
    EXPECT_EQ(EraseCheck(0xC000, 2), VELDOR_OK);
  }
};

std::string P(const TempDir& d, const char* name) { return (d / name).string(); }

TEST_F(ReadVerifyArguments, ReadOut) {
  RunTable({
      {"whole device into a buffer",
       [](const TempDir&) { std::array<std::uint8_t, 2> b{}; return ReadOutData(0, 0, b.data()); },
       VELDOR_E_RANGE},
      {"format 3", [](const TempDir& d) { return ReadOutFile(0, 0, P(d, "f").c_str(), 3); },
       VELDOR_E_ARGUMENT},
      {"format 0", [](const TempDir& d) { return ReadOutFile(0, 0, P(d, "f").c_str(), 0); },
       VELDOR_E_ARGUMENT},
      {"no file name", [](const TempDir&) { return ReadOutFile(0, 0, nullptr, 1); }, VELDOR_E_ARGUMENT},
      {"empty file name", [](const TempDir&) { return ReadOutFile(0, 0, "", 2); }, VELDOR_E_ARGUMENT},
      {"no buffer", [](const TempDir&) { return ReadOutData(0xC000, 2, nullptr); }, VELDOR_E_ARGUMENT},
      {"odd start", [](const TempDir& d) { return ReadOutFile(0xF001, 2, P(d, "f").c_str(), 1); },
       VELDOR_E_RANGE},
      {"odd length", [](const TempDir& d) { return ReadOutFile(0xF000, 3, P(d, "f").c_str(), 1); },
       VELDOR_E_RANGE},
      {"length 0 with a start", [](const TempDir& d) { return ReadOutFile(0x1000, 0, P(d, "f").c_str(), 1); },
       VELDOR_E_RANGE},
      {"start above 0xFFFF", [](const TempDir& d) { return ReadOutFile(0x10000, 2, P(d, "f").c_str(), 1); },
       VELDOR_E_ARGUMENT},
      {"length above 0xFFFF", [](const TempDir& d) { return ReadOutFile(0, 0x10000, P(d, "f").c_str(), 1); },
       VELDOR_E_ARGUMENT},
      {"negative start", [](const TempDir& d) { return ReadOutFile(-2, 2, P(d, "f").c_str(), 1); },
       VELDOR_E_ARGUMENT},
      {"the format before the range", [](const TempDir& d) { return ReadOutFile(0xF001, 0, P(d, "f").c_str(), 3); },
       VELDOR_E_ARGUMENT},
      {"no memory", [](const TempDir& d) { return ReadOutFile(0x0100, 2, P(d, "f").c_str(), 1); },
       VELDOR_E_RANGE},
      {"a gap between RAM and information memory",
       [](const TempDir& d) { return ReadOutFile(0x03F0, 0x20, P(d, "f").c_str(), 1); }, VELDOR_E_RANGE},
      {"past 0xFFFF", [](const TempDir& d) { return ReadOutFile(0xFFFE, 4, P(d, "f").c_str(), 2); },
       VELDOR_E_RANGE},
      {"file cannot be created",
       [](const TempDir& d) { return ReadOutFile(0xC000, 2, P(d, "no/such/dir.txt").c_str(), 1); },
       VELDOR_E_FILE_IO},
  });
}

TEST_F(ReadVerifyArguments, VerifyAndChecks) {
  RunTable({
      {"erase check length 0 with a start", [](const TempDir&) { return EraseCheck(0x1000, 0); }, VELDOR_E_RANGE},
      {"erase check odd start", [](const TempDir&) { return EraseCheck(0xF001, 2); }, VELDOR_E_RANGE},
      {"erase check start above 0xFFFF", [](const TempDir&) { return EraseCheck(0x10000, 2); }, VELDOR_E_ARGUMENT},
      {"erase check negative length", [](const TempDir&) { return EraseCheck(0xC000, -2); }, VELDOR_E_ARGUMENT},
      {"erase check in RAM", [](const TempDir&) { return EraseCheck(0x0200, 2); }, VELDOR_E_RANGE},
      {"pattern check odd length", [](const TempDir&) { return PatternCheck(0xC000, 1, 0); }, VELDOR_E_RANGE},
      {"pattern check past 0xFFFF", [](const TempDir&) { return PatternCheck(0xFFFE, 4, 0); }, VELDOR_E_RANGE},
      {"erase check file: no file", [](const TempDir&) { return EraseCheckFile(nullptr, 0); }, VELDOR_E_ARGUMENT},
      {"erase check file: empty name", [](const TempDir&) { return EraseCheckFile("", 1); }, VELDOR_E_ARGUMENT},
      {"erase check file: type 3", [](const TempDir& d) { return EraseCheckFile(P(d, "good.txt").c_str(), 3); },
       VELDOR_E_ARGUMENT},
      {"erase check file: missing", [](const TempDir& d) { return EraseCheckFile(P(d, "missing").c_str(), 0); },
       VELDOR_E_FILE_IO},
      {"erase check file: missing, typed",
       [](const TempDir& d) { return EraseCheckFile(P(d, "missing").c_str(), 2); }, VELDOR_E_FILE_IO},
      {"erase check file: type not detected",
       [](const TempDir& d) { return EraseCheckFile(P(d, "unknown.txt").c_str(), 0); }, VELDOR_E_FILE_TYPE},
      {"erase check file: empty", [](const TempDir& d) { return EraseCheckFile(P(d, "empty.txt").c_str(), 0); },
       VELDOR_E_END_OF_FILE},
      {"verify: missing file", [](const TempDir& d) { return VerifyFile(P(d, "missing").c_str(), 1); },
       VELDOR_E_FILE_IO},
      {"verify: no file name", [](const TempDir&) { return VerifyFile(nullptr, 1); }, VELDOR_E_ARGUMENT},
      {"verify: type 3", [](const TempDir& d) { return VerifyFile(P(d, "good.txt").c_str(), 3); },
       VELDOR_E_ARGUMENT},
      {"verify: type not detected", [](const TempDir& d) { return VerifyFile(P(d, "unknown.txt").c_str(), 0); },
       VELDOR_E_FILE_TYPE},
      {"verify: empty file", [](const TempDir& d) { return VerifyFile(P(d, "empty.txt").c_str(), 0); },
       VELDOR_E_END_OF_FILE},
      {"verify: no end line", [](const TempDir& d) { return VerifyFile(P(d, "noend.txt").c_str(), 1); },
       VELDOR_E_END_OF_FILE},
      {"verify: malformed line 2", [](const TempDir& d) { return VerifyFile(P(d, "badline.txt").c_str(), 1); },
       0x10002},
      {"verify: no memory at line 4", [](const TempDir& d) { return VerifyFile(P(d, "peripheral.txt").c_str(), 1); },
       0x30004},
      {"verify: no memory in record 2",
       [](const TempDir& d) { return VerifyFile(P(d, "peripheral.hex").c_str(), 0); }, 0x30002},
      {"verify range: length 0 with a start",
       [](const TempDir& d) { return VerifyFileRange(P(d, "good.txt").c_str(), 1, 0x1000, 0); }, VELDOR_E_RANGE},
      {"verify range: odd start",
       [](const TempDir& d) { return VerifyFileRange(P(d, "good.txt").c_str(), 1, 0xC001, 2); }, VELDOR_E_RANGE},
      {"verify range: no memory",
       [](const TempDir& d) { return VerifyFileRange(P(d, "good.txt").c_str(), 1, 0x0100, 2); }, VELDOR_E_RANGE},
      {"verify range: start above 0xFFFF",
       [](const TempDir& d) { return VerifyFileRange(P(d, "good.txt").c_str(), 1, 0x10000, 2); },
       VELDOR_E_ARGUMENT},
      {"verify range: file errors first",
       [](const TempDir& d) { return VerifyFileRange(P(d, "missing").c_str(), 1, 0xC001, 2); },
       VELDOR_E_FILE_IO},
  });
}

TEST(ReadVerifyReadiness, OperationsNeedAnIdentifiedTargetAndArgumentsComeFirst) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  TempDir dir;
  const fs::path good = dir / "good.txt";
  WriteText(good, "@C000\nFF FF\nq\n");
  const fs::path out = dir / "out.txt";
  std::array<std::uint8_t, 2> two{0xFF, 0xFF};

  // Adapter attached, no target yet.
  EXPECT_EQ(ReadOutFile(0, 0, out.c_str(), 1), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_EQ(VerifyFile(good.c_str(), 1), VELDOR_E_TARGET_NOT_CONNECTED);
  // A verify reads its file first: the file's own faults come before the missing target.
  const fs::path bad = dir / "bad.txt";
  WriteText(bad, "@C000\nFF FG\nq\n");
  EXPECT_EQ(VerifyFile((dir / "missing.txt").c_str(), 1), VELDOR_E_FILE_IO);
  EXPECT_EQ(VerifyFile(nullptr, 1), VELDOR_E_ARGUMENT);
  EXPECT_EQ(VerifyFile(good.c_str(), 3), VELDOR_E_ARGUMENT);
  EXPECT_EQ(VerifyFile(bad.c_str(), 0), 0x10002);
  EXPECT_EQ(VerifyFileRange((dir / "missing.txt").c_str(), 1, 0xC000, 2), VELDOR_E_FILE_IO);
  EXPECT_EQ(VerifyFileRange(good.c_str(), 1, 0xC001, 2), VELDOR_E_RANGE);
  EXPECT_EQ(VerifyFileRange(good.c_str(), 1, 0xC000, 2), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_EQ(VerifyData(0xC000, 2, two.data()), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_EQ(EraseCheck(0, 0), VELDOR_E_TARGET_NOT_CONNECTED);

  ASSERT_EQ(s.Connect(), VELDOR_OK);
  ASSERT_EQ(ReleaseTarget(), VELDOR_OK);
  EXPECT_EQ(ReadOutFile(0, 0, out.c_str(), 1), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_EQ(ReadOutData(0xC000, 2, two.data()), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_EQ(VerifyFileRange(good.c_str(), 0, 0xC000, 2), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_EQ(VerifyData(0xC000, 2, two.data()), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_EQ(EraseCheckFile(good.c_str(), 0), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_EQ(PatternCheck(0xC000, 2, 0), VELDOR_E_TARGET_NOT_CONNECTED);
  EXPECT_FALSE(fs::exists(out));
  // The arguments are checked before the readiness.
  EXPECT_EQ(ReadOutFile(0xF001, 2, out.c_str(), 1), VELDOR_E_RANGE);
  EXPECT_EQ(EraseCheck(0x10000, 0), VELDOR_E_ARGUMENT);

  ASSERT_EQ(ReleaseCom(), VELDOR_OK);
  EXPECT_EQ(ReadOutFile(0, 0, out.c_str(), 1), VELDOR_E_ADAPTER_NOT_CONNECTED);
  EXPECT_EQ(EraseCheck(0, 0), VELDOR_E_ADAPTER_NOT_CONNECTED);
}

// A code that an earlier call left pending (ReleaseCom without a port leaves -4) is not the
// result of the next successful operation.
TEST(ReadVerifyPendingResult, AStaleCodeDoesNotFailTheNextOperation) {
  EXPECT_EQ(ReleaseCom(), VELDOR_E_PORT);
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  TempDir dir;
  EXPECT_EQ(ReadOutFile(0xC000, 2, (dir / "a.txt").c_str(), 1), VELDOR_OK);
  EXPECT_EQ(ReleaseCom(), VELDOR_OK);
  EXPECT_EQ(ReleaseCom(), VELDOR_E_PORT);
  ChipSession again("ZORA16F216");
  ASSERT_TRUE(again);
  ASSERT_EQ(again.Connect(), VELDOR_OK);
  EXPECT_EQ(EraseCheck(0xC000, 0x100), VELDOR_OK);
}

// ---- failures during a read-out ----

TEST(ReadOutFailure, AFailedEntryDoesNotEndTheReadOut) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  s.FillMemory(11);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  TempDir dir;
  const fs::path file = dir / "r.hex";
  // Two entries of 8 words, one request each; the adapter refuses the first.
  s.sim().AddFaultAtNextFrame(Fault{FaultKind::kError, 0});
  EXPECT_EQ(ReadOutFile(0xC1F0, 0x20, file.c_str(), VELDOR_FILE_INTELHEX), VELDOR_E_COMMUNICATION);
  EXPECT_TRUE(ParseFile(file, VELDOR_FILE_INTELHEX) == s.Chip(0xC200, 0x10));

  // The same into a buffer: the failed entry's bytes stay as they were, the rest is in place.
  ASSERT_EQ(s.Reconnect(), VELDOR_OK);
  std::vector<std::uint8_t> buffer(0x20, 0xA5);
  s.sim().AddFaultAtNextFrame(Fault{FaultKind::kError, 0});
  EXPECT_EQ(ReadOutData(0xC1F0, 0x20, buffer.data()), VELDOR_E_COMMUNICATION);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 0x10),
            std::vector<std::uint8_t>(0x10, 0xA5));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 0x10, buffer.end()), s.sim().ChipBytes(0xC200, 0x10));

  // A link failure drops the connection: the caller must connect again.
  EXPECT_EQ(ReadOutData(0xC1F0, 0x20, buffer.data()), VELDOR_E_ADAPTER_NOT_CONNECTED);
}

TEST(ReadOutFailure, AFileThatCannotTakeTheTextIsAFileError) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  // A file that takes no more than 100 bytes, as on a full disk. Like every error the library
  // records, it leaves the target to be connected again.
  TempDir dir;
  for (const int format : {VELDOR_FILE_QXTEXT, VELDOR_FILE_INTELHEX}) {
    veldor::testing::FileSizeLimit full(100);
    ASSERT_TRUE(full.in_force());
    EXPECT_EQ(ReadOutFile(0xC000, 0x200, (dir / "full.txt").c_str(), format), VELDOR_E_FILE_IO) << format;
    ASSERT_EQ(s.Reconnect(), VELDOR_OK);
  }
  EXPECT_EQ(ReadOutFile(0xC000, 0x200, (dir / "ok.txt").c_str(), VELDOR_FILE_QXTEXT), VELDOR_OK);
}

TEST(ReadOutFailure, ACutLineLeavesTheBlocksReadBeforeIt) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  s.FillMemory(12);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  TempDir dir;
  const fs::path file = dir / "cut.txt";
  // One segment of 256 words: one request per block of 24 words; the line dies at the fifth.
  s.sim().AddFault(s.Frames() + 5, Fault{FaultKind::kCut, 0});
  EXPECT_EQ(ReadOutFile(0xC000, 0x200, file.c_str(), VELDOR_FILE_QXTEXT), VELDOR_E_COMMUNICATION);
  EXPECT_TRUE(s.sim().LineCut());
  EXPECT_TRUE(ParseFile(file, VELDOR_FILE_QXTEXT) == s.Chip(0xC000, 4 * 24 * 2));
}

// Ctrl-C during a read-out: the program's signal handler asks the library to stop, here at
// the notification of the third block. The read-out ends with that block's exchange, in the
// file and in the buffer alike, instead of going on with the next segment.
TEST(ReadOutFailure, AnInterruptRequestEndsTheWholeReadOut) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  s.FillMemory(13);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  TempDir dir;
  const fs::path file = dir / "r.txt";
  // Four segments of 256 words, read in blocks of 24 words: two blocks are read, the third
  // exchange is the interrupted one.
  for (const bool into_file : {true, false}) {
    SCOPED_TRACE(into_file ? "file" : "buffer");
    std::vector<std::uint8_t> buffer(0x800, 0xA5);
    Progress progress;
    progress.then = [&progress] {
      if (progress.got.size() == 3) veldor::platform::RequestInterrupt();
    };
    const int result = into_file
                           ? ReadOutFile(0xC000, 0x800, file.c_str(), VELDOR_FILE_QXTEXT)
                           : ReadOutData(0xC000, 0x800, buffer.data());
    EXPECT_EQ(result, VELDOR_E_COMMUNICATION);
    EXPECT_EQ(progress.Codes(), (std::vector<unsigned>{21, 21, 21, 0}));
    if (into_file) {
      EXPECT_TRUE(ParseFile(file, VELDOR_FILE_QXTEXT) == s.Chip(0xC000, 2 * 24 * 2));
    } else {
      EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 2 * 24 * 2),
                s.sim().ChipBytes(0xC000, 2 * 24 * 2));
      EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 2 * 24 * 2, buffer.end()),
                std::vector<std::uint8_t>(0x800 - 2 * 24 * 2, 0xA5));
    }
    // The request was taken: the next connection and read-out run normally.
    ASSERT_EQ(s.Reconnect(), VELDOR_OK);
  }
  EXPECT_EQ(ReadOutFile(0xC000, 0x800, file.c_str(), VELDOR_FILE_QXTEXT), VELDOR_OK);
  EXPECT_TRUE(ParseFile(file, VELDOR_FILE_QXTEXT) == s.Chip(0xC000, 0x800));
}

TEST(VerifyFailure, ALinkFailureGivesMinus2AndDropsTheConnection) {
  ChipSession s("ZORA16F216");
  ASSERT_TRUE(s);
  ASSERT_EQ(s.Connect(), VELDOR_OK);
  std::vector<std::uint8_t> erased(64, 0xFF);
  Progress progress;
  s.sim().AddFaultAtNextFrame(Fault{FaultKind::kError, 0});
  EXPECT_EQ(VerifyData(0xC000, 64, erased.data()), VELDOR_E_COMMUNICATION);
  EXPECT_EQ(progress.got.back(), (std::pair<unsigned, intptr_t>{0, 0}));
  EXPECT_EQ(VerifyData(0xC000, 64, erased.data()), VELDOR_E_ADAPTER_NOT_CONNECTED);
  // The erase check's link failure likewise.
  ASSERT_EQ(s.Reconnect(), VELDOR_OK);
  s.sim().AddFaultAtNextFrame(Fault{FaultKind::kError, 0});
  EXPECT_EQ(EraseCheck(0xC000, 0x200), VELDOR_E_COMMUNICATION);
  EXPECT_EQ(EraseCheck(0xC000, 0x200), VELDOR_E_ADAPTER_NOT_CONNECTED);
}

}  // namespace
