// Small helpers of the memory operations: argument checks and the walk over a section list in
// blocks.
#pragma once

#include <algorithm>
#include <cstdint>

#include "veldor/data/memory_image.h"

namespace veldor::api::detail {

// Addresses and lengths are 16-bit values; the 32-bit arguments of the exports are taken as
// unsigned, so a negative one counts as above 0xFFFF.
inline bool IsWordValue(std::int32_t value) { return value >= 0 && value <= 0xFFFF; }
inline bool IsOdd(std::int32_t value) { return (value & 1) != 0; }

inline bool IsEndEntry(const data::SectionEntry& e) {
  return e.start == 0 && e.length == 0 && e.kind == 0;
}

// Calls step(entry, address, words) for each block of at most max_words words of the list, entry
// by entry in list order, up to the end entry. step answers what to do next; false when a step
// stopped the walk.
enum class BlockStep { kNext, kSkipEntry, kStop };

template <typename Step>
bool ForEachBlock(const data::SectionList& list, std::uint16_t max_words, Step step) {
  for (const data::SectionEntry& entry : list) {
    if (IsEndEntry(entry)) break;
    const std::uint32_t end = std::uint32_t{entry.start} + entry.length;
    for (std::uint32_t at = entry.start; at + 1 < end;) {
      const auto words = static_cast<std::uint16_t>(std::min<std::uint32_t>(max_words, (end - at) / 2));
      const BlockStep next = step(entry, static_cast<std::uint16_t>(at), words);
      if (next == BlockStep::kStop) return false;
      if (next == BlockStep::kSkipEntry) break;
      at += 2u * words;
    }
  }
  return true;
}

}  // namespace veldor::api::detail
