#include "veldor/data/identification_tables.h"

namespace veldor::data {
namespace {

// Recognised at 0x0FF0, the boot ROM of every part with programmable memory. The ranges are
// the flash families whose low digit tells the memory option; the single numbers are models of
// their own. None of them may be 0xFF3F or 0xFFFF: that is what a chip without a block at
// 0x0FF0 shows there (unmapped memory reads 0x3FFF, erased flash 0xFFFF), and such a chip must
// be searched for further up.
constexpr std::array<IdNumberRange, 4> kBootRomRanges = {{
    {0xF160, 0xF16F},  // F11x: 20-pin flash parts, 4 KB
    {0xF2C0, 0xF2CF},  // F2 die sold with 32 or 48 KB (option byte in block byte 3)
    {0xF4E0, 0xF4EF},  // F4Ax: LCD flash parts with the frequency-locked loop
    {0xF5B0, 0xF5BF},  // F5Bx: flash parts with the version 2 JTAG port
}};
constexpr std::array<std::uint16_t, 8> kBootRomNumbers = {
    0xF1A2,  // F124: 14-pin flash part, 2 KB
    0xF2A6,  // F216: 16 KB flash part
    0xF4F8,  // F4C8: 48 KB LCD flash part
    0xF5D8,  // F5B8: 56 KB flash part with the version 2 JTAG port
    0x53A6,  // P3A6: 16 KB OTP part
    0x53E6,  // E3A6: its windowed EPROM twin
    0x51C2,  // P12A: 8 KB OTP part in 14 pins
    0x54A2,  // P4A2: 32 KB LCD OTP part
};

// The mask ROM parts carry their block in the ROM itself, 16 bytes below the top of the ROM's
// lowest 4 KB page: at 0xCFF0 for 16 KB or more of ROM, at 0xEFF0 for the 8 KB parts.
constexpr std::array<std::uint16_t, 2> kRom16Numbers = {
    0x4C2D,  // C2D0: 16 KB ROM
    0x4C2F,  // C2D4: 32 KB ROM
};
constexpr std::array<std::uint16_t, 1> kRom8Numbers = {
    0x4E4E,  // C4E0: 8 KB ROM, LCD
};

constexpr std::array<KnownIdentifications, 3> kKnown = {{
    {kIdAddressBootRom, kBootRomRanges, kBootRomNumbers},
    {kIdAddressRom16, {}, kRom16Numbers},
    {kIdAddressRom8, {}, kRom8Numbers},
}};

// Key = number x 256 + revision byte (block byte 2: silicon revision in the high nibble,
// minor revision in the low one; bit 4 marks the second fab on the OTP parts).
constexpr std::array<ProhibitionRow, 6> kProhibited = {{
    // No number recognised: nothing is known about the chip, so nothing is read from it.
    {0xFFFF00, 0x000000},
    // F4C8 silicon revision 1: until its flash controller has run one programming cycle after
    // power-up, reads through JTAG return the previous word read. A verify right after
    // programming is fine; a read-out or a verify on its own is not.
    {0xFFFFF0, 0xF4F810},
    // F2 die revision 2 (before the 32/48 KB option parts shipped): the same erratum.
    {0xFFFFF0, 0xF2C620},
    // F5Bx engineering samples (revision 0): flash reads unreliable below 3 V.
    {0xFFFFF0, 0xF5B400},
    // F11x revision 1: the same erratum as the F4C8.
    {0xFFFFF0, 0xF16410},
    // P4A2 revision 2 from either fab: an OTP word reads back correctly only in the session
    // that programmed it (the sense amplifiers are trimmed by the programming cycle).
    {0xFFFFEF, 0x54A202},
}};

// Bit n of the comparison mask selects row n.
constexpr std::array<ComparisonRow, 13> kComparison = {{
    {0x0001, 0, 2, 0xFF},  // identification number
    {0x0002, 2, 1, 0xF0},  // revision byte, silicon revision
    {0x0004, 2, 1, 0x0F},  // revision byte, minor revision
    {0x0008, 3, 1, 0xF0},  // option byte, high nibble
    {0x0010, 3, 1, 0x0F},  // option byte, low nibble
    {0x0020, 4, 2, 0xFF},
    {0x0040, 6, 2, 0xFF},
    {0x0080, 8, 2, 0xFF},
    {0x0100, 10, 2, 0xFF},
    {0x0200, 12, 1, 0xFF},
    {0x0400, 13, 1, 0xFF},
    {0x0800, 14, 1, 0xFF},
    {0x1000, 15, 1, 0xFF},
}};

}  // namespace

std::span<const KnownIdentifications> KnownIdentificationTable() { return kKnown; }

bool IsKnownIdentification(std::uint16_t address, std::uint16_t number) {
  for (const KnownIdentifications& row : kKnown) {
    if (row.address != address) continue;
    for (const IdNumberRange& range : row.ranges) {
      if (number >= range.first && number <= range.last) return true;
    }
    for (const std::uint16_t known : row.numbers) {
      if (number == known) return true;
    }
  }
  return false;
}

std::optional<std::uint16_t> KnownIdentificationAddress(std::uint16_t number) {
  for (const std::uint16_t address : kIdentificationAddresses) {
    if (IsKnownIdentification(address, number)) return address;
  }
  return std::nullopt;
}

std::span<const ProhibitionRow> ReadOutProhibitionTable() { return kProhibited; }

std::uint32_t ProhibitionKey(std::uint16_t number, std::uint8_t revision) {
  return static_cast<std::uint32_t>(number) << 8 | revision;
}

bool IsReadOutProhibited(std::uint16_t number, std::uint8_t revision) {
  const std::uint32_t key = ProhibitionKey(number, revision);
  for (const ProhibitionRow& row : kProhibited) {
    if ((key & row.mask) == row.value) return true;
  }
  return false;
}

std::span<const ComparisonRow> IdentificationComparisonTable() { return kComparison; }

bool BlockMatches(const IdentificationWords& words,
                  const std::array<std::uint8_t, id_layout::kBlockLength>& block) {
  const std::uint16_t mask = words[id_layout::kMaskWord];
  for (const ComparisonRow& row : kComparison) {
    if ((mask & row.mask_bit) == 0) continue;
    for (std::size_t i = row.first; i < std::size_t{row.first} + row.count; ++i) {
      const std::uint8_t expected = IdentificationByte(words, id_layout::kBlockFirstByte + i);
      if (((block[i] ^ expected) & row.byte_mask) != 0) return false;
    }
  }
  return true;
}

}  // namespace veldor::data
