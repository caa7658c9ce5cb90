// The adapter's frame protocol: checksummed frames with 4-bit sequence numbers and one-byte
// control messages, the exchange of one command with all its recovery paths, synchronisation,
// the baud-rate negotiation, the parameter queue and the reply access, and the session commands
// that attach, identify and detach the adapter and set its voltage channels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "veldor/link/link_status.h"
#include "veldor/link/serial_link.h"

namespace veldor::link {

// Control bytes: the high nibble is the type, the low nibble a sequence number.
namespace control {
constexpr std::uint8_t kSyncAnswer = 0x40;     // adapter: valid when n = NextSequence
constexpr std::uint8_t kStatusAnswer = 0x50;   // adapter: n = the number it expects next
constexpr std::uint8_t kError = 0x70;          // adapter: the command is refused
constexpr std::uint8_t kFrame = 0x80;          // both: first byte of a frame
constexpr std::uint8_t kAcknowledge = 0x90;    // adapter: command done; host: after a baud change
constexpr std::uint8_t kRepeat = 0xA0;         // adapter: frame arrived damaged; host: answer again
constexpr std::uint8_t kStatusRequest = 0xB0;  // host
constexpr std::uint8_t kSyncRequest = 0xC0;    // host
}  // namespace control

// Session command codes.
namespace command {
constexpr std::uint8_t kLinkCheck = 0x00;
constexpr std::uint8_t kIdentify = 0x01;
constexpr std::uint8_t kChangeBaud = 0x02;
constexpr std::uint8_t kSetVoltage = 0x25;
constexpr std::uint8_t kRest = 0x38;
constexpr std::uint8_t kContinue = 0xFE;  // continuation frame of a multi-frame transfer
constexpr std::uint8_t kIdle = 0xFF;
}  // namespace command

constexpr std::size_t kFrameHeader = 4;
constexpr std::size_t kMaxFrameData = 58;
constexpr std::size_t kFrameBuffer = 64;  // header, 58 data bytes, checksum

// Complement of the XOR of bytes 0 to L+3 taken as (L+4) div 2 little-endian words; with an
// odd L the last data byte is not covered.
std::uint16_t FrameChecksum(const std::uint8_t* frame, std::size_t data_length);

// Baud code of a code (0 to 4), a rate in hundreds of baud or a rate in baud; 0 for anything
// else, 9600 included.
int BaudCode(int number);

// The 8-bit code of a voltage channel for a level in millivolts.
int VoltageCode(int channel, int millivolts);

// The adapter models that answer the identification. Only kAcceptedAdapter is driven.
constexpr const char* kAdapterPlaceholder = "ZRA-???610";
constexpr const char* kAcceptedAdapter = "ZRA-NUV610";
constexpr std::size_t kAdapterNameLength = 10;

// What the identification found: whether the adapter answered, and whether it is one of the
// known models.
struct AdapterIdentity {
  LinkStatus status = LinkStatus::kOk;  // kOk when the adapter answered with its name
  bool known = false;                   // the name is one of the three models
  std::array<char, kAdapterNameLength + 1> name{};
  bool ok() const { return status == LinkStatus::kOk && known; }
};

class FrameProtocol {
 public:
  explicit FrameProtocol(SerialLink& link);

  SerialLink& link() { return link_; }

  // Opens the port with fresh sequence counters; an open port is kept as it is, unless its
  // line died.
  LinkStatus OpenPort(const std::string& name, std::uint32_t byte_timeout, int retry_limit);

  // Sends one command frame and waits for its acknowledgement or reply. At most 58 data bytes
  // (an odd count gets a 0 byte appended); more are refused with status 1 and nothing is sent.
  // An interrupt request ends it at once with kInterrupted: before the frame is sent when it is
  // already there at the start, else without status or repeat requests. With reply_bytes, an
  // answer that brings fewer data bytes (an acknowledgement brings none) ends it with
  // kShortReply; without, whatever the adapter answers is taken, as for a raw command.
  LinkStatus TransferFrame(std::uint8_t code, const std::uint8_t* data, std::size_t length,
                           std::size_t reply_bytes = 0);
  // 0 or 4; kInterrupted when an interrupt request ends it.
  LinkStatus Synchronize(int attempts);
  // 0, 3, 4 or 5; kInterrupted when an interrupt request ends it.
  LinkStatus ChangeBaud(int code);
  // Run right after the port was opened at 9600 baud: finds the adapter's rate, starting with
  // the port's present rate and then `current`, and switches to `wanted`.
  LinkStatus NegotiateBaud(int wanted, int current);

  // Parameter queue and reply access.
  void PutByte(std::uint8_t b);
  void PutWord(std::uint16_t w);
  std::size_t QueueLength() const { return queue_length_; }
  std::uint16_t NextReplyWord();
  std::uint16_t ReplyWordAt(std::size_t offset) const;
  // Data length of the last reply (0 after an acknowledgement).
  std::size_t ReplyLength() const;
  std::span<const std::uint8_t> ReplyData() const;

  // Both check the answer against what the command's reader uses (RequiredReplyBytes): a read
  // answered short fails with kShortReply.
  LinkStatus SendCommand(std::uint8_t code);
  // With a copy buffer, the reply's 4 header bytes and its data are copied into it (as far as
  // it is long).
  LinkStatus SendData(std::uint8_t code, const std::uint8_t* data, std::size_t length,
                      std::span<std::uint8_t> copy = {});
  LinkStatus SetVoltage(int channel, int millivolts);
  // name: 11 characters; sent as the placeholder, filled with the adapter's 10-character name.
  LinkStatus ReadAdapterName(std::array<char, kAdapterNameLength + 1>& name);
  // Reads the name with the placeholder; a known model clears the JTAG version 2 flag.
  AdapterIdentity IdentifyAdapter();

  bool jtag_version2() const { return jtag_version2_; }
  void set_jtag_version2(bool on) { jtag_version2_ = on; }

  std::uint8_t sequence_number() const { return seq_; }
  std::uint8_t next_sequence() const { return next_; }

 private:
  struct ControlByte {
    std::uint8_t type = 0;
    std::uint8_t number = 0;
    bool timed_out = true;
  };

  void ResetCounters();
  void SendControlByte(std::uint8_t type);
  ControlByte ReadControlByte(std::uint32_t timeout_ms);
  int QueryStatus(int most, ControlByte& answer);
  // `expected`: the data bytes the reply should bring, 0 when not known.
  bool ReceiveFrame(std::uint8_t header, std::size_t expected);
  std::size_t SendFrameLength() const { return kFrameHeader + send_[2] + 2; }

  SerialLink& link_;
  std::uint8_t seq_ = 0;   // SequenceNumber: carried by the next command frame and sync request
  std::uint8_t next_ = 0;  // NextSequence: the number the answer to the frame in flight carries
  std::array<std::uint8_t, kFrameBuffer> send_{};
  std::array<std::uint8_t, kFrameBuffer> reply_{};
  std::array<std::uint8_t, kFrameBuffer> queue_{};
  std::size_t queue_length_ = 0;
  std::size_t read_position_ = 0;
  bool jtag_version2_ = false;
  // The last exchange ended on its answer with nothing behind it: no byte can be waiting that
  // the purge before the next frame would have to discard.
  bool quiet_ = false;
};

}  // namespace veldor::link
