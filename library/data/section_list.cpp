/*
 * Totals a section list's words by walking to its end entry.
 */
#include "veldor/data/section_list.h"

namespace veldor::data {

std::uint32_t CountSectionWords(const SectionEntry* list) {
  if (list == nullptr) return 0;
  std::uint32_t words = 0;
  // Halving rounds down per entry: length 5 adds 2.
  for (; list->start != 0 || list->length != 0 || list->kind != 0; ++list) words += list->length / 2u;
  return words;
}

}  // namespace veldor::data
