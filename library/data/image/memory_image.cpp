#include "veldor/data/memory_image.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <new>

namespace veldor::data {
namespace {

constexpr std::uint32_t kAddressSpace = 0x10000;
constexpr std::uint16_t kAnyKind = 0xFF;

std::uint32_t WordAddress(const MemorySection& section, std::size_t index) {
  return section.start + 2u * static_cast<std::uint32_t>(index);
}

std::uint16_t ByteOf(std::uint16_t word, unsigned byte) {
  return static_cast<std::uint16_t>((word >> (8 * byte)) & 0xFF);
}

void SetByte(std::uint16_t& word, unsigned byte, std::uint8_t value) {
  const unsigned shift = 8 * byte;
  word = static_cast<std::uint16_t>((word & ~(0xFFu << shift)) | (unsigned{value} << shift));
}

std::uint16_t DefinedBit(unsigned byte) { return byte == 0 ? cell::kLowDefined : cell::kHighDefined; }

bool HalfDefined(const WordCell& word) {
  return (word.flags & cell::kHasData) != 0 && (word.flags & cell::kBothDefined) != cell::kBothDefined;
}

// Calls step(section, piece start, piece length) for each piece of the range that falls into a
// section, in address order. False as soon as part of the range lies in no section or a step
// answers false; the steps called before that have taken effect.
template <typename Sections, typename Step>
bool WalkRange(Sections& sections, std::uint32_t start, std::uint32_t length, Step&& step) {
  if (length == 0 || sections.empty()) return false;
  // The sections wholly below the range hold none of it: the walk starts at the first one that
  // ends above its start (sorted, never overlapping, none empty: their ends ascend too).
  const auto first = std::partition_point(sections.begin(), sections.end(),
                                          [start](const auto& s) { return s.end() <= start; });
  for (auto it = first; it != sections.end(); ++it) {
    auto& section = *it;
    if (start < section.start) return false;  // a hole before this section
    if (const auto piece = Intersect(start, length, section.start, section.length)) {
      if (piece->start != start) return false;
      if (!step(section, piece->start, piece->length)) return false;
      length -= piece->length;
      start = piece->start + piece->length;
    }
    if (length == 0) return true;
  }
  return false;  // the range runs past the last section
}

// Appends a run of words to a list being built. A run that starts at 0 is the empty pending run,
// so no entry starts at address 0.
void AppendRun(SectionList& list, std::uint32_t start, std::uint32_t length, std::uint16_t kind) {
  if (start == 0 || length == 0) return;
  list.push_back({static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(length), kind});
}

}  // namespace

std::optional<AddressRange> Intersect(std::uint32_t a_start, std::uint32_t a_length,
                                      std::uint32_t b_start, std::uint32_t b_length) {
  // An empty range holds no address; computing its last address as start - 1 would make an empty
  // range at address 0 reach over the whole address space.
  if (a_length == 0 || b_length == 0) return std::nullopt;
  const std::uint64_t low = std::max(a_start, b_start);
  const std::uint64_t high = std::min(std::uint64_t{a_start} + a_length, std::uint64_t{b_start} + b_length);
  if (low >= high) return std::nullopt;
  return AddressRange{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high - low)};
}

// ---- Building -------------------------------------------------------------------------------

namespace {

AddSectionResult CheckShape(const SectionShape& shape) {
  // A cell stands for the word at an even address, low byte first; a section of another shape
  // would leave bytes without a cell or put them in the wrong half of a word, and one that runs
  // past 0xFFFF would hold words that no 16-bit address reaches.
  if ((shape.start & 1u) != 0 || (shape.length & 1u) != 0 ||
      std::uint32_t{shape.start} + shape.length > kAddressSpace) {
    return AddSectionResult::kNotWords;
  }
  if (shape.length == 0) return AddSectionResult::kNoAddress;
  return AddSectionResult::kAdded;
}

MemorySection NewSection(const SectionShape& shape, bool with_cells) {
  MemorySection section;
  section.kind = shape.kind;
  section.start = shape.start;
  section.length = shape.length;
  if (with_cells) section.cells.resize(shape.length / 2u);
  return section;
}

// The first section that ends above addr. The sections are sorted, never overlap and none is
// empty, so their ends ascend as their starts do.
template <typename Sections>
auto FirstEndingAbove(Sections& sections, std::uint32_t addr) {
  return std::partition_point(sections.begin(), sections.end(),
                              [addr](const MemorySection& s) { return s.end() <= addr; });
}

}  // namespace

AddSectionResult MemoryImage::AddMemorySection(std::uint16_t kind, std::uint16_t start,
                                               std::uint16_t length, bool with_cells) {
  const SectionShape shape{kind, start, length};
  if (const AddSectionResult shape_check = CheckShape(shape); shape_check != AddSectionResult::kAdded) {
    return shape_check;
  }
  // Only the first section that ends above the new start can share an address with it.
  const auto next = FirstEndingAbove(sections_, start);
  if (next != sections_.end() && Intersect(start, length, next->start, next->length)) {
    return AddSectionResult::kOverlap;
  }
  try {
    sections_.insert(next, NewSection(shape, with_cells));
  } catch (const std::bad_alloc&) {
    return AddSectionResult::kNoMemory;
  }
  changed_ = true;
  return AddSectionResult::kAdded;
}

AddSectionResult MemoryImage::AddMemorySections(std::span<const SectionShape> shapes, bool with_cells) {
  try {
    // The addresses taken so far, first to last, by the sections already in the image and by
    // those accepted from the list.
    std::map<std::uint32_t, std::uint32_t> taken;
    for (const MemorySection& section : sections_) taken.emplace(section.start, section.end() - 1);
    std::vector<MemorySection> added;
    for (const SectionShape& shape : shapes) {
      if (CheckShape(shape) != AddSectionResult::kAdded) continue;
      const std::uint32_t first = shape.start;
      const std::uint32_t last = first + shape.length - 1u;
      const auto after = taken.upper_bound(first);
      if (after != taken.begin() && std::prev(after)->second >= first) continue;
      if (after != taken.end() && after->first <= last) continue;
      taken.emplace_hint(after, first, last);
      added.push_back(NewSection(shape, with_cells));
    }
    if (added.empty()) return AddSectionResult::kAdded;
    std::vector<MemorySection> all;
    all.reserve(sections_.size() + added.size());
    std::move(sections_.begin(), sections_.end(), std::back_inserter(all));
    std::move(added.begin(), added.end(), std::back_inserter(all));
    std::sort(all.begin(), all.end(),
              [](const MemorySection& a, const MemorySection& b) { return a.start < b.start; });
    sections_ = std::move(all);
  } catch (const std::bad_alloc&) {
    return AddSectionResult::kNoMemory;
  }
  changed_ = true;
  return AddSectionResult::kAdded;
}

void MemoryImage::RemoveSections() {
  sections_.clear();
  sections_.shrink_to_fit();
  changed_ = true;
}

bool MemoryImage::ProtectRange(std::uint16_t start, std::uint16_t length, ProtectLevel level) {
  if (!RangeInKinds(kAnyKind, start, length)) return false;
  const std::uint16_t bit =
      level == ProtectLevel::kUser ? cell::kUserProtected : cell::kDeviceProtected;
  WalkRange(sections_, start, length,
            [bit](MemorySection& section, std::uint32_t piece_start, std::uint32_t piece_length) {
              const std::size_t first = (piece_start - section.start) / 2u;
              const std::size_t last = (piece_start + piece_length - 1u - section.start) / 2u;
              for (std::size_t i = first; i <= last && i < section.cells.size(); ++i) {
                section.cells[i].flags |= bit;
              }
              return true;
            });
  changed_ = true;
  return true;
}

// ---- Settings -------------------------------------------------------------------------------

void MemoryImage::ClearImage() {
  for (MemorySection& section : sections_) {
    for (WordCell& word : section.cells) {
      word.flags &= cell::kDeviceProtected;
      word.data = 0xFFFF;
      word.target = 0xFFFF;
    }
  }
  range_mode_ = false;
  auto_erase_ = true;
  load_kinds_ = kAnyKind;
  protection_override_ = false;
  changed_ = true;
}

void MemoryImage::SetProtectionOverride(bool on) {
  protection_override_ = on;
  changed_ = true;
}

void MemoryImage::SetRangeMode(bool on) {
  range_mode_ = on;
  changed_ = true;
}

// Only the next ClearImage or change refreshes the derived flags with the new setting.
void MemoryImage::SetAutoErase(bool on) { auto_erase_ = on; }

// ---- Loading and marking --------------------------------------------------------------------

bool MemoryImage::LoadWords(std::uint16_t addr, std::span<const std::uint8_t> bytes, LoadMode mode) {
  changed_ = true;
  if (bytes.size() > kAddressSpace) return false;
  // Walk whole words: from the word that holds addr to the word that holds the last byte.
  const std::uint32_t walk_start = addr & ~std::uint32_t{1};
  const std::uint32_t walk_length =
      (static_cast<std::uint32_t>(bytes.size()) + (addr & 1u) + 1u) & ~std::uint32_t{1};
  std::uint32_t cursor = addr;
  std::size_t next = 0;
  return WalkRange(sections_, walk_start, walk_length,
                   [&](MemorySection& section, std::uint32_t piece_start, std::uint32_t piece_length) {
    if (mode == LoadMode::kData && (section.kind & load_kinds_) == 0) return false;
    for (std::uint32_t w = piece_start; w < piece_start + piece_length; w += 2) {
      const std::size_t index = (w - section.start) / 2u;
      WordCell* word = index < section.cells.size() ? &section.cells[index] : nullptr;
      for (; next < bytes.size() && cursor >= w && cursor < w + 2; ++cursor, ++next) {
        if (word == nullptr) continue;
        const unsigned byte = cursor & 1u;
        const std::uint16_t defined_bit = DefinedBit(byte);
        const bool defined = (word->flags & defined_bit) != 0;
        std::uint8_t b = bytes[next];
        switch (mode) {
          case LoadMode::kTarget:
            // In range mode a defined byte is one to be erased: its present contents count as
            // erased.
            if (range_mode_ && defined) b = 0xFF;
            SetByte(word->target, byte, b);
            if (!defined) SetByte(word->data, byte, b);
            word->flags |= cell::kTargetKnown;
            break;
          case LoadMode::kData:
            word->flags |= defined_bit | cell::kHasData;
            SetByte(word->data, byte, b);
            if (range_mode_) section.state |= section_state::kMarked;
            break;
          default:
            break;
        }
      }
    }
    return true;
  });
}

void MemoryImage::MarkWords(std::uint16_t mask, std::optional<AddressRange> range) {
  for (MemorySection& section : sections_) {
    if ((section.kind & mask) == 0) continue;
    for (std::size_t i = 0; i < section.cells.size(); ++i) {
      if (range) {
        const std::uint32_t w = WordAddress(section, i);
        if (w < range->start || w >= range->start + range->length) continue;
      }
      if (auto_erase_) {
        WordCell& word = section.cells[i];
        word.flags |= cell::kHasData | cell::kBothDefined;
        word.data = 0xFFFF;
        if (range_mode_) section.state |= section_state::kMarked;
      } else {
        section.state |= section_state::kMarked;
      }
    }
  }
}

void MemoryImage::MarkKinds(std::uint16_t mask) {
  MarkWords(mask, std::nullopt);
  changed_ = true;
}

bool MemoryImage::MarkRange(std::uint16_t start, std::uint16_t length, std::uint16_t mask) {
  if (!RangeInKinds(mask, start, length)) return false;
  MarkWords(mask, AddressRange{start, length});
  changed_ = true;
  return true;
}

bool MemoryImage::RestrictToRange(std::uint16_t start, std::uint16_t length) {
  if (!RangeInKinds(load_kinds_, start, length)) return false;
  const std::uint32_t end = std::uint32_t{start} + length;
  for (MemorySection& section : sections_) {
    for (std::size_t i = 0; i < section.cells.size(); ++i) {
      const std::uint32_t w = WordAddress(section, i);
      if (w < start || w >= end) section.cells[i].flags &= static_cast<std::uint16_t>(~cell::kHasData);
    }
  }
  changed_ = true;
  return true;
}

// ---- Questions ------------------------------------------------------------------------------

bool MemoryImage::RangeInKinds(std::uint16_t mask, std::uint16_t start, std::uint16_t length) const {
  return WalkRange(sections_, start, length,
                   [mask](const MemorySection& section, std::uint32_t, std::uint32_t) {
                     return (section.kind & mask) != 0;
                   });
}

bool MemoryImage::GetWords(std::uint16_t addr, std::span<std::uint16_t> out, WordView view,
                           std::uint16_t pattern) const {
  if ((addr & 1u) != 0 || out.empty() || out.size() > kAddressSpace / 2) return false;
  const auto length = static_cast<std::uint32_t>(2 * out.size());
  const bool in_sections =
      WalkRange(sections_, addr, length, [](const MemorySection&, std::uint32_t, std::uint32_t) { return true; });
  if (!in_sections) return false;
  std::size_t at = 0;
  WalkRange(sections_, addr, length,
            [&](const MemorySection& section, std::uint32_t piece_start, std::uint32_t piece_length) {
    for (std::uint32_t w = piece_start; w < piece_start + piece_length; w += 2, ++at) {
      const std::size_t index = (w - section.start) / 2u;
      if (index >= section.cells.size()) continue;
      const WordCell& word = section.cells[index];
      switch (view) {
        case WordView::kData:
          out[at] = word.data;
          break;
        case WordView::kProgram:
          if (section.is_flash()) {
            const bool own_data = (word.flags & cell::kExcluded) == 0 && !range_mode_ &&
                                  (word.flags & cell::kHasData) != 0;
            out[at] = own_data ? word.data : word.target;
          } else {
            out[at] = word.data;
          }
          break;
        case WordView::kExpected: {
          // A marked segment is erased whole, defined bytes or not. This holds for an explicit
          // erase as well: it erases the protected words of the segment without writing them back,
          // although their present contents were read, so these contents are not what an erase
          // check after the erase may expect.
          const bool erased_segment = !range_mode_ && section.marked();
          std::uint16_t expected = 0;
          for (unsigned byte = 0; byte < 2; ++byte) {
            const bool use_pattern = (word.flags & DefinedBit(byte)) != 0 || erased_segment;
            expected |= static_cast<std::uint16_t>(
                ByteOf(use_pattern ? pattern : word.target, byte) << (8 * byte));
          }
          out[at] = expected;
          break;
        }
        default:
          break;
      }
    }
    return true;
  });
  return true;
}

void MemoryImage::RefreshImage() {
  if (!changed_) return;
  for (MemorySection& section : sections_) {
    const bool writes_once = section.kind == kind::kEprom || section.kind == kind::kOtp;
    for (WordCell& word : section.cells) {
      if ((word.flags & cell::kUserProtected) != 0 ||
          ((word.flags & cell::kDeviceProtected) != 0 && !protection_override_)) {
        word.flags |= cell::kExcluded;
        continue;
      }
      const bool has_data = (word.flags & cell::kHasData) != 0;
      if (section.is_flash() && !range_mode_) {
        // Writing can only clear bits: data that needs a 1 where the target holds a 0 needs the
        // segment erased first.
        if (auto_erase_ && (word.flags & cell::kTargetKnown) != 0 && has_data &&
            (word.data & word.target) != word.data) {
          section.state |= section_state::kMarked;
        }
        if (has_data) word.flags |= cell::kToProgram;
      }
      if (writes_once && has_data) word.flags |= cell::kToProgram;
    }
  }
  changed_ = false;
}

bool MemoryImage::Selected(ListKind list, std::uint16_t mask, const MemorySection& section,
                           const WordCell& word) const {
  const bool flash = section.is_flash();
  const bool program_view = !range_mode_;
  const bool marked = section.marked();
  const bool has_data = (word.flags & cell::kHasData) != 0;
  const bool excluded = (word.flags & cell::kExcluded) != 0;
  const bool target_known = (word.flags & cell::kTargetKnown) != 0;
  const bool to_program = (word.flags & cell::kToProgram) != 0;
  const bool both_defined = (word.flags & cell::kBothDefined) == cell::kBothDefined;
  switch (list) {
    case ListKind::kDataWords:
      return has_data;
    case ListKind::kProgramWords:
      if (flash) {
        // After a segment erase every word of the segment that the image does not write gets its
        // present contents back; in range mode those are the words outside the erased area.
        if (program_view) return to_program || (auto_erase_ && marked && (excluded || !has_data));
        return marked && !both_defined;
      }
      return program_view && has_data && !excluded;
    case ListKind::kReadBackWords: {
      if (target_known) return false;
      bool needed = false;
      if (flash) {
        if (!program_view) {
          needed = marked && (excluded || !has_data);
        } else if (auto_erase_) {
          needed = excluded || has_data || marked;
        } else {
          needed = excluded;
        }
      }
      // The other byte of a half-defined word is written as it is now.
      return needed || (auto_erase_ && HalfDefined(word));
    }
    case ListKind::kRegionWords:
      return (section.kind & mask) != 0;
    case ListKind::kMarkedWords:
      return to_program;
    case ListKind::kPartialWords:
      return HalfDefined(word) && !target_known;
    case ListKind::kErasedWords:
      return marked || (!flash && to_program);
  }
  return false;
}

std::optional<SectionList> MemoryImage::BuildSectionList(ListKind list, std::uint16_t mask) {
  RefreshImage();
  try {
    SectionList entries;
    for (const MemorySection& section : sections_) {
      std::uint32_t run_start = 0;
      std::uint32_t run_length = 0;
      for (std::size_t i = 0; i < section.cells.size(); ++i) {
        if (!Selected(list, mask, section, section.cells[i])) continue;
        const std::uint32_t w = WordAddress(section, i);
        if (run_start + run_length == w) {
          run_length += 2;
        } else {
          AppendRun(entries, run_start, run_length, section.kind);
          run_start = w;
          run_length = 2;
        }
      }
      AppendRun(entries, run_start, run_length, section.kind);
    }
    entries.push_back({});
    return entries;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<SectionList> MemoryImage::BuildEraseList() {
  RefreshImage();
  try {
    SectionList segments;
    bool has_main = false;
    bool every_main_marked = true;
    for (const MemorySection& section : sections_) {
      if (!section.is_flash()) continue;
      if (section.kind == kind::kFlash) has_main = true;
      if (section.marked()) {
        AppendRun(segments, section.start, section.length, section.kind);
      } else if (section.kind == kind::kFlash) {
        every_main_marked = false;
      }
    }
    // One mass erase replaces the erases of all main segments. A device without main flash has
    // nothing to mass-erase.
    if (!has_main || !every_main_marked) {
      segments.push_back({});
      return segments;
    }
    SectionList whole{kWholeMainMemory};
    for (const SectionEntry& entry : segments) {
      if (entry.kind == kind::kInfoFlash) whole.push_back(entry);
    }
    whole.push_back({});
    return whole;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// ---- Inspection -----------------------------------------------------------------------------

const MemorySection* MemoryImage::SectionAt(std::uint16_t addr) const {
  const auto section = FirstEndingAbove(sections_, addr);
  return section != sections_.end() && addr >= section->start ? &*section : nullptr;
}

const WordCell* MemoryImage::CellAt(std::uint16_t addr) const {
  const MemorySection* section = SectionAt(addr);
  if (section == nullptr) return nullptr;
  const std::size_t index = (addr - section->start) / 2u;
  return index < section->cells.size() ? &section->cells[index] : nullptr;
}

}  // namespace veldor::data
