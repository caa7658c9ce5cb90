// The chip's state file: its memory as Intel-Hex, with the chip's name and its fuse in comment
// lines before the records, so that any Intel-Hex reader that skips such lines reads the
// memory:
//
//   ; zora-sim chip state
//   ; chip=ZORA16F216
//   ; fuse=intact            (or blown)
//   :10C00000...             data records (type 00), 16 bytes each
//   :00000001FF              end of file
//
// Saving writes the chip's non-volatile memory (ROM, EPROM, flash, OTP), leaving out records
// that hold only erased bytes (0xFF); the chip starts erased before a file is loaded, so they
// come back as they were. Loading takes data records for any memory of the chip (RAM too),
// record types 02 and 04 with a base of 0 and ignores start addresses (03, 05).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zora::sim {

class Chip;

// Bytes from one address on.
struct HexBlock {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
};

// Intel-Hex text to blocks (one per data record, in file order). Lines starting with ';' and
// empty lines are skipped. On failure nothing and `error` names the line.
std::optional<std::vector<HexBlock>> ParseIntelHex(std::string_view text, std::string* error);
// Data records of at most 16 bytes each and the end record.
std::string FormatIntelHex(const std::vector<HexBlock>& blocks);

struct ChipStateFile {
  std::string chip;  // empty: the file does not say
  std::optional<bool> fuse_blown;
  std::vector<HexBlock> memory;
};

std::optional<ChipStateFile> ParseStateFile(std::string_view text, std::string* error);
std::string FormatStateFile(Chip& chip);

// Loads a state file into a fresh chip: its name must be the chip's (when it names one).
bool LoadStateFile(Chip& chip, const std::string& path, std::string* error);
bool SaveStateFile(Chip& chip, const std::string& path, std::string* error);

}  // namespace zora::sim
