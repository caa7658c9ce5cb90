// The chip's state file: the simulator's own Intel-Hex reader and writer, and the chip's
// memory and fuse going out and coming back.
#include "zora/sim/state_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.h"
#include "zora/sim/chip.h"

namespace zora::sim::test {
namespace {

namespace fs = std::filesystem;

// Each record carries a valid checksum, so the test turns on record types alone. The segment
// record 0x100A would move the base to 0x100A0, and the next one sets it back to 0; otherwise the
// block at 0xFFFD would land far higher. That block's three bytes end exactly at 0xFFFF.
TEST(SimIntelHexTest, ReadsDataAndAddressRecords) {
  const std::string text =
      "; a comment\r\n"
      ":0400100001020304E2\r\n"
      "\n"
      ":020000040000FA\n"
      ":02000002100AE2\n"  // segment base 0x100A0... overwritten below
      ":020000020000FC\n"
      ":03FFFD00AABBCCD0\n"
      ":0400000300000000F9\n"
      ":00000001FF\n"
      ":01000000FF00\n";  // after the end: ignored
  std::string error;
  const auto blocks = ParseIntelHex(text, &error);
  ASSERT_TRUE(blocks) << error;
  // Address records and the type 03 record yield no block. A third block would mean that the data
  // record after the end record had been read.
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ((*blocks)[0].address, 0x0010u);
  EXPECT_EQ((*blocks)[0].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ((*blocks)[1].address, 0xFFFDu);
  EXPECT_EQ((*blocks)[1].bytes, (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC}));
}

TEST(SimIntelHexTest, RejectsDamagedRecordsNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The type case has a correct checksum (0x07 + 0xF9 = 0x100), so only the unknown type can fail
  // it. The 600 digits exceed the 520 that a record with the largest count, 255, can have.
  const Case cases[] = {
      {"checksum", ":0400100001020304E3\n"},
      {"count", ":0500100001020304E2\n"},
      {"digit", ":04001000010203G4E2\n"},
      {"odd", ":0400100001020304E\n"},
      {"short", ":00000001\n"},
      {"no colon", "0400100001020304E2\n"},
      {"type", ":00000007F9\n"},
      {"too long", ":" + std::string(600, '0') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(
        ParseIntelHex(":00000000"
                      "00\n" +
                          c.text,
                      &error));
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
  }
}

// Neither block fits the simplest case: 40 bytes do not divide evenly into 16-byte records, and
// the second block ends on the last address, 0xFFFF.
TEST(SimIntelHexTest, WritesWhatItReads) {
  std::vector<HexBlock> blocks = {{0xC000, {}}, {0xFFF0, {}}};
  for (int i = 0; i < 40; ++i) blocks[0].bytes.push_back(static_cast<std::uint8_t>(i * 3));
  for (int i = 0; i < 16; ++i) blocks[1].bytes.push_back(static_cast<std::uint8_t>(0xF0 + i));
  const auto text = FormatIntelHex(blocks);
  EXPECT_EQ(text.substr(0, 9), ":10C00000");
  EXPECT_EQ(text.substr(text.size() - 12), ":00000001FF\n");
  const auto back = ParseIntelHex(text, nullptr);
  ASSERT_TRUE(back);
  // The reader returns one block per data record and does not join neighbours, so the 40 bytes
  // must be put together again before comparing.
  ASSERT_EQ(back->size(), 4u);  // 16 + 16 + 8, then 16
  std::vector<std::uint8_t> joined;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*back)[i].address, 0xC000 + 16 * i);
    joined.insert(joined.end(), (*back)[i].bytes.begin(), (*back)[i].bytes.end());
  }
  EXPECT_EQ(joined, blocks[0].bytes);
  EXPECT_EQ((*back)[3].bytes, blocks[1].bytes);
}

class SimStateFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return (dir_ / name).string(); }
  // A file that cannot be opened gives an empty string, which then fails the caller's comparison.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Must stay declared before dir_, whose initializer calls path() on it; members are initialized
  // in declaration order.
  veldor::testing::TempDir scratch_{"sim-state"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(SimStateFileTest, MemoryAndFuseComeBackIntoAFreshChip) {
  const auto& model = *FindChipModel("ZORA16F216");
  const auto path = Path("chip.hex");
  {
    Chip chip(model);
    ASSERT_TRUE(
        chip.LoadMemory(0xC000, std::vector<std::uint8_t>{0x31, 0x40, 0x00, 0x04}, nullptr));
    ASSERT_TRUE(chip.LoadMemory(0x1080, std::vector<std::uint8_t>{0x12}, nullptr));
    ASSERT_TRUE(chip.LoadMemory(0xFFFE, std::vector<std::uint8_t>{0x00, 0xC0}, nullptr));
    // Saved by mistake, this byte would come back as 0x77 in the second chip, where 0x00 is
    // expected.
    ASSERT_TRUE(chip.LoadMemory(0x0200, std::vector<std::uint8_t>{0x77}, nullptr));  // RAM
    chip.SetFuseBlown(true);
    std::string error;
    ASSERT_TRUE(SaveStateFile(chip, path, &error)) << error;
  }
  const auto text = Slurp(path);
  // These three header lines, one data record each for 0x1080, 0xC000 and 0xFFFE, and the end
  // record make up the seven lines counted below.
  EXPECT_EQ(text.rfind("; zora-sim chip state\n; chip=ZORA16F216\n; fuse=blown\n", 0), 0u) << text;
  // Erased records stay out, and so does the RAM.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 3 + 1);

  // A second chip, so that whatever it holds can only have come from the file.
  Chip chip(model);
  std::string error;
  ASSERT_TRUE(LoadStateFile(chip, path, &error)) << error;
  EXPECT_TRUE(chip.FuseBlown());
  // Low byte first: 0x31, 0x40 reads back as 0x4031.
  EXPECT_EQ(chip.PeekWord(0xC000), 0x4031);
  EXPECT_EQ(chip.PeekWord(0xC002), 0x0400);
  EXPECT_EQ(chip.PeekByte(0x1080), 0x12);
  EXPECT_EQ(chip.PeekWord(0xFFFE), 0xC000);
  EXPECT_EQ(chip.PeekWord(0xC004), 0xFFFF);
  EXPECT_EQ(chip.PeekByte(0x0200), 0x00);
}

TEST_F(SimStateFileTest, RefusesFilesForAnotherChipOrWithDataOutsideItsMemory) {
  const auto& model = *FindChipModel("ZORA16F114");
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  // Apart from the last case, whose checksum should be FF, the records are well formed, so the
  // refusal comes from the chip name, the address or the fuse word.
  const Case cases[] = {
      {"other chip", "; chip=ZORA16F216\n:00000001FF\n", "ZORA16F216"},
      {"peripheral", ":020120005A8003\n:00000001FF\n", "0x00120"},
      {"beyond 64 KB", ":020000040001F9\n:0100000000FF\n:00000001FF\n", "64 KB"},
      {"bad fuse word", "; fuse=maybe\n", "fuse"},
      {"bad record", ":0100000000FE\n", "checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Path("bad.hex");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load. Opening it also truncates what the previous case left under the same name.
    std::ofstream(path) << c.text;
    Chip chip(model);
    std::string error;
    EXPECT_FALSE(LoadStateFile(chip, path, &error));
    // Matching the message keeps a case from passing because the file was refused for some other
    // reason.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  Chip chip(model);
  std::string error;
  EXPECT_FALSE(LoadStateFile(chip, Path("missing.hex"), &error));
  EXPECT_FALSE(error.empty());
}

// Both header entries are optional: without a chip name there is nothing to compare with the
// model, and without a fuse entry the fuse stays intact.
TEST_F(SimStateFileTest, AFileWithoutNameOrFuseLoadsIntoAnyChip) {
  const auto path = Path("plain.hex");
  std::ofstream(path) << ":02FFFE0000F011\n:00000001FF\n";
  Chip chip(*FindChipModel("ZORA16C4E0"));
  std::string error;
  ASSERT_TRUE(LoadStateFile(chip, path, &error)) << error;
  EXPECT_EQ(chip.PeekWord(0xFFFE), 0xF000);
  EXPECT_FALSE(chip.FuseBlown());
}

}  // namespace
}  // namespace zora::sim::test
