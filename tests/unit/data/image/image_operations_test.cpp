// The memory image driven in the order in which the program, erase, erase check and verify
// operations ask their questions, against a simulated chip whose flash can only clear bits when
// written and is erased in whole segments. What counts is what the chip holds afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "image_test_support.h"
#include "veldor/data/memory_image.h"

namespace veldor::data::test {
namespace {

// A 64K address space held as 0x8000 words. Write, EraseSegment and MassErase follow the rules of
// the memory kind at an address, while operator[] sets a word directly and is meant for preparing
// or damaging contents. The chip keeps a reference to the image and asks it for the sections, so
// the image must outlive it.
class Chip {
 public:
  explicit Chip(const MemoryImage& layout) : layout_(layout) {
    // Both bytes start as i % 251 and the high one is then changed by 0x5A: the word at 0xFD20 has
    // i = 32400, remainder 21, and becomes 0x4F15. The low byte stays at 250 or below, so no word
    // starts out looking erased, and the period of 251 words doesn't fall in step with
    // power-of-two segments.
    for (std::size_t i = 0; i < words_.size(); ++i) {
      // Distinct, mostly-programmed contents, so that lost words are noticed.
      words_[i] = static_cast<std::uint16_t>(0x0101 * (i % 251) ^ 0x5A00);
    }
  }

  std::uint16_t& operator[](std::uint32_t addr) { return words_[addr / 2]; }
  std::uint16_t at(std::uint32_t addr) const { return words_[addr / 2]; }

  // Writing 0x1234 over an erased word gives 0x1234, but over 0x4F15 it gives 0x0214, so a missing
  // erase shows in the contents. A write to ROM is dropped without an error, and one outside all
  // sections fails the test.
  void Write(std::uint32_t addr, std::uint16_t value) {
    const MemorySection* s = layout_.SectionAt(static_cast<std::uint16_t>(addr));
    ASSERT_NE(s, nullptr);
    switch (s->kind) {
      case kind::kRam:
        words_[addr / 2] = value;
        break;
      case kind::kRom:
        break;
      default:  // flash, EPROM and OTP: writing only clears bits
        words_[addr / 2] &= value;
        break;
    }
  }

  void EraseSegment(std::uint16_t start) {
    const MemorySection* s = layout_.SectionAt(start);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->is_flash());
    ASSERT_EQ(s->start, start) << "a segment erase names its segment";
    // The counter has 32 bits because the last segment ends at 0x10000. In 16 bits it would wrap
    // to 0 and the loop would not end.
    for (std::uint32_t a = s->start; a < s->end(); a += 2) words_[a / 2] = 0xFFFF;
    ++segment_erases;
  }

  // Counts as one erase however many sections it clears. Information memory is touched only when
  // the caller asks for it.
  void MassErase(bool with_info) {
    for (const MemorySection& s : layout_.sections()) {
      if (s.kind == kind::kFlash || (with_info && s.kind == kind::kInfoFlash)) {
        for (std::uint32_t a = s.start; a < s.end(); a += 2) words_[a / 2] = 0xFFFF;
      }
    }
    ++mass_erases;
  }

  // The tests read these counters to tell how the contents came about: a segment erased without
  // need and then restored would look the same in the words alone.
  int segment_erases = 0;
  int mass_erases = 0;

 private:
  const MemoryImage& layout_;
  std::array<std::uint16_t, 0x8000> words_{};
};

// ---- The operations' steps, as far as they concern the image ---------------------------------

void ReadIntoImage(MemoryImage& image, const Chip& chip, ListKind kind) {
  const auto list = image.BuildSectionList(kind);
  ASSERT_TRUE(list);
  for (const SectionEntry& e : *list) {
    // The end is formed in 32 bits: a section of 0x400 bytes from 0xFC00 ends at 0x10000, which 16
    // bits can't hold. The words go in as kTarget, which marks them as coming from the chip and
    // not from the file.
    for (std::uint32_t a = e.start; a < std::uint32_t{e.start} + e.length; a += 2) {
      ASSERT_TRUE(LoadDataWords(image, static_cast<std::uint16_t>(a), {chip.at(a)}, LoadMode::kTarget));
    }
  }
}

// Carries out the image's erase list. An entry equal to kWholeMainMemory stands for one mass
// erase, and its kind bits say whether information memory goes with it. Other entries are single
// segments, passed over when empty or when their kind isn't in erase_kinds. The words to be kept
// must be in the image before this runs, as the chip loses them here.
void EraseSections(MemoryImage& image, Chip& chip, std::uint16_t erase_kinds) {
  const auto list = image.BuildEraseList();
  ASSERT_TRUE(list);
  for (const SectionEntry& e : *list) {
    if (e.start == kWholeMainMemory.start && e.length == kWholeMainMemory.length) {
      chip.MassErase((e.kind & kind::kInfoFlash) != 0);
    } else if (e.length != 0 && (e.kind & erase_kinds) != 0) {
      chip.EraseSegment(e.start);
    }
  }
}

// Writes what the image lists for programming: the new data and the words read back from segments
// that were erased. A word of an erased segment that is missing from this list stays at 0xFFFF.
void ProgramSections(MemoryImage& image, Chip& chip) {
  const auto list = image.BuildSectionList(ListKind::kProgramWords);
  ASSERT_TRUE(list);
  for (const SectionEntry& e : *list) {
    if (e.length == 0) continue;
    std::vector<std::uint16_t> words(e.length / 2u);
    ASSERT_TRUE(image.GetWords(e.start, words, WordView::kProgram));
    for (std::size_t i = 0; i < words.size(); ++i) chip.Write(e.start + 2 * static_cast<std::uint32_t>(i), words[i]);
  }
}

// The first address whose word differs from what the list's words are expected to hold.
std::optional<std::uint32_t> Examine(MemoryImage& image, const Chip& chip, ListKind kind,
                                     std::optional<std::uint16_t> pattern) {
  const auto list = image.BuildSectionList(kind);
  EXPECT_TRUE(list);
  // Address 0 counts as a difference, so a caller that expects none fails as well instead of
  // passing with nothing compared.
  if (!list) return 0;
  for (const SectionEntry& e : *list) {
    if (e.length == 0) continue;
    std::vector<std::uint16_t> words(e.length / 2u);
    // With a pattern the image gives the words an erase check expects, without one the data for a
    // verify. Words are compared whole, so bytes that the file left out must have been read from
    // the chip before.
    EXPECT_TRUE(image.GetWords(e.start, words, pattern ? WordView::kExpected : WordView::kData,
                               pattern.value_or(0)));
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::uint32_t a = e.start + 2 * static_cast<std::uint32_t>(i);
      if (chip.at(a) != words[i]) return a;
    }
  }
  return std::nullopt;
}

// The defaults describe the plain case: automatic erase, protection respected, no user ranges,
// verify at the end.
struct ProgramOptions {
  bool override_on = false;
  std::optional<std::uint16_t> explicit_erase;  // the erase kinds of flags 0x02
  // Start and length in bytes, not start and end: {0xFD80, 0x10} protects 0xFD80 to 0xFD8F.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> user_ranges;
  // The verify compares every word that the file holds, protected ones included: off where the
  // file has data for protected words.
  bool verify = true;
};

// Program: automatic or explicit erase, the two read-back passes, erase, write; then the erase
// check (run between erase and write in the operation, here on a copy) and verify must pass.
void Program(MemoryImage& image, Chip& chip, const ProgramOptions& o, const std::function<void(MemoryImage&)>& load) {
  // Device protection set by a test before the call has to survive this, and the tests with
  // protected words rely on it. User ranges belong to one operation and are set after it.
  image.ClearImage();
  image.SetProtectionOverride(o.override_on);
  // An explicit erase replaces the automatic one: the kinds given are marked whatever the data
  // needs.
  if (o.explicit_erase) {
    image.SetAutoErase(false);
    image.MarkKinds(*o.explicit_erase);
  }
  image.SetLoadKinds(0x2F);
  for (auto [start, length] : o.user_ranges) ASSERT_TRUE(image.ProtectRange(start, length, ProtectLevel::kUser));
  load(image);
  // Each pass builds its list anew, so the second can ask for words whose need shows only from
  // what the first one loaded. Both must come before the erase, which destroys what they read.
  ReadIntoImage(image, chip, ListKind::kReadBackWords);
  ReadIntoImage(image, chip, ListKind::kReadBackWords);
  EraseSections(image, chip, o.explicit_erase.value_or(kind::kFlash));
  // This has to stand between erase and write, since afterwards the words hold data and no longer
  // 0xFFFF.
  EXPECT_EQ(Examine(image, chip, ListKind::kErasedWords, 0xFFFF), std::nullopt) << "erase check";
  ProgramSections(image, chip);
  if (!o.verify) return;
  // Where the file defines one byte of a word, the other is taken from the chip, so that the
  // comparison of whole words doesn't fail on a byte the file says nothing about.
  ReadIntoImage(image, chip, ListKind::kPartialWords);
  EXPECT_EQ(Examine(image, chip, ListKind::kDataWords, std::nullopt), std::nullopt) << "verify";
}

// Erase: by range, or all flash (no range), or by file (load).
void Erase(MemoryImage& image, Chip& chip, std::optional<std::pair<std::uint16_t, std::uint16_t>> range,
           const std::function<void(MemoryImage&)>& load = {}) {
  // The image is put into range mode before anything is marked. A load function takes precedence
  // over a range, and with neither all flash is marked. The write at the end brings back the words
  // that shared a segment with the erased ones but lay outside the request.
  image.ClearImage();
  image.SetRangeMode(true);
  image.SetLoadKinds(0x0C);
  if (load) {
    load(image);
  } else if (range) {
    ASSERT_TRUE(image.MarkRange(range->first, range->second, 0x0C));
  } else {
    image.MarkKinds(0x0C);
  }
  ReadIntoImage(image, chip, ListKind::kReadBackWords);
  EraseSections(image, chip, 0x0C);
  ProgramSections(image, chip);
}

// Counts up by step and wraps at 16 bits, so Words(0x80, 0xFFF0) runs to 0xFFFF and goes on from
// 0.
std::vector<std::uint16_t> Words(std::size_t n, std::uint16_t first, std::uint16_t step = 1) {
  std::vector<std::uint16_t> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<std::uint16_t>(first + i * step);
  return w;
}

class ImageOperations : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, so the image exists before the two chips
  // take references to it. The second chip serves as a store for the earlier contents and is never
  // operated on.
  ImageOperations() : image(BuildImage(kSmallDevice)), chip(image), before(image) {}

  // Call this after the chip is prepared and before the operation. Both chips start with the same
  // pattern, so changes made with Erased in between would otherwise be reported as damage.
  void Snapshot() {
    for (std::uint32_t a = 0; a < 0x10000; a += 2) before[a] = chip.at(a);
  }
  // Sets the words directly from the first address up to but not including the second, without
  // raising the erase counters.
  void Erased(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t a = from; a < to; a += 2) chip[a] = 0xFFFF;
  }
  // Every word outside the ranges [from, to) holds what it held before.
  void ExpectUnchangedOutside(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> ranges) {
    // The check covers the whole address space, also where the device has no memory, and stops at
    // the first word that differs.
    for (std::uint32_t a = 0; a < 0x10000; a += 2) {
      bool inside = false;
      for (auto [from, to] : ranges) inside = inside || (a >= from && a < to);
      if (!inside) {
        ASSERT_EQ(chip.at(a), before.at(a)) << std::hex << "word " << a;
      }
    }
  }
  void ExpectUnchangedOutside(std::uint32_t from, std::uint32_t to) { ExpectUnchangedOutside({{from, to}}); }

  MemoryImage image;
  Chip chip;
  Chip before;
};

// In the erased area each bit is 1, so any data can be reached by clearing bits. The rest of the
// segment is erased too but must not be written.
TEST_F(ImageOperations, DataThatOnlyClearsBitsIsWrittenWithoutAnErase) {
  Erased(0xFD00, 0xFE00);
  Snapshot();
  const auto data = Words(8, 0x1230);
  Program(image, chip, {}, [&](MemoryImage& m) { ASSERT_TRUE(LoadDataWords(m, 0xFD10, data)); });
  EXPECT_EQ(chip.segment_erases + chip.mass_erases, 0);
  for (std::uint32_t i = 0; i < data.size(); ++i) EXPECT_EQ(chip.at(0xFD10 + 2 * i), data[i]);
  ExpectUnchangedOutside(0xFD10, 0xFD20);
}

TEST_F(ImageOperations, AutomaticEraseKeepsTheRestOfTheErasedSegment) {
  Snapshot();
  // The old word at 0xFD10 is 0x570D, and writing 0xF0F0 over it would leave 0x5000. Bits have to
  // go from 0 to 1, which makes the erase necessary.
  const auto data = Words(8, 0xF0F0);
  Program(image, chip, {}, [&](MemoryImage& m) { ASSERT_TRUE(LoadDataWords(m, 0xFD10, data)); });
  EXPECT_EQ(chip.segment_erases, 1);
  EXPECT_EQ(chip.mass_erases, 0);
  for (std::uint32_t i = 0; i < data.size(); ++i) EXPECT_EQ(chip.at(0xFD10 + 2 * i), data[i]);
  ExpectUnchangedOutside(0xFD10, 0xFD20);
}

TEST_F(ImageOperations, AHalfDefinedWordKeepsItsOtherByteThroughTheErase) {
  Snapshot();
  // The odd address is the high byte of the word at 0xFD20. That word goes from 0x4F15 to 0xFF15:
  // the high byte needs an erase, and the low byte must be read before it and written back.
  Program(image, chip, {}, [](MemoryImage& m) { ASSERT_TRUE(LoadData(m, 0xFD21, Bytes({0xFF}))); });
  EXPECT_EQ(chip.segment_erases, 1);
  EXPECT_EQ(chip.at(0xFD20), (before.at(0xFD20) & 0x00FF) | 0xFF00);
  ExpectUnchangedOutside(0xFD20, 0xFD22);
}

TEST_F(ImageOperations, ProtectedWordsKeepTheirContentsThroughTheAutomaticErase) {
  ASSERT_TRUE(image.ProtectRange(0xFD40, 0x20, ProtectLevel::kDevice));
  Snapshot();
  // The 0x80 words fill 0xFD00 to 0xFDFF, including the 16 protected ones. Those are erased with
  // their segment, so they can match afterwards only if their old contents were written back
  // instead of the file's data.
  const auto data = Words(0x80, 0xFFF0);
  ProgramOptions o;
  o.verify = false;
  Program(image, chip, o, [&](MemoryImage& m) { ASSERT_TRUE(LoadDataWords(m, 0xFD00, data)); });
  EXPECT_EQ(chip.segment_erases, 1);
  for (std::uint32_t a = 0xFD00; a < 0xFE00; a += 2) {
    const bool is_protected = a >= 0xFD40 && a < 0xFD60;
    EXPECT_EQ(chip.at(a), is_protected ? before.at(a) : data[(a - 0xFD00) / 2]) << std::hex << a;
  }
  ExpectUnchangedOutside(0xFD00, 0xFE00);
}

TEST_F(ImageOperations, TheOverrideWritesDeviceButNotUserProtectedWords) {
  ASSERT_TRUE(image.ProtectRange(0xFD40, 0x20, ProtectLevel::kDevice));
  Snapshot();
  const auto data = Words(0x80, 0xFFF0);
  ProgramOptions o;
  o.override_on = true;
  // The two protected ranges lie in the same block of data, so one run shows both outcomes: 0xFD40
  // takes the file's words under the override, 0xFD80 keeps its own.
  o.user_ranges = {{0xFD80, 0x10}};
  o.verify = false;
  Program(image, chip, o, [&](MemoryImage& m) { ASSERT_TRUE(LoadDataWords(m, 0xFD00, data)); });
  for (std::uint32_t a = 0xFD00; a < 0xFE00; a += 2) {
    const bool user = a >= 0xFD80 && a < 0xFD90;
    EXPECT_EQ(chip.at(a), user ? before.at(a) : data[(a - 0xFD00) / 2]) << std::hex << a;
  }
}

TEST_F(ImageOperations, ExplicitEraseMassErasesMainMemoryAndErasesProtectedWords) {
  // The file has data for the first four protected words only; the other twelve are read back
  // before the erase, and the erase check after the mass erase must still find them erased.
  ASSERT_TRUE(image.ProtectRange(0xFD40, 0x20, ProtectLevel::kDevice));
  // Information memory isn't erased in this test, so the four words must be blank beforehand;
  // otherwise writing would leave the old and new bits combined.
  Erased(0x1000, 0x1008);
  Snapshot();
  ProgramOptions o;
  o.explicit_erase = kind::kFlash;
  o.verify = false;
  const auto data = Words(4, 0x1111);
  Program(image, chip, o, [&](MemoryImage& m) {
    ASSERT_TRUE(LoadDataWords(m, 0xFC00, data));
    ASSERT_TRUE(LoadDataWords(m, 0xFD40, data));  // protected: not written
    ASSERT_TRUE(LoadDataWords(m, 0x1000, data));  // information memory: written, not erased
  });
  EXPECT_EQ(chip.mass_erases, 1);
  EXPECT_EQ(chip.segment_erases, 0);
  for (std::uint32_t a = 0xFC00; a < 0x10000; a += 2) {
    const bool written = a < 0xFC08;
    EXPECT_EQ(chip.at(a), written ? data[(a - 0xFC00) / 2] : 0xFFFF) << std::hex << a;
  }
  for (std::uint32_t a = 0x1000; a < 0x1008; a += 2) EXPECT_EQ(chip.at(a), data[(a - 0x1000) / 2]);
  ExpectUnchangedOutside({{0x1000, 0x1008}, {0xFC00, 0x10000}});
}

TEST_F(ImageOperations, ExplicitEraseWithInformationMemory) {
  Snapshot();
  ProgramOptions o;
  // Both flash kinds are erased, main memory in one go and information memory by segment. The rest
  // of the segments is not restored, as an explicit erase is meant to clear it, so the one word of
  // the file stands alone among 0xFFFF.
  o.explicit_erase = 0x0C;
  Program(image, chip, o, [](MemoryImage& m) { ASSERT_TRUE(LoadDataWords(m, 0x1082, {0x1234})); });
  EXPECT_EQ(chip.mass_erases, 1);
  EXPECT_EQ(chip.segment_erases, 2);  // the two information segments
  for (std::uint32_t a = 0x1000; a < 0x1100; a += 2) EXPECT_EQ(chip.at(a), a == 0x1082 ? 0x1234 : 0xFFFF);
}

TEST_F(ImageOperations, RamAndEpromAreWrittenWithoutErase) {
  chip[0x5000] = 0xFFFF;  // blank EPROM, as the erase check expects before writing
  Snapshot();
  Program(image, chip, {}, [](MemoryImage& m) {
    ASSERT_TRUE(LoadDataWords(m, 0x0210, {0xBEEF}));
    // Byte 0x0221 is the high half of the word at 0x0220. The chip takes whole words, so the low
    // half has to be read back first or it would be overwritten.
    ASSERT_TRUE(LoadData(m, 0x0221, Bytes({0xAB})));  // the other byte of the RAM word is kept
    ASSERT_TRUE(LoadDataWords(m, 0x5000, {0x0000}));
  });
  EXPECT_EQ(chip.segment_erases + chip.mass_erases, 0);
  EXPECT_EQ(chip.at(0x0210), 0xBEEF);
  EXPECT_EQ(chip.at(0x0220), (before.at(0x0220) & 0x00FF) | 0xAB00);
  EXPECT_EQ(chip.at(0x5000), 0x0000);
}

TEST_F(ImageOperations, EraseARangeWritesBackTheRestOfItsSegments) {
  Snapshot();
  // The range runs from 0xFCF0 to 0xFD0F and crosses a segment boundary, hence two erases. What
  // lies on either side of it in the two segments has to come back.
  Erase(image, chip, std::pair<std::uint16_t, std::uint16_t>{0xFCF0, 0x20});
  EXPECT_EQ(chip.segment_erases, 2);
  for (std::uint32_t a = 0xFCF0; a < 0xFD10; a += 2) EXPECT_EQ(chip.at(a), 0xFFFF);
  ExpectUnchangedOutside(0xFCF0, 0xFD10);
  // The erase check of the range finds it erased, and the one of a neighbouring word does not.
  image.ClearImage();
  image.SetRangeMode(true);
  image.SetProtectionOverride(true);
  image.SetLoadKinds(0x3E);
  // Two bytes longer than the erased range, so it takes in the restored word at 0xFD10, which must
  // be the first one reported.
  ASSERT_TRUE(image.MarkRange(0xFCF0, 0x22, 0x3E));
  ReadIntoImage(image, chip, ListKind::kPartialWords);
  EXPECT_EQ(Examine(image, chip, ListKind::kDataWords, 0xFFFF), 0xFD10u);
}

TEST_F(ImageOperations, EraseAllFlashIsOneMassEraseAndTheInformationSegments) {
  Snapshot();
  Erase(image, chip, std::nullopt);
  EXPECT_EQ(chip.mass_erases, 1);
  EXPECT_EQ(chip.segment_erases, 2);
  for (std::uint32_t a = 0xFC00; a < 0x10000; a += 2) ASSERT_EQ(chip.at(a), 0xFFFF);
  for (std::uint32_t a = 0x1000; a < 0x1100; a += 2) ASSERT_EQ(chip.at(a), 0xFFFF);
  ExpectUnchangedOutside({{0x1000, 0x1100}, {0xFC00, 0x10000}});
}

TEST_F(ImageOperations, EraseByFileSetsOnlyTheFilesBytesToFF) {
  Snapshot();
  Erase(image, chip, std::nullopt, [](MemoryImage& m) {
    // Four bytes from an odd address touch three words: the high byte at 0xFE10, both at 0xFE12
    // and the low one at 0xFE14. Their zero values don't matter here, since the file only says
    // which bytes to erase.
    ASSERT_TRUE(LoadData(m, 0xFE11, Bytes({0x00, 0x00, 0x00, 0x00})));  // high byte, word, low byte
  });
  EXPECT_EQ(chip.segment_erases, 1);
  EXPECT_EQ(chip.at(0xFE10), before.at(0xFE10) | 0xFF00);
  EXPECT_EQ(chip.at(0xFE12), 0xFFFF);
  EXPECT_EQ(chip.at(0xFE14), before.at(0xFE14) | 0x00FF);
  ExpectUnchangedOutside(0xFE10, 0xFE16);
}

TEST_F(ImageOperations, ARangeEraseErasesProtectedWordsInsideAndKeepsThoseOutside) {
  // The first protected range lies inside the erased one and gives way to it. The second lies
  // outside, and its words must hold the same as before.
  ASSERT_TRUE(image.ProtectRange(0xFC00, 0x10, ProtectLevel::kDevice));
  ASSERT_TRUE(image.ProtectRange(0xFC80, 0x10, ProtectLevel::kDevice));
  Snapshot();
  Erase(image, chip, std::pair<std::uint16_t, std::uint16_t>{0xFC00, 0x20});
  for (std::uint32_t a = 0xFC00; a < 0xFC20; a += 2) EXPECT_EQ(chip.at(a), 0xFFFF);
  ExpectUnchangedOutside(0xFC00, 0xFC20);
}

TEST_F(ImageOperations, VerifyFindsTheFirstDifferenceAfterProgramming) {
  const auto data = Words(16, 0x0F00, 0x11);
  Program(image, chip, {}, [&](MemoryImage& m) { ASSERT_TRUE(LoadDataWords(m, 0xFE80, data)); });
  // Flips one bit of the fourth word, from 0x0F33 to 0x0E33, past the write rules of the chip. The
  // image is then cleared and loaded afresh, as a verify of its own would do.
  chip[0xFE86] ^= 0x0100;
  image.ClearImage();
  image.SetProtectionOverride(true);
  image.SetLoadKinds(0x3F);
  ASSERT_TRUE(LoadDataWords(image, 0xFE80, data));
  ReadIntoImage(image, chip, ListKind::kPartialWords);
  EXPECT_EQ(Examine(image, chip, ListKind::kDataWords, std::nullopt), 0xFE86u);
}

TEST_F(ImageOperations, EraseCheckByFileLooksOnlyAtTheFilesBytes) {
  Erased(0xFF00, 0x10000);
  chip[0xFF10] = 0x12FF;  // low byte erased, high byte programmed
  image.ClearImage();
  image.SetRangeMode(true);
  image.SetProtectionOverride(true);
  image.SetLoadKinds(0x3E);
  // The file defines just the low byte, so the expected word is 0x12FF: the pattern for that byte
  // and the chip's own value for the other.
  ASSERT_TRUE(LoadData(image, 0xFF10, Bytes({0x00})));
  ReadIntoImage(image, chip, ListKind::kPartialWords);
  EXPECT_EQ(Examine(image, chip, ListKind::kDataWords, 0xFFFF), std::nullopt);
  // Now both bytes are defined and the expected word becomes 0xFFFF, so the programmed high byte
  // is found. No new read is needed, as no byte of the word is left to the chip.
  ASSERT_TRUE(LoadData(image, 0xFF11, Bytes({0x00})));
  EXPECT_EQ(Examine(image, chip, ListKind::kDataWords, 0xFFFF), 0xFF10u);
}

}  // namespace
}  // namespace veldor::data::test
