/*
 * Simulates a serial port whose time is a virtual clock. Bytes the host writes pass through
 * HostWrote, which assembles units and calls the peer at once, still inside the host's Write. The
 * peer's Answer queues bytes with arrival times in incoming_, and they become readable once a wait
 * or sleep moves the clock that far. Arrival times never decrease along that queue; reading and
 * waiting both depend on this.
 */
#include "virtual_line.h"

#include <algorithm>
#include <cstdio>

namespace veldor::testing {

// Keeps no state of its own: everything lives in the line, so counters and queued bytes survive a
// close and reopen. The line must outlive the device.
class VirtualDevice : public platform::SerialDevice {
 public:
  explicit VirtualDevice(VirtualLine& line) : line_(line) {}
  bool SetQueueSizes(std::size_t, std::size_t) override { return true; }
  bool ZeroTimeouts() override { return true; }
  bool RestoreTimeouts() override { return true; }
  bool ReadSettings() override { return true; }
  bool ApplySettings(std::uint32_t baud) override {
    if (line_.refuse_settings_ || line_.hung_up_) return false;
    line_.host_baud_ = baud;
    return true;
  }
  bool PurgeOutput() override {
    ++line_.output_purges_;
    return !line_.hung_up_;
  }
  bool PurgeInput() override {
    ++line_.input_purges_;
    const std::uint32_t now = line_.clock_.TickMs();
    // Bytes due later stay queued, like bytes still on the wire. At time 1000, an arrival at 1000
    // is dropped and one at 1005 still comes.
    std::erase_if(line_.incoming_, [now](const VirtualLine::Arrival& a) { return a.time <= now; });
    return !line_.hung_up_;
  }
  platform::QueueCounts ClearErrors() override {
    if (line_.hung_up_) return {};
    return {line_.Available(), line_.stuck_output_};
  }
  std::size_t Read(std::uint8_t* dst, std::size_t n) override {
    std::size_t got = 0;
    const std::uint32_t now = line_.clock_.TickMs();
    while (!line_.hung_up_ && got < n && !line_.incoming_.empty() &&
           line_.incoming_.front().time <= now) {
      dst[got++] = line_.incoming_.front().byte;
      line_.incoming_.pop_front();
    }
    return got;
  }
  std::size_t Write(const std::uint8_t* src, std::size_t n) override {
    if (line_.hung_up_) {
      ++line_.writes_after_hang_up_;
      return 0;
    }
    line_.write_sizes_.push_back(n);
    for (std::size_t i = 0; i < n; ++i) line_.HostWrote(src[i]);
    return n;
  }
  std::size_t AwaitInput(std::size_t count, std::uint32_t max_ms) override {
    if (line_.hung_up_) return 0;
    // Jump to the arrival that makes `count` bytes available, or to the end of the wait.
    const std::uint32_t now = line_.clock_.TickMs();
    if (line_.Available() >= count) return line_.Available();
    // With the clock at 1000, three bytes wanted and arrivals at 1001, 1001 and 1020, a limit of
    // 50 moves the clock to 1020 and yields 3; a limit of 10 stops at 1010 and yields 2. If fewer
    // bytes are queued than wanted, the whole limit passes.
    std::uint32_t until = now + max_ms;
    if (count > 0 && count <= line_.incoming_.size()) {
      until = std::min(until, std::max(now, line_.incoming_[count - 1].time));
    }
    line_.clock_.Set(until);
    return line_.Available();
  }
  void AwaitOutput(std::size_t, std::uint32_t max_ms) override {
    if (!line_.hung_up_) line_.clock_.Advance(max_ms);
  }
  bool LineDead() const override { return line_.hung_up_; }
  bool Close() override {
    line_.open_ = false;
    return true;
  }

 private:
  VirtualLine& line_;
};

class VirtualSystem : public platform::SerialSystem {
 public:
  explicit VirtualSystem(VirtualLine& line) : line_(line) {}
  std::unique_ptr<platform::SerialDevice> Open(const std::string& name) override {
    // One device at a time: a second open fails until Close clears the flag. A pulled cable does
    // not stop the open itself, but ApplySettings then fails.
    if (name != "COM9" || line_.open_) return nullptr;
    line_.open_ = true;
    ++line_.opens_;
    return std::make_unique<VirtualDevice>(line_);
  }

 private:
  VirtualLine& line_;
};

platform::SerialSystem& VirtualLine::system() {
  if (!system_) system_ = std::make_unique<VirtualSystem>(*this);
  return *system_;
}

void VirtualLine::Answer(std::vector<std::uint8_t> bytes, std::uint32_t delay_ms) {
  std::uint32_t t = clock_.TickMs() + delay_ms;
  // Later answers queue behind earlier ones, in order.
  if (!incoming_.empty()) t = std::max(t, incoming_.back().time);
  for (std::uint8_t b : bytes) incoming_.push_back({t, b});
}

// XORs header and data as little-endian words and inverts the result. For 81 28 00 00 the words
// are 0x2881 and 0, which gives 0xD77E, sent as 7E D7.
std::uint16_t VirtualLine::Checksum(const std::vector<std::uint8_t>& frame, std::size_t length) {
  std::uint16_t sum = 0;
  const std::size_t words = (length + 4) / 2;
  for (std::size_t i = 0; i < words && 2 * i + 1 < frame.size(); ++i) {
    sum = static_cast<std::uint16_t>(sum ^ (frame[2 * i] | (frame[2 * i + 1] << 8)));
  }
  return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> VirtualLine::ReplyFrame(std::uint8_t n,
                                                  const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> f{static_cast<std::uint8_t>(0x80 | n), 0,
                              static_cast<std::uint8_t>(data.size()),
                              static_cast<std::uint8_t>(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) f.push_back(0);  // pad so the word loop can read the last pair
  const std::uint16_t sum = Checksum(f, data.size());
  // Cuts the pad off again, so the frame carries exactly the announced number of data bytes.
  f.resize(4 + data.size());
  f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  f.push_back(static_cast<std::uint8_t>(sum >> 8));
  return f;
}

void VirtualLine::HostWrote(std::uint8_t byte) {
  // The high nibble is examined only between frames; inside one, a byte such as 0xC0 is ordinary
  // content.
  if (pending_.empty() && (byte & 0xF0) != 0x80) {
    sent_.push_back({clock_.TickMs(), host_baud_, {byte}});
    if (peer_) peer_(*this, sent_.back());
    return;
  }
  pending_.push_back(byte);
  // The third byte holds the data length, so a frame ends after 4 header bytes, the data and 2
  // checksum bytes: 6 in all for no data.
  if (pending_.size() >= 4 && pending_.size() == 4u + pending_[2] + 2u) Flush();
}

void VirtualLine::Flush() {
  sent_.push_back({clock_.TickMs(), host_baud_, pending_});
  pending_.clear();
  // The peer gets a reference into sent_, which may dangle once another unit is added, so it must
  // copy what it wants to keep.
  if (peer_) peer_(*this, sent_.back());
}

std::size_t VirtualLine::Available() const {
  const std::uint32_t now = clock_.TickMs();
  return static_cast<std::size_t>(std::count_if(
      incoming_.begin(), incoming_.end(), [now](const Arrival& a) { return a.time <= now; }));
}

std::vector<std::uint8_t> VirtualLine::SentBytes() const {
  std::vector<std::uint8_t> all;
  for (const auto& u : sent_) all.insert(all.end(), u.bytes.begin(), u.bytes.end());
  return all;
}

std::vector<std::string> VirtualLine::SentHex() const {
  std::vector<std::string> out;
  for (const auto& u : sent_) {
    std::string s;
    for (std::uint8_t b : u.bytes) {
      // Room for a space, two digits and the terminating zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%s%02X", s.empty() ? "" : " ", b);
      s += hex;
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace veldor::testing
