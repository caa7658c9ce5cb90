/*
 * Derives a number from three hexadecimal digits of a device name, giving 0 for a short name or a
 * bad digit.
 */
#include "veldor/data/device_number.h"

#include <array>
#include <optional>

#include "veldor/text/text_rules.h"

namespace veldor::data {
namespace {

// Positions counted from 1, most significant digit first.
constexpr std::array<std::size_t, 3> kDigitPositions = {10, 9, 8};

}  // namespace

std::uint16_t DeviceNumber(std::string_view name) {
  if (name.size() < kDigitPositions.front()) return 0;
  unsigned number = 0;
  for (const std::size_t position : kDigitPositions) {
    const std::optional<std::uint8_t> digit = text::HexDigit(name[position - 1]);
    if (!digit) return 0;
    // A name with 1, 2, 3 at positions 8 to 10 gives 0x3, 0x32, then 0x321.
    number = number * 16u + *digit;
  }
  return static_cast<std::uint16_t>(number);
}

}  // namespace veldor::data
