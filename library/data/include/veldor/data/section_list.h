// Section lists: ascending runs of target memory, each of one memory kind, as the memory image
// answers the operations' questions (which words to read back, erase, write or compare).
#pragma once

#include <cstdint>

namespace veldor::data {

// Memory kind bits; DEVICE.CFG writes them as the letters R, E, F, I, C, P.
namespace kind {
constexpr std::uint16_t kRam = 0x01;
constexpr std::uint16_t kEprom = 0x02;
constexpr std::uint16_t kFlash = 0x04;      // main memory
constexpr std::uint16_t kInfoFlash = 0x08;  // information memory
constexpr std::uint16_t kRom = 0x10;
constexpr std::uint16_t kOtp = 0x20;
constexpr std::uint16_t kAll = 0x3F;
}  // namespace kind

// One entry of a section list. A list ends with an entry whose three fields are all 0.
struct SectionEntry {
  std::uint16_t start = 0;
  std::uint16_t length = 0;  // bytes
  std::uint16_t kind = 0;    // one memory kind bit
};

// Sum of the entries' lengths in words, up to the terminating entry; 0 for a null list.
std::uint32_t CountSectionWords(const SectionEntry* list);

}  // namespace veldor::data
