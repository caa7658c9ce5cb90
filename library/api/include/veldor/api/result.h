// Result codes of the programming interface and the texts that callers show for them.
#pragma once

#include <cstdint>

#include "veldor.h"

namespace veldor::api {

// Text of an error code -2 to -28; null for any other value (success and data results have no
// text of their own).
const char* ResultText(int code);

// One entry of a section list: a run of target memory of one kind. A list ends with an entry
// whose three fields are all 0.
struct SectionEntry {
  std::uint16_t start = 0;
  std::uint16_t length = 0;  // bytes
  std::uint16_t kind = 0;    // memory kind bits: 0x01 RAM, 0x02 EPROM, 0x04 main flash,
                             // 0x08 information flash, 0x10 ROM, 0x20 OTP
};

// Sum of the entries' lengths in words, up to the terminating entry; 0 for a null list.
std::uint32_t CountSectionWords(const SectionEntry* list);

}  // namespace veldor::api
