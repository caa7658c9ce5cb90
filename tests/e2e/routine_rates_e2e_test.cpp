// veldor as a process programming the device types that write their flash through a routine in
// target RAM, against zora-sim as a process, at the slowest and the fastest line rate and with
// an adapter that answers the routine's start command late: every run must end with exit code
// 0 and a chip that holds the image over its old contents, with verify and without.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "chip_state.h"
#include "files.h"
#include "processes.h"
#include "program_folder.h"
#include "temp_dir.h"

namespace veldor::e2e {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using ByteMap = std::map<std::uint16_t, std::uint8_t>;

using veldor::testing::ReadFile;
using veldor::testing::WriteFile;

// QX-Text: "@address" before every run of consecutive bytes, 16 bytes a line, "q" at the end.
std::string QxText(const ByteMap& image) {
  std::string text;
  char buffer[8];
  std::optional<std::uint32_t> next;
  int on_line = 0;
  for (const auto& [address, value] : image) {
    if (!next || *next != address) {
      if (on_line != 0) text += "\r\n";
      std::snprintf(buffer, sizeof buffer, "@%04X", address);
      text += std::string(buffer) + "\r\n";
      on_line = 0;
    } else if (on_line == 16) {
      text += "\r\n";
      on_line = 0;
    }
    std::snprintf(buffer, sizeof buffer, on_line == 0 ? "%02X" : " %02X", value);
    text += buffer;
    ++on_line;
    next = address + 1u;
  }
  if (on_line != 0) text += "\r\n";
  return text + "q\r\n";
}

std::uint8_t Pattern(std::uint32_t address, std::uint32_t salt) {
  return static_cast<std::uint8_t>((address * 0x9Du + salt) ^ (address >> 7));
}

void PutRun(ByteMap& bytes, std::uint32_t start, std::uint32_t length, std::uint32_t salt) {
  for (std::uint32_t a = start; a < start + length; ++a) {
    bytes[static_cast<std::uint16_t>(a)] = Pattern(a, salt);
  }
}

struct Chip {
  const char* name;
  std::uint16_t main_start;  // start of the main flash; its first 1 KB is left alone (protected
                             // on one type)
};

// A program in main flash across a segment boundary, a table in the middle, the interrupt
// vectors, and a few constants in the first information segment.
ByteMap ImageFor(const Chip& chip) {
  ByteMap image;
  const std::uint32_t code = chip.main_start + 0x400u;
  PutRun(image, code + 0x1F0, 301, 1);
  PutRun(image, code + 0x1000 + 1, 77, 2);
  PutRun(image, 0xFFE0, 32, 3);
  PutRun(image, 0x1003, 17, 4);
  return image;
}

// What the chip held before: older code in the segments the image uses (around the image's
// bytes, so that the erase must keep them) and in a segment it leaves alone.
ByteMap OldContentsFor(const Chip& chip) {
  ByteMap old;
  const std::uint32_t code = chip.main_start + 0x400u;
  PutRun(old, code + 0x180, 0x300, 9);
  PutRun(old, code + 0x1000, 0x200, 10);
  PutRun(old, code + 0x2000, 0x40, 11);
  PutRun(old, 0xFF80, 0x60, 12);
  PutRun(old, 0x1020, 0x10, 13);
  return old;
}

struct RateCase {
  Chip chip;
  int baud;
  bool late_start;  // the adapter answers the routine's start command (0x16) 10 ms late
  bool verify;
  friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.chip.name << " " << c.baud; }
};

class RoutineProgramming : public ::testing::TestWithParam<RateCase> {
 protected:
  void SetUp() override {
    app_ = root_ / "app";
    runtime_ = root_ / "runtime";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    veldor::testing::MakeProgramFolder(app_, VELDOR_PROGRAM_FILE,
                                       {VELDOR_LIBRARY_FILE, VELDOR_PLATFORM_FILE});
  }
  void TearDown() override { sim_.Stop(); }

  veldor::testing::TempDir scratch_{"rates"};
  const fs::path root_ = scratch_.path();
  fs::path app_, runtime_;
  SimulatorProcess sim_;
};

TEST_P(RoutineProgramming, ProgramsTheImageAtTheRate) {
  const RateCase c = GetParam();
  const ByteMap image = ImageFor(c.chip);
  const ByteMap old = OldContentsFor(c.chip);
  const std::string image_file = (root_ / "app.txt").string();
  const std::string state_file = (root_ / "chip.hex").string();
  const std::string link = (root_ / "port").string();
  WriteFile(image_file, QxText(image));
  ChipState before;
  before.chip = c.chip.name;
  for (const auto& [address, value] : old) before.bytes[address] = value;
  WriteFile(state_file, ChipStateText(before));

  Strings extra;
  if (c.late_start) extra = {"--delay", "16:10"};
  ASSERT_TRUE(sim_.Start(ZORA_SIM_FILE, link, c.chip.name, state_file, extra)) << sim_.error();
  const Strings arguments = {"/COM:1",
                             std::string("/DEV:") + c.chip.name,
                             "/SVOLT:3.0",
                             "/BR:" + std::to_string(c.baud),
                             "/CMD:PRG",
                             "/PE:0",
                             "/PC:0",
                             c.verify ? "/PV:1" : "/PV:0",
                             "/PB:0",
                             image_file};
  const Finished run = RunProgram((app_ / "veldor").string(), arguments,
                                  BatchEnvironment(link, root_.string(), runtime_.string()));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string log = ReadFile(app_ / "VELDOR.LOG");
  EXPECT_NE(log.find("--> Ok."), std::string::npos) << log;

  ASSERT_EQ(sim_.Stop(), 0);
  const auto after = ParseChipState(ReadFile(state_file));
  ASSERT_TRUE(after) << ReadFile(state_file);
  // The old contents with the image on top; every other byte of the non-volatile memory is
  // still erased.
  ByteMap expected = old;
  for (const auto& [address, value] : image) expected[address] = value;
  std::set<std::uint16_t> addresses;
  for (const auto& [address, value] : expected) addresses.insert(address);
  for (const auto& [address, value] : after->bytes) addresses.insert(address);
  int differences = 0;
  for (const std::uint16_t address : addresses) {
    const auto want = expected.count(address) != 0 ? expected.at(address) : std::uint8_t{0xFF};
    if (after->At(address) == want) continue;
    if (++differences <= 8) {
      ADD_FAILURE() << std::hex << "0x" << address << ": chip 0x" << int(after->At(address))
                    << ", expected 0x" << int(want);
    }
  }
  EXPECT_EQ(differences, 0);
}

std::vector<RateCase> Cases() {
  const Chip chips[] = {{"ZORA16F216", 0xC000}, {"ZORA16F232", 0x8000}, {"ZORA16F248", 0x4000},
                        {"ZORA16F5B0", 0x8000}, {"ZORA16F5B8", 0x2000}, {"ZORA16F4A6", 0x8000},
                        {"ZORA16F4C8", 0x4000}};
  std::vector<RateCase> cases;
  for (const Chip& chip : chips) {
    cases.push_back({chip, 9600, false, true});
    cases.push_back({chip, 115200, false, true});
    cases.push_back({chip, 9600, true, true});
    cases.push_back({chip, 115200, true, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PmodeOneAndTwo, RoutineProgramming, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RateCase>& param_info) {
                           const RateCase& c = param_info.param;
                           return std::string(c.chip.name) + "_" + std::to_string(c.baud) +
                                  (c.late_start ? "_late_start" : "") +
                                  (c.verify ? "" : "_no_verify");
                         });

}  // namespace
}  // namespace veldor::e2e
