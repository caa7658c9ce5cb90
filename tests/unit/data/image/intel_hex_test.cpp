// Intel-Hex: record checks, what the reader accepts and where it stops.
#include "veldor/data/intel_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "veldor.h"

namespace veldor::data::test {
namespace {

constexpr int kComplete = image_file::kFileComplete;
constexpr int kNoEnd = VELDOR_E_END_OF_FILE;
constexpr int Refused(int line) { return image_file::kInvalidTargetAddress + line; }

// One record line with its checksum (or a given wrong one) and a line end.
std::string Rec(std::uint16_t address, int type, std::vector<int> data, int checksum_offset = 0) {
  // The first entry is the record's count. It is not limited to a byte here: 256 data bytes give
  // 0x100, which is printed as 00 further down, and the tests use that for a record too long for
  // its own count.
  std::vector<int> bytes = {static_cast<int>(data.size()), address >> 8, address & 0xFF, type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  int sum = 0;
  for (int b : bytes) sum += b;
  // The two's complement of the byte sum, so that a sound record adds up to zero modulo 0x100. The
  // end record sums to 1 and gets 0xFF. An offset of 1 shifts the result by one: {1, 2} at 0x1000
  // sums to 0x15 and ends in 0xEC instead of 0xEB.
  bytes.push_back((0x100 - (sum & 0xFF) + checksum_offset) & 0xFF);
  std::string line = ":";
  for (int b : bytes) {
    char h[3];
    // The mask keeps every value at two digits, which is all that the buffer holds besides its
    // terminator.
    std::snprintf(h, sizeof h, "%02X", b & 0xFF);
    line += h;
  }
  return line + "\n";
}

// Ends in a line feed so that further lines can be appended to it.
const std::string kEnd = ":00000001FF\n";

// Counts upwards from first and wraps after 0xFF, so Seq(256) holds every byte value once.
std::vector<int> Seq(int n, int first = 0) {
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = (first + i) & 0xFF;
  return v;
}

// The expected counterpart of a record filled by Seq. Entries rise by address, as they must,
// because DefinedBytes lists an image in section order and the tests compare the two lists element
// by element.
ByteMap ByteRun(std::uint16_t addr, int n, int first = 0) {
  ByteMap m;
  for (int i = 0; i < n; ++i) {
    m.emplace_back(static_cast<std::uint16_t>(addr + i), static_cast<std::uint8_t>((first + i) & 0xFF));
  }
  return m;
}

std::string Lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// ---- Records --------------------------------------------------------------------------------

struct RecordCase {
  const char* name;
  std::string line;
  HexRecordCheck check;
};

// GoogleTest would otherwise print the bytes of the struct when a case fails.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class ParseHexRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ParseHexRecordTest, Checks) {
  HexRecord record;
  // Only the verdict is compared here; the fields of a valid record have their own test below.
  EXPECT_EQ(ParseHexRecord(GetParam().line, record), GetParam().check);
}

// Takes the line feed off what Rec returns, because the record parser and the reader's Line are
// given bare lines. The string must not be empty.
std::string NoLineEnd(std::string s) { return s.substr(0, s.size() - 1); }

constexpr HexRecordCheck kValid = HexRecordCheck::kValid;
constexpr HexRecordCheck kNoRecord = HexRecordCheck::kNotARecord;
constexpr HexRecordCheck kMalformed = HexRecordCheck::kMalformed;

// The verdict depends on how far a line gets. Without a colon, eight hex digits and a type up to 5
// it is no record, whatever follows, so an unknown type with a wrong checksum is still passed
// over. After that, any damage makes it malformed. The two count cases carry a correct checksum
// (03 + 01 + FC is 0x100), so only the mismatch between count and digits can reject them.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseHexRecordTest,
    ::testing::Values(RecordCase{"EndRecord", ":00000001FF", kValid},
                      RecordCase{"LowerCase", ":00000001ff", kValid},
                      RecordCase{"Data", ":10F000003140000AB240805A2001D2C32100D2D33D", kValid},
                      RecordCase{"HighestType", ":00000005FB", kValid},
                      RecordCase{"LongestRecord", NoLineEnd(Rec(0x1000, 0, Seq(255))), kValid},
                      // No record of a known type: passed over.
                      RecordCase{"NoColon", "00000001FF0", kNoRecord},
                      RecordCase{"HeaderCut", ":000001F", kNoRecord},
                      RecordCase{"BlankInTheHeader", ":000 0001FF", kNoRecord},
                      RecordCase{"HeaderNotHex", ":0000000GFF", kNoRecord},
                      RecordCase{"TypeAboveFive", ":00000006FA", kNoRecord},
                      RecordCase{"UnknownTypeWithAWrongChecksum", ":0000000600", kNoRecord},
                      // A record of a known type that is damaged: a malformed line.
                      RecordCase{"WrongChecksum", ":0000000100", kMalformed},
                      RecordCase{"DataWithAWrongChecksum", NoLineEnd(Rec(0x1000, 0, {1, 2}, 1)), kMalformed},
                      RecordCase{"ChecksumMissing", ":00000001", kMalformed},
                      RecordCase{"HalfAPairAtTheEnd", ":00000001FF0", kMalformed},
                      RecordCase{"NotHexInTheData", ":02100000G102EB", kMalformed},
                      RecordCase{"BlankInTheData", ":02100000 102EB", kMalformed},
                      RecordCase{"CountTooHigh", ":030000010000FC", kMalformed},
                      RecordCase{"CountTooLow", ":01000001000000FE", kMalformed},
                      RecordCase{"LongerThanACountCanSay", NoLineEnd(Rec(0x1000, 0, Seq(256))), kMalformed}),
    ByName());

TEST(ParseHexRecord, GivesTheFields) {
  HexRecord record;
  ASSERT_EQ(ParseHexRecord(":10F000003140000AB240805A2001D2C32100D2D33D", record), HexRecordCheck::kValid);
  EXPECT_EQ(record.count(), 0x10);
  EXPECT_EQ(record.address(), 0xF000);
  EXPECT_EQ(record.type(), hex_record::kData);
  ASSERT_EQ(record.data().size(), 16u);
  EXPECT_EQ(record.data()[0], 0x31);
  EXPECT_EQ(record.data()[15], 0xD3);
  // The size covers the whole record: four header bytes, 16 data bytes and the checksum.
  EXPECT_EQ(record.size, 21u);
}

// ---- Reading --------------------------------------------------------------------------------

struct HexCase {
  const char* name;
  std::string text;
  int expected;
  // The bytes that must be in the image after the read, also when the read fails. List them by
  // rising address.
  ByteMap loaded;
  // A mask of memory kinds that may take data. The default admits every kind.
  std::uint16_t load_kinds = 0xFF;
  std::vector<Area> map = kWholeSpace;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class IntelHexReadTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(IntelHexReadTest, Reads) {
  const HexCase& c = GetParam();
  MemoryImage image = BuildImage(c.map);
  // Must follow BuildImage, whose final ClearImage puts the load kinds back to 0xFF.
  image.SetLoadKinds(c.load_kinds);
  EXPECT_EQ(ReadIntelHex(c.text, image), c.expected);
  // Checked for failed reads as well, since the bytes loaded before the stop stay in the image.
  EXPECT_EQ(DefinedBytes(image), c.loaded);
}

// What 32 bytes from 0xFFF0 on leave behind: values 0 to 15 fill 0xFFF0-0xFFFF, and values 16 to
// 31 continue at 0x0000. The low addresses come first to match the order of DefinedBytes.
ByteMap Wrapped() {
  ByteMap m = ByteRun(0x0000, 16, 16);
  const ByteMap top = ByteRun(0xFFF0, 16, 0);
  m.insert(m.end(), top.begin(), top.end());
  return m;
}

// A plain number as the result is the line of the malformed record, counted from 1. Success needs
// an end record with no later record of a known type: data after the end is still loaded, but the
// read then reports a missing end. Lines that are no records do not disturb an end already seen,
// and nothing after Ctrl-Z is read.
INSTANTIATE_TEST_SUITE_P(
    Records, IntelHexReadTest,
    ::testing::Values(
        HexCase{"EndRecordAlone", ":00000001FF", kComplete, {}},
        HexCase{"EmptyFile", "", kNoEnd, {}},
        HexCase{"DataAndEnd", Rec(0x1000, 0, {1, 2, 3}) + kEnd, kComplete, ByteRun(0x1000, 3, 1)},
        HexCase{"DataAfterTheEnd", Rec(0x1000, 0, {1}) + kEnd + Rec(0x2000, 0, {2}), kNoEnd,
                {{0x1000, 1}, {0x2000, 2}}},
        // A damaged record of a known type stops the read at its line, with the bytes before it
        // loaded: its bytes would otherwise be missing from a run that reports success.
        HexCase{"WrongChecksumIsAMalformedLine", Rec(0x1000, 0, {1}) + Rec(0x2000, 0, {5}, 1) + kEnd, 2,
                {{0x1000, 1}}},
        HexCase{"CountNotMatchingTheDigits", Rec(0x1000, 0, {1}) + ":0310000001029C\n" + kEnd, 2, {{0x1000, 1}}},
        HexCase{"DamagedSegmentRecord", Rec(0, 2, {0x01, 0x00}, 1) + Rec(0x0010, 0, {7}) + kEnd, 1, {}},
        HexCase{"DamagedEndRecord", Rec(0x10, 0, {9}) + ":00000001FE\n", 2, {{0x0010, 9}}},
        HexCase{"LinesThatAreNoRecordsArePassedOver",
                "garbage\n:0000\n00000001FF\n:0000000GFF\n:00000006FA\n:0000000600\n" + Rec(0x10, 0, {9}) +
                    kEnd,
                kComplete, {{0x0010, 9}}},
        HexCase{"OnlyLinesThatAreNoRecords", "garbage\n:00000006FA\n", kNoEnd, {}},
        HexCase{"NoRecordAfterTheEnd", kEnd + "garbage\n\n", kComplete, {}},
        HexCase{"CtrlZEndsTheFile", Rec(0x10, 0, {9}) + kEnd + "\x1A" + Rec(0x20, 0, {8}), kComplete,
                {{0x0010, 9}}},
        HexCase{"NulPaddingAtTheEnd", Rec(0x10, 0, {9}) + kEnd + std::string(600, '\0'), kComplete,
                {{0x0010, 9}}},
        HexCase{"LowerCaseAndBlanks", "  " + Lower(Rec(0xABC0, 0, {0xDE})) + "   \r\n" + kEnd, kComplete,
                {{0xABC0, 0xDE}}},
        HexCase{"EndRecordWithData", Rec(0, 1, {0x55}), kComplete, {}},
        HexCase{"StartAddressesAreIgnored", Rec(0, 3, {1, 2, 3, 4}) + Rec(0, 5, {1, 2, 3, 4}) + kEnd, kComplete,
                {}},
        HexCase{"LongestRecord", Rec(0x1000, 0, Seq(255)) + kEnd, kComplete, ByteRun(0x1000, 255)},
        HexCase{"WrapsWithinTheRecord", Rec(0xFFF0, 0, Seq(32)) + kEnd, kComplete, Wrapped()}),
    ByName());

// A segment record gives a base of its first two bytes times 16: 0x0100 becomes 0x1000, and offset
// 0x0010 lands at 0x1010. The base holds until the next segment record. Base plus offset does not
// wrap: 0xF000 + 0x0FFF takes one byte at 0xFFFF and the next one stops the read. A base of
// 0x10000 already fails at its own line. A linear address record must have exactly two bytes, both
// zero.
INSTANTIATE_TEST_SUITE_P(
    Addresses, IntelHexReadTest,
    ::testing::Values(
        HexCase{"SegmentBase", Rec(0, 2, {0x01, 0x00}) + Rec(0x0010, 0, {7}) + kEnd, kComplete, {{0x1010, 7}}},
        HexCase{"SegmentBaseStays", Rec(0, 2, {0x01, 0x00}) + Rec(0, 0, {1}) + Rec(2, 0, {2}) + kEnd, kComplete,
                {{0x1000, 1}, {0x1002, 2}}},
        HexCase{"SegmentBaseBackToZero", Rec(0, 2, {0x01, 0x00}) + Rec(0, 2, {0, 0}) + Rec(0, 0, {1}) + kEnd,
                kComplete, {{0x0000, 1}}},
        HexCase{"SegmentBaseOfAFullSegment", Rec(0x10, 0, {1}) + Rec(0, 2, {0x10, 0x00}), 2, {{0x0010, 1}}},
        HexCase{"HighestSegmentBase", Rec(0, 2, {0x0F, 0xFF}) + Rec(0x000F, 0, {9}) + kEnd, kComplete,
                {{0xFFFF, 9}}},
        HexCase{"SegmentBaseAndAddressPastTheTop", Rec(0, 2, {0x0F, 0x00}) + Rec(0x0FFF, 0, {1, 2}), 2,
                {{0xFFFF, 1}}},
        HexCase{"SegmentRecordWithoutItsBytes", Rec(0, 2, {0x01}), 1, {}},
        HexCase{"SegmentRecordEmpty", Rec(0, 2, {}), 1, {}},
        HexCase{"SegmentRecordWithMoreBytes", Rec(0, 2, {0x01, 0x00, 0x55}) + Rec(0, 0, {3}) + kEnd, kComplete,
                {{0x1000, 3}}},
        HexCase{"LinearAddressZero", Rec(0, 4, {0, 0}) + Rec(0x20, 0, {1}) + kEnd, kComplete, {{0x0020, 1}}},
        HexCase{"LinearAddressOne", Rec(0x20, 0, {1}) + Rec(0, 4, {0, 1}) + kEnd, 2, {{0x0020, 1}}},
        HexCase{"LinearAddressWithOneByte", Rec(0, 4, {0}), 1, {}},
        HexCase{"LinearAddressWithThreeBytes", Rec(0, 4, {0, 0, 0}), 1, {}}),
    ByName());

// Unlike the whole address space used above, this map has gaps and several kinds, so a byte can be
// refused for its place or for its kind.
const std::vector<Area> kProgramMap = kSmallDevice;

// The load kinds decide what happens to a byte that does not fit. With 0x0C and 0x3E, bytes below
// 0x1000 are skipped without an error, while ROM under 0x0C is still refused. With 0x2F the
// unmapped address 0x0FFE is refused. Refusal is byte by byte: of three bytes at 0x02FE, two stay
// loaded and the one at 0x0300 fails.
INSTANTIATE_TEST_SUITE_P(
    RefusedBytes, IntelHexReadTest,
    ::testing::Values(
        HexCase{"OutsideMemory", Rec(0x1000, 0, {1}) + Rec(0x3000, 0, {1}) + kEnd, Refused(2), {{0x1000, 1}},
                0xFF, kProgramMap},
        HexCase{"PartOfTheRecordStays", Rec(0x02FE, 0, {1, 2, 3}) + kEnd, Refused(1), {{0x02FE, 1}, {0x02FF, 2}},
                0xFF, kProgramMap},
        HexCase{"RomWhileProgramming", Rec(0x8000, 0, {1}) + kEnd, Refused(1), {}, 0x2F, kProgramMap},
        HexCase{"RamWhileErasing", Rec(0x0200, 0, {1, 2}) + Rec(0xFC00, 0, {3}) + kEnd, kComplete,
                {{0xFC00, 3}}, 0x0C, kProgramMap},
        // Byte by byte: those below 0x1000 pass, those of the information memory from 0x1000 load.
        HexCase{"AcrossTheLimitWhileErasing", Rec(0x0FFE, 0, {1, 2, 3, 4}) + kEnd, kComplete,
                {{0x1000, 3}, {0x1001, 4}}, 0x0C, kProgramMap},
        HexCase{"AcrossTheLimitWhileCheckingErasure", Rec(0x0FFE, 0, {1, 2, 3, 4}) + kEnd, kComplete,
                {{0x1000, 3}, {0x1001, 4}}, 0x3E, kProgramMap},
        HexCase{"BelowTheLimitWhileProgramming", Rec(0x0FFE, 0, {1}) + kEnd, Refused(1), {}, 0x2F, kProgramMap},
        HexCase{"RomWhileErasing", Rec(0x8000, 0, {1}) + kEnd, Refused(1), {}, 0x0C, kProgramMap}),
    ByName());

TEST(IntelHexRead, TheReaderTakesOneLineAtATime) {
  MemoryImage image = BuildImage(kWholeSpace);
  IntelHexReader reader(image);
  // An empty optional means that reading may go on. The base of 0x2000 set here is kept inside the
  // reader across the following calls.
  EXPECT_EQ(reader.Line(NoLineEnd(Rec(0, 2, {0x02, 0x00}))), std::nullopt);
  EXPECT_EQ(reader.Line(NoLineEnd(Rec(0x0100, 0, {0xAA}))), std::nullopt);
  // End only reports the state so far and does not close the reader; further lines are accepted
  // after it.
  EXPECT_EQ(reader.End(), kNoEnd);
  EXPECT_EQ(reader.Line(":00000001FF"), std::nullopt);
  EXPECT_EQ(reader.End(), kComplete);
  EXPECT_EQ(reader.Line(":00000006FA"), std::nullopt);  // no record of a known type: the end stays seen
  EXPECT_EQ(reader.End(), kComplete);
  // Every call counts as a line, including the one passed over, so this fifth call reports 5.
  EXPECT_EQ(reader.Line(NoLineEnd(Rec(0xF000, 0, {1}))), 5);  // 0x2000 + 0xF000 is past the top
  EXPECT_EQ(DefinedBytes(image), (ByteMap{{0x2100, 0xAA}}));
}

}  // namespace
}  // namespace veldor::data::test
