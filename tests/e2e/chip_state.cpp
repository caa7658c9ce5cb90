/*
 * Turns a chip's memory, name and fuse flag into Intel-Hex text and back. The writer walks the
 * address-ordered byte map and puts each unbroken run of bytes into records, between the comment
 * lines and a closing end record. The parser fills the same kind of map from such text, so an
 * address left out of one stays out of the other and reads as erased.
 */
#include "chip_state.h"

#include <cstdio>
#include <sstream>

namespace veldor::e2e {
namespace {

constexpr std::size_t kRecordBytes = 16;
constexpr int kDataRecord = 0x00;
constexpr int kEndRecord = 0x01;

std::string Record(std::uint16_t address, int type, const std::uint8_t* data, std::size_t n) {
  char text[16];
  std::string line = ":";
  unsigned sum =
      static_cast<unsigned>(n) + (address >> 8) + (address & 0xFFu) + static_cast<unsigned>(type);
  std::snprintf(text, sizeof text, "%02X%04X%02X", static_cast<unsigned>(n), address,
                static_cast<unsigned>(type));
  line += text;
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "%02X", data[i]);
    line += text;
    sum += data[i];
  }
  // The two's complement of the sum's low byte, which makes the whole record add up to 0 modulo
  // 256. The end record sums to 1 and gets FF; the outer mask turns 0x100 into 00.
  std::snprintf(text, sizeof text, "%02X", (0x100u - (sum & 0xFFu)) & 0xFFu);
  return line + text + "\n";
}

// Gives 0 to 255, or -1 when the text ends too early or holds a character that is no hex digit.
int HexByte(const std::string& text, std::size_t at) {
  if (at + 2 > text.size()) return -1;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else
      return -1;
  }
  return static_cast<int>(value);
}

}  // namespace

std::uint8_t ChipState::At(std::uint16_t address) const {
  const auto found = bytes.find(address);
  return found != bytes.end() ? found->second : 0xFF;
}

void ChipState::Put(std::uint16_t address, std::initializer_list<std::uint8_t> data) {
  // The 16-bit address wraps, so the byte after 0xFFFF lands at 0.
  for (const std::uint8_t byte : data) bytes[address++] = byte;
}

std::string ChipStateText(const ChipState& state) {
  std::string text = "; zora-sim chip state\n; chip=" + state.chip +
                     "\n; fuse=" + (state.fuse_blown ? "blown" : "intact") + "\n";
  auto it = state.bytes.begin();
  while (it != state.bytes.end()) {
    const std::uint16_t start = it->first;
    std::uint8_t data[kRecordBytes];
    std::size_t n = 0;
    // A record ends at a gap or when full: bytes at 0 to 19 and at 32 give records at 0 (16
    // bytes), 16 (4 bytes) and 32 (1 byte).
    while (it != state.bytes.end() && n < kRecordBytes && it->first == start + n) {
      data[n++] = it->second;
      ++it;
    }
    text += Record(start, kDataRecord, data, n);
  }
  return text + Record(0, kEndRecord, nullptr, 0);
}

std::optional<ChipState> ParseChipState(const std::string& text) {
  ChipState state;
  std::istringstream lines(text);
  std::string line;
  bool ended = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("; chip=", 0) == 0) state.chip = line.substr(7);
    if (line == "; fuse=blown") state.fuse_blown = true;
    if (line.empty() || line[0] != ':') continue;
    const int n = HexByte(line, 1), high = HexByte(line, 3), low = HexByte(line, 5),
              type = HexByte(line, 7);
    if (n < 0 || high < 0 || low < 0 || type < 0) return std::nullopt;
    if (type == kEndRecord) ended = true;
    if (type != kDataRecord) continue;
    const auto address = static_cast<std::uint16_t>(high << 8 | low);
    for (int i = 0; i < n; ++i) {
      // Data follows the colon and four two-digit header fields, so byte 0 is at character 9 and
      // byte 2 at 13.
      const int byte = HexByte(line, 9 + 2 * static_cast<std::size_t>(i));
      if (byte < 0) return std::nullopt;
      state.bytes[static_cast<std::uint16_t>(address + i)] = static_cast<std::uint8_t>(byte);
    }
  }
  // Requiring the end record rejects a file that was cut short.
  if (!ended || state.chip.empty()) return std::nullopt;
  return state;
}

}  // namespace veldor::e2e
