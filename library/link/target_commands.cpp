/*
 * Turns target operations into adapter commands, splitting long writes and reads over a first
 * frame and continuation frames. The word calls convert between 16-bit values and low-byte-first
 * bytes, then share SendChunks and ReceiveChunks with the byte calls; both stop at the first
 * status other than kOk. QueueJtag sends nothing itself: it appends a record to protocol_ and
 * remembers the last instruction, so the order of its calls matters.
 */
#include "veldor/link/target_commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace veldor::link {
namespace {

constexpr std::uint8_t kInstrTestRegister = 0x11;
constexpr std::uint8_t kInstrControlSignals = 0x13;
constexpr std::size_t kFirstFrameData = kMaxFrameData - 4;  // after address and count
constexpr std::size_t kMaxBlockWords = 27;                  // 4 + 54 bytes in one frame

void Put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

// Version-2 chips moved two bits: the test register's flash-access bit from 1 to 2, and the
// control register's take-control bit from 9 to 10.
std::uint16_t TranslateForVersion2(std::uint8_t last_instruction, std::uint8_t kind,
                                   std::uint16_t value) {
  // Shifts of either width into the test register are translated: 0x2A loses bit 1 to give 0x28,
  // then gains bit 2 to give 0x2C.
  if ((kind == jtag::kData8 || kind == jtag::kData16) && last_instruction == kInstrTestRegister &&
      (value & 0x0002) != 0) {
    return static_cast<std::uint16_t>((value & ~0x0002) | 0x0004);
  }
  // Here only 16-bit shifts count: 0x0203 becomes 0x0403, while an 8-bit value passes unchanged.
  if (kind == jtag::kData16 && last_instruction == kInstrControlSignals && (value & 0x0200) != 0) {
    return static_cast<std::uint16_t>((value & ~0x0200) | 0x0400);
  }
  return value;
}

}  // namespace

void TargetCommands::QueueJtag(std::uint8_t level, std::uint8_t kind, std::uint16_t value) {
  // Data records don't name their instruction, so it is stored before translating. It outlives the
  // list that loaded it, which lets a later list start with data alone.
  if (kind == jtag::kInstruction) last_instruction_ = static_cast<std::uint8_t>(value & 0xFF);
  if (protocol_.jtag_version2()) value = TranslateForVersion2(last_instruction_, kind, value);
  protocol_.PutByte(level);
  protocol_.PutByte(kind);
  protocol_.PutWord(value);
}

LinkStatus TargetCommands::SendChunks(std::uint8_t code, std::uint16_t address,
                                      std::size_t byte_count, const std::uint8_t* bytes) {
  // First frame: address, count (always in bytes), data; then continuation frames with data.
  std::array<std::uint8_t, kMaxFrameData> frame{};
  Put16(&frame[0], address);
  Put16(&frame[2], static_cast<std::uint16_t>(byte_count));
  std::size_t n = std::min(byte_count, kFirstFrameData);
  // A zero count still sends the four header bytes; the copy is skipped because an empty vector's
  // data() may be null.
  if (n > 0) std::memcpy(&frame[4], bytes, n);
  LinkStatus status = protocol_.SendData(code, frame.data(), 4 + n);
  std::size_t done = n;
  while (status == LinkStatus::kOk && done < byte_count) {
    n = std::min(byte_count - done, kMaxFrameData);
    status = protocol_.SendData(command::kContinue, bytes + done, n);
    done += n;
  }
  return status;
}

// The adapter gets count_field as given, in words or bytes depending on the caller, while
// byte_count alone decides how many chunks are fetched. Zero bytes sends nothing and returns kOk.
LinkStatus TargetCommands::ReceiveChunks(std::uint8_t code, std::uint16_t address,
                                         std::uint16_t count_field, std::size_t byte_count,
                                         std::uint8_t* bytes) {
  std::array<std::uint8_t, 4> request{};
  Put16(&request[0], address);
  Put16(&request[2], count_field);
  std::size_t done = 0;
  std::uint8_t frame_code = code;
  while (done < byte_count) {
    // Each reply brings the next chunk; one that brings less has not read it.
    const std::size_t n = std::min(byte_count - done, kMaxFrameData);
    const LinkStatus status =
        protocol_.TransferFrame(frame_code, request.data(), request.size(), n);
    if (status != LinkStatus::kOk) return status;
    std::memcpy(bytes + done, protocol_.ReplyData().data(), n);
    done += n;
    // Later requests repeat the original address and count under this code; only the position in
    // the caller's buffer advances.
    frame_code = command::kContinue;
  }
  return LinkStatus::kOk;
}

LinkStatus TargetCommands::WriteBytes(std::uint8_t code, std::uint16_t address, std::size_t count,
                                      const std::uint8_t* source) {
  return SendChunks(code, address, count, source);
}

LinkStatus TargetCommands::WriteWords(std::uint8_t code, std::uint16_t address, std::size_t words,
                                      const std::uint16_t* source) {
  std::vector<std::uint8_t> bytes(2 * words);
  for (std::size_t i = 0; i < words; ++i) Put16(&bytes[2 * i], source[i]);
  return SendChunks(code, address, bytes.size(), bytes.data());
}

LinkStatus TargetCommands::ReadWords(std::uint8_t code, std::uint16_t address, std::size_t words,
                                     std::uint16_t* destination) {
  std::vector<std::uint8_t> bytes(2 * words);
  const LinkStatus status = ReceiveChunks(code, address, static_cast<std::uint16_t>(words),
                                          bytes.size(), bytes.data());
  // The destination is filled only after the whole read succeeded, so a failure leaves it
  // untouched.
  if (status != LinkStatus::kOk) return status;
  for (std::size_t i = 0; i < words; ++i) {
    destination[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return status;
}

// Chunks land straight in the destination, so a failure part way leaves the earlier ones there.
LinkStatus TargetCommands::ReadBytes(std::uint8_t code, std::uint16_t address, std::size_t count,
                                     std::uint8_t* destination) {
  return ReceiveChunks(code, address, static_cast<std::uint16_t>(count), count, destination);
}

LinkStatus TargetCommands::ReadCheck(std::uint16_t start, std::uint16_t count,
                                     std::uint16_t pattern, std::uint16_t& result) {
  result = 0xFFFF;
  protocol_.PutWord(start);
  protocol_.PutWord(count);
  protocol_.PutWord(pattern);
  const LinkStatus status = protocol_.SendCommand(command::kCompare);
  if (status != LinkStatus::kOk) return status;
  // The address word counts only when the first word reports a difference. Otherwise result stays
  // 0xFFFF, which it also does when the command fails, so the status has to be looked at first.
  if (protocol_.ReplyWordAt(0) != 0) result = protocol_.ReplyWordAt(2);
  return LinkStatus::kOk;
}

LinkStatus TargetCommands::ProgramBlock(std::uint8_t code, std::uint16_t address,
                                        std::size_t words, const std::uint16_t* data) {
  // More than one frame holds is refused rather than cut: a block is written whole or not at all.
  if (words > kMaxBlockWords) return LinkStatus::kExchangeFailed;
  std::array<std::uint8_t, kMaxFrameData> frame{};
  Put16(&frame[0], address);
  // This count is in words, unlike the byte count SendChunks writes: 27 words put 27 here and make
  // a frame of 58 bytes.
  Put16(&frame[2], static_cast<std::uint16_t>(words));
  for (std::size_t i = 0; i < words; ++i) Put16(&frame[4 + 2 * i], data[i]);
  return protocol_.SendData(code, frame.data(), 4 + 2 * words);
}

LinkStatus TargetCommands::SetVppSwitch(std::uint16_t code) {
  std::array<std::uint8_t, 2> data{};
  Put16(data.data(), code);
  return protocol_.SendData(command::kVppSwitch, data.data(), data.size());
}

}  // namespace veldor::link
