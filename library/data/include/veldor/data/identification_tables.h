// The fixed tables by which the library recognises a target chip: where its identification
// block is, which identification numbers are known there, which chip models must not be read
// out, and how a description's identification words are compared with the block.
//
// The values agree with the descriptions of the shipped DEVICE.CFG: every description's
// identification number is known at exactly one address, the one its chip has its block at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "veldor/data/device_id.h"

namespace veldor::data {

// The identification block is 16 bytes of target memory. Its address is searched in this
// order; the number there is block byte 0 x 256 + block byte 1.
constexpr std::uint16_t kIdAddressBootRom = 0x0FF0;  // boot ROM of the flash, EPROM and OTP parts
constexpr std::uint16_t kIdAddressRom16 = 0xCFF0;    // mask ROM parts with ROM from 0xC000 or lower
constexpr std::uint16_t kIdAddressRom8 = 0xEFF0;     // mask ROM parts with 8 KB of ROM at 0xE000
inline constexpr std::array<std::uint16_t, 3> kIdentificationAddresses = {
    kIdAddressBootRom, kIdAddressRom16, kIdAddressRom8};

struct IdNumberRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;  // inclusive
};

// The numbers that count as recognised at one identification address.
struct KnownIdentifications {
  std::uint16_t address = 0;
  std::span<const IdNumberRange> ranges;
  std::span<const std::uint16_t> numbers;
};

std::span<const KnownIdentifications> KnownIdentificationTable();
bool IsKnownIdentification(std::uint16_t address, std::uint16_t number);
// The first address, in search order, at which the number is recognised; none when none.
std::optional<std::uint16_t> KnownIdentificationAddress(std::uint16_t number);

// Read-out prohibition: a chip whose key (number x 256 + block byte 2, its revision byte) AND
// mask equals value must not be read out or verified without programming.
struct ProhibitionRow {
  std::uint32_t mask = 0;
  std::uint32_t value = 0;
};
std::span<const ProhibitionRow> ReadOutProhibitionTable();
std::uint32_t ProhibitionKey(std::uint16_t number, std::uint8_t revision);
bool IsReadOutProhibited(std::uint16_t number, std::uint8_t revision);

// The identification comparison table: bit n of the comparison mask (n = 0 to 12) compares
// `count` block bytes from `first`, each under `byte_mask`, with the description's expected
// bytes at the same positions.
struct ComparisonRow {
  std::uint16_t mask_bit = 0;
  std::uint8_t first = 0;
  std::uint8_t count = 0;
  std::uint8_t byte_mask = 0;
};
std::span<const ComparisonRow> IdentificationComparisonTable();

// True when the block shows what the rows selected by the description's mask expect. The
// JTAG identification and the fuse value (mask bits 13 and 14) are not part of the block.
bool BlockMatches(const IdentificationWords& words,
                  const std::array<std::uint8_t, id_layout::kBlockLength>& block);

}  // namespace veldor::data
