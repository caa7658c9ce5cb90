// What the image file fuzz targets share: device maps like real ones, the settings of the
// operations that read files, and the checks that every answer of the image stays well-formed
// and that what a reader loaded comes back identical through the writer of its format.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "veldor/data/image_file.h"
#include "veldor/data/memory_image.h"

namespace veldor::fuzz {

using data::ListKind;
using data::MemoryImage;
using data::MemorySection;
using data::SectionEntry;
using data::SectionList;

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// The first input byte chooses the device and the operation's settings; the rest is the file.
struct Setup {
  std::uint8_t choice = 0;

  // 0x2F program, 0x3F verify, 0x3E erase check, 0x0C erase.
  std::uint16_t load_kinds() const {
    static constexpr std::uint16_t kKinds[] = {0x2F, 0x3F, 0x3E, 0x0C};
    return kKinds[choice & 3];
  }
  bool range_mode() const { return (choice & 0x04) != 0; }
  bool explicit_erase() const { return (choice & 0x08) != 0; }
  bool override_on() const { return (choice & 0x10) != 0; }
  bool rom_device() const { return (choice & 0x20) != 0; }
};

// The sections of a device: kind, start, length.
using Shapes = std::vector<data::SectionShape>;

inline void Add(Shapes& shapes, std::uint16_t kind, std::uint32_t start, std::uint32_t length, int count) {
  for (int i = 0; i < count; ++i) {
    shapes.push_back({kind, static_cast<std::uint16_t>(start + static_cast<std::uint32_t>(i) * length),
                      static_cast<std::uint16_t>(length)});
  }
}

// A small flash device (256 bytes of RAM, two information segments, 4 KB of main flash in 512-byte
// segments with protected interrupt vectors) or a ROM device with OTP and EPROM. Small, so that
// every input runs quickly; the addresses around them hold no memory, as on the chips.
inline Shapes DeviceShapes(const Setup& setup) {
  Shapes shapes;
  if (setup.rom_device()) {
    Add(shapes, data::kind::kRam, 0x0200, 0x100, 1);
    Add(shapes, data::kind::kOtp, 0x1000, 0x100, 1);
    Add(shapes, data::kind::kEprom, 0xE000, 0x1000, 1);
    Add(shapes, data::kind::kRom, 0xF000, 0x1000, 1);
  } else {
    Add(shapes, data::kind::kRam, 0x0200, 0x100, 1);
    Add(shapes, data::kind::kInfoFlash, 0x1000, 0x80, 2);
    Add(shapes, data::kind::kFlash, 0xF000, 0x200, 8);
  }
  return shapes;
}

// The image of the given sections as identification builds it (the device's protected range where
// its sections hold it).
inline MemoryImage DeviceImage(const Setup& setup, const Shapes& shapes) {
  MemoryImage image;
  Check(image.AddMemorySections(shapes, true) == data::AddSectionResult::kAdded);
  if (setup.rom_device()) {
    image.ProtectRange(0x1000, 0x20, data::ProtectLevel::kDevice);
  } else {
    image.ProtectRange(0xFFE0, 0x20, data::ProtectLevel::kDevice);
  }
  return image;
}

// The image as an operation that reads a file sets it up.
inline MemoryImage PreparedImage(const Setup& setup, const Shapes& shapes) {
  MemoryImage image = DeviceImage(setup, shapes);
  image.ClearImage();
  image.SetProtectionOverride(setup.override_on());
  if (setup.explicit_erase()) {
    image.SetAutoErase(false);
    image.MarkKinds(0x04);
  }
  image.SetRangeMode(setup.range_mode());
  image.SetLoadKinds(setup.load_kinds());
  if (setup.override_on()) image.ProtectRange(0xF000, 0x40, data::ProtectLevel::kUser);
  return image;
}

inline void CheckResult(int result) {
  const bool line = result >= 1 && result <= data::image_file::kLastReportedLine;
  const bool refused = result > data::image_file::kInvalidTargetAddress &&
                       result <= data::image_file::kInvalidTargetAddress + data::image_file::kLastReportedLine;
  Check(result == data::image_file::kFileComplete || result == -24 || line || refused);
}

// Every entry lies in one section of its kind, ascending, even, never at 0 nor empty, and the
// list ends with the zero entry. Every entry can be fetched in each view.
inline void CheckList(const MemoryImage& image, const std::optional<SectionList>& list, bool erase_list) {
  Check(list.has_value() && !list->empty());
  const SectionEntry& end = list->back();
  Check(end.start == 0 && end.length == 0 && end.kind == 0);
  std::uint32_t next_free = 0;
  for (std::size_t i = 0; i + 1 < list->size(); ++i) {
    const SectionEntry& e = (*list)[i];
    if (erase_list && e.start == data::kWholeMainMemory.start && e.length == data::kWholeMainMemory.length) {
      Check(i == 0 && e.kind == data::kind::kFlash);
      continue;
    }
    Check(e.start != 0 && e.length != 0 && e.start % 2 == 0 && e.length % 2 == 0);
    Check(e.start >= next_free);
    next_free = std::uint32_t{e.start} + e.length;
    const MemorySection* section = image.SectionAt(e.start);
    Check(section != nullptr && section->kind == e.kind && next_free <= section->end());
    if (erase_list) {
      Check(section->marked() && section->start == e.start && section->length == e.length);
      continue;
    }
    std::vector<std::uint16_t> words(e.length / 2u);
    for (auto view : {data::WordView::kData, data::WordView::kProgram, data::WordView::kExpected}) {
      Check(image.GetWords(e.start, words, view, 0xFFFF));
    }
  }
}

inline void CheckAllLists(MemoryImage& image) {
  for (int kind = 0; kind <= 6; ++kind) {
    CheckList(image, image.BuildSectionList(static_cast<ListKind>(kind), 0x3F), false);
  }
  CheckList(image, image.BuildEraseList(), true);
}

// Writes the image's data words with Writer and reads them back with read: the same runs, the same
// data.
template <typename Writer, typename Read>
void CheckRoundTrip(MemoryImage& image, const Setup& setup, const Shapes& shapes, Read read) {
  const auto list = image.BuildSectionList(ListKind::kDataWords);
  Check(list.has_value());
  std::string text;
  Writer writer;
  writer.Open(std::make_unique<data::StringSink>(text));
  std::vector<std::uint16_t> words;
  for (const SectionEntry& e : *list) {
    if (e.length == 0) continue;
    words.resize(e.length / 2u);
    Check(image.GetWords(e.start, words, data::WordView::kData));
    Check(writer.WriteWords(e.start, words));
  }
  Check(writer.Close());
  MemoryImage copy = DeviceImage(setup, shapes);
  copy.ClearImage();
  Check(read(text, copy) == data::image_file::kFileComplete);
  const auto copied = copy.BuildSectionList(ListKind::kDataWords);
  Check(copied.has_value() && copied->size() == list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const SectionEntry& a = (*list)[i];
    const SectionEntry& b = (*copied)[i];
    Check(a.start == b.start && a.length == b.length && a.kind == b.kind);
    for (std::uint32_t w = a.start; w < std::uint32_t{a.start} + a.length; w += 2) {
      Check(image.CellAt(static_cast<std::uint16_t>(w))->data == copy.CellAt(static_cast<std::uint16_t>(w))->data);
    }
  }
}

// A word cell is three 16-bit fields without padding: sections compare byte by byte.
static_assert(sizeof(data::WordCell) == 3 * sizeof(std::uint16_t));
inline bool SameCells(const MemorySection& a, const MemorySection& b) {
  return a.state == b.state && a.cells.size() == b.cells.size() &&
         std::memcmp(a.cells.data(), b.cells.data(), a.cells.size() * sizeof(data::WordCell)) == 0;
}

// Reads the text into the device's image and checks the answer and everything the input touched.
//
// The lists of the image are built over all its sections, but those of a section the input left
// as the operation set it up are the same for every input of a setup: they are checked once per
// setup, and for each input only the sections it touched are. Those are read again into an image
// of just these sections, which must load them exactly as the whole device did (a reader's
// answer never depends on memory that it does not reach); that image's lists are checked, and
// its data goes through the writer and back.
template <typename Writer, typename Read>
void CheckReader(const Setup& setup, std::string_view text, Read read) {
  // The device's image as each setup prepares it, made and checked once.
  static std::array<std::unique_ptr<MemoryImage>, 64> setups;
  std::unique_ptr<MemoryImage>& slot = setups[setup.choice & 0x3F];
  if (!slot) {
    slot = std::make_unique<MemoryImage>(PreparedImage(setup, DeviceShapes(setup)));
    MemoryImage untouched = *slot;
    CheckAllLists(untouched);
  }
  const MemoryImage& prepared = *slot;

  MemoryImage image = prepared;
  const int result = read(text, image);
  CheckResult(result);
  Shapes touched;
  for (std::size_t i = 0; i < image.sections().size(); ++i) {
    const MemorySection& s = image.sections()[i];
    if (!SameCells(s, prepared.sections()[i])) touched.push_back({s.kind, s.start, s.length});
  }
  if (touched.empty()) return;

  MemoryImage part = PreparedImage(setup, touched);
  Check(read(text, part) == result);
  for (const MemorySection& s : part.sections()) {
    const MemorySection* whole = image.SectionAt(s.start);
    Check(whole != nullptr && SameCells(s, *whole));
  }
  CheckAllLists(part);
  CheckRoundTrip<Writer>(part, setup, touched, read);
}

}  // namespace veldor::fuzz