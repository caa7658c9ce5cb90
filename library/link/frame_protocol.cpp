#include "veldor/link/frame_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "veldor/link/reply_sizes.h"

namespace veldor::link {
namespace {

constexpr std::uint8_t Nibble(int n) { return static_cast<std::uint8_t>(n & 0x0F); }
constexpr int kMaxAttempts = 5;
constexpr double kVoltageScale = 0.01961236732810337;  // 255 codes over the DAC's range

}  // namespace

std::uint16_t FrameChecksum(const std::uint8_t* frame, std::size_t data_length) {
  std::uint16_t sum = 0;
  const std::size_t words = (data_length + kFrameHeader) / 2;
  for (std::size_t i = 0; i < words; ++i) {
    sum = static_cast<std::uint16_t>(sum ^ (frame[2 * i] | (frame[2 * i + 1] << 8)));
  }
  return static_cast<std::uint16_t>(~sum);
}

int BaudCode(int number) {
  switch (number) {
    case 1: case 192: case 19200:
      return 1;
    case 2: case 384: case 38400:
      return 2;
    case 3: case 560: case 568: case 576: case 56000: case 56800: case 57600:
      return 3;
    case 4: case 1150: case 1152: case 115000: case 115200:
      return 4;
    default:
      return 0;
  }
}

int VoltageCode(int channel, int millivolts) {
  // The adapter's DACs have an offset and a gain error of their own on each channel; these are
  // the calibration lines of the two channels.
  if (channel == 0) {
    const double v = std::min(millivolts, 6000);
    const double code = std::trunc(0.5 + (68.319 + 1.0169 * v) * kVoltageScale);
    return std::max(0, static_cast<int>(code));
  }
  if (channel == 1) {
    const double code = std::trunc(0.5 + (77.118 + 1.0114 * millivolts) * kVoltageScale);
    return std::clamp(static_cast<int>(code), 0, 255);
  }
  return millivolts;
}

FrameProtocol::FrameProtocol(SerialLink& link) : link_(link) {}

void FrameProtocol::ResetCounters() {
  quiet_ = false;
  seq_ = next_ = 0;
  queue_length_ = 0;
  read_position_ = 0;
}

LinkStatus FrameProtocol::OpenPort(const std::string& name, std::uint32_t byte_timeout,
                                   int retry_limit) {
  if (link_.IsOpen() && !link_.LineDead()) return LinkStatus::kOk;
  ResetCounters();
  return link_.OpenPort(name, byte_timeout, retry_limit);
}

void FrameProtocol::SendControlByte(std::uint8_t type) {
  std::uint8_t n = 0;
  switch (type) {
    case control::kSyncRequest:
    case control::kFrame:
      n = seq_;
      next_ = Nibble(seq_ + 1);
      break;
    case control::kAcknowledge:
      n = seq_;
      next_ = seq_;
      break;
    default:  // repeat and status requests ask about the frame in flight
      n = next_;
      break;
  }
  const std::uint8_t byte = static_cast<std::uint8_t>(type | n);
  link_.WriteBytes(&byte, 1);
}

FrameProtocol::ControlByte FrameProtocol::ReadControlByte(std::uint32_t timeout_ms) {
  std::uint8_t byte = 0;
  if (!link_.ReadBytes(&byte, 1, timeout_ms)) return {};
  return {static_cast<std::uint8_t>(byte & 0xF0), Nibble(byte), false};
}

int FrameProtocol::QueryStatus(int most, ControlByte& answer) {
  int count = 0;
  for (;;) {
    ++count;
    SendControlByte(control::kStatusRequest);
    answer = ReadControlByte(link_.byte_timeout());
    if (link_.aborted()) return count;
    if (count < most && (answer.timed_out || answer.type != control::kStatusAnswer)) continue;
    if (answer.number != seq_ && answer.number != next_ && count < most) continue;
    break;
  }
  // The adapter still waits for this frame: it was lost or damaged on the way.
  if (answer.number == seq_) link_.WriteBytes(send_.data(), SendFrameLength());
  return count;
}

bool FrameProtocol::ReceiveFrame(std::uint8_t header, std::size_t expected) {
  reply_[0] = header;
  // The rest of the frame follows back to back: when its length is known, wait for all of it
  // at once, so that it is taken in one read instead of one for the header and one for the
  // data. A shorter reply is then found when this wait ends, and read as below.
  if (expected > 0) link_.WaitForInput(kFrameHeader - 1 + expected + 2, link_.byte_timeout());
  if (!link_.ReadBytes(&reply_[1], 3, link_.byte_timeout())) return false;
  if (reply_[1] != 0 || reply_[2] != reply_[3]) return false;
  // A length beyond one frame is damage on the line; the buffer never takes more.
  const std::size_t length = reply_[2];
  if (length > kMaxFrameData) return false;
  if (!link_.ReadBytes(&reply_[kFrameHeader], length + 2, link_.byte_timeout())) return false;
  const std::uint16_t received = static_cast<std::uint16_t>(
      reply_[kFrameHeader + length] | (reply_[kFrameHeader + length + 1] << 8));
  if (FrameChecksum(reply_.data(), length) != received) return false;
  seq_ = Nibble(next_ + 1);
  return true;
}

LinkStatus FrameProtocol::TransferFrame(std::uint8_t code, const std::uint8_t* data,
                                        std::size_t length, std::size_t reply_bytes) {
  if (length > kMaxFrameData) return LinkStatus::kExchangeFailed;
  if (const LinkStatus before = link_.BeginExchange(); before != LinkStatus::kOk) {
    link_.set_status(before);
    return before;
  }
  std::size_t padded = length;
  std::memset(&send_[kFrameHeader], 0, kMaxFrameData);
  if (length > 0) std::memcpy(&send_[kFrameHeader], data, length);
  if (padded % 2 != 0) ++padded;

  // Frame: 0x80|seq, code, L, L, data, checksum low byte first.
  send_[0] = static_cast<std::uint8_t>(control::kFrame | seq_);
  send_[1] = code;
  send_[2] = send_[3] = static_cast<std::uint8_t>(padded);
  next_ = Nibble(seq_ + 1);
  const std::uint16_t sum = FrameChecksum(send_.data(), padded);
  send_[kFrameHeader + padded] = static_cast<std::uint8_t>(sum & 0xFF);
  send_[kFrameHeader + padded + 1] = static_cast<std::uint8_t>(sum >> 8);

  // Bytes the adapter sent outside an exchange (a late answer after a time-out, the second copy
  // of a repeated one) must not be taken for this frame's answer. After an exchange that ended
  // on its answer with nothing behind it there are none, and the purge is left out.
  if (!quiet_) link_.PurgeInput();
  quiet_ = false;
  // In one piece: the driver's queue takes the whole frame, and the line sends it on at its
  // rate while we wait for the answer. Should the adapter answer before the frame has left
  // (a repeat request, an error), what is still queued is discarded as soon as the answer is
  // seen, below, so that an early answer stops the rest of the frame.
  link_.WriteBytes(send_.data(), SendFrameLength());

  reply_[2] = reply_[3] = 0;
  int attempts = 0;
  int busy_waits = 0;
  const std::uint32_t reply_timeout =
      static_cast<std::uint32_t>(link_.retry_limit()) * link_.byte_timeout();

  // An interrupt request ends the exchange as it stands, without the recovery steps. The
  // adapter may have executed the frame already, so the host moves on to the next number, as
  // after a busy adapter: a later frame with this number would only collect the stored answer.
  auto abandon = [this] {
    seq_ = next_;
    const LinkStatus why = link_.abort_status();
    link_.set_status(why);
    return why;
  };
  // A valid answer ends the exchange; one that brings less than the command's reader uses is
  // a failure, without recovery: the adapter meant what it sent.
  auto answered = [this, reply_bytes] {
    const LinkStatus result =
        ReplyLength() < reply_bytes ? LinkStatus::kShortReply : LinkStatus::kOk;
    link_.set_status(result);
    quiet_ = link_.InputSeenEmpty();
    return result;
  };

  enum class Step { kWait, kHandle, kUnhandled, kNextAttempt, kEnd };
  Step step = Step::kWait;
  ControlByte byte;
  while (step != Step::kEnd) {
    if (link_.aborted()) return abandon();
    switch (step) {
      case Step::kWait:
        link_.set_status(LinkStatus::kOk);
        byte = ReadControlByte(reply_timeout);
        if (link_.aborted()) return abandon();
        if (!byte.timed_out) {
          // The answer to this frame shows that all of it has left; anything else may have
          // come early, and what is left of the frame must not follow it.
          const bool answer = byte.number == next_ && (byte.type == control::kFrame ||
                                                       byte.type == control::kAcknowledge);
          if (!answer) link_.DiscardUnsentOutput();
          step = Step::kHandle;
          break;
        }
        {
          ControlByte status;
          attempts += QueryStatus(kMaxAttempts - attempts, status);
          if (status.type == control::kStatusAnswer && status.number == next_) {
            // The adapter holds the frame and is still working on it: such waits are free,
            // up to RetryLimit in a row.
            if (busy_waits < link_.retry_limit()) {
              ++busy_waits;
              --attempts;
            } else {
              busy_waits = 0;
              link_.set_status(LinkStatus::kAdapterBusy);
            }
          }
        }
        step = Step::kNextAttempt;
        break;

      case Step::kHandle:
        if (byte.type == control::kError) {
          link_.set_status(LinkStatus::kAdapterError);
          return LinkStatus::kAdapterError;
        }
        if (byte.type == control::kFrame && byte.number == next_) {
          if (ReceiveFrame(static_cast<std::uint8_t>(byte.type | byte.number), reply_bytes)) {
            return answered();
          }
          if (link_.aborted()) return abandon();
          step = Step::kUnhandled;
          break;
        }
        if (byte.type == control::kAcknowledge && byte.number == next_) {
          seq_ = next_;
          return answered();
        }
        if (byte.type == control::kRepeat && byte.number == seq_) {
          // The frame arrived damaged: ask for the status until the adapter says it waits for
          // this frame, which sends it again.
          ++attempts;
          const int limit = static_cast<int>(send_[2]) + 11;
          int sent = 0;
          ControlByte status;
          do {
            sent += QueryStatus(limit - sent, status);
          } while (!link_.aborted() && status.number != seq_ && sent < limit);
          if (link_.aborted()) return abandon();
          if (sent >= limit) {
            link_.set_status(LinkStatus::kRepeatFailed);
            return LinkStatus::kRepeatFailed;
          }
          step = Step::kNextAttempt;
          break;
        }
        step = Step::kUnhandled;
        break;

      case Step::kUnhandled:
        // A damaged or unexpected answer: let the line settle, then ask for the answer again.
        do {
          ++attempts;
          link_.PurgeOutput();
          link_.Pause(link_.purge_delay());
          link_.PurgeInput();
          SendControlByte(control::kRepeat);
          byte = ReadControlByte(link_.byte_timeout());
        } while (byte.timed_out && !link_.aborted() && attempts < kMaxAttempts);
        step = attempts < kMaxAttempts ? Step::kHandle : Step::kEnd;
        break;

      case Step::kNextAttempt:
        step = attempts < kMaxAttempts ? Step::kWait : Step::kEnd;
        break;

      case Step::kEnd:
        break;
    }
  }

  // After a busy adapter the host moves on to the next number, as after an acknowledgement.
  if (link_.status() == LinkStatus::kAdapterBusy) seq_ = next_;
  if (link_.status() == LinkStatus::kOk) link_.set_status(LinkStatus::kExchangeFailed);
  return link_.status();
}

LinkStatus FrameProtocol::Synchronize(int attempts) {
  ResetCounters();
  if (const LinkStatus before = link_.BeginExchange(); before != LinkStatus::kOk) {
    link_.set_status(before);
    return before;
  }
  int failures = 0;
  for (;;) {
    SendControlByte(control::kSyncRequest);
    const ControlByte answer = ReadControlByte(link_.byte_timeout());
    if (link_.aborted()) {
      link_.set_status(link_.abort_status());
      return link_.abort_status();
    }
    if (!answer.timed_out && answer.type == control::kSyncAnswer && answer.number == next_) {
      seq_ = next_;
      link_.Purge();
      quiet_ = true;
      link_.set_status(LinkStatus::kOk);
      return LinkStatus::kOk;
    }
    if (++failures >= attempts + 1) {
      link_.set_status(LinkStatus::kSyncFailed);
      return LinkStatus::kSyncFailed;
    }
  }
}

LinkStatus FrameProtocol::ChangeBaud(int code) {
  const std::uint8_t data[2] = {static_cast<std::uint8_t>(code), 0};
  if (TransferFrame(command::kChangeBaud, data, sizeof data) != LinkStatus::kOk) {
    if (link_.aborted()) return link_.abort_status();
    link_.set_status(LinkStatus::kBaudChangeRefused);
    return LinkStatus::kBaudChangeRefused;
  }
  // Our acknowledgement tells the adapter to switch; both ends wait for the line to be quiet.
  SendControlByte(control::kAcknowledge);
  link_.Drain();
  link_.Pause(link_.byte_timeout());
  const LinkStatus set = link_.SetPortBaud(code);
  if (set != LinkStatus::kOk) return set;
  link_.Pause(link_.byte_timeout());
  if (const LinkStatus synced = Synchronize(5); synced != LinkStatus::kOk) {
    return link_.aborted() ? synced : LinkStatus::kSyncFailed;
  }
  SendControlByte(control::kAcknowledge);
  link_.set_status(LinkStatus::kOk);
  return LinkStatus::kOk;
}

LinkStatus FrameProtocol::NegotiateBaud(int wanted, int current) {
  int found = 0;
  if (Synchronize(3) != LinkStatus::kOk) {
    // Try the rate the adapter was last left at first, then every other code from the bottom.
    // Scanning upwards from the remembered code alone would never find an adapter that was
    // left at a lower rate than the one remembered.
    const int first = current != 0 ? current : 1;
    link_.SetPortBaud(first);
    bool synced = Synchronize(2) == LinkStatus::kOk;
    found = first;
    for (int code = 1; !synced && !link_.aborted() && code < kBaudCodes; ++code) {
      if (code == first) continue;  // already tried
      link_.SetPortBaud(code);
      synced = Synchronize(2) == LinkStatus::kOk;
      found = code;
    }
    if (!synced) found = kBaudCodes - 1;  // exhausted: the link stays unsynchronised
  }
  if (link_.aborted()) return link_.abort_status();
  if (found != wanted && ChangeBaud(wanted) == LinkStatus::kOk) {
    TransferFrame(command::kLinkCheck, nullptr, 0);
  }
  return link_.status();
}

void FrameProtocol::PutByte(std::uint8_t b) {
  if (queue_length_ < queue_.size()) queue_[queue_length_++] = b;
}

void FrameProtocol::PutWord(std::uint16_t w) {
  if (queue_length_ % 2 != 0) PutByte(0);
  PutByte(static_cast<std::uint8_t>(w & 0xFF));
  PutByte(static_cast<std::uint8_t>(w >> 8));
}

std::uint16_t FrameProtocol::ReplyWordAt(std::size_t offset) const {
  const std::size_t at = kFrameHeader + offset;
  if (at + 1 >= reply_.size()) return 0;
  return static_cast<std::uint16_t>(reply_[at] | (reply_[at + 1] << 8));
}

std::uint16_t FrameProtocol::NextReplyWord() {
  if (read_position_ % 2 != 0) ++read_position_;
  const std::uint16_t w = ReplyWordAt(read_position_);
  read_position_ += 2;
  return w;
}

std::size_t FrameProtocol::ReplyLength() const {
  return std::min<std::size_t>(std::max(reply_[2], reply_[3]), kMaxFrameData);
}

std::span<const std::uint8_t> FrameProtocol::ReplyData() const {
  return {reply_.data() + kFrameHeader, ReplyLength()};
}

LinkStatus FrameProtocol::SendCommand(std::uint8_t code) {
  const LinkStatus status =
      TransferFrame(code, queue_.data(), queue_length_,
                    RequiredReplyBytes(code, {queue_.data(), queue_length_}));
  queue_length_ = 0;
  read_position_ = 0;
  return status;
}

LinkStatus FrameProtocol::SendData(std::uint8_t code, const std::uint8_t* data,
                                   std::size_t length, std::span<std::uint8_t> copy) {
  const std::size_t required =
      RequiredReplyBytes(code, data != nullptr ? std::span(data, length) : std::span<const std::uint8_t>());
  const LinkStatus status = TransferFrame(code, data, length, required);
  if (!copy.empty()) {
    const std::size_t n = std::min(copy.size(), kFrameHeader + ReplyLength());
    std::memcpy(copy.data(), reply_.data(), n);
  }
  return status;
}

LinkStatus FrameProtocol::SetVoltage(int channel, int millivolts) {
  PutWord(static_cast<std::uint16_t>(channel));
  PutWord(static_cast<std::uint16_t>(VoltageCode(channel, millivolts)));
  return SendCommand(command::kSetVoltage);
}

LinkStatus FrameProtocol::ReadAdapterName(std::array<char, kAdapterNameLength + 1>& name) {
  std::uint8_t sent[kAdapterNameLength];
  std::memcpy(sent, name.data(), kAdapterNameLength);
  const LinkStatus status = SendData(command::kIdentify, sent, kAdapterNameLength);
  if (status != LinkStatus::kOk) return status;
  std::memcpy(name.data(), ReplyData().data(), kAdapterNameLength);
  name[kAdapterNameLength] = '\0';
  return LinkStatus::kOk;
}

AdapterIdentity FrameProtocol::IdentifyAdapter() {
  AdapterIdentity identity;
  std::memcpy(identity.name.data(), kAdapterPlaceholder, kAdapterNameLength);
  identity.status = ReadAdapterName(identity.name);
  if (identity.status != LinkStatus::kOk) return identity;
  for (const char* known : {"ZRA-KOL610", "ZRA-BRD610", kAcceptedAdapter}) {
    if (std::strcmp(identity.name.data(), known) == 0) identity.known = true;
  }
  if (identity.known) jtag_version2_ = false;
  return identity;
}

}  // namespace veldor::link
