// The writers' layout, files read back identical, random images through both formats, and the
// detection of the file type.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "temp_dir.h"
#include "veldor.h"
#include "veldor/data/file_type.h"
#include "veldor/data/intel_hex.h"
#include "veldor/data/qx_text.h"

namespace veldor::data::test {
namespace {

namespace fs = std::filesystem;

// Adding 0x0101 raises both bytes of a word by one, so a lost, doubled or swapped word shows in
// the text: Words(3, 0x0100) gives 0x0100, 0x0201, 0x0302. The sum is cut to 16 bits, so long runs
// wrap round.
std::vector<std::uint16_t> Words(std::size_t n, std::uint16_t first) {
  std::vector<std::uint16_t> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<std::uint16_t>(first + 0x0101 * i);
  return w;
}

// Runs one writer from Open to Close on a string and returns the finished text. The writer type
// has to be named at the call, since it can't be deduced from a lambda passed as a std::function.
// The string is declared before the writer and so outlives the sink that fills it, and it is
// returned after Close, which adds the end line or record.
template <typename Writer>
std::string Written(const std::function<void(Writer&)>& write) {
  std::string out;
  Writer writer;
  writer.Open(std::make_unique<StringSink>(out));
  write(writer);
  EXPECT_TRUE(writer.Close());
  return out;
}

// Every line ends with CR LF, the last included.
void ExpectCrLfLines(const std::string& text) {
  // For an empty text size() - 2 would wrap to a huge position and substr would throw, so the
  // check stops here first.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // Both directions are checked: a bare LF fails the first test and a bare CR the second. The two
  // asserts keep the look at the neighbouring character inside the text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(text[i - 1], '\r') << "at " << i;
    }
    if (text[i] == '\r') {
      ASSERT_LT(i + 1, text.size());
      EXPECT_EQ(text[i + 1], '\n') << "at " << i;
    }
  }
}

class ImageFiles : public ::testing::Test {
 protected:
  fs::path Path(const char* name) const { return dir_ / name; }
  // Gives the bytes as they stand on disk: binary mode keeps CR LF from being turned into LF on
  // systems that translate line ends, which would hide what ExpectCrLfLines looks for. A file that
  // can't be opened gives an empty string.
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Binary again, so that CR, NUL and Ctrl-Z reach the disk unchanged. The stream is closed on
  // return, so a reader called next finds the whole text.
  static void Put(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }

 private:
  testing::TempDir dir_{"image"};
};

// ---- QX-Text writer -------------------------------------------------------------------------

TEST(QxTextWriter, ContinuingWordsShareLinesAndAddressLines) {
  // Three words take 6 bytes, so the second call at 0x1006 goes on where the first ended. No
  // second address line may appear, and the 3 + 5 words fill one line of 16 bytes exactly, which
  // ends without a blank.
  const std::string text = Written<QxTextWriter>([](QxTextWriter& w) {
    EXPECT_TRUE(w.WriteWords(0x1000, Words(3, 0x0100)));
    EXPECT_TRUE(w.WriteWords(0x1006, Words(5, 0x0403)));
  });
  EXPECT_EQ(text,
            "@1000\r\n"
            "00 01 01 02 02 03 03 04 04 05 05 06 06 07 07 08\r\n"
            "q\r\n");
}

// Each word goes out low byte first, 0xBBAA as "AA BB". A line of fewer than 16 bytes keeps the
// blank after its last byte, both before a new address line and before the closing q.
TEST(QxTextWriter, AGapStartsANewBlockAfterAShortLineEndedByABlank) {
  const std::string text = Written<QxTextWriter>([](QxTextWriter& w) {
    EXPECT_TRUE(w.WriteWords(0x1000, {{0xBBAA}}));
    EXPECT_TRUE(w.WriteWords(0x2000, {{0xDDCC}}));
  });
  EXPECT_EQ(text, "@1000\r\nAA BB \r\n@2000\r\nCC DD \r\nq\r\n");
}

// 17 words are 34 bytes, 0x22, and 0xFFDE + 0x22 is 0x10000, so the block ends exactly at the top
// of memory and must still be accepted. It fills two lines of 16 bytes and leaves one word for a
// short third line.
TEST(QxTextWriter, LongBlocksBreakEvery16Bytes) {
  const std::string text = Written<QxTextWriter>([](QxTextWriter& w) {
    EXPECT_TRUE(w.WriteWords(0xFFDE, Words(17, 0)));  // up to the last word of memory
  });
  EXPECT_EQ(text,
            "@FFDE\r\n"
            "00 00 01 01 02 02 03 03 04 04 05 05 06 06 07 07\r\n"
            "08 08 09 09 0A 0A 0B 0B 0C 0C 0D 0D 0E 0E 0F 0F\r\n"
            "10 10 \r\n"
            "q\r\n");
}

// One writer object makes both files. Eight words from 0x1000 end at 0x1010, so a writer that kept
// its position across Open would take the second block for a continuation and leave out "@1010".
TEST(QxTextWriter, EachFileStartsWithAnAddressLine) {
  std::string first, second;
  QxTextWriter w;
  w.Open(std::make_unique<StringSink>(first));
  ASSERT_TRUE(w.WriteWords(0x1000, Words(8, 0)));
  ASSERT_TRUE(w.Close());
  w.Open(std::make_unique<StringSink>(second));
  ASSERT_TRUE(w.WriteWords(0x1010, Words(1, 0x1111)));  // where the first file ended
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(second, "@1010\r\n11 11 \r\nq\r\n");
}

// Two words from 0xFFFE would reach 0x10002, so the call is refused as a whole: the text holds the
// one word of the next call. A refused call doesn't spoil the file, as the following write and
// Close succeed. The second Close fails because no file is open any more.
TEST(QxTextWriter, RefusesWithoutAFileAndPastTheTop) {
  QxTextWriter w;
  EXPECT_FALSE(w.WriteWords(0x1000, Words(1, 0)));
  EXPECT_FALSE(w.Close());
  std::string out;
  w.Open(std::make_unique<StringSink>(out));
  EXPECT_FALSE(w.WriteWords(0xFFFE, Words(2, 0)));
  EXPECT_TRUE(w.WriteWords(0xFFFE, Words(1, 0)));
  EXPECT_TRUE(w.Close());
  EXPECT_FALSE(w.Close());
  EXPECT_EQ(out, "@FFFE\r\n00 00 \r\nq\r\n");
}

// ---- Intel-Hex writer -----------------------------------------------------------------------

TEST(IntelHexWriter, WritesDataRecordsAndTheEndRecord) {
  // The record reads 04 data bytes, address F000, type 00, then the words low byte first. Its
  // bytes add up to 0x16F, and the check byte 0x91 brings the low byte of the sum to zero. The
  // empty write at 0xF100 must leave no record behind.
  const std::string text = Written<IntelHexWriter>([](IntelHexWriter& w) {
    EXPECT_TRUE(w.WriteWords(0xF000, {{0x4031, 0x0A00}}));
    EXPECT_TRUE(w.WriteWords(0xF100, {}));
  });
  EXPECT_EQ(text, ":04F000003140000A91\r\n:00000001FF\r\n");
}

// The length field is one byte, so 254 bytes, or 127 words, is the most that whole words can fill.
// 24 words give one record of 0x30 bytes. 200 words split into 127 and 73: 0xFE bytes at 0x2000,
// then 0x92 bytes at 0x20FE.
TEST(IntelHexWriter, RecordsHoldAtMost127Words) {
  std::vector<std::string> lines;
  const std::string text = Written<IntelHexWriter>([](IntelHexWriter& w) {
    EXPECT_TRUE(w.WriteWords(0x1000, Words(24, 0)));
    EXPECT_TRUE(w.WriteWords(0x2000, Words(200, 0)));
  });
  ExpectCrLfLines(text);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 9), ":30100000");
  EXPECT_EQ(lines[1].substr(0, 9), ":FE200000");
  EXPECT_EQ(lines[2].substr(0, 9), ":9220FE00");
  // A line is the colon and two digits for each byte: one of length, two of address, one of type
  // and one of check sum make five, and the data comes on top.
  EXPECT_EQ(lines[1].size(), 1 + 2 * (5 + 254u));
  EXPECT_EQ(lines[2].size(), 1 + 2 * (5 + 146u));
  EXPECT_EQ(lines[3], ":00000001FF");
  for (const std::string& line : lines) {
    HexRecord record;
    EXPECT_EQ(ParseHexRecord(line, record), HexRecordCheck::kValid) << line;
  }
}

// 0x81 words from 0xFF00 would end at 0x10002 and are refused; 0x80 words end at 0x10000 and fit.
// Reading the text back must then define 0x100 bytes.
TEST(IntelHexWriter, RefusesWithoutAFileAndPastTheTop) {
  IntelHexWriter w;
  EXPECT_FALSE(w.WriteWords(0x1000, Words(1, 0)));
  EXPECT_FALSE(w.Close());
  std::string out;
  w.Open(std::make_unique<StringSink>(out));
  EXPECT_FALSE(w.WriteWords(0xFF00, Words(0x81, 0)));
  EXPECT_TRUE(w.WriteWords(0xFF00, Words(0x80, 0)));
  EXPECT_TRUE(w.Close());
  MemoryImage image = BuildImage(kWholeSpace);
  EXPECT_EQ(ReadIntelHex(out, image), image_file::kFileComplete);
  EXPECT_EQ(DefinedBytes(image).size(), 0x100u);
}

// ---- Through files --------------------------------------------------------------------------

// Loads words of several blocks into an image, as a read-out would find them.
MemoryImage SampleImage() {
  MemoryImage image = BuildImage(kSmallDevice);
  // The three blocks cover 0x0200 to 0x02FF, 0x1000 to 0x109F and 0xFC00 to 0xFFFF. The gaps
  // between them make a writer start new blocks, and the last one reaches the top of memory.
  EXPECT_TRUE(LoadDataWords(image, 0x0200, Words(0x80, 0x1234)));
  EXPECT_TRUE(LoadDataWords(image, 0x1000, Words(0x50, 0x0F0F)));
  EXPECT_TRUE(LoadDataWords(image, 0xFC00, Words(0x200, 0x8001)));
  return image;
}

// Copies the words that hold data from the image to an open writer, one call for each list entry.
// Lengths in the list are in bytes, hence the division by two. A failed assert leaves this
// function but not the calling test.
template <typename Writer>
void WriteDataWords(MemoryImage& image, Writer& writer) {
  const auto list = image.BuildSectionList(ListKind::kDataWords);
  ASSERT_TRUE(list);
  for (const SectionEntry& e : *list) {
    if (e.length == 0) continue;
    std::vector<std::uint16_t> words(e.length / 2u);
    ASSERT_TRUE(image.GetWords(e.start, words, WordView::kData));
    ASSERT_TRUE(writer.WriteWords(e.start, words));
  }
}

// The same data and the same defined bytes (derived flags aside).
void ExpectSameCells(const MemoryImage& a, const MemoryImage& b) {
  // Flags outside this mask are left out of the comparison, since they may differ between an image
  // loaded directly and one read from a file.
  constexpr std::uint16_t kLoaded = cell::kHasData | cell::kBothDefined;
  ASSERT_EQ(a.sections().size(), b.sections().size());
  for (std::size_t s = 0; s < a.sections().size(); ++s) {
    const auto& ca = a.sections()[s].cells;
    const auto& cb = b.sections()[s].cells;
    // Equal sizes are asserted before the loop, because the same index is used in both images.
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t i = 0; i < ca.size(); ++i) {
      ASSERT_EQ(ca[i].flags & kLoaded, cb[i].flags & kLoaded) << "section " << s << " word " << i;
      ASSERT_EQ(ca[i].data, cb[i].data) << "section " << s << " word " << i;
    }
  }
}

// The copy is built from the same device as the source, so both have the same sections and
// ExpectSameCells can compare them cell by cell.
TEST_F(ImageFiles, QxTextFilesReadBackIdentical) {
  MemoryImage source = SampleImage();
  QxTextWriter writer;
  ASSERT_TRUE(writer.Open(Path("image.txt")));
  WriteDataWords(source, writer);
  ASSERT_TRUE(writer.Close());
  ExpectCrLfLines(Contents(Path("image.txt")));
  MemoryImage copy = BuildImage(kSmallDevice);
  EXPECT_EQ(ReadQXTextFile(Path("image.txt"), copy), image_file::kFileComplete);
  ExpectSameCells(source, copy);
  EXPECT_EQ(DetectFileTypeInFile(Path("image.txt")), file_type::kQxText);
}

TEST_F(ImageFiles, IntelHexFilesReadBackIdentical) {
  MemoryImage source = SampleImage();
  IntelHexWriter writer;
  ASSERT_TRUE(writer.Open(Path("image.hex")));
  WriteDataWords(source, writer);
  ASSERT_TRUE(writer.Close());
  ExpectCrLfLines(Contents(Path("image.hex")));
  MemoryImage copy = BuildImage(kSmallDevice);
  EXPECT_EQ(ReadIntelHexFile(Path("image.hex"), copy), image_file::kFileComplete);
  ExpectSameCells(source, copy);
  EXPECT_EQ(DetectFileTypeInFile(Path("image.hex")), file_type::kIntelHex);
}

TEST_F(ImageFiles, OpenAndReadFailuresAreFileErrors) {
  MemoryImage image = BuildImage(kSmallDevice);
  EXPECT_EQ(ReadQXTextFile(Path("missing.txt"), image), VELDOR_E_FILE_IO);
  EXPECT_EQ(ReadIntelHexFile(Path("missing.hex"), image), VELDOR_E_FILE_IO);
  EXPECT_EQ(DetectFileTypeInFile(Path("missing.txt")), VELDOR_E_FILE_IO);
  // A folder is a case of its own: some systems let it be opened for reading and fail at the first
  // read. Both failures must give the same error as a missing file.
  fs::create_directories(Path("folder"));
  EXPECT_EQ(ReadQXTextFile(Path("folder"), image), VELDOR_E_FILE_IO);
  EXPECT_EQ(ReadIntelHexFile(Path("folder"), image), VELDOR_E_FILE_IO);
  EXPECT_EQ(DetectFileTypeInFile(Path("folder")), VELDOR_E_FILE_IO);
  QxTextWriter qx;
  // Open can't create a file in a folder that doesn't exist. The writer is then as good as never
  // opened, so a later WriteWords or Close fails too.
  EXPECT_FALSE(qx.Open(Path("no-such-folder/out.txt")));
  EXPECT_FALSE(qx.WriteWords(0x1000, Words(1, 0)));
  IntelHexWriter hex;
  EXPECT_FALSE(hex.Open(Path("no-such-folder/out.hex")));
  EXPECT_FALSE(hex.Close());
}

TEST_F(ImageFiles, FileResultsMatchTheTextResults) {
  MemoryImage image = BuildImage(kSmallDevice);
  Put(Path("bad.txt"), "@1000\r\n01 02\r\n03\r\n");
  EXPECT_EQ(ReadQXTextFile(Path("bad.txt"), image), 3);
  Put(Path("empty.hex"), "");
  EXPECT_EQ(ReadIntelHexFile(Path("empty.hex"), image), VELDOR_E_END_OF_FILE);
  // The check sum is right, as 01 + 30 + 01 is 0x32 and 0x100 - 0x32 is 0xCE. What is refused is
  // therefore the address 0x3000, not the form of the record.
  Put(Path("refused.hex"), ":0130000001CE\r\n:00000001FF\r\n");
  EXPECT_EQ(ReadIntelHexFile(Path("refused.hex"), image), image_file::kInvalidTargetAddress + 1);
}

// Opening another file leaves the first one without its end line and starts the new one with an
// address line.
TEST_F(ImageFiles, ReopeningAWriterStartsTheNewFile) {
  QxTextWriter w;
  ASSERT_TRUE(w.Open(Path("a.txt")));
  ASSERT_TRUE(w.WriteWords(0x1000, Words(1, 0)));
  ASSERT_TRUE(w.Open(Path("b.txt")));
  // 0x1002 is where the word in a.txt ended, so a position carried over from the first file would
  // show as a missing "@1002".
  ASSERT_TRUE(w.WriteWords(0x1002, Words(1, 0)));
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(Contents(Path("b.txt")), "@1002\r\n00 00 \r\nq\r\n");
}

// ---- Random images through both formats -----------------------------------------------------

enum class Format { kQxText, kIntelHex };

// Writes the blocks in the given order without joining neighbours, so that the writer itself has
// to notice when one block continues another. Each start is paired with a count of words, not
// bytes.
std::string WriteBlocks(Format format, const MemoryImage& image,
                        const std::vector<std::pair<std::uint16_t, std::uint32_t>>& blocks) {
  std::string out;
  std::vector<std::uint16_t> words;
  // The auto parameter lets one body serve both writer types. Close runs inside it, so the text is
  // complete before it is returned.
  auto write = [&](auto& writer) {
    writer.Open(std::make_unique<StringSink>(out));
    for (auto [start, nwords] : blocks) {
      words.resize(nwords);
      EXPECT_TRUE(image.GetWords(start, words, WordView::kData));
      EXPECT_TRUE(writer.WriteWords(start, words));
    }
    EXPECT_TRUE(writer.Close());
  };
  if (format == Format::kQxText) {
    QxTextWriter w;
    write(w);
  } else {
    IntelHexWriter w;
    write(w);
  }
  return out;
}

int Read(Format format, const std::string& text, MemoryImage& image) {
  return format == Format::kQxText ? ReadQXText(text, image) : ReadIntelHex(text, image);
}

class RandomImageTest : public ::testing::TestWithParam<Format> {};

// Seeded, so that a failure repeats.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // The standard fixes the numbers that mt19937 gives for a seed, but not those of its
  // distributions. The tests take remainders of these values, so they build the same blocks with
  // each library. The cast is for platforms where the engine's result type is wider than 32 bits.
  std::uint32_t operator()() { return static_cast<std::uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

TEST_P(RandomImageTest, AFull64KImageRoundTrips) {
  Random random(0x5EED);
  MemoryImage source = BuildImage(kWholeSpace);
  std::vector<std::uint8_t> bytes(0x10000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  ASSERT_TRUE(source.LoadWords(0, bytes, LoadMode::kData));
  // The whole space in blocks of random length, each continuing the previous one.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> blocks;
  // The position is kept in 32 bits because the end, 0x10000, doesn't fit in 16. The minimum cuts
  // the last block to the words that are left, so the loop ends at exactly 0x10000: at 0xFFF0 at
  // most 8 words remain.
  for (std::uint32_t at = 0; at < 0x10000;) {
    const std::uint32_t n = std::min<std::uint32_t>(1 + random() % 300, (0x10000 - at) / 2);
    blocks.emplace_back(static_cast<std::uint16_t>(at), n);
    at += 2 * n;
  }
  const std::string text = WriteBlocks(GetParam(), source, blocks);
  ExpectCrLfLines(text);
  MemoryImage copy = BuildImage(kWholeSpace);
  ASSERT_EQ(Read(GetParam(), text, copy), image_file::kFileComplete);
  ExpectSameCells(source, copy);
}

TEST_P(RandomImageTest, ScatteredBlocksRoundTrip) {
  Random random(1234);
  for (int round = 0; round < 20; ++round) {
    MemoryImage source = BuildImage(kWholeSpace);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> blocks;
    // The first block starts at an even address from 0 to 126. The position stays even, so below
    // 0x10000 there is at least one word left and no block is empty.
    for (std::uint32_t at = 2 * (random() % 64); at < 0x10000;) {
      const std::uint32_t n = std::min<std::uint32_t>(1 + random() % 200, (0x10000 - at) / 2);
      std::vector<std::uint8_t> bytes(2 * n);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      ASSERT_TRUE(source.LoadWords(static_cast<std::uint16_t>(at), bytes, LoadMode::kData));
      blocks.emplace_back(static_cast<std::uint16_t>(at), n);
      // About one block in three is followed directly by the next; the others leave a gap of up to
      // 399 words. Both continued and new blocks thus occur, and a gap that passes the top of
      // memory ends the loop.
      at += 2 * n + 2 * (random() % 3 == 0 ? 0 : random() % 400);
    }
    MemoryImage copy = BuildImage(kWholeSpace);
    ASSERT_EQ(Read(GetParam(), WriteBlocks(GetParam(), source, blocks), copy), image_file::kFileComplete);
    ExpectSameCells(source, copy);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RandomImageTest, ::testing::Values(Format::kQxText, Format::kIntelHex),
                         [](const auto& p) { return std::string(p.param == Format::kQxText ? "QxText" : "IntelHex"); });

// ---- File type ------------------------------------------------------------------------------

struct DetectCase {
  const char* name;
  // A std::string rather than a C string, because one case holds NUL characters.
  std::string text;
  // Holds either a file type or an error code, as DetectFileType returns both through one int.
  int expected;
};

// GoogleTest finds this by the argument's namespace and prints the short name instead of the
// members, which would include a text of 3000 blanks.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectFileTypeTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectFileTypeTest, TheFirstNonEmptyLineDecides) {
  EXPECT_EQ(DetectFileType(GetParam().text), GetParam().expected);
}

// The cases fix what counts as empty: lines of blanks or NULs are passed over, and blanks before
// the mark are skipped, but a tab is not. The first other line settles the result even when a
// later one has a valid mark. When nothing stands before the end or a Ctrl-Z, the answer is the
// end of the file, not an unknown type.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectFileTypeTest,
    ::testing::Values(DetectCase{"QxText", "@F000\r\n00\r\nq\r\n", file_type::kQxText},
                      DetectCase{"IntelHex", ":00000001FF\r\n", file_type::kIntelHex},
                      DetectCase{"AfterEmptyLines", "\r\n   \n\n:10F00000\n", file_type::kIntelHex},
                      DetectCase{"AfterLeadingBlanks", "   @1000", file_type::kQxText},
                      DetectCase{"Comment", "; image\n@1000\n", VELDOR_E_FILE_TYPE},
                      DetectCase{"LeadingTab", "\t@1000\n", VELDOR_E_FILE_TYPE},
                      DetectCase{"OnlyTheFirstLineCounts", "q\n@1000\n", VELDOR_E_FILE_TYPE},
                      DetectCase{"AnAtSignAloneIsEnough", "@", file_type::kQxText},
                      DetectCase{"AfterNulPadding", std::string(4, '\0') + "\r\n:00000001FF\r\n",
                                 file_type::kIntelHex},
                      DetectCase{"CtrlZAlone", "\r\n\x1A@1000\n", VELDOR_E_END_OF_FILE},
                      DetectCase{"Empty", "", VELDOR_E_END_OF_FILE},
                      DetectCase{"OnlyBlankLines", "\n \r\n  \n", VELDOR_E_END_OF_FILE},
                      DetectCase{"AfterALongBlankLine", std::string(3000, ' ') + "\n:00000001FF\n",
                                 file_type::kIntelHex}),
    ByName());

// From a file, as from a text: Ctrl-Z ends it wherever it stands, also far into the file.
TEST_F(ImageFiles, CtrlZEndsAFile) {
  MemoryImage image = BuildImage(kWholeSpace);
  // This puts the Ctrl-Z far beyond what a usual stream buffer holds, so it arrives in a later
  // read than the first lines. The text after it is malformed in both files: the record there has
  // check byte 00 where FF is due.
  const std::string blanks(100000, '\n');
  Put(Path("late.txt"), "@1000\r\n01\r\n" + blanks + "q\r\n\x1A" + "garbage\r\n");
  EXPECT_EQ(ReadQXTextFile(Path("late.txt"), image), image_file::kFileComplete);
  Put(Path("late.hex"), blanks + ":00000001FF\r\n\x1A:0000000100\r\n");
  EXPECT_EQ(ReadIntelHexFile(Path("late.hex"), image), image_file::kFileComplete);
  Put(Path("nothing.hex"), "\x1A:00000001FF\r\n");
  EXPECT_EQ(DetectFileTypeInFile(Path("nothing.hex")), VELDOR_E_END_OF_FILE);
}

TEST_F(ImageFiles, DetectionReadsFiles) {
  Put(Path("blank.txt"), "\r\n\r\n");
  EXPECT_EQ(DetectFileTypeInFile(Path("blank.txt")), VELDOR_E_END_OF_FILE);
  // The literal is in two pieces because E is a hex digit and would otherwise be taken into the \x
  // escape.
  Put(Path("other.bin"), "\x7F" "ELF");
  EXPECT_EQ(DetectFileTypeInFile(Path("other.bin")), VELDOR_E_FILE_TYPE);
  // Detection has to go on through 200000 empty lines before it meets the line that decides.
  Put(Path("late.hex"), std::string(200000, '\n') + ":00000001FF\n");
  EXPECT_EQ(DetectFileTypeInFile(Path("late.hex")), file_type::kIntelHex);
}

}  // namespace
}  // namespace veldor::data::test
