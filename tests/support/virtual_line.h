// A serial line in virtual time for tests of the link: the library's side is a SerialDevice of
// a SerialSystem that the test hands to the link, the far end is a scripted peer that sees what
// the host writes, decoded into frames and control bytes, and answers with bytes that arrive
// after a delay. Time passes only when the host waits or sleeps, so time-outs of seconds cost
// nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "veldor/platform/clock.h"
#include "veldor/platform/serial.h"

namespace veldor::testing {

class VirtualClock : public platform::Clock {
 public:
  std::uint32_t TickMs() override { return now_; }
  void SleepMs(std::uint32_t ms) override { now_ += ms; }
  void Advance(std::uint32_t ms) { now_ += ms; }
  void Set(std::uint32_t ms) { now_ = ms; }

 private:
  std::uint32_t now_ = 1000;
};

// What the host sent, decoded: a whole command frame or one control byte.
struct HostUnit {
  std::uint32_t time = 0;
  std::uint32_t baud = 0;          // the host's rate when it sent the unit
  std::vector<std::uint8_t> bytes;
  bool is_frame() const { return !bytes.empty() && (bytes[0] & 0xF0) == 0x80 && bytes.size() > 1; }
  std::uint8_t control() const { return bytes.empty() ? 0 : bytes[0]; }
};

class VirtualLine {
 public:
  using Peer = std::function<void(VirtualLine& line, const HostUnit& unit)>;

  explicit VirtualLine(VirtualClock& clock) : clock_(clock) {}

  void SetPeer(Peer peer) { peer_ = std::move(peer); }

  // Bytes the peer sends; they reach the host's input queue `delay_ms` from now.
  void Answer(std::vector<std::uint8_t> bytes, std::uint32_t delay_ms = 1);
  // A reply frame with a correct checksum: 0x80|n, 0, L, L, data, checksum.
  static std::vector<std::uint8_t> ReplyFrame(std::uint8_t n, const std::vector<std::uint8_t>& data);
  static std::uint16_t Checksum(const std::vector<std::uint8_t>& frame, std::size_t data_length);

  const std::vector<HostUnit>& sent() const { return sent_; }
  std::vector<std::uint8_t> SentBytes() const;
  // Every unit as hex, e.g. "C0", "81 28 00 00 7E D7": easy to compare in one assertion.
  std::vector<std::string> SentHex() const;

  std::uint32_t host_baud() const { return host_baud_; }
  bool open() const { return open_; }
  int opens() const { return opens_; }
  // How many times the host purged its input queue, and its output queue.
  int input_purges() const { return input_purges_; }
  int output_purges() const { return output_purges_; }
  // The sizes of the host's writes, in order: how a frame was handed to the driver.
  const std::vector<std::size_t>& write_sizes() const { return write_sizes_; }
  // When set, ClearErrors always reports this many bytes in the output queue.
  void set_stuck_output(std::size_t n) { stuck_output_ = n; }
  // When set, the device refuses ApplySettings.
  void set_refuse_settings(bool on) { refuse_settings_ = on; }
  // The cable is pulled: from now on the device reports a dead line, takes no bytes and gives
  // none, and its waits return at once. The host's attempts to write after it are counted.
  void HangUp() { hung_up_ = true; }
  // The cable is back: a device opened from now on works again.
  void PlugIn() { hung_up_ = false; }
  bool hung_up() const { return hung_up_; }
  int writes_after_hang_up() const { return writes_after_hang_up_; }

  // The SerialSystem to give the link; it opens the one name "COM9".
  platform::SerialSystem& system();

 private:
  friend class VirtualDevice;
  friend class VirtualSystem;
  struct Arrival {
    std::uint32_t time;
    std::uint8_t byte;
  };
  void HostWrote(std::uint8_t byte);
  void Flush();
  std::size_t Available() const;

  VirtualClock& clock_;
  Peer peer_;
  std::deque<Arrival> incoming_;
  std::vector<std::uint8_t> pending_;  // bytes of a host frame not yet complete
  std::vector<HostUnit> sent_;
  std::uint32_t host_baud_ = 0;
  bool open_ = false;
  int opens_ = 0;
  int input_purges_ = 0;
  int output_purges_ = 0;
  std::vector<std::size_t> write_sizes_;
  std::size_t stuck_output_ = 0;
  bool refuse_settings_ = false;
  bool hung_up_ = false;
  int writes_after_hang_up_ = 0;
  std::unique_ptr<platform::SerialSystem> system_;
};

}  // namespace veldor::testing
