// Small synthetic device maps and helpers for the memory image and image file tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "veldor/data/memory_image.h"

namespace veldor::data::test {

constexpr std::uint16_t R = kind::kRam;
constexpr std::uint16_t E = kind::kEprom;
constexpr std::uint16_t F = kind::kFlash;
constexpr std::uint16_t I = kind::kInfoFlash;
constexpr std::uint16_t C = kind::kRom;
constexpr std::uint16_t P = kind::kOtp;

// One memory area of a device description: count sections of length bytes from start on.
struct Area {
  std::uint16_t kind;
  std::uint16_t start;
  std::uint16_t length;
  int count = 1;
};

// A small device with every memory kind:
//   RAM 0x0200-0x02FF, information flash 0x1000-0x10FF in two segments of 0x80, OTP 0x4000-0x403F,
//   EPROM 0x5000-0x503F, ROM 0x8000-0x80FF, main flash 0xFC00-0xFFFF in four segments of 0x100.
inline const std::vector<Area> kSmallDevice = {
    {R, 0x0200, 0x100}, {I, 0x1000, 0x80, 2}, {P, 0x4000, 0x40},
    {E, 0x5000, 0x40},  {C, 0x8000, 0x100},   {F, 0xFC00, 0x100, 4},
};

// A device whose memory covers the whole 64 KB, for the file formats.
inline const std::vector<Area> kWholeSpace = {{R, 0x0000, 0x8000}, {F, 0x8000, 0x8000}};

// Builds the image as identification does, then clears it as every operation does first.
inline MemoryImage BuildImage(const std::vector<Area>& areas) {
  MemoryImage image;
  for (const Area& area : areas) {
    for (int i = 0; i < area.count; ++i) {
      const auto start = static_cast<std::uint16_t>(area.start + i * area.length);
      EXPECT_EQ(image.AddMemorySection(area.kind, start, area.length, true), AddSectionResult::kAdded);
    }
  }
  image.ClearImage();
  return image;
}

// Names the cases of a parameterised table after their name field.
struct ByName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& p) const {
    return p.param.name;
  }
};

// A list entry as the tests write them.
struct Run {
  std::uint16_t start;
  std::uint16_t length;
  std::uint16_t kind;
  bool operator==(const Run&) const = default;
};
using Runs = std::vector<Run>;

inline void PrintTo(const Run& r, std::ostream* os) {
  *os << std::hex << std::showbase << "(" << r.start << ", " << r.length << ", " << r.kind << ")";
}

// The entries of a list before its end entry; fails the test when the list is missing or its end
// entry is not where the count of non-zero entries says.
inline Runs ToRuns(const std::optional<SectionList>& list) {
  Runs runs;
  EXPECT_TRUE(list.has_value());
  if (!list) return runs;
  EXPECT_FALSE(list->empty());
  if (list->empty()) return runs;
  const SectionEntry& last = list->back();
  EXPECT_TRUE(last.start == 0 && last.length == 0 && last.kind == 0) << "no end entry";
  for (std::size_t i = 0; i + 1 < list->size(); ++i) {
    const SectionEntry& e = (*list)[i];
    EXPECT_FALSE(e.start == 0 && e.length == 0 && e.kind == 0) << "end entry inside the list";
    runs.push_back({e.start, e.length, e.kind});
  }
  return runs;
}

inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

inline bool LoadData(MemoryImage& image, std::uint16_t addr, const std::vector<std::uint8_t>& bytes) {
  return image.LoadWords(addr, bytes, LoadMode::kData);
}

// Loads whole words, low byte first.
inline bool LoadDataWords(MemoryImage& image, std::uint16_t addr, const std::vector<std::uint16_t>& words,
                          LoadMode mode = LoadMode::kData) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return image.LoadWords(addr, bytes, mode);
}

inline std::uint16_t DataAt(const MemoryImage& image, std::uint16_t addr) {
  const WordCell* c = image.CellAt(addr);
  EXPECT_NE(c, nullptr) << std::hex << addr;
  return c ? c->data : 0;
}

inline std::uint16_t FlagsAt(const MemoryImage& image, std::uint16_t addr) {
  const WordCell* c = image.CellAt(addr);
  EXPECT_NE(c, nullptr) << std::hex << addr;
  return c ? c->flags : 0;
}

inline bool MarkedAt(const MemoryImage& image, std::uint16_t addr) {
  const MemorySection* s = image.SectionAt(addr);
  EXPECT_NE(s, nullptr) << std::hex << addr;
  return s != nullptr && s->marked();
}

}  // namespace veldor::data::test

namespace veldor::data::test {

// The bytes that an image defines, by address.
inline std::vector<std::pair<std::uint16_t, std::uint8_t>> DefinedBytes(const MemoryImage& image) {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
  for (const MemorySection& s : image.sections()) {
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
      const WordCell& c = s.cells[i];
      const auto w = static_cast<std::uint16_t>(s.start + 2 * i);
      if ((c.flags & cell::kLowDefined) != 0) out.emplace_back(w, static_cast<std::uint8_t>(c.data & 0xFF));
      if ((c.flags & cell::kHighDefined) != 0) {
        out.emplace_back(static_cast<std::uint16_t>(w + 1), static_cast<std::uint8_t>(c.data >> 8));
      }
    }
  }
  return out;
}

using ByteMap = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

}  // namespace veldor::data::test
