// The identification words of a device description (DEVICE.CFG key DEVICEID) and the
// scrambling with which the file stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldor::data {

// Twelve 16-bit words, 24 bytes in memory order (each word little-endian):
//   bytes 0-1    word 0: the identification number that the chip reports
//   bytes 2-3    word 1: comparison mask; bits 0-12 select rows of the identification
//                comparison table, bit 13 the JTAG identification, bit 14 the fuse value
//   bytes 4-19   the expected identification block (block byte n is byte 4 + n)
//   byte 20      the expected JTAG identification
//   bytes 21-22  the expected configuration fuse value (byte 21 low)
//   byte 23      not used
constexpr std::size_t kIdentificationWordCount = 12;
constexpr std::size_t kIdentificationByteCount = 2 * kIdentificationWordCount;
using IdentificationWords = std::array<std::uint16_t, kIdentificationWordCount>;

namespace id_layout {
constexpr std::size_t kNumberWord = 0;
constexpr std::size_t kMaskWord = 1;
constexpr std::size_t kBlockFirstByte = 4;
constexpr std::size_t kBlockLength = 16;
constexpr std::size_t kJtagIdByte = 20;
constexpr std::size_t kFuseLowByte = 21;
constexpr std::size_t kFuseHighByte = 22;
}  // namespace id_layout

// Comparison mask bits beyond the block rows.
constexpr std::uint16_t kCompareJtagId = 0x2000;
constexpr std::uint16_t kCompareFuses = 0x4000;

std::uint8_t IdentificationByte(const IdentificationWords& words, std::size_t byte);
void SetIdentificationByte(IdentificationWords& words, std::size_t byte, std::uint8_t value);

// The scrambling constant of DEVICE.CFG. The file does not hold the identification words as
// they are: every word but the comparison mask is combined with the device number of the
// section's name and with this constant, the bytes of words 2 to 11 are swapped, and so are
// bytes 21 and 22. A description copied under another name therefore no longer identifies
// its chip, and the values are not edited by hand: zora-devcfg converts them. Every
// DEVICE.CFG for this library is written with this value; changing it invalidates them all.
constexpr std::uint16_t kDeviceIdScrambleConstant = 0x3C5A;

// File form to plain words, with key = DeviceNumber (name of the section).
IdentificationWords UnscrambleDeviceId(const IdentificationWords& stored, std::uint16_t key);
// Plain words to file form: the inverse of UnscrambleDeviceId for the same key.
IdentificationWords ScrambleDeviceId(const IdentificationWords& plain, std::uint16_t key);

// The DEVICEID value: "0x" or "0X", then exactly 48 hexadecimal digits, the 12 words in
// groups of four digits, most significant digit first; nothing else, not even blanks.
std::optional<IdentificationWords> ParseDeviceIdValue(std::string_view text);
// "0x" and 48 upper-case digits.
std::string FormatDeviceIdValue(const IdentificationWords& stored);

}  // namespace veldor::data
