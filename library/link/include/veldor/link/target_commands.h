// The adapter commands that act on the target and on the adapter's own memory: JTAG record
// lists, transfers longer than one frame, the pattern check, block programming and the
// programming-voltage switch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "veldor/link/frame_protocol.h"

namespace veldor::link {

// Target command codes (the session commands are in frame_protocol.h).
namespace command {
constexpr std::uint8_t kJtagOff = 0x06;          // JTAG lines off
constexpr std::uint8_t kJtagOn = 0x07;           // lines on; reply: answers, version, JTAG id
constexpr std::uint8_t kReadWords = 0x11;        // address, word count → the words
constexpr std::uint8_t kWriteWords = 0x12;       // address, byte count, the words
constexpr std::uint8_t kReadBytes = 0x13;        // address, byte count → the bytes
constexpr std::uint8_t kWriteBytes = 0x14;       // address, byte count, the bytes
constexpr std::uint8_t kRunFrom = 0x16;          // 0, address: release the CPU at an address
constexpr std::uint8_t kResetTarget = 0x18;      // → 0xFFFE reset vector seen, 0x5555 fuse blown
constexpr std::uint8_t kCompare = 0x1B;          // start, count, pattern → differs, first address
constexpr std::uint8_t kProgramOtp = 0x1C;       // address, word count, the words (EPROM, OTP)
constexpr std::uint8_t kBlowFuse = 0x20;         // three guard words
constexpr std::uint8_t kReadWordsQuick = 0x21;   // as 0x11, the second form
constexpr std::uint8_t kTakeCpu = 0x22;          // step after a reset: JTAG takes the CPU
constexpr std::uint8_t kAfterReset = 0x24;       // step after a reset
constexpr std::uint8_t kVppSwitch = 0x26;        // switch code
constexpr std::uint8_t kJtag = 0x28;             // JTAG records → one word per record
constexpr std::uint8_t kReadAdapter = 0x2F;      // adapter memory: address, byte count
constexpr std::uint8_t kWriteAdapter = 0x30;     // adapter memory: address, byte count, bytes
constexpr std::uint8_t kReadMacro = 0x39;        // address, count → words read by the read macro
constexpr std::uint8_t kProgramMacro = 0x3A;     // address, word count, words for the macro
}  // namespace command

// JTAG record kinds (record: TCLK level, kind, 16-bit value).
namespace jtag {
constexpr std::uint8_t kData16 = 0;       // 16-bit data register shift
constexpr std::uint8_t kData8 = 1;        // 8-bit data register shift
constexpr std::uint8_t kClock = 2;        // 0: set TCLK only; n: n clock cycles
constexpr std::uint8_t kInstruction = 3;  // instruction register shift
constexpr std::uint8_t kPulse = 5;        // one TCLK pulse
constexpr std::uint8_t kMacroValue = 0xF0;  // macros only: 4 the word's address, 2 its data
constexpr std::uint8_t kMacroEnd = 0xFF;    // macros only, value 0xFFFF
constexpr std::size_t kMaxRecordsPerFrame = 14;  // 56 of a frame's 58 data bytes
}  // namespace jtag

// Programming-voltage switch codes.
namespace vpp {
constexpr std::uint16_t kOff = 0x00;
constexpr std::uint16_t kOntoTdi = 0x07;  // valid right after kRelease
constexpr std::uint16_t kRelease = 0x0D;  // off, routing released
constexpr std::uint16_t kOntoTest = 0x10;
}  // namespace vpp

class TargetCommands {
 public:
  explicit TargetCommands(FrameProtocol& protocol) : protocol_(protocol) {}

  FrameProtocol& protocol() { return protocol_; }

  // Queues one record, translated for version-2 targets; send the queue with SendCommand(0x28).
  void QueueJtag(std::uint8_t level, std::uint8_t kind, std::uint16_t value);
  std::uint8_t last_instruction() const { return last_instruction_; }

  LinkStatus WriteBytes(std::uint8_t code, std::uint16_t address, std::size_t count,
                        const std::uint8_t* source);
  LinkStatus WriteWords(std::uint8_t code, std::uint16_t address, std::size_t words,
                        const std::uint16_t* source);
  LinkStatus ReadWords(std::uint8_t code, std::uint16_t address, std::size_t words,
                       std::uint16_t* destination);
  LinkStatus ReadBytes(std::uint8_t code, std::uint16_t address, std::size_t count,
                       std::uint8_t* destination);
  // Compares `count` words from `start` with the pattern; `result` is the first differing
  // address, or 0xFFFF when all match.
  LinkStatus ReadCheck(std::uint16_t start, std::uint16_t count, std::uint16_t pattern,
                       std::uint16_t& result);
  // One frame: address, word count (at most 27), the words.
  LinkStatus ProgramBlock(std::uint8_t code, std::uint16_t address, std::size_t words,
                          const std::uint16_t* data);
  LinkStatus SetVppSwitch(std::uint16_t code);

 private:
  LinkStatus SendChunks(std::uint8_t code, std::uint16_t address, std::size_t byte_count,
                        const std::uint8_t* bytes);
  LinkStatus ReceiveChunks(std::uint8_t code, std::uint16_t address, std::uint16_t count_field,
                           std::size_t byte_count, std::uint8_t* bytes);

  FrameProtocol& protocol_;
  std::uint8_t last_instruction_ = 0xFF;
};

}  // namespace veldor::link
