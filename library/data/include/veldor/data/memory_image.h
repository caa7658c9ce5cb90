// The memory image: the library's model of the target's 64 KB address space. One memory section
// per segment of the device's memory map, one word cell per 16-bit word, holding the data that an
// image file or a caller supplied, the target's present contents once they have been read, and
// flags. From that state the image answers the operations' questions (which words to read back
// before an erase, which segments to erase, which words to write or compare, and with which
// values) as section lists. It never touches a port: the operations move words between the image
// and the target.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "veldor/data/section_list.h"

namespace veldor::data {

// Flags of a word cell.
namespace cell {
constexpr std::uint16_t kUserProtected = 0x001;    // a range of the project settings file
constexpr std::uint16_t kDeviceProtected = 0x002;  // a MEMPROTECT range of the device description
// Protection in force: the image's data is not written; the word's present contents are read back
// before an erase and written in its place.
constexpr std::uint16_t kExcluded = 0x004;
constexpr std::uint16_t kHasData = 0x008;      // the image holds data for at least one byte
constexpr std::uint16_t kTargetKnown = 0x010;  // `target` holds the target's present contents
constexpr std::uint16_t kToProgram = 0x040;    // the word is to be written
constexpr std::uint16_t kLowDefined = 0x080;   // the image defines the byte at the even address
constexpr std::uint16_t kHighDefined = 0x100;  // the image defines the byte at the odd address
constexpr std::uint16_t kBothDefined = kLowDefined | kHighDefined;
}  // namespace cell

// State bits of a memory section.
namespace section_state {
constexpr std::uint16_t kMarked = 0x0001;  // the section (a flash segment) is to be erased
}  // namespace section_state

struct WordCell {
  std::uint16_t flags = 0;
  std::uint16_t data = 0;    // the image's value; low byte at the even address
  std::uint16_t target = 0;  // the target's present contents, once known (TargetKnown)
};

struct MemorySection {
  std::uint16_t state = 0;
  std::uint16_t kind = 0;  // one memory kind bit
  std::uint16_t start = 0;
  std::uint16_t length = 0;      // bytes
  std::vector<WordCell> cells;   // length / 2 cells, or none for an image that only checks overlaps

  bool marked() const { return (state & section_state::kMarked) != 0; }
  // Main and information flash: erased in whole segments.
  bool is_flash() const { return kind == kind::kFlash || kind == kind::kInfoFlash; }
  std::uint32_t end() const { return std::uint32_t{start} + length; }  // one past the last byte
};

// An ascending list of runs of words; the last entry is always the all-zero end entry, so that
// data() can be handed to CountSectionWords and to everything else that walks to the end entry.
using SectionList = std::vector<SectionEntry>;

// Stands for the whole main flash memory in an erase list: one mass erase instead of one erase per
// segment.
constexpr SectionEntry kWholeMainMemory{0xFFFF, 0xFFFF, kind::kFlash};

enum class AddSectionResult {
  kAdded = 0,
  kNoMemory = 1,
  kOverlap = 2,  // shares at least one address with a section already in the image
  // The section is not made of whole words inside the 64 KB address space (odd start or length, or
  // it runs past 0xFFFF): its cells could not stand for the words at those addresses.
  kNotWords = 3,
  // The section has length 0: it holds no address, so there is nothing to add. A description may
  // name any number of such sections (an area of count 65535 and length 0); none of them costs
  // the image anything.
  kNoAddress = 4,
};

// The place of one memory section, as a device description's area gives it.
struct SectionShape {
  std::uint16_t kind = 0;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
};

enum class ProtectLevel { kUser = 0, kDevice = 1 };

// How LoadWords stores bytes. Any other value passes the bytes over.
enum class LoadMode { kTarget = 0, kData = 1 };

// The three views of GetWords. Any other value leaves the output untouched.
enum class WordView {
  kData = 0,      // the image's data
  kProgram = 1,   // what is to be written: for protected or unloaded flash words the present contents
  kExpected = 2,  // what a comparison with a pattern expects, byte by byte
};

// The questions that BuildSectionList answers.
enum class ListKind {
  kDataWords = 0,      // words holding image data
  kProgramWords = 1,   // words to write, including contents written back after a segment erase
  kReadBackWords = 2,  // words whose present contents must be read first
  kRegionWords = 3,    // every word of the sections whose kind is in the mask
  kMarkedWords = 4,    // words flagged ToProgram
  kPartialWords = 5,   // words of which the image defines one byte and the target is unknown
  kErasedWords = 6,    // words that an erase check after the erase must find erased
};

// The overlap of two address ranges given as start and length, as start and length; none when
// they share no address. A range of length 0 holds no address. The ends are computed in 32 bits,
// so a range may end above 0xFFFF.
struct AddressRange {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};
std::optional<AddressRange> Intersect(std::uint32_t a_start, std::uint32_t a_length,
                                      std::uint32_t b_start, std::uint32_t b_length);

class MemoryImage {
 public:
  MemoryImage() = default;
  virtual ~MemoryImage() = default;

  // --- Building (from a device description) ---
  AddSectionResult AddMemorySection(std::uint16_t kind, std::uint16_t start, std::uint16_t length,
                                    bool with_cells);
  // Adds all the sections in one pass: each is taken or refused as AddMemorySection would take
  // it after the ones before it, and the sections are sorted once at the end, so that building
  // the image of a description costs time in proportion to its sections, not to their square.
  // Refused sections are left out. kNoMemory (and nothing added) when memory runs out, else
  // kAdded.
  AddSectionResult AddMemorySections(std::span<const SectionShape> shapes, bool with_cells);
  void RemoveSections();
  // True and the range's words protected at the level; false and nothing changed unless the range
  // lies wholly in sections. Every word that holds a byte of the range is protected.
  bool ProtectRange(std::uint16_t start, std::uint16_t length, ProtectLevel level);

  // --- Settings (every operation starts with ClearImage) ---
  void ClearImage();
  void SetProtectionOverride(bool on);
  void SetRangeMode(bool on);
  void SetAutoErase(bool on);
  void SetLoadKinds(std::uint16_t mask) { load_kinds_ = mask; }
  std::uint16_t LoadKinds() const { return load_kinds_; }

  // --- Loading and marking ---
  // Stores bytes from addr upwards: image data (kData) or the target's present contents
  // (kTarget). False when the range leaves the sections or, for image data, meets a section whose
  // kind is not in the load kinds; the bytes before that point are stored. At most 0x10000 bytes.
  bool LoadWords(std::uint16_t addr, std::span<const std::uint8_t> bytes, LoadMode mode);
  // Marks every word of the sections of the kinds: with automatic erase the words become erased
  // data (0xFFFF, both bytes defined), and in range mode their sections are to be erased; without
  // automatic erase the sections are to be erased and the words stay as they are.
  void MarkKinds(std::uint16_t mask);
  // The same for the words of a range. False and nothing marked unless the range lies wholly in sections of kinds in mask.
  bool MarkRange(std::uint16_t start, std::uint16_t length, std::uint16_t mask);
  // Drops the data outside the range; false and nothing changed unless the range lies wholly in
  // sections of the load kinds.
  bool RestrictToRange(std::uint16_t start, std::uint16_t length);

  // --- Questions ---
  // Fills out with out.size() words from addr upwards in the given view. False (out untouched)
  // when addr is odd, out is empty or the range does not lie wholly in sections. Uses the derived
  // flags of the last refresh, as the operations always build a list first.
  bool GetWords(std::uint16_t addr, std::span<std::uint16_t> out, WordView view,
                std::uint16_t pattern = 0xFFFF) const;
  // Refreshes the derived flags first. None when memory runs out.
  std::optional<SectionList> BuildSectionList(ListKind list, std::uint16_t mask = 0);
  // The flash segments to erase, one entry each; when every main segment is to be erased,
  // kWholeMainMemory in their place, followed by the information segments to erase. Refreshes the
  // derived flags first. None when memory runs out.
  std::optional<SectionList> BuildEraseList();
  // True when every byte of the range lies in a section whose kind is in mask.
  bool RangeInKinds(std::uint16_t mask, std::uint16_t start, std::uint16_t length) const;
  void RefreshImage();

  // --- Inspection ---
  std::span<const MemorySection> sections() const { return sections_; }
  // The cell of the word that holds addr; null when no section with cells holds it.
  const WordCell* CellAt(std::uint16_t addr) const;
  const MemorySection* SectionAt(std::uint16_t addr) const;
  bool protection_override() const { return protection_override_; }
  bool range_mode() const { return range_mode_; }
  bool auto_erase() const { return auto_erase_; }
  bool changed() const { return changed_; }

 private:
  void MarkWords(std::uint16_t mask, std::optional<AddressRange> range);
  bool Selected(ListKind list, std::uint16_t mask, const MemorySection& section,
                const WordCell& word) const;

  std::vector<MemorySection> sections_;  // ascending start addresses, never overlapping
  bool protection_override_ = false;
  bool changed_ = true;
  bool range_mode_ = false;
  bool auto_erase_ = true;
  std::uint16_t load_kinds_ = 0xFF;
};

}  // namespace veldor::data
