/*
 * Converts identification words between digit text, the scrambled stored form and the plain form.
 * Parsed text gives stored words, which are unscrambled with a 16-bit key; on the way back the
 * plain words are scrambled with the same key and then formatted. The key is not checked, so a
 * wrong one gives wrong words and no error.
 */
#include "veldor/data/device_id.h"

#include <utility>

#include "veldor/text/text_rules.h"

namespace veldor::data {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::size_t kDigitsPerWord = 4;
constexpr std::size_t kValueDigits = kIdentificationWordCount * kDigitsPerWord;
// Words 2 to 11 are stored with their bytes swapped, so that the file's digits show the
// expected block in memory order.
constexpr std::size_t kFirstSwappedWord = 2;

std::uint16_t SwapBytes(std::uint16_t w) {
  return static_cast<std::uint16_t>((w >> 8) | (w << 8));
}

// Exchanging the two bytes is its own inverse, so both directions call this same function.
void SwapFuseBytes(IdentificationWords& words) {
  const std::uint8_t low = IdentificationByte(words, id_layout::kFuseLowByte);
  SetIdentificationByte(words, id_layout::kFuseLowByte,
                        IdentificationByte(words, id_layout::kFuseHighByte));
  SetIdentificationByte(words, id_layout::kFuseHighByte, low);
}

}  // namespace

// Even byte numbers are the low half of a word: with words[1] = 0x1234, byte 2 is 0x34 and byte 3
// is 0x12. The index is not checked.
std::uint8_t IdentificationByte(const IdentificationWords& words, std::size_t byte) {
  const std::uint16_t w = words[byte / 2];
  return static_cast<std::uint8_t>(byte % 2 == 0 ? w & 0xFFu : w >> 8);
}

void SetIdentificationByte(IdentificationWords& words, std::size_t byte, std::uint8_t value) {
  std::uint16_t& w = words[byte / 2];
  const unsigned v = value;
  w = byte % 2 == 0 ? static_cast<std::uint16_t>((w & 0xFF00u) | v)
                    : static_cast<std::uint16_t>((w & 0x00FFu) | (v << 8));
}

IdentificationWords UnscrambleDeviceId(const IdentificationWords& stored, std::uint16_t key) {
  IdentificationWords words = stored;
  const auto combined = static_cast<std::uint16_t>(key ^ kDeviceIdScrambleConstant);
  for (std::size_t i = 0; i < kIdentificationWordCount; ++i) {
    if (i == id_layout::kMaskWord) continue;  // the comparison mask is stored plain
    words[i] = static_cast<std::uint16_t>(words[i] ^ combined);
    // The swap must follow the XOR, which works on the stored byte order: 0x1234 with combined
    // 0x00FF gives 0x12CB, then 0xCB12.
    if (i >= kFirstSwappedWord) words[i] = SwapBytes(words[i]);
  }
  SwapFuseBytes(words);
  return words;
}

IdentificationWords ScrambleDeviceId(const IdentificationWords& plain, std::uint16_t key) {
  IdentificationWords words = plain;
  // Undoes UnscrambleDeviceId in reverse order, so the fuse bytes go first and each XOR comes
  // last.
  SwapFuseBytes(words);
  const auto combined = static_cast<std::uint16_t>(key ^ kDeviceIdScrambleConstant);
  for (std::size_t i = 0; i < kIdentificationWordCount; ++i) {
    if (i == id_layout::kMaskWord) continue;
    if (i >= kFirstSwappedWord) words[i] = SwapBytes(words[i]);
    words[i] = static_cast<std::uint16_t>(words[i] ^ combined);
  }
  return words;
}

std::optional<IdentificationWords> ParseDeviceIdValue(std::string_view text) {
  if (text.size() != 2 + kValueDigits || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return std::nullopt;
  }
  IdentificationWords words{};
  for (std::size_t i = 0; i < kValueDigits; ++i) {
    const std::optional<std::uint8_t> digit = veldor::text::HexDigit(text[2 + i]);
    if (!digit) return std::nullopt;
    std::uint16_t& w = words[i / kDigitsPerWord];
    // Earlier digits move up, so 1, 2, 3, 4 give 0x1234.
    w = static_cast<std::uint16_t>((w << 4) | *digit);
  }
  return words;
}

std::string FormatDeviceIdValue(const IdentificationWords& stored) {
  std::string text = "0x";
  for (const std::uint16_t w : stored) {
    for (int shift = 12; shift >= 0; shift -= 4) text += kHexDigits[(w >> shift) & 0xFu];
  }
  return text;
}

}  // namespace veldor::data
