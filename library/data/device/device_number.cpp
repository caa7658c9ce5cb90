#include "veldor/data/device_number.h"

#include <array>

namespace veldor::data {
namespace {

// Positions counted from 1, most significant digit first.
constexpr std::array<std::size_t, 3> kDigitPositions = {10, 9, 8};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint16_t DeviceNumber(std::string_view name) {
  if (name.size() < kDigitPositions.front()) return 0;
  unsigned number = 0;
  for (const std::size_t position : kDigitPositions) {
    const int digit = HexDigit(name[position - 1]);
    if (digit < 0) return 0;
    number = number * 16u + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(number);
}

}  // namespace veldor::data
