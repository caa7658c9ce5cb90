// QX-Text: what the reader accepts and where it stops.
#include "veldor/data/qx_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_test_support.h"
#include "veldor.h"

namespace veldor::data::test {
namespace {

// Feeds QX-Text strings to the reader and checks two results side by side: the returned code and
// the bytes the image then holds. Each table row gives a text, the expected code and the expected
// bytes, and one parameterised test runs the row on a fresh image. The codes tell apart a finished
// file, a file without its end line, a malformed line (its bare line number) and a byte the image
// refuses (a base plus the line number). Bytes stored before a failure stay, so failing rows can
// expect contents too.
constexpr int kComplete = image_file::kFileComplete;
constexpr int kNoEnd = VELDOR_E_END_OF_FILE;
constexpr int Refused(int line) { return image_file::kInvalidTargetAddress + line; }

// Values count up from first and wrap after FF, with one blank between them and none at the end:
// Values(3, 1) is "01 02 03". Sixteen values make a full line, seventeen are one too many.
std::string Values(int n, int first = 0) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char v[4];
    std::snprintf(v, sizeof v, "%02X", (first + i) & 0xFF);
    if (i > 0) s += ' ';
    s += v;
  }
  return s;
}

// Counterpart of Values: the same n and first give the bytes that text loads from addr on. Entries
// must rise in address, as the comparison is by position; a run past 0xFFFF would wrap to 0 and
// break that order.
ByteMap ByteRun(std::uint16_t addr, int n, int first = 0) {
  ByteMap m;
  for (int i = 0; i < n; ++i) {
    m.emplace_back(static_cast<std::uint16_t>(addr + i), static_cast<std::uint8_t>((first + i) & 0xFF));
  }
  return m;
}

struct QxCase {
  const char* name;
  std::string text;
  int expected;
  ByteMap loaded;  // every byte the image holds afterwards, in address order
  // Rows about syntax leave this and the map at their defaults. A row with its own map has to
  // state the kinds too, because the map comes after them.
  std::uint16_t load_kinds = 0xFF;
  std::vector<Area> map = kWholeSpace;
};

// GoogleTest calls this to show the parameter in failure messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const QxCase& c, std::ostream* os) { *os << c.name; }

class QxTextReadTest : public ::testing::TestWithParam<QxCase> {};

TEST_P(QxTextReadTest, Reads) {
  const QxCase& c = GetParam();
  MemoryImage image = BuildImage(c.map);
  // Must come before the read, since it decides what the image takes: on the small device 0x0800
  // passes with 0x0C and is refused with 0x2F.
  image.SetLoadKinds(c.load_kinds);
  EXPECT_EQ(ReadQXText(c.text, image), c.expected);
  EXPECT_EQ(DefinedBytes(image), c.loaded);
}

// With the two digits of "00" this makes 1023 characters, exactly the length that fills one piece.
const std::string kBlanks1021(1021, ' ');

// The result is complete when the last line that is not blank is the end line, so data after an
// earlier "q" needs a new one. A line of 16 values keeps the block open, and the 17th byte lands
// at 0x1F10; a shorter line closes it, so data on the next line fails unless an address comes
// first.
INSTANTIATE_TEST_SUITE_P(
    Structure, QxTextReadTest,
    ::testing::Values(
        QxCase{"AddressDataEnd", "@1000\n01 02 03\nq\n", kComplete, ByteRun(0x1000, 3, 1)},
        QxCase{"WithoutEndLineLoadsAndFails", "@1000\n01 02 03\n", kNoEnd, ByteRun(0x1000, 3, 1)},
        QxCase{"EmptyFile", "", kNoEnd, {}},
        QxCase{"OnlyBlankLines", "\n   \n\r\n", kNoEnd, {}},
        QxCase{"OnlyTheEndLine", "q", kComplete, {}},
        QxCase{"UpperCaseEndAndCrLf", "@0010\r\nAB\r\nQ\r\n", kComplete, {{0x0010, 0xAB}}},
        QxCase{"LowerCaseDigits", "@abcd\nef 0a\nq", kComplete, {{0xABCD, 0xEF}, {0xABCE, 0x0A}}},
        QxCase{"BlanksAroundAndBetween", "   @2000  \n  1   2    3  \n q \n", kComplete, ByteRun(0x2000, 3, 1)},
        QxCase{"DataBeforeAnyAddress", "01 02\n", 1, {}},
        QxCase{"ShortLineEndsItsBlock", "@1F00\n01 02\n03\nq\n", 3, ByteRun(0x1F00, 2, 1)},
        QxCase{"FullLineContinues", "@1F00\n" + Values(16) + "\n" + Values(1, 16) + "\nq\n", kComplete,
               ByteRun(0x1F00, 17)},
        QxCase{"NewAddressAfterAShortLine", "@1000\n01\n@3000\n02\nq\n", kComplete,
               {{0x1000, 1}, {0x3000, 2}}},
        QxCase{"LinesAfterTheEndAreRead", "@1000\n01\nq\n@2000\n02\nq\n", kComplete, {{0x1000, 1}, {0x2000, 2}}},
        QxCase{"DataAfterAnEarlierEnd", "@1000\n01\nq\n@2000\n02\n", kNoEnd, {{0x1000, 1}, {0x2000, 2}}},
        QxCase{"EmptyLinesAfterTheEnd", "@1000\n01\nq\n\n   \n", kComplete, {{0x1000, 1}}},
        QxCase{"MalformedLineAfterTheEnd", "q\nxyz\n", 2, {}}),
    ByName());

// Some tools end a text file with Ctrl-Z or pad it with NUL characters.
const std::string kNulPadding(300, '\0');

// Ctrl-Z cuts the text even in the middle of a line, so "q" before it still counts and "q" after
// it does not. When adding rows, don't put a hex digit straight after \x1A in a literal, as C++
// would take it into the escape.
INSTANTIATE_TEST_SUITE_P(
    EndMarksAndPadding, QxTextReadTest,
    ::testing::Values(
        QxCase{"CtrlZEndsTheFile", "@1000\r\n01\r\nq\r\n\x1A", kComplete, {{0x1000, 1}}},
        QxCase{"NothingAfterCtrlZIsRead", "@1000\n01\nq\n\x1A@2000\n02\nxyz\n", kComplete, {{0x1000, 1}}},
        QxCase{"CtrlZRightAfterTheEndLine", "@1000\n01\nq\x1A", kComplete, {{0x1000, 1}}},
        QxCase{"CtrlZBeforeTheEndLine", "@1000\n01\n\x1Aq\n", kNoEnd, {{0x1000, 1}}},
        QxCase{"NulPaddingAtTheEnd", "@1000\r\n01\r\nq\r\n" + kNulPadding, kComplete, {{0x1000, 1}}},
        QxCase{"NulPaddingThenCtrlZ", "@1000\r\n01\r\nq\r\n" + kNulPadding + "\x1A", kComplete, {{0x1000, 1}}},
        // A line of NULs is an empty line, and counts as a line.
        QxCase{"NulLineCountsAsALine", "@1000\n" + kNulPadding + "\nxyz\n", 3, {}},
        QxCase{"NulsBesideTextAreNoPadding", "@1000\n01" + std::string(2, '\0') + "\nq\n", 2, {}}),
    ByName());

// One to four hex digits are accepted, and blanks but not tabs are trimmed around the line. A line
// that would pass 0xFFFF is rejected before its first byte is stored: "01 02" at 0xFFFF leaves the
// image empty and gives the bare line number.
INSTANTIATE_TEST_SUITE_P(
    AddressLines, QxTextReadTest,
    ::testing::Values(QxCase{"FiveDigits", "@01000\n00\nq\n", 1, {}},
                      QxCase{"OneDigit", "@F\n00\nq\n", kComplete, {{0x000F, 0}}},
                      QxCase{"NoDigits", "@\n", 1, {}},
                      QxCase{"HexPrefix", "@0x10\n", 1, {}},
                      QxCase{"Sign", "@+10\n", 1, {}},
                      QxCase{"BlankInside", "@ 10\n", 1, {}},
                      QxCase{"NotHex", "@10G0\n", 1, {}},
                      QxCase{"TrailingTabIsNotTrimmed", "@1000\t\n", 1, {}},
                      QxCase{"LeadingTabIsNotTrimmed", "\t@1000\n", 1, {}},
                      QxCase{"LastAddressOneByte", "@FFFF\n01\nq\n", kComplete, {{0xFFFF, 1}}},
                      QxCase{"LastAddressTwoBytesRunPastTheTop", "@FFFF\n01 02\nq\n", 2, {}},
                      QxCase{"FullLineEndingAtTheTop", "@FFF0\n" + Values(16) + "\nq\n", kComplete, ByteRun(0xFFF0, 16)},
                      // Continuing would run past 0xFFFF: no wrap to address 0.
                      QxCase{"NothingContinuesPastTheTop", "@FFF0\n" + Values(16) + "\n01\nq\n", 3,
                             ByteRun(0xFFF0, 16)}),
    ByName());

// The whole line is checked before anything is stored, so a wrong value or a seventeenth one
// leaves no bytes behind.
INSTANTIATE_TEST_SUITE_P(
    DataLines, QxTextReadTest,
    ::testing::Values(QxCase{"ThreeDigitValue", "@1000\n001\n", 2, {}},
                      QxCase{"SeventeenValues", "@1000\n" + Values(17) + "\n", 2, {}},
                      QxCase{"SixteenValuesWithManyBlanks", "@1000\n00  01   02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\nq",
                             kComplete, ByteRun(0x1000, 16)},
                      QxCase{"TabIsNotASeparator", "@1000\n01\t02\n", 2, {}},
                      QxCase{"NotHex", "@1000\n0G\n", 2, {}},
                      QxCase{"SignedValue", "@1000\n-1\n", 2, {}},
                      // A lone CR is not a line end: the address line runs on.
                      QxCase{"LoneCarriageReturn", "@1000\r01\nq\n", 1, {}}),
    ByName());

INSTANTIATE_TEST_SUITE_P(
    LongLines, QxTextReadTest,
    ::testing::Values(
        // 1022 characters and the line end: one piece, so the next line is line 3.
        QxCase{"1022CharactersAreOneLine", "@1000\n00" + std::string(1020, ' ') + "\n01\n", 3, {{0x1000, 0}}},
        QxCase{"1022CharactersWithCrLf", "@1000\r\n00" + std::string(1020, ' ') + "\r\n01\r\n", 3, {{0x1000, 0}}},
        // 1023 characters fill the piece: the line end comes as an empty line 3 of its own.
        QxCase{"1023CharactersSpillTheirLineEnd", "@1000\n00" + kBlanks1021 + "\n01\n", 4, {{0x1000, 0}}},
        QxCase{"LongerLinesComeInPieces", "@1000\n00" + kBlanks1021 + "01\n", 3, {{0x1000, 0}}},
        QxCase{"APieceOfALongLineCanBeTheEnd", "@1000\n00\n" + std::string(1023, ' ') + "q\n", kComplete,
               {{0x1000, 0}}}),
    ByName());

const std::vector<Area> kProgramMap = kSmallDevice;

// Unlike a syntax error, a refusal strikes byte by byte: from 0x02F8 eight bytes fit up to 0x02FF
// and stay, and the ninth stops the read. Bytes below 0x1000 that pass while erasing are dropped,
// not stored, so the expected contents leave them out.
INSTANTIATE_TEST_SUITE_P(
    RefusedBytes, QxTextReadTest,
    ::testing::Values(
        QxCase{"OutsideMemory", "@3000\n01\nq\n", Refused(2), {}, 0xFF, kProgramMap},
        QxCase{"RomWhileProgramming", "@1000\n01\n@8000\n01\nq\n", Refused(4), {{0x1000, 1}}, 0x2F, kProgramMap},
        QxCase{"PartOfTheLineStays", "@02F8\n" + Values(16) + "\nq\n", Refused(2), ByteRun(0x02F8, 8), 0xFF,
               kProgramMap},
        // Erase and erase check take programming files: RAM and registers below 0x1000 pass.
        QxCase{"RamWhileErasing", "@0200\n01 02\n@FC00\n03\nq\n", kComplete, {{0xFC00, 3}}, 0x0C, kProgramMap},
        QxCase{"RamWhileCheckingErasure", "@0200\n01 02\n@FC00\n03\nq\n", kComplete, {{0xFC00, 3}}, 0x3E,
               kProgramMap},
        QxCase{"NoMemoryBelow1000WhileErasing", "@0800\n01\nq\n", kComplete, {}, 0x0C, kProgramMap},
        QxCase{"NoMemoryBelow1000WhileProgramming", "@0800\n01\nq\n", Refused(2), {}, 0x2F, kProgramMap},
        QxCase{"RomAbove1000WhileErasing", "@8000\n01\nq\n", Refused(2), {}, 0x0C, kProgramMap}),
    ByName());

TEST(QxTextRead, LineNumbersBeyond16BitsAreReportedAsTheLast) {
  MemoryImage image = BuildImage(kWholeSpace);
  const std::string blank_lines(70000, '\n');
  EXPECT_EQ(ReadQXText(blank_lines + "x\n", image), image_file::kLastReportedLine);
  MemoryImage small = BuildImage(kSmallDevice);
  // The blank lines do not close the block opened by "@3000"; otherwise "01" would be malformed
  // and the base would be missing from the result.
  EXPECT_EQ(ReadQXText("@3000\n" + blank_lines + "01\n", small), Refused(image_file::kLastReportedLine));
  // Below that the line is exact.
  EXPECT_EQ(ReadQXText(std::string(65533, '\n') + "x\n", image), 65534);
}

// Line gives nothing for an accepted line and the line number for a rejected one. End only reports
// the state so far, so it can be asked between lines and reading can go on afterwards.
TEST(QxTextRead, TheReaderTakesOneLineAtATime) {
  MemoryImage image = BuildImage(kWholeSpace);
  QxTextReader reader(image);
  EXPECT_EQ(reader.Line("@1000"), std::nullopt);
  EXPECT_EQ(reader.Line(Values(16)), std::nullopt);
  EXPECT_EQ(reader.End(), kNoEnd);
  EXPECT_EQ(reader.Line("Q  "), std::nullopt);
  EXPECT_EQ(reader.End(), kComplete);
  EXPECT_EQ(reader.Line(""), std::nullopt);
  EXPECT_EQ(reader.End(), kComplete);
  // Fifth call, fifth line: the empty line before it was counted as well.
  EXPECT_EQ(reader.Line("zz"), 5);
  EXPECT_EQ(DefinedBytes(image), ByteRun(0x1000, 16));
}

}  // namespace
}  // namespace veldor::data::test
