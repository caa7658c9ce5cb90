/*
 * Builds and checks protocol frames and handles the baud rates they travel at. A frame is a
 * four-byte header with the length given twice, then the data and a checksum sent low byte first.
 * BuildFrame and FrameIntact share FrameChecksum, so a change to the layout has to be made in
 * both.
 */
#include "zora/sim/protocol.h"

#include <algorithm>

namespace zora::sim {

std::uint16_t FrameChecksum(std::span<const std::uint8_t> bytes) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Bytes pair up as little-endian words. 80 01 02 02 gives 0x0180 ^ 0x0202 = 0x0382, and the
    // complement 0xFC7D goes out as 7D FC.
    sum ^= static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return static_cast<std::uint16_t>(~sum);
}

bool FrameIntact(std::span<const std::uint8_t> frame) {
  // This minimum size makes the header reads below valid.
  if (frame.size() < kFrameHeaderSize + kChecksumSize) return false;
  const std::size_t length = frame[2];
  if (frame[3] != length || length > kMaxFrameData) return false;
  if (frame.size() != kFrameHeaderSize + length + kChecksumSize) return false;
  const std::size_t covered = kFrameHeaderSize + length;
  const auto sum = FrameChecksum(frame.first(covered));
  return frame[covered] == (sum & 0xFF) && frame[covered + 1] == (sum >> 8);
}

namespace {

std::vector<std::uint8_t> BuildFrame(std::uint8_t first, std::uint8_t second,
                                     std::span<const std::uint8_t> data) {
  // Data beyond kMaxFrameData is cut off without a report to the caller.
  const auto length = std::min(data.size(), kMaxFrameData);
  std::vector<std::uint8_t> frame;
  frame.reserve(kFrameHeaderSize + length + kChecksumSize);
  frame.push_back(first);
  frame.push_back(second);
  frame.push_back(static_cast<std::uint8_t>(length));
  frame.push_back(static_cast<std::uint8_t>(length));
  frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
  const auto sum = FrameChecksum(frame);
  frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(sum >> 8));
  return frame;
}

}  // namespace

std::vector<std::uint8_t> BuildReplyFrame(std::uint8_t seq, std::span<const std::uint8_t> data) {
  return BuildFrame(Control(kFrameStart, seq), 0x00, data);
}

std::vector<std::uint8_t> BuildCommandFrame(std::uint8_t seq, std::uint8_t code,
                                            std::span<const std::uint8_t> data) {
  return BuildFrame(Control(kFrameStart, seq), code, data);
}

std::optional<std::uint32_t> RateOfBaudCode(unsigned code) {
  if (code >= kBaudRates.size()) return std::nullopt;
  return kBaudRates[code];
}

std::optional<std::uint32_t> AdapterRateFor(std::uint32_t baud) {
  // The adapter's fastest-but-one rate is 56000; 57600 is the common name users know it by.
  constexpr std::uint32_t kCommonName56k = 57600;
  // This relies on the order of kBaudRates, so reordering the table changes the answer.
  if (baud == kCommonName56k) return kBaudRates[3];
  if (std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end()) return baud;
  return std::nullopt;
}

bool RatesMatch(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint64_t kTolerancePercent = 2;
  const std::uint64_t hi = std::max(a, b);
  const std::uint64_t lo = std::min(a, b);
  if (lo == 0) return hi == 0;
  // The difference must be under 2 percent of the higher rate: 9500 matches 9600, but 9400 does
  // not (20000 against 19200).
  return (hi - lo) * 100 < kTolerancePercent * hi;
}

std::uint64_t ByteTimeUs(std::uint32_t baud) {
  if (baud == 0) return 0;
  constexpr std::uint64_t kMicrosPerSecond = 1'000'000;
  // Adding half the divisor rounds to the nearest microsecond: 11 bits at 9600 baud would give
  // 1146.
  return (kBitsPerByte * kMicrosPerSecond + baud / 2) / baud;
}

}  // namespace zora::sim
