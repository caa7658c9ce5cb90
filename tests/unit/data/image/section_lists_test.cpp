// The memory image's answers: the section lists and the erase list, for the situations of the
// operations (program with automatic and explicit erase, erase by range, device and file, verify,
// erase check), one row per question.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "image_test_support.h"
#include "veldor/data/memory_image.h"

namespace veldor::data::test {
namespace {

using Setup = std::function<void(MemoryImage&)>;

// One row is one question to a prepared image: setup brings the image to a certain point of an
// operation, then a single list is built and compared. A later stage of the same operation needs a
// setup that goes further, for example one that has already done the first read.
struct ListCase {
  const char* name;
  Setup setup;
  std::optional<ListKind> list;  // none: the erase list
  Runs expected;
  // Passed on with a section list and ignored for the erase list. It stands before the map, so
  // rows with their own map must write the 0.
  std::uint16_t mask = 0;
  std::vector<Area> map = kSmallDevice;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class SectionListTest : public ::testing::TestWithParam<ListCase> {};

// A failed ASSERT inside a setup leaves just that helper function. The list is still built and
// compared, so look at the first failure reported.
TEST_P(SectionListTest, Answers) {
  const ListCase& c = GetParam();
  MemoryImage image = BuildImage(c.map);
  c.setup(image);
  const auto list = c.list ? image.BuildSectionList(*c.list, c.mask) : image.BuildEraseList();
  EXPECT_EQ(ToRuns(list), c.expected);
}

// The target's present contents for words, as a read into the image stores them.
void Target(MemoryImage& image, std::uint16_t addr, std::vector<std::uint16_t> words) {
  ASSERT_TRUE(LoadDataWords(image, addr, words, LoadMode::kTarget));
}
// Loads words in the default mode, as data of the operation, where Target records what the device
// holds now. The erase decision compares the two. Loading into a protected range also succeeds;
// the words are then simply not marked.
void Data(MemoryImage& image, std::uint16_t addr, std::vector<std::uint16_t> words) {
  ASSERT_TRUE(LoadDataWords(image, addr, words));
}
// Reads every word of a list from a target whose words all hold value.
void ReadList(MemoryImage& image, ListKind kind, std::uint16_t value) {
  // Plays one read-back round of the operation. What it stores can change the answer to the same
  // question, so asking for the list again afterwards gives the second round.
  const auto list = image.BuildSectionList(kind);
  ASSERT_TRUE(list);
  for (const SectionEntry& e : *list) {
    // The entry of length 0 closes the list and names no memory. Lengths are in bytes, so {0xFC10,
    // 8} takes four words.
    if (e.length != 0) Target(image, e.start, std::vector<std::uint16_t>(e.length / 2u, value));
  }
}

// Programming: flags 0x01 lifts the device protection; explicit erase (0x02) with the erase kinds.
void Program(MemoryImage& image, bool override_on = false, std::optional<std::uint16_t> erase = {}) {
  // Clearing comes first because it empties the image; data is loaded by the callers afterwards.
  // Device protection set earlier survives the clearing, which some setups rely on. Without an
  // erase argument automatic erase stays on.
  image.ClearImage();
  image.SetProtectionOverride(override_on);
  if (erase) {
    // Switching automatic erase does not by itself make the image work out its flags again. Here
    // the marking and loading that follow do that.
    image.SetAutoErase(false);
    image.MarkKinds(*erase);
  }
  image.SetLoadKinds(0x2F);
}

// Four words at 0xFC10 over erased flash: no erase needed.
void ProgramOverErased(MemoryImage& image) {
  // One read is enough here: programming can turn ones into zeros, and words holding 0xFFFF can
  // take any value without an erase.
  Program(image);
  Data(image, 0xFC10, {0x1234, 0x5678, 0x9ABC, 0xDEF0});
  ReadList(image, ListKind::kReadBackWords, 0xFFFF);
}

// The same words over flash that holds zeros: the segment at 0xFC00 is erased.
void ProgramOverZeros(MemoryImage& image) {
  Program(image);
  Data(image, 0xFC10, {0x1234, 0x5678, 0x9ABC, 0xDEF0});
  // Stops after the first read, which covered just the four data words. The zeros show that an
  // erase is needed, so the next question already concerns the rest of the segment.
  ReadList(image, ListKind::kReadBackWords, 0x0000);
}

// One word in every main segment (and in the second information segment) over zeros.
void ProgramEverySegment(MemoryImage& image, bool with_info) {
  Program(image);
  // 0xFFFF over zeros needs an erase, as programming cannot turn zeros back into ones. One such
  // word is enough to mark its whole segment.
  for (std::uint16_t a : std::initializer_list<std::uint16_t>{0xFC00, 0xFD00, 0xFE00, 0xFF00}) Data(image, a, {0xFFFF});
  // The information segment at 0x1000 gets no data, so the erase list must leave it out even when
  // this one is erased.
  if (with_info) Data(image, 0x1080, {0xFFFF});
  ReadList(image, ListKind::kReadBackWords, 0x0000);
}

// No read follows the load, since the erase is fixed by the kinds and not by what the target
// holds. The words at 0x1010 are loaded even when the kinds leave information memory out, which
// shows that writing does not depend on erasing.
void ProgramExplicit(MemoryImage& image, std::uint16_t erase_kinds) {
  Program(image, false, erase_kinds);
  Data(image, 0x1010, {0x1111, 0x2222});
  Data(image, 0xFC10, {0x1234, 0x5678, 0x9ABC, 0xDEF0});
}

// A protected range in the segment at 0xFC00, and data that makes the segment need an erase.
void ProgramAroundProtection(MemoryImage& image, bool second_read) {
  // Set before Program on purpose: the range 0xFC20 to 0xFC2F has to outlast the clearing of the
  // image.
  ASSERT_TRUE(image.ProtectRange(0xFC20, 0x10, ProtectLevel::kDevice));
  Program(image);
  Data(image, 0xFC00, {0xFFFF});
  // Without this read the setup stands before the first read-back, with it before the second.
  if (second_read) ReadList(image, ListKind::kReadBackWords, 0x0000);
}

// The protection is applied after the image is cleared, as the project settings file is.
void ProgramProtected(MemoryImage& image, ProtectLevel level, bool override_on) {
  Program(image, override_on);
  ASSERT_TRUE(image.ProtectRange(0xFC20, 0x10, level));
  // Eight words fill the protected range exactly. Zeros over 0xFFFF need no erase, so protection
  // alone decides whether they are written.
  Data(image, 0xFC20, std::vector<std::uint16_t>(8, 0x0000));
  ReadList(image, ListKind::kReadBackWords, 0xFFFF);
}

// Erase: range mode, flash only.
void Erase(MemoryImage& image) {
  // In range mode the marks say what is to be lost: the rest of a touched segment is read, erased
  // along with it and written back.
  image.ClearImage();
  image.SetRangeMode(true);
  image.SetLoadKinds(0x0C);
}
void EraseRange(MemoryImage& image, std::uint16_t start, std::uint16_t length) {
  Erase(image);
  // The mark must follow Erase, which clears the image.
  ASSERT_TRUE(image.MarkRange(start, length, 0x0C));
}

// Verify: every kind, protection lifted.
void Verify(MemoryImage& image) {
  image.ClearImage();
  image.SetProtectionOverride(true);
  image.SetLoadKinds(0x3F);
  // Three bytes leave the word at 0x0202 half defined, so its other byte has to be read before
  // whole words can be compared.
  ASSERT_TRUE(LoadData(image, 0x0200, Bytes({1, 2, 3})));
  Data(image, 0xFC00, {0x1234});
}

constexpr SectionEntry W = kWholeMainMemory;
// Mass erase is one special entry, taken from the library's constant. The same entry is expected
// for a device whose main flash starts at 0, so it does not describe the device's own addresses.
const Run kWhole{W.start, W.length, W.kind};
// The check after an erase goes by segment even when the erase itself was a single entry.
const Runs kMainSegments = {{0xFC00, 0x100, F}, {0xFD00, 0x100, F}, {0xFE00, 0x100, F}, {0xFF00, 0x100, F}};
const Runs kNothing = {};

// The rows follow one operation: read the data words, decide on the erase, read the rest of the
// segment, erase, write. With zeros at 0xFC10 to 0xFC17, the second read covers 0xFC00 to 0xFC0F
// and 0xFC18 to 0xFCFF. The write list then names the whole segment even though that second read
// is still to come, so the read must be done before the erase or the old contents are lost.
INSTANTIATE_TEST_SUITE_P(
    AutomaticErase, SectionListTest,
    ::testing::Values(
        ListCase{"FirstReadBackFetchesTheDataWords",
                 [](MemoryImage& m) { Program(m); Data(m, 0xFC10, {1, 2, 3, 4}); },
                 ListKind::kReadBackWords, {{0xFC10, 8, F}}},
        ListCase{"OverErasedFlashNothingMoreToRead", ProgramOverErased, ListKind::kReadBackWords, kNothing},
        ListCase{"OverErasedFlashNothingToErase", ProgramOverErased, std::nullopt, kNothing},
        ListCase{"OverErasedFlashWritesTheData", ProgramOverErased, ListKind::kProgramWords, {{0xFC10, 8, F}}},
        ListCase{"OverErasedFlashErasedWordsEmpty", ProgramOverErased, ListKind::kErasedWords, kNothing},
        ListCase{"OverZerosSecondReadFetchesTheRestOfTheSegment", ProgramOverZeros,
                 ListKind::kReadBackWords, {{0xFC00, 0x10, F}, {0xFC18, 0xE8, F}}},
        ListCase{"OverZerosErasesTheSegment", ProgramOverZeros, std::nullopt, {{0xFC00, 0x100, F}}},
        ListCase{"OverZerosWritesTheWholeSegment", ProgramOverZeros, ListKind::kProgramWords,
                 {{0xFC00, 0x100, F}}},
        ListCase{"OverZerosMarkedWordsAreTheData", ProgramOverZeros, ListKind::kMarkedWords, {{0xFC10, 8, F}}},
        ListCase{"OverZerosErasedWordsAreTheSegment", ProgramOverZeros, ListKind::kErasedWords,
                 {{0xFC00, 0x100, F}}},
        ListCase{"EveryMainSegmentGivesOneMassErase", [](MemoryImage& m) { ProgramEverySegment(m, false); },
                 std::nullopt, {kWhole}},
        ListCase{"MassEraseThenTheMarkedInformationSegment",
                 [](MemoryImage& m) { ProgramEverySegment(m, true); }, std::nullopt,
                 {kWhole, {0x1080, 0x80, I}}},
        ListCase{"ThreeOfFourMainSegmentsOneEraseEach",
                 [](MemoryImage& m) {
                   Program(m);
                   // 0xFD00 is left out; a mass erase would wipe a segment that nothing asked to
                   // change.
                   for (std::uint16_t a : std::initializer_list<std::uint16_t>{0xFC00, 0xFE00, 0xFF00}) Data(m, a, {0xFFFF});
                   ReadList(m, ListKind::kReadBackWords, 0x0000);
                 },
                 std::nullopt, {{0xFC00, 0x100, F}, {0xFE00, 0x100, F}, {0xFF00, 0x100, F}}},
        ListCase{"OtherKindsWriteTheirData",
                 [](MemoryImage& m) {
                   Program(m);
                   Data(m, 0x0200, {1});
                   // Two words make an entry of 4 bytes. None of these kinds is erased as a
                   // segment, so just the loaded words are written.
                   Data(m, 0x4000, {2, 3});
                   Data(m, 0x5000, {4});
                 },
                 ListKind::kProgramWords, {{0x0200, 2, R}, {0x4000, 4, P}, {0x5000, 2, E}}},
        ListCase{"OtherKindsNeedNoReadBack",
                 [](MemoryImage& m) {
                   // Both words are loaded whole, so nothing has to be filled in from the target;
                   // a single RAM byte would be different.
                   Program(m);
                   Data(m, 0x0200, {1});
                   Data(m, 0x5000, {4});
                 },
                 ListKind::kReadBackWords, kNothing},
        ListCase{"EpromAndOtpAreCheckedAfterTheErase",
                 [](MemoryImage& m) {
                   Program(m);
                   // RAM can be overwritten at will and does not appear in the expected list.
                   Data(m, 0x0200, {1});
                   Data(m, 0x4000, {2, 3});
                   Data(m, 0x5000, {4});
                 },
                 ListKind::kErasedWords, {{0x4000, 4, P}, {0x5000, 2, E}}},
        ListCase{"EntriesAreNotMergedAcrossSegments",
                 [](MemoryImage& m) { Data(m, 0xFCF8, {1, 2, 3, 4, 5, 6, 7, 8}); }, ListKind::kDataWords,
                 {{0xFCF8, 8, F}, {0xFD00, 8, F}}}),
    ByName());

// Access is by word, so a single byte at an odd address such as 0x0201 concerns the word at
// 0x0200. Its other byte must come from the target, or writing the word would change a byte the
// data does not mention.
INSTANTIATE_TEST_SUITE_P(
    HalfDefinedWords, SectionListTest,
    ::testing::Values(
        ListCase{"TheOtherByteOfARamWordIsReadBack",
                 [](MemoryImage& m) {
                   Program(m);
                   ASSERT_TRUE(LoadData(m, 0x0201, Bytes({0x12})));
                 },
                 ListKind::kReadBackWords, {{0x0200, 2, R}}},
        ListCase{"NotReadBackWithExplicitErase",
                 [](MemoryImage& m) {
                   // The explicit erase names main flash, not RAM, and still the half-defined RAM
                   // word is no longer read back.
                   Program(m, false, F);
                   ASSERT_TRUE(LoadData(m, 0x0201, Bytes({0x12})));
                 },
                 ListKind::kReadBackWords, kNothing},
        ListCase{"PartialUntilTheTargetIsKnown",
                 [](MemoryImage& m) {
                   ASSERT_TRUE(LoadData(m, 0x0201, Bytes({0x12})));
                   ASSERT_TRUE(LoadData(m, 0x5002, Bytes({0x34})));
                   // This supplies the missing byte at 0x5003, so that word leaves the list and
                   // the one at 0x0200 remains.
                   Target(m, 0x5002, {0xFFFF});
                 },
                 ListKind::kPartialWords, {{0x0200, 2, R}}}),
    ByName());

// The marks come from the chosen kinds, whatever the data covers. Main flash goes in one entry and
// information memory segment by segment. Old contents are not preserved here, so just the loaded
// words are written.
INSTANTIATE_TEST_SUITE_P(
    ExplicitErase, SectionListTest,
    ::testing::Values(
        ListCase{"MainMemoryInOneMassErase", [](MemoryImage& m) { ProgramExplicit(m, F); }, std::nullopt,
                 {kWhole}},
        ListCase{"WithInformationMemory", [](MemoryImage& m) { ProgramExplicit(m, 0x0C); }, std::nullopt,
                 {kWhole, {0x1000, 0x80, I}, {0x1080, 0x80, I}}},
        ListCase{"WritesOnlyTheData", [](MemoryImage& m) { ProgramExplicit(m, F); }, ListKind::kProgramWords,
                 {{0x1010, 4, I}, {0xFC10, 8, F}}},
        ListCase{"ReadsNothingBack", [](MemoryImage& m) { ProgramExplicit(m, F); }, ListKind::kReadBackWords,
                 kNothing},
        ListCase{"ChecksTheErasedMainSegments", [](MemoryImage& m) { ProgramExplicit(m, F); },
                 ListKind::kErasedWords, kMainSegments},
        ListCase{"ProtectedWordsAreReadButNotWritten",
                 [](MemoryImage& m) {
                   ASSERT_TRUE(m.ProtectRange(0xFD20, 0x10, ProtectLevel::kDevice));
                   Program(m, false, F);
                   // 0x80 words fill the segment from 0xFD00 to 0xFDFF, so a gap in a list can
                   // come only from the protected 0x10 bytes at 0xFD20.
                   Data(m, 0xFD00, std::vector<std::uint16_t>(0x80, 0x1234));
                 },
                 ListKind::kReadBackWords, {{0xFD20, 0x10, F}}},
        ListCase{"ProtectedWordsStayErased",
                 [](MemoryImage& m) {
                   ASSERT_TRUE(m.ProtectRange(0xFD20, 0x10, ProtectLevel::kDevice));
                   Program(m, false, F);
                   // The write list skips 0xFD20 to 0xFD2F although the mass erase covers them.
                   // With automatic erase, protected words would be written back instead.
                   Data(m, 0xFD00, std::vector<std::uint16_t>(0x80, 0x1234));
                 },
                 ListKind::kProgramWords, {{0xFD00, 0x20, F}, {0xFD30, 0xD0, F}}}),
    ByName());

// Under automatic erase, protected words are read together with the data words, before it is known
// whether their segment will be erased, because they would then have to be restored. The second
// read leaves out what is already known: 0xFC02 to 0xFC1F and 0xFC30 to 0xFCFF remain.
INSTANTIATE_TEST_SUITE_P(
    Protection, SectionListTest,
    ::testing::Values(
        ListCase{"ProtectedWordsAreReadBackFirst",
                 [](MemoryImage& m) { ProgramAroundProtection(m, false); }, ListKind::kReadBackWords,
                 {{0xFC00, 2, F}, {0xFC20, 0x10, F}}},
        ListCase{"ThenTheRestOfTheErasedSegment", [](MemoryImage& m) { ProgramAroundProtection(m, true); },
                 ListKind::kReadBackWords, {{0xFC02, 0x1E, F}, {0xFC30, 0xD0, F}}},
        ListCase{"AndTheWholeSegmentIsWrittenBack",
                 [](MemoryImage& m) { ProgramAroundProtection(m, true); }, ListKind::kProgramWords,
                 {{0xFC00, 0x100, F}}},
        ListCase{"DeviceProtectionKeepsDataOut",
                 [](MemoryImage& m) { ProgramProtected(m, ProtectLevel::kDevice, false); },
                 ListKind::kProgramWords, kNothing},
        ListCase{"OverrideLetsItIn", [](MemoryImage& m) { ProgramProtected(m, ProtectLevel::kDevice, true); },
                 ListKind::kProgramWords, {{0xFC20, 0x10, F}}},
        ListCase{"UserProtectionHoldsAgainstTheOverride",
                 [](MemoryImage& m) { ProgramProtected(m, ProtectLevel::kUser, true); },
                 ListKind::kProgramWords, kNothing},
        ListCase{"UserProtectionAlone", [](MemoryImage& m) { ProgramProtected(m, ProtectLevel::kUser, false); },
                 ListKind::kMarkedWords, kNothing},
        ListCase{"ProtectedOtpIsNotWritten",
                 [](MemoryImage& m) {
                   // Protects the middle one of three words, so the write list splits into two
                   // entries of 2 bytes around it.
                   ASSERT_TRUE(m.ProtectRange(0x4002, 2, ProtectLevel::kDevice));
                   Program(m);
                   Data(m, 0x4000, {1, 2, 3});
                 },
                 ListKind::kProgramWords, {{0x4000, 2, P}, {0x4004, 2, P}}}),
    ByName());

// A range from 0xFC10 with length 0x20 ends before 0xFC30, so 0xFC00 to 0xFC0F and 0xFC30 to
// 0xFCFF are saved and restored. If the range crosses into a second segment, both are erased and
// each keeps its own outer part: 0xF0 bytes on either side for 0xFCF0 to 0xFD0F.
INSTANTIATE_TEST_SUITE_P(
    EraseInRangeMode, SectionListTest,
    ::testing::Values(
        ListCase{"ReadsTheSegmentOutsideTheRange", [](MemoryImage& m) { EraseRange(m, 0xFC10, 0x20); },
                 ListKind::kReadBackWords, {{0xFC00, 0x10, F}, {0xFC30, 0xD0, F}}},
        ListCase{"ErasesTheSegment", [](MemoryImage& m) { EraseRange(m, 0xFC10, 0x20); }, std::nullopt,
                 {{0xFC00, 0x100, F}}},
        ListCase{"WritesBackWhatLiesOutside", [](MemoryImage& m) { EraseRange(m, 0xFC10, 0x20); },
                 ListKind::kProgramWords, {{0xFC00, 0x10, F}, {0xFC30, 0xD0, F}}},
        ListCase{"ARangeOverTwoSegments", [](MemoryImage& m) { EraseRange(m, 0xFCF0, 0x20); }, std::nullopt,
                 {{0xFC00, 0x100, F}, {0xFD00, 0x100, F}}},
        ListCase{"ARangeOverTwoSegmentsReadBack", [](MemoryImage& m) { EraseRange(m, 0xFCF0, 0x20); },
                 ListKind::kReadBackWords, {{0xFC00, 0xF0, F}, {0xFD10, 0xF0, F}}},
        ListCase{"AllFlash",
                 [](MemoryImage& m) {
                   Erase(m);
                   m.MarkKinds(0x0C);
                 },
                 std::nullopt, {kWhole, {0x1000, 0x80, I}, {0x1080, 0x80, I}}},
        ListCase{"AllFlashWritesNothingBack",
                 [](MemoryImage& m) {
                   Erase(m);
                   // With every flash segment marked completely, nothing lies outside the marks to
                   // be restored.
                   m.MarkKinds(0x0C);
                 },
                 ListKind::kProgramWords, kNothing},
        ListCase{"ProtectedOutsideTheRangeIsWrittenBack",
                 [](MemoryImage& m) {
                   ASSERT_TRUE(m.ProtectRange(0xFC80, 0x10, ProtectLevel::kDevice));
                   // The protected words at 0xFC80 are outside the range and return with the rest,
                   // in one entry without a break.
                   EraseRange(m, 0xFC00, 0x10);
                 },
                 ListKind::kProgramWords, {{0xFC10, 0xF0, F}}},
        ListCase{"ProtectedInsideTheRangeIsReadBack",
                 [](MemoryImage& m) {
                   ASSERT_TRUE(m.ProtectRange(0xFC00, 0x10, ProtectLevel::kDevice));
                   // The range covers the protected words and 0x10 bytes more. Those further bytes
                   // are not even read, so the list has a gap at 0xFC10.
                   EraseRange(m, 0xFC00, 0x20);
                 },
                 ListKind::kReadBackWords, {{0xFC00, 0x10, F}, {0xFC20, 0xE0, F}}},
        ListCase{"ButErasedAndNotWrittenBack",
                 [](MemoryImage& m) {
                   ASSERT_TRUE(m.ProtectRange(0xFC00, 0x10, ProtectLevel::kDevice));
                   // The list now starts at 0xFC20: the protected words were read but are not
                   // restored, as the range asks for their erasure.
                   EraseRange(m, 0xFC00, 0x20);
                 },
                 ListKind::kProgramWords, {{0xFC20, 0xE0, F}}},
        ListCase{"ByFileOneByteReadsTheWholeSegment",
                 [](MemoryImage& m) {
                   Erase(m);
                   // The byte at 0xFC11 is half of the word at 0xFC10, so no word of the segment
                   // is covered completely and every one is read.
                   ASSERT_TRUE(LoadData(m, 0xFC11, Bytes({0})));
                 },
                 ListKind::kReadBackWords, {{0xFC00, 0x100, F}}},
        ListCase{"ByFileOneByteWritesTheWholeSegmentBack",
                 [](MemoryImage& m) {
                   Erase(m);
                   // The word at 0xFC10 is part of the write-back too, for the sake of its other
                   // byte.
                   ASSERT_TRUE(LoadData(m, 0xFC11, Bytes({0})));
                 },
                 ListKind::kProgramWords, {{0xFC00, 0x100, F}}}),
    ByName());

// Verify works on whole words: three bytes at 0x0200 give an entry of 4 bytes, once the half word
// is completed. The check by device needs no data at all; its list comes from the memory map and
// the mask.
INSTANTIATE_TEST_SUITE_P(
    VerifyAndEraseCheck, SectionListTest,
    ::testing::Values(
        ListCase{"VerifyComparesTheDataWords", Verify, ListKind::kDataWords, {{0x0200, 4, R}, {0xFC00, 2, F}}},
        ListCase{"VerifyCompletesTheHalfWordFirst", Verify, ListKind::kPartialWords, {{0x0202, 2, R}}},
        ListCase{"EraseCheckByDeviceCoversAllButRam", [](MemoryImage&) {}, ListKind::kRegionWords,
                 {{0x1000, 0x80, I},
                  {0x1080, 0x80, I},
                  {0x4000, 0x40, P},
                  {0x5000, 0x40, E},
                  {0x8000, 0x100, C},
                  {0xFC00, 0x100, F},
                  {0xFD00, 0x100, F},
                  {0xFE00, 0x100, F},
                  {0xFF00, 0x100, F}},
                 0x3E},
        ListCase{"EraseCheckByRange",
                 [](MemoryImage& m) {
                   m.ClearImage();
                   m.SetRangeMode(true);
                   m.SetProtectionOverride(true);
                   m.SetLoadKinds(0x3E);
                   // Marking a range is enough for its words to count as data words, although no
                   // byte was loaded.
                   ASSERT_TRUE(m.MarkRange(0x4010, 0x10, 0x3E));
                 },
                 ListKind::kDataWords, {{0x4010, 0x10, P}}}),
    ByName());

// The last two numbers are the segment size and count: here two segments, at 0x0000 and 0x0100.
const std::vector<Area> kFlashAtZero = {{F, 0x0000, 0x100, 2}};
// Main flash is present but stays unmarked, so the question is about the segment at 0 alone.
const std::vector<Area> kInfoAtZero = {{I, 0x0000, 0x80}, {F, 0xFF00, 0x100}};
const std::vector<Area> kNoFlash = {{R, 0x0200, 0x100}, {C, 0xF000, 0x1000}};
const std::vector<Area> kInfoOnly = {{R, 0x0200, 0x100}, {I, 0x1000, 0x80, 2}};

// Address 0 is a special case because lists end with a zero entry. Entries that would start there
// are left out, while the mass erase entry is not affected by where the device's flash begins.
INSTANTIATE_TEST_SUITE_P(
    UnusualMaps, SectionListTest,
    ::testing::Values(
        ListCase{"ARunFromAddressZeroIsNeverListed",
                 [](MemoryImage& m) {
                   // These two words form one run from 0, so the word at 0x0002 disappears with
                   // it; loaded alone, as in the next row, it is listed.
                   Data(m, 0x0000, {1, 2});
                   Data(m, 0x0010, {3});
                   Data(m, 0x0100, {4});
                 },
                 ListKind::kDataWords, {{0x0010, 2, F}, {0x0100, 2, F}}, 0, kFlashAtZero},
        ListCase{"TheWordAfterAnUnselectedWordZero", [](MemoryImage& m) { Data(m, 0x0002, {1}); },
                 ListKind::kDataWords, {{0x0002, 2, F}}, 0, kFlashAtZero},
        ListCase{"AllMainMarkedWithASegmentAtZero",
                 [](MemoryImage& m) {
                   m.SetAutoErase(false);
                   m.MarkKinds(F);
                 },
                 std::nullopt, {kWhole}, 0, kFlashAtZero},
        ListCase{"AMarkedSegmentAtZeroIsNotListed",
                 [](MemoryImage& m) {
                   m.SetAutoErase(false);
                   m.MarkKinds(I);
                 },
                 std::nullopt, kNothing, 0, kInfoAtZero},
        ListCase{"NoFlashNoErase",
                 [](MemoryImage& m) {
                   m.SetAutoErase(false);
                   // Marks every kind, and still nothing is erased, as RAM and ROM have no flash
                   // segments.
                   m.MarkKinds(0x3F);
                 },
                 std::nullopt, kNothing, 0, kNoFlash},
        // Without main flash there is no main memory to mass-erase.
        ListCase{"InformationFlashOnlyErasesItsSegments",
                 [](MemoryImage& m) {
                   m.SetAutoErase(false);
                   m.MarkKinds(I);
                 },
                 std::nullopt, {{0x1000, 0x80, I}, {0x1080, 0x80, I}}, 0, kInfoOnly},
        ListCase{"InformationFlashOnlyNothingMarked", [](MemoryImage&) {}, std::nullopt, kNothing, 0,
                 kInfoOnly}),
    ByName());

// CountSectionWords receives just a pointer, so the closing zero entry is what stops it. Three
// words and one word in separate entries add up to 4.
TEST(SectionList, EndsWithTheZeroEntrySoThatItsWordsCanBeCounted) {
  MemoryImage image = BuildImage(kSmallDevice);
  ASSERT_TRUE(LoadDataWords(image, 0xFC10, {1, 2, 3}));
  ASSERT_TRUE(LoadDataWords(image, 0x1000, {4}));
  const auto list = image.BuildSectionList(ListKind::kDataWords);
  ASSERT_TRUE(list);
  EXPECT_EQ(CountSectionWords(list->data()), 4u);
  const auto empty = image.BuildSectionList(ListKind::kErasedWords);
  ASSERT_TRUE(empty);
  // A list without any words is still a valid list and holds the closing entry alone.
  EXPECT_EQ(empty->size(), 1u);
  EXPECT_EQ(CountSectionWords(empty->data()), 0u);
}

TEST(SectionList, DerivedFlagsAreRefreshedOnlyAfterAChange) {
  MemoryImage image = BuildImage(kSmallDevice);
  ASSERT_TRUE(LoadDataWords(image, 0xFC00, {0x00FF}));
  // The data needs 0x00FF where the target holds 0x0F0F: the bits 0x00F0 would have to go from
  // zero to one, which takes an erase of the segment.
  ASSERT_TRUE(LoadDataWords(image, 0xFC00, {0x0F0F}, LoadMode::kTarget));
  // Automatic erase is switched off only after the change, without a change of its own: the
  // decision is taken with the setting in force at the next question.
  image.SetAutoErase(false);
  // This question settles the flags with automatic erase off and so uses up the pending change.
  EXPECT_EQ(ToRuns(image.BuildEraseList()), kNothing);
  image.SetAutoErase(true);
  EXPECT_FALSE(image.changed());
  // Still the old answer, because switching the setting back did not count as a change. Code that
  // switches it must change something else before it asks again.
  EXPECT_EQ(ToRuns(image.BuildEraseList()), kNothing);
  image.SetProtectionOverride(false);  // any change
  EXPECT_EQ(ToRuns(image.BuildEraseList()), (Runs{{0xFC00, 0x100, F}}));
}

}  // namespace
}  // namespace veldor::data::test
