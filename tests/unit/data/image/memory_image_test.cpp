// The memory image's building blocks: sections, walks over address ranges, loading, marking,
// protection and the three views of GetWords.
#include "veldor/data/memory_image.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "image_test_support.h"

namespace veldor::data::test {
namespace {

// ---- Sections -------------------------------------------------------------------------------

struct AddCase {
  const char* name;
  // Each of these must be accepted on its own, or the case stops before it tests anything.
  std::vector<Area> existing;
  Area added;
  AddSectionResult expected;
};

class AddSectionTest : public ::testing::TestWithParam<AddCase> {};

// Reduces an image to start and length of its sections, in the order in which the image holds
// them. Kinds are left out, so a test that cares about them has to check them separately.
std::vector<std::pair<std::uint16_t, std::uint16_t>> Places(const MemoryImage& image) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> places;
  for (const MemorySection& s : image.sections()) places.emplace_back(s.start, s.length);
  return places;
}

TEST_P(AddSectionTest, RefusesSectionsThatShareAnAddressOrAreNotWholeWords) {
  const AddCase& c = GetParam();
  MemoryImage image;
  for (const Area& a : c.existing) {
    ASSERT_EQ(image.AddMemorySection(a.kind, a.start, a.length, true), AddSectionResult::kAdded);
  }
  EXPECT_EQ(image.AddMemorySection(c.added.kind, c.added.start, c.added.length, true), c.expected);
  // A refused section must leave the list as it was.
  EXPECT_EQ(image.sections().size(), c.existing.size() + (c.expected == AddSectionResult::kAdded ? 1 : 0));

  // All at once, the same sections are taken.
  std::vector<SectionShape> shapes;
  // The same order as above, with the section under test last, so that the existing ones win any
  // conflict.
  for (const Area& a : c.existing) shapes.push_back({a.kind, a.start, a.length});
  shapes.push_back({c.added.kind, c.added.start, c.added.length});
  MemoryImage at_once;
  // The batch call reports kAdded even when it leaves a section out, so its result says nothing
  // about the single section. The comparison of places below is what shows that it was left out.
  EXPECT_EQ(at_once.AddMemorySections(shapes, true), AddSectionResult::kAdded);
  EXPECT_EQ(Places(at_once), Places(image));
}

// Ranges are half open, so touching sections do not overlap: 0x0F00 + 0x100 ends where 0x1000
// begins. A section may end exactly at 0x10000 (0xF000 + 0x1000), but 0xF800 + 0x1000 reaches
// 0x10800 and is refused. Emptiness is decided before overlap, which is why an empty section
// inside another one reports kNoAddress.
INSTANTIATE_TEST_SUITE_P(
    Table, AddSectionTest,
    ::testing::Values(
        AddCase{"TouchingBelow", {{F, 0x1000, 0x100}}, {F, 0x0F00, 0x100}, AddSectionResult::kAdded},
        AddCase{"TouchingAbove", {{F, 0x1000, 0x100}}, {F, 0x1100, 0x100}, AddSectionResult::kAdded},
        AddCase{"BetweenTwo", {{F, 0x1000, 0x100}, {F, 0x1200, 0x100}}, {R, 0x1100, 0x100}, AddSectionResult::kAdded},
        AddCase{"SharesLastByte", {{F, 0x1000, 0x100}}, {F, 0x10FE, 0x100}, AddSectionResult::kOverlap},
        AddCase{"SharesFirstByte", {{F, 0x1000, 0x100}}, {R, 0x0F02, 0x100}, AddSectionResult::kOverlap},
        AddCase{"Inside", {{F, 0x1000, 0x100}}, {R, 0x1040, 0x20}, AddSectionResult::kOverlap},
        AddCase{"Around", {{F, 0x1000, 0x100}}, {R, 0x0800, 0x1000}, AddSectionResult::kOverlap},
        AddCase{"AroundTheSecond", {{F, 0x1000, 0x100}, {F, 0x2000, 0x100}}, {R, 0x1800, 0x1000},
                AddSectionResult::kOverlap},
        AddCase{"SameAgain", {{F, 0x1000, 0x100}}, {F, 0x1000, 0x100}, AddSectionResult::kOverlap},
        AddCase{"EndsAtTopOfMemory", {}, {F, 0xF000, 0x1000}, AddSectionResult::kAdded},
        AddCase{"RunsPastTopOfMemory", {}, {F, 0xF800, 0x1000}, AddSectionResult::kNotWords},
        AddCase{"OddStart", {}, {F, 0x1001, 0x100}, AddSectionResult::kNotWords},
        AddCase{"OddLength", {}, {F, 0x1000, 0x101}, AddSectionResult::kNotWords},
        // An empty section holds no address: there is nothing to add, wherever it lies.
        AddCase{"EmptyAtZero", {}, {R, 0x0000, 0}, AddSectionResult::kNoAddress},
        AddCase{"EmptyAtZeroBesideOthers", {{F, 0x1000, 0x100}}, {R, 0x0000, 0}, AddSectionResult::kNoAddress},
        AddCase{"EmptyInsideAnother", {{F, 0x1000, 0x100}}, {R, 0x1010, 0}, AddSectionResult::kNoAddress}),
    ByName());

// In one pass, as one by one: a section that meets one taken before it (in the image already or
// earlier in the list) is left out, whatever its address; the rest end up in address order.
TEST(MemoryImage, AddingSectionsAtOnceTakesThemAsOneByOne) {
  // The order matters. 0x0180 is taken first and shuts out 0x0100 and 0x0200, which both reach
  // into it. Because 0x0200 was left out, it does not block 0x0280, which touches the end of
  // 0x0180. The section at 0x1000 meets the ROM already at 0x1040, while 0x1080 lies behind it.
  // The empty and the odd section are dropped.
  const std::vector<SectionShape> shapes = {
      {F, 0x0180, 0x100}, {F, 0x0100, 0x100}, {R, 0x0200, 0x100}, {R, 0x0280, 0x80},
      {R, 0x4000, 0},     {R, 0x4001, 0x10},  {I, 0x1000, 0x80},  {I, 0x1080, 0x80}};
  MemoryImage one_by_one;
  ASSERT_EQ(one_by_one.AddMemorySection(C, 0x1040, 0x20, true), AddSectionResult::kAdded);
  // The results are ignored because several of these are meant to be refused.
  for (const SectionShape& s : shapes) one_by_one.AddMemorySection(s.kind, s.start, s.length, true);
  MemoryImage at_once;
  ASSERT_EQ(at_once.AddMemorySection(C, 0x1040, 0x20, true), AddSectionResult::kAdded);
  ASSERT_EQ(at_once.AddMemorySections(shapes, true), AddSectionResult::kAdded);
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected = {
      {0x0180, 0x100}, {0x0280, 0x80}, {0x1040, 0x20}, {0x1080, 0x80}};
  EXPECT_EQ(Places(one_by_one), expected);
  EXPECT_EQ(Places(at_once), expected);
  EXPECT_EQ(at_once.sections()[1].kind, R);
  // One cell stands for a word, so 0x100 bytes make 0x80 cells.
  EXPECT_EQ(at_once.sections()[0].cells.size(), 0x80u);
  EXPECT_EQ(at_once.SectionAt(0x10FE), &at_once.sections()[3]);
  // The refused section at 0x1000 must not be found, although its neighbours at 0x1040 and 0x1080
  // exist.
  EXPECT_EQ(at_once.SectionAt(0x1000), nullptr);
  // Two adjacent sections of different kinds count as one stretch: 0x0180 + 0x180 ends at 0x0300,
  // the end of the RAM section. One word more leaves the memory.
  EXPECT_TRUE(at_once.RangeInKinds(0xFF, 0x0180, 0x180));
  EXPECT_FALSE(at_once.RangeInKinds(0xFF, 0x0180, 0x182));
}

TEST(MemoryImage, KeepsSectionsInAddressOrderWithZeroedCells) {
  // The sections are added out of address order on purpose, to show that the image sorts them.
  MemoryImage image;
  ASSERT_EQ(image.AddMemorySection(F, 0xFE00, 0x200, true), AddSectionResult::kAdded);
  ASSERT_EQ(image.AddMemorySection(R, 0x0200, 0x80, true), AddSectionResult::kAdded);
  // With false as the last argument the section exists but gets no cells, as checked below.
  ASSERT_EQ(image.AddMemorySection(I, 0x1000, 0x80, false), AddSectionResult::kAdded);
  ASSERT_EQ(image.sections().size(), 3u);
  EXPECT_EQ(image.sections()[0].start, 0x0200);
  EXPECT_EQ(image.sections()[1].start, 0x1000);
  EXPECT_EQ(image.sections()[2].start, 0xFE00);
  EXPECT_EQ(image.sections()[2].cells.size(), 0x100u);
  EXPECT_TRUE(image.sections()[1].cells.empty());
  // New cells start at zero. The erased value 0xFFFF only appears with ClearImage, so an image
  // that skips it does not look erased.
  for (const WordCell& c : image.sections()[0].cells) {
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.data, 0);
    EXPECT_EQ(c.target, 0);
  }
  image.RemoveSections();
  EXPECT_TRUE(image.sections().empty());
  EXPECT_FALSE(image.RangeInKinds(0xFF, 0x0200, 2));
}

TEST(Intersect, EmptyRangesHoldNoAddressAndEndsMayPassTheTop) {
  EXPECT_FALSE(Intersect(0, 0, 0x1000, 0x100));
  EXPECT_FALSE(Intersect(0x1000, 0x100, 0x1080, 0));
  EXPECT_FALSE(Intersect(0x1000, 0x100, 0x1100, 0x100));
  // The first range ends at 0x10010, past the 16-bit limit. The end has to be computed in a wider
  // type: cut to 16 bits it would be 0x0010, below the start, and the common piece of 0x10 bytes
  // would be lost.
  const auto piece = Intersect(0xFFF0, 0x20, 0xFF00, 0x100);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->start, 0xFFF0u);
  EXPECT_EQ(piece->length, 0x10u);
}

// ---- Walking ranges -------------------------------------------------------------------------

struct RangeCase {
  const char* name;
  // The kinds that the range may lie in, as a bit mask; 0xFF admits all of them.
  std::uint16_t mask;
  std::uint16_t start;
  std::uint16_t length;
  bool expected;
};

class RangeInKindsTest : public ::testing::TestWithParam<RangeCase> {
 protected:
  // Two adjacent flash segments, a one-word gap, then RAM.
  MemoryImage image = BuildImage({{F, 0x1000, 0x100, 2}, {R, 0x1202, 0x100}});
};

TEST_P(RangeInKindsTest, RangeMustLieWhollyInSectionsOfTheKinds) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(image.RangeInKinds(c.mask, c.start, c.length), c.expected);
}

// Touching sections can be crossed, but the single missing word at 0x1200 breaks any range that
// includes it. OddEdges runs from 0x1001 for 0x1FF bytes and so ends exactly at 0x1200, just
// before the gap. An empty range is false even where memory exists.
INSTANTIATE_TEST_SUITE_P(
    Table, RangeInKindsTest,
    ::testing::Values(RangeCase{"InOneSection", 0xFF, 0x1010, 0x20, true},
                      RangeCase{"WholeSection", 0xFF, 0x1000, 0x100, true},
                      RangeCase{"IntoAdjacentSection", F, 0x10F0, 0x20, true},
                      RangeCase{"OverTheGap", 0xFF, 0x11F0, 0x20, false},
                      RangeCase{"StartsInTheGap", 0xFF, 0x1200, 0x10, false},
                      RangeCase{"StartsBeforeEverything", 0xFF, 0x0FFE, 0x10, false},
                      RangeCase{"RunsPastTheLast", 0xFF, 0x12F0, 0x20, false},
                      RangeCase{"EmptyRange", 0xFF, 0x1000, 0, false},
                      RangeCase{"KindOutsideMask", R, 0x1010, 0x10, false},
                      RangeCase{"SecondPieceOutsideMask", F, 0x1202, 0x10, false},
                      RangeCase{"OddEdges", 0xFF, 0x1001, 0x1FF, true}),
    ByName());

TEST(WalkRange, LoadsAcrossAdjacentSectionsAndStopsAtTheGapAfterTheFirstPieces) {
  MemoryImage image = BuildImage({{F, 0x1000, 0x100, 2}, {R, 0x1202, 0x100}});
  // Ends exactly at the end of the first segment and goes on in the second.
  EXPECT_TRUE(LoadData(image, 0x10FE, Bytes({1, 2, 3, 4})));
  // The byte at the lower address is the low half of the word, so 1 and 2 read back as 0x0201.
  EXPECT_EQ(DataAt(image, 0x10FE), 0x0201);
  EXPECT_EQ(DataAt(image, 0x1100), 0x0403);
  // A gap of one word: the walk fails, but the bytes before the gap are stored.
  EXPECT_FALSE(LoadData(image, 0x11FE, Bytes({5, 6, 7, 8})));
  // A failed load is not undone. A caller that gets false has to expect that part of its bytes are
  // in the image.
  EXPECT_EQ(DataAt(image, 0x11FE), 0x0605);
  EXPECT_EQ(image.CellAt(0x1200), nullptr);
  // The walk does not resume behind the gap, so the RAM after it stays untouched.
  EXPECT_EQ(FlagsAt(image, 0x1202) & cell::kHasData, 0);
}

// ---- Loading --------------------------------------------------------------------------------

TEST(LoadWords, OneByteAtAnOddAddressDefinesOnlyTheHighByte) {
  MemoryImage image = BuildImage(kSmallDevice);
  ASSERT_TRUE(LoadData(image, 0xFC11, Bytes({0x12})));
  // The flags record each half of a word separately, which lets a later target read fill in the
  // missing half.
  EXPECT_EQ(FlagsAt(image, 0xFC10), cell::kHasData | cell::kHighDefined);
  // The low half still holds the erased value from ClearImage.
  EXPECT_EQ(DataAt(image, 0xFC10), 0x12FF);
  // The target's word arrives: only its low byte completes the image's data.
  ASSERT_TRUE(LoadDataWords(image, 0xFC10, {0xABCD}, LoadMode::kTarget));
  // The high byte 0x12 came from the image data and wins over the target's 0xAB; the undefined low
  // byte takes 0xCD.
  EXPECT_EQ(DataAt(image, 0xFC10), 0x12CD);
  EXPECT_EQ(image.CellAt(0xFC10)->target, 0xABCD);
}

TEST(LoadWords, AHalfDefinedWordIsComparedWithTheTargetInItsOtherByte) {
  // An erase check (range mode) by a file that holds the byte at 0xFC11 only.
  MemoryImage image = BuildImage(kSmallDevice);
  // Set before the data is loaded, since loading itself behaves differently in range mode.
  image.SetRangeMode(true);
  ASSERT_TRUE(LoadData(image, 0xFC11, Bytes({0x12})));
  ASSERT_TRUE(LoadDataWords(image, 0xFC10, {0xABCD}, LoadMode::kTarget));
  image.RefreshImage();
  std::array<std::uint16_t, 1> expected{};
  ASSERT_TRUE(image.GetWords(0xFC10, expected, WordView::kExpected, 0xFFFF));
  // The expected view takes the filler's byte where the image defines one and the target's byte
  // elsewhere: 0xFF from 0xFFFF above and 0xCD from the target below.
  EXPECT_EQ(expected[0], 0xFFCD);
  ASSERT_TRUE(image.GetWords(0xFC10, expected, WordView::kExpected, 0x5A00));
  // Only the high byte follows the new filler. Its low byte 0x00 is not used, because the image
  // does not define that half.
  EXPECT_EQ(expected[0], 0x5ACD);
}

// The load kinds of programming (0x2F) take everything but ROM; those of the erase check (0x3E)
// everything but RAM.
TEST(LoadWords, RefusesDataForKindsOutsideTheLoadKinds) {
  MemoryImage image = BuildImage(kSmallDevice);
  image.SetLoadKinds(0x2F);
  EXPECT_TRUE(LoadData(image, 0x0200, Bytes({0x55})));
  EXPECT_FALSE(LoadData(image, 0x8000, Bytes({0x55})));
  // A refusal because of the kind leaves no trace in the cell, not even a defined flag.
  EXPECT_EQ(FlagsAt(image, 0x8000), 0);
  image.SetLoadKinds(0x3E);
  // A different word than the first RAM load, so that flags left by that load cannot hide a
  // mistake.
  EXPECT_FALSE(LoadData(image, 0x0202, Bytes({0x55})));
  EXPECT_EQ(FlagsAt(image, 0x0202), 0);
  EXPECT_TRUE(LoadData(image, 0x8000, Bytes({0x55})));
  // The target's contents are stored whatever the load kinds.
  EXPECT_TRUE(LoadDataWords(image, 0x0204, {0x1234}, LoadMode::kTarget));
  EXPECT_EQ(image.CellAt(0x0204)->target, 0x1234);
}

TEST(LoadWords, InRangeModeTheDefinedBytesOfTheTargetCountAsErased) {
  MemoryImage image = BuildImage(kSmallDevice);
  image.SetRangeMode(true);
  ASSERT_TRUE(LoadData(image, 0xFD01, Bytes({0x00})));
  EXPECT_TRUE(MarkedAt(image, 0xFD00));  // image data in range mode designates an area to erase
  ASSERT_TRUE(LoadDataWords(image, 0xFD00, {0x1234}, LoadMode::kTarget));
  const WordCell* c = image.CellAt(0xFD00);
  // The high byte is defined by the image and therefore stored as erased, 0xFF, instead of the
  // 0x12 that was read. The undefined low byte keeps its real value 0x34.
  EXPECT_EQ(c->target, 0xFF34);
  // The image's own high byte 0x00 stays, and the low byte is completed from the target.
  EXPECT_EQ(c->data, 0x0034);
  EXPECT_NE(c->flags & cell::kTargetKnown, 0);
}

TEST(LoadWords, EmptyInputAndUnknownModes) {
  MemoryImage image = BuildImage(kSmallDevice);
  // No bytes at an even address make an empty range, and an empty range fails.
  EXPECT_FALSE(image.LoadWords(0xFC00, {}, LoadMode::kData));
  // At an odd address the walk covers the word, but no byte is stored.
  EXPECT_TRUE(image.LoadWords(0xFC01, {}, LoadMode::kData));
  EXPECT_EQ(FlagsAt(image, 0xFC00), 0);
  // A mode that is neither passes the bytes over.
  EXPECT_TRUE(image.LoadWords(0xFC00, Bytes({1, 2}), static_cast<LoadMode>(7)));
  EXPECT_EQ(FlagsAt(image, 0xFC00), 0);
  EXPECT_EQ(DataAt(image, 0xFC00), 0xFFFF);
}

TEST(LoadWords, AFullAddressSpaceLoadsInOneCall) {
  MemoryImage image = BuildImage(kWholeSpace);
  // 0x10000 bytes do not fit a 16-bit count. A length cut to 16 bits would be zero and the load
  // would fail as empty.
  std::vector<std::uint8_t> bytes(0x10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(image.LoadWords(0, bytes, LoadMode::kData));
  // The multiplication binds tighter than the mask, so the two halves are 0xF9 and 0xF2, and the
  // last word is 0xF9F2.
  EXPECT_EQ(DataAt(image, 0xFFFE), (0xFFFF * 7 & 0xFF) << 8 | (0xFFFE * 7 & 0xFF));
  // From an odd address the same count runs past 0xFFFF.
  EXPECT_FALSE(image.LoadWords(1, bytes, LoadMode::kData));
}

// ---- Automatic erase decision ---------------------------------------------------------------

struct RefreshCase {
  const char* name;
  std::uint16_t address;
  std::uint16_t data;
  // Empty when the target's word has not been read, which is different from a word read as 0xFFFF.
  std::optional<std::uint16_t> target;
  bool auto_erase;
  bool range_mode;
  bool marked;
};

class AutoEraseTest : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(AutoEraseTest, MarksASegmentWhenDataNeedsABitThatTheTargetHoldsAtZero) {
  const RefreshCase& c = GetParam();
  MemoryImage image = BuildImage(kSmallDevice);
  // Has to come after BuildImage, because its ClearImage switches automatic erase back on.
  image.SetAutoErase(c.auto_erase);
  ASSERT_TRUE(LoadDataWords(image, c.address, {c.data}));
  if (c.target) {
    ASSERT_TRUE(LoadDataWords(image, c.address, {*c.target}, LoadMode::kTarget));
  }
  // Set only now: loading image data in range mode marks by itself, and the table looks at the
  // decision of the refresh.
  image.SetRangeMode(c.range_mode);
  image.RefreshImage();
  EXPECT_EQ(MarkedAt(image, c.address), c.marked);
  // The refresh also settles the changed state that ClearImage sets.
  EXPECT_FALSE(image.changed());
}

// Programming can only turn ones into zeros, so an erase is due when data & ~target is not zero.
// For NeedsOnes, 0x00FF & ~0x0F0F leaves 0x00F0 and the segment is marked; 0x0F0F over 0xFFFF
// leaves nothing. Without a known target there is no ground to mark, and the EPROM case uses the
// values of NeedsOnes to show that the kind alone prevents it.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoEraseTest,
    ::testing::Values(RefreshCase{"NeedsOnes", 0xFC20, 0x00FF, 0x0F0F, true, false, true},
                      RefreshCase{"OnlyClearsBits", 0xFC20, 0x0F0F, 0xFFFF, true, false, false},
                      RefreshCase{"SameValue", 0xFC20, 0x1234, 0x1234, true, false, false},
                      RefreshCase{"TargetUnknown", 0xFC20, 0xFFFF, std::nullopt, true, false, false},
                      RefreshCase{"InformationFlash", 0x1082, 0x8000, 0x0000, true, false, true},
                      RefreshCase{"AutoEraseOff", 0xFC20, 0x00FF, 0x0F0F, false, false, false},
                      RefreshCase{"RangeMode", 0xFC20, 0x00FF, 0x0F0F, true, true, false},
                      RefreshCase{"EpromIsNeverErased", 0x5000, 0x00FF, 0x0F0F, true, false, false}),
    ByName());

TEST(RefreshImage, ToProgramForFlashEpromAndOtpNotForRamOrRom) {
  MemoryImage image = BuildImage(kSmallDevice);
  for (std::uint16_t a : std::initializer_list<std::uint16_t>{0x0200, 0x1000, 0x4000, 0x5000, 0x8000, 0xFC00}) {
    // ROM takes the data too, because ClearImage left the load kinds at 0xFF. Its missing flag
    // below is thus the refresh's decision and not a refused load.
    ASSERT_TRUE(LoadDataWords(image, a, {0x1234})) << std::hex << a;
  }
  image.RefreshImage();
  EXPECT_EQ(FlagsAt(image, 0x0200) & cell::kToProgram, 0);
  EXPECT_NE(FlagsAt(image, 0x1000) & cell::kToProgram, 0);
  EXPECT_NE(FlagsAt(image, 0x4000) & cell::kToProgram, 0);
  EXPECT_NE(FlagsAt(image, 0x5000) & cell::kToProgram, 0);
  EXPECT_EQ(FlagsAt(image, 0x8000) & cell::kToProgram, 0);
  EXPECT_NE(FlagsAt(image, 0xFC00) & cell::kToProgram, 0);
}

// ---- Protection -----------------------------------------------------------------------------

TEST(ProtectRange, UserLevelIsClearedAndDeviceLevelKeptByClearImage) {
  MemoryImage image = BuildImage(kSmallDevice);
  // Lengths are in bytes: 4 covers the words at 0xFC00 and 0xFC02.
  ASSERT_TRUE(image.ProtectRange(0xFC00, 4, ProtectLevel::kUser));
  ASSERT_TRUE(image.ProtectRange(0xFD00, 4, ProtectLevel::kDevice));
  EXPECT_EQ(FlagsAt(image, 0xFC02), cell::kUserProtected);
  EXPECT_EQ(FlagsAt(image, 0xFD02), cell::kDeviceProtected);
  // The first word behind the range must stay free.
  EXPECT_EQ(FlagsAt(image, 0xFD04), 0);
  image.RefreshImage();
  image.ClearImage();
  EXPECT_EQ(FlagsAt(image, 0xFC02), 0);
  EXPECT_EQ(FlagsAt(image, 0xFD02), cell::kDeviceProtected);  // Excluded is gone too
  // Clearing again shows that device protection does not wear off with repeated operations.
  image.ClearImage();
  EXPECT_EQ(FlagsAt(image, 0xFD00), cell::kDeviceProtected);
}

TEST(ProtectRange, ChangesNothingUnlessTheRangeLiesInSections) {
  MemoryImage image = BuildImage(kSmallDevice);
  EXPECT_FALSE(image.ProtectRange(0x10F0, 0x20, ProtectLevel::kUser));  // runs into 0x1100
  // Protection is all or nothing: the range is checked as a whole first, so even the part inside
  // the section stays unprotected. Loading differs here, as it keeps what it stored before a gap.
  EXPECT_EQ(FlagsAt(image, 0x10F0), 0);
  EXPECT_FALSE(image.ProtectRange(0x1000, 0, ProtectLevel::kUser));
  EXPECT_FALSE(image.ProtectRange(0x10F0, 0x20, ProtectLevel::kDevice));
  // Any kind of memory can be protected; a byte of a word protects the word.
  EXPECT_TRUE(image.ProtectRange(0x8001, 2, ProtectLevel::kDevice));
  EXPECT_EQ(FlagsAt(image, 0x8000), cell::kDeviceProtected);
  EXPECT_EQ(FlagsAt(image, 0x8002), cell::kDeviceProtected);
  EXPECT_EQ(FlagsAt(image, 0x8004), 0);
}

struct ProtectionCase {
  const char* name;
  ProtectLevel level;
  // Lifts device protection only. User protection holds with or without it.
  bool override_on;
  bool excluded;
};

class ProtectionTest : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(ProtectionTest, ProtectedWordsAreNotWrittenWithTheImageData) {
  const ProtectionCase& c = GetParam();
  MemoryImage image = BuildImage(kSmallDevice);
  ASSERT_TRUE(image.ProtectRange(0xFC20, 0x10, c.level));
  // Needed before the refresh, which decides which words are excluded, and after BuildImage, which
  // resets the setting.
  image.SetProtectionOverride(c.override_on);
  // Loading into protected words succeeds. Protection does not reject data; it takes effect at the
  // refresh.
  ASSERT_TRUE(LoadDataWords(image, 0xFC20, {0x1111, 0x2222}));
  ASSERT_TRUE(LoadDataWords(image, 0xFC20, {0xAAAA, 0xBBBB}, LoadMode::kTarget));
  image.RefreshImage();
  EXPECT_EQ((FlagsAt(image, 0xFC20) & cell::kExcluded) != 0, c.excluded);
  EXPECT_EQ((FlagsAt(image, 0xFC20) & cell::kToProgram) != 0, !c.excluded);
  std::array<std::uint16_t, 2> words{};
  ASSERT_TRUE(image.GetWords(0xFC20, words, WordView::kProgram));
  // For an excluded word the program view hands out the target's present contents in place of the
  // image data, so writing that view leaves the word's value as it is.
  EXPECT_EQ(words, (c.excluded ? std::array<std::uint16_t, 2>{0xAAAA, 0xBBBB}
                               : std::array<std::uint16_t, 2>{0x1111, 0x2222}));
}

// The last two rows differ only in the override and both stay excluded, which pins down that the
// override does not reach the user level.
INSTANTIATE_TEST_SUITE_P(Table, ProtectionTest,
                         ::testing::Values(ProtectionCase{"Device", ProtectLevel::kDevice, false, true},
                                           ProtectionCase{"DeviceOverridden", ProtectLevel::kDevice, true, false},
                                           ProtectionCase{"User", ProtectLevel::kUser, false, true},
                                           ProtectionCase{"UserDespiteOverride", ProtectLevel::kUser, true, true}),
                         ByName());

// ---- Marking and restricting ----------------------------------------------------------------

TEST(MarkKinds, WithAutomaticEraseTheWordsBecomeErasedData) {
  MemoryImage image = BuildImage(kSmallDevice);
  image.MarkKinds(I);
  // The words look as if a file had defined them all as 0xFFFF. The last word of the second
  // segment is checked to show that both segments were covered.
  EXPECT_EQ(FlagsAt(image, 0x10FE), cell::kHasData | cell::kBothDefined);
  EXPECT_EQ(DataAt(image, 0x10FE), 0xFFFF);
  EXPECT_FALSE(MarkedAt(image, 0x1000));  // not in range mode: the data decides at the refresh
  EXPECT_EQ(FlagsAt(image, 0xFC00), 0);
  // In range mode the same call also marks the segments, since there the data names the area to
  // erase and no comparison with the target decides it.
  image.SetRangeMode(true);
  image.MarkKinds(I);
  EXPECT_TRUE(MarkedAt(image, 0x1000));
  EXPECT_TRUE(MarkedAt(image, 0x1080));
}

TEST(MarkKinds, WithoutAutomaticEraseMarksEveryMainSegmentAndLeavesTheCells) {
  MemoryImage image = BuildImage(kSmallDevice);
  ASSERT_TRUE(image.ProtectRange(0xFE00, 2, ProtectLevel::kDevice));
  // Now only the segment marks are set. No data is placed in the cells, so nothing overwrites what
  // they hold.
  image.SetAutoErase(false);
  image.MarkKinds(F);
  for (std::uint16_t a : std::initializer_list<std::uint16_t>{0xFC00, 0xFD00, 0xFE00, 0xFF00}) EXPECT_TRUE(MarkedAt(image, a));
  EXPECT_FALSE(MarkedAt(image, 0x1000));
  EXPECT_EQ(FlagsAt(image, 0xFC00), 0);
  // The segment with a protected word is marked like the others, and its protection flag survives.
  // MarkKinds itself does not spare protected words.
  EXPECT_EQ(FlagsAt(image, 0xFE00), cell::kDeviceProtected);
  EXPECT_EQ(DataAt(image, 0xFC00), 0xFFFF);
}

TEST(MarkRange, MarksOnlyTheWordsOfTheRangeAndOnlyWhenItLiesInTheKinds) {
  MemoryImage image = BuildImage(kSmallDevice);
  // Range mode makes the marked words designate their segments, which the checks of MarkedAt below
  // rely on.
  image.SetRangeMode(true);
  EXPECT_FALSE(image.MarkRange(0xFBF0, 0x20, 0x0C));  // begins before the flash
  EXPECT_FALSE(image.MarkRange(0x8000, 0x10, 0x0C));  // ROM
  EXPECT_FALSE(MarkedAt(image, 0xFC00));
  // Both refused calls must leave the cells alone, although the first range reaches 0x10 bytes
  // into the flash.
  EXPECT_EQ(FlagsAt(image, 0xFC00), 0);
  // Eight bytes across a segment border: the words 0xFCFC and 0xFCFE in the first segment, 0xFD00
  // and 0xFD02 in the second. Both segments get marked although only two words of each are named.
  ASSERT_TRUE(image.MarkRange(0xFCFC, 8, 0x0C));
  EXPECT_EQ(FlagsAt(image, 0xFCFA), 0);
  EXPECT_EQ(FlagsAt(image, 0xFCFC), cell::kHasData | cell::kBothDefined);
  EXPECT_EQ(FlagsAt(image, 0xFD02), cell::kHasData | cell::kBothDefined);
  EXPECT_EQ(FlagsAt(image, 0xFD04), 0);
  EXPECT_TRUE(MarkedAt(image, 0xFC00));
  EXPECT_TRUE(MarkedAt(image, 0xFD00));
  EXPECT_FALSE(MarkedAt(image, 0xFE00));
}

TEST(RestrictToRange, DropsOnlyHasDataOutsideTheRange) {
  MemoryImage image = BuildImage(kSmallDevice);
  // Fills 0xFC00-0xFDFF, the first two flash segments, so that the range below has data on both
  // sides.
  ASSERT_TRUE(LoadData(image, 0xFC00, std::vector<std::uint8_t>(0x200, 0x5A)));
  EXPECT_FALSE(image.RestrictToRange(0xFBFE, 4));  // not wholly in memory: nothing changes
  EXPECT_NE(FlagsAt(image, 0xFC00) & cell::kHasData, 0);
  // RestrictToRange checks its range against the load kinds as well as against the sections.
  image.SetLoadKinds(0x2F);
  EXPECT_FALSE(image.RestrictToRange(0x8000, 2));  // ROM is not among the load kinds
  // Keeps 0xFC10-0xFD0F.
  ASSERT_TRUE(image.RestrictToRange(0xFC10, 0x100));
  // Outside the range the bytes stay defined and lose only the flag that counts them as data. Code
  // that looks at the defined flags alone, such as DefinedBytes, would still list them.
  EXPECT_EQ(FlagsAt(image, 0xFC0E), cell::kBothDefined);
  EXPECT_EQ(FlagsAt(image, 0xFC10), cell::kHasData | cell::kBothDefined);
  EXPECT_EQ(FlagsAt(image, 0xFD0E), cell::kHasData | cell::kBothDefined);
  EXPECT_EQ(FlagsAt(image, 0xFD10), cell::kBothDefined);
  // The kept range is contiguous, yet it comes out as two entries because the list is split at the
  // segment border 0xFD00.
  EXPECT_EQ(ToRuns(image.BuildSectionList(ListKind::kDataWords)),
            (Runs{{0xFC10, 0xF0, F}, {0xFD00, 0x10, F}}));
}

// ---- GetWords -------------------------------------------------------------------------------

TEST(GetWords, RefusesOddStartsEmptyRangesAndRangesOutsideTheSections) {
  MemoryImage image = BuildImage(kSmallDevice);
  // Recognisable values, so that a refused call that writes part of its output would show.
  std::array<std::uint16_t, 4> out{1, 2, 3, 4};
  EXPECT_FALSE(image.GetWords(0xFC01, out, WordView::kData));
  EXPECT_FALSE(image.GetWords(0xFC00, std::span<std::uint16_t>{}, WordView::kData));
  // Four words from 0xFFFC would end at 0x10004; the last possible start is 0xFFF8, used below.
  EXPECT_FALSE(image.GetWords(0xFFFC, out, WordView::kData));  // runs past 0xFFFF
  EXPECT_FALSE(image.GetWords(0x10FC, out, WordView::kData));  // runs into the gap at 0x1100
  EXPECT_EQ(out, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  // An unknown view leaves the output as it is.
  EXPECT_TRUE(image.GetWords(0xFFF8, out, static_cast<WordView>(9)));
  EXPECT_EQ(out, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
}

TEST(GetWords, ViewsOfOneImage) {
  MemoryImage image = BuildImage(kSmallDevice);
  // One protected word among free ones, to let the program view differ from the data view.
  ASSERT_TRUE(image.ProtectRange(0xFC02, 2, ProtectLevel::kDevice));
  ASSERT_TRUE(LoadDataWords(image, 0xFC00, {0x1111, 0x2222}));
  // Defines only the high half of the word at 0xFC04; the target supplies the low half 0xC0.
  ASSERT_TRUE(LoadData(image, 0xFC05, Bytes({0x33})));
  // Present contents that hold every bit the data needs: no segment erase.
  ASSERT_TRUE(LoadDataWords(image, 0xFC00, {0xF1F1, 0xB0B0, 0xF3C0, 0xD0D0}, LoadMode::kTarget));
  ASSERT_TRUE(LoadDataWords(image, 0x0200, {0x4444}));
  image.RefreshImage();
  std::array<std::uint16_t, 4> out{};
  ASSERT_TRUE(image.GetWords(0xFC00, out, WordView::kData));
  // Data where the image defines it and the target's bytes for the rest: the third word is mixed,
  // and the fourth comes wholly from the target.
  EXPECT_EQ(out, (std::array<std::uint16_t, 4>{0x1111, 0x2222, 0x33C0, 0xD0D0}));
  // The protected word at 0xFC02 does not ask for an erase either, although 0x2222 has bits that
  // 0xB0B0 lacks.
  ASSERT_FALSE(MarkedAt(image, 0xFC00));
  ASSERT_TRUE(image.GetWords(0xFC00, out, WordView::kProgram));
  // Differs from the data view only in the second word, where protection puts the target's 0xB0B0.
  EXPECT_EQ(out, (std::array<std::uint16_t, 4>{0x1111, 0xB0B0, 0x33C0, 0xD0D0}));
  ASSERT_TRUE(image.GetWords(0xFC00, out, WordView::kExpected, 0x5A5A));
  // The filler replaces every byte that the image defines, protected or not: 0x5A5A for the first
  // two words and 0x5AC0 for the half-defined one.
  EXPECT_EQ(out, (std::array<std::uint16_t, 4>{0x5A5A, 0x5A5A, 0x5AC0, 0xD0D0}));
  // Outside flash the program view is the data, protected or not.
  std::array<std::uint16_t, 1> ram{};
  ASSERT_TRUE(image.GetWords(0x0200, ram, WordView::kProgram));
  EXPECT_EQ(ram[0], 0x4444);
}

TEST(GetWords, AMarkedSegmentIsExpectedErasedInEveryByte) {
  MemoryImage image = BuildImage(kSmallDevice);
  // 0x00FF over a target of 0x0F0F needs bits set to one, so the refresh marks the segment.
  ASSERT_TRUE(LoadDataWords(image, 0xFC00, {0x00FF}));
  ASSERT_TRUE(LoadDataWords(image, 0xFC00, {0x0F0F, 0x1234}, LoadMode::kTarget));
  image.RefreshImage();
  ASSERT_TRUE(MarkedAt(image, 0xFC00));
  std::array<std::uint16_t, 2> out{};
  ASSERT_TRUE(image.GetWords(0xFC00, out, WordView::kExpected, 0xFFFF));
  // The second word has no image data, but the erase takes the whole segment, so its present
  // 0x1234 is not expected any more.
  EXPECT_EQ(out, (std::array<std::uint16_t, 2>{0xFFFF, 0xFFFF}));
  // The same image in range mode expects the target's bytes where the image defines none.
  image.SetRangeMode(true);
  // No refresh comes between: the view looks at range mode at the time of the call. The segment is
  // still marked, but in range mode that no longer decides the expected value.
  ASSERT_TRUE(image.GetWords(0xFC00, out, WordView::kExpected, 0xFFFF));
  EXPECT_EQ(out, (std::array<std::uint16_t, 2>{0xFFFF, 0x1234}));
}

TEST(ClearImage, ResetsDataTargetFlagsAndSettingsButKeepsMarks) {
  MemoryImage image = BuildImage(kSmallDevice);
  // Must precede the load, because loading data in range mode is what marks the segment that the
  // last check looks for.
  image.SetRangeMode(true);
  image.SetAutoErase(false);
  image.SetProtectionOverride(true);
  image.SetLoadKinds(0x0C);
  ASSERT_TRUE(LoadDataWords(image, 0xFC00, {0x1234}));
  ASSERT_TRUE(LoadDataWords(image, 0xFC00, {0x5678}, LoadMode::kTarget));
  image.RefreshImage();
  image.ClearImage();
  // The refresh above had settled this state, so it is ClearImage that sets it again.
  EXPECT_TRUE(image.changed());
  EXPECT_FALSE(image.range_mode());
  EXPECT_TRUE(image.auto_erase());
  EXPECT_FALSE(image.protection_override());
  EXPECT_EQ(image.LoadKinds(), 0xFF);
  const WordCell* c = image.CellAt(0xFC00);
  EXPECT_EQ(c->flags, 0);
  // Cleared cells hold the erased value, not the zero of newly added ones.
  EXPECT_EQ(c->data, 0xFFFF);
  EXPECT_EQ(c->target, 0xFFFF);
  // Marks outlive the clear, so an operation that starts with ClearImage can still find segments
  // marked before it.
  EXPECT_TRUE(MarkedAt(image, 0xFC00));
}

}  // namespace
}  // namespace veldor::data::test
