// The chip state files of zora-sim: Intel-Hex of the chip's memory after comment lines with the
// chip's name and its fuse. Tests write one to give the chip contents before a run and read the
// one the simulator saves to see what the run did.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace veldor::e2e {

struct ChipState {
  std::string chip;
  bool fuse_blown = false;
  std::map<std::uint16_t, std::uint8_t>
      bytes;  // only what the file holds: erased bytes are left out

  // The byte at the address; 0xFF (erased) when the file leaves it out.
  std::uint8_t At(std::uint16_t address) const;
  void Put(std::uint16_t address, std::initializer_list<std::uint8_t> data);
};

std::string ChipStateText(const ChipState& state);
// Nothing when the text is no chip state file.
std::optional<ChipState> ParseChipState(const std::string& text);

}  // namespace veldor::e2e
