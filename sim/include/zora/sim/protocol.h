// Byte-level facts of the adapter's serial protocol, seen from the adapter's end of the line.
//
// Command frame (host to adapter):      Reply frame (adapter to host):
//   0x80 | seq                            0x80 | (seq + 1)
//   command code                          0x00
//   L, L  (L even, at most 58)            L, L  (at most 58)
//   L data bytes                          L data bytes
//   checksum low, checksum high           checksum low, checksum high
//
// Every other message is one control byte: the type in the high nibble, a sequence number in the
// low nibble. Sequence numbers count modulo 16.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zora::sim {

// Control byte types (high nibble).
inline constexpr std::uint8_t kTypeMask = 0xF0;
inline constexpr std::uint8_t kNumberMask = 0x0F;
inline constexpr std::uint8_t kSyncAnswer = 0x40;     // adapter: answer to a sync request
inline constexpr std::uint8_t kStatusAnswer = 0x50;   // adapter: the number it expects (or busy)
inline constexpr std::uint8_t kErrorByte = 0x70;      // adapter: command refused
inline constexpr std::uint8_t kFrameStart = 0x80;     // both: first byte of a frame
inline constexpr std::uint8_t kAcknowledge = 0x90;    // adapter: done, no data; host: baud switch
inline constexpr std::uint8_t kRepeatRequest = 0xA0;  // both: send that again
inline constexpr std::uint8_t kStatusRequest = 0xB0;  // host: where are we?
inline constexpr std::uint8_t kSyncRequest = 0xC0;    // host: restart the numbering

inline constexpr std::size_t kFrameHeaderSize = 4;  // start, code, L, L
inline constexpr std::size_t kChecksumSize = 2;
inline constexpr std::size_t kMaxFrameData = 58;
inline constexpr std::size_t kMaxFrameSize = kFrameHeaderSize + kMaxFrameData + kChecksumSize;

// Command code of the frames that continue a multi-frame transfer.
inline constexpr std::uint8_t kContinuationCode = 0xFE;

// A byte on the line is a start bit, 8 data bits, the parity bit and a stop bit.
inline constexpr std::uint32_t kBitsPerByte = 11;

// Rates that the adapter can run at, indexed by the baud code of command 0x02.
inline constexpr std::array<std::uint32_t, 5> kBaudRates = {9600, 19200, 38400, 56000, 115200};
inline constexpr std::uint32_t kDefaultBaud = 9600;

constexpr std::uint8_t SeqAdd(std::uint8_t seq, unsigned k) {
  return static_cast<std::uint8_t>((seq + k) & kNumberMask);
}
constexpr std::uint8_t Control(std::uint8_t type, std::uint8_t number) {
  return static_cast<std::uint8_t>(type | (number & kNumberMask));
}
constexpr std::uint8_t TypeOf(std::uint8_t byte) { return byte & kTypeMask; }
constexpr std::uint8_t NumberOf(std::uint8_t byte) { return byte & kNumberMask; }

// Complement of the XOR of the bytes taken as little-endian 16-bit words. An odd trailing byte
// is not covered (a reply with odd L leaves its last data byte unprotected).
std::uint16_t FrameChecksum(std::span<const std::uint8_t> bytes);

// True when the complete frame (header, data, checksum) carries a consistent length and a
// matching checksum.
bool FrameIntact(std::span<const std::uint8_t> frame);

// Builds a reply frame; data longer than kMaxFrameData is a caller error and is cut.
std::vector<std::uint8_t> BuildReplyFrame(std::uint8_t seq, std::span<const std::uint8_t> data);
// Builds a command frame as the host sends it (used by tests and tools acting as the host).
std::vector<std::uint8_t> BuildCommandFrame(std::uint8_t seq, std::uint8_t code,
                                            std::span<const std::uint8_t> data);

// The rate of a baud code 0..4, or nothing.
std::optional<std::uint32_t> RateOfBaudCode(unsigned code);
// A rate the adapter can be started at (57600 is taken as the adapter's 56000), or nothing.
std::optional<std::uint32_t> AdapterRateFor(std::uint32_t baud);

// Two UARTs understand each other when their rates differ by less than the sampling tolerance
// of a start-bit synchronised receiver over 11 bits, about 2 %.
bool RatesMatch(std::uint32_t a, std::uint32_t b);

// Time one byte occupies the line at the given rate, in microseconds (rounded to nearest).
std::uint64_t ByteTimeUs(std::uint32_t baud);

}  // namespace zora::sim
