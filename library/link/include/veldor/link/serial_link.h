// The serial port the adapter hangs on: opening it with the link's line configuration, byte
// reads with time-outs, purging, baud changes, and the wait for received bytes that keeps the
// caller's window messages flowing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "veldor/link/line_trace.h"
#include "veldor/link/link_status.h"
#include "veldor/platform/clock.h"
#include "veldor/platform/serial.h"

namespace veldor::link {

// A baud code is what the adapter and the host negotiate: 0 9600, 1 19200, 2 38400,
// 3 56000 (the adapter's "57600"), 4 115200.
constexpr int kBaudCodes = 5;
std::uint32_t PortRateOfCode(int code);

class SerialLink {
 public:
  // Dispatches at most one pending window message; true when it dispatched one.
  using MessagePump = std::function<bool()>;

  SerialLink(platform::SerialSystem& system, platform::Clock& clock);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // The pump defaults to the calling thread's message pump of the platform layer.
  void SetMessagePump(MessagePump pump) { pump_ = std::move(pump); }

  bool IsOpen() const { return device_ != nullptr; }

  // Opens and configures the port at 9600 baud. An open port is kept as it is (status 0),
  // unless its line died: that one is closed and the port opened afresh.
  LinkStatus OpenPort(const std::string& name, std::uint32_t byte_timeout, int retry_limit);
  // Drains (at most ByteTimeout), purges, restores the time-outs and closes; a dead line is
  // closed at once. 10 when no port is open or the system refuses the close.
  LinkStatus ClosePort();
  // Codes 0 to 4 set the rate and PurgeDelay; any other code only re-applies the settings.
  LinkStatus SetPortBaud(int code);

  // Returns as soon as `count` bytes are queued, or after `timeout_ms` with the number queued
  // then. Dispatches one window message per round; blocks in the kernel between rounds. An
  // interrupt request, taken after every round, ends the wait at once, and so does every later
  // wait until the next exchange begins.
  std::size_t WaitForInput(std::size_t count, std::uint32_t timeout_ms);

  // The start of an exchange with the adapter: forgets an interrupt that ended the previous
  // one and takes a new request. Returns what ends this exchange before it starts: kOk,
  // kInterrupted, or kLineDead once the port has hung up.
  LinkStatus BeginExchange();
  // Why the waits give up at once: kOk while they wait normally, kInterrupted after an interrupt
  // request was taken in this exchange, kLineDead from a hang-up until the port is closed.
  LinkStatus abort_status() const { return abort_; }
  bool aborted() const { return abort_ != LinkStatus::kOk; }
  // The port hung up; nothing on it works again until it is closed and opened afresh.
  bool LineDead() const { return abort_ == LinkStatus::kLineDead; }
  std::uint32_t ElapsedMs(std::uint32_t start_tick) const;
  std::uint32_t TickMs() const { return clock_.TickMs(); }

  void Pause(std::uint32_t ms) { clock_.SleepMs(ms); }
  void PurgeOutput();
  void PurgeInput();
  void Purge() {
    PurgeOutput();
    PurgeInput();
  }
  // Waits until the output queue is empty, without a time limit of its own; not on a dead line.
  void Drain();

  // Reads exactly n bytes once they are queued; status 6 when they do not arrive in time.
  bool ReadBytes(std::uint8_t* dst, std::size_t n, std::uint32_t timeout_ms);
  // Nothing was left in the input queue after the last read: no byte had arrived beyond those
  // taken. Known without asking the port.
  bool InputSeenEmpty() const { return seen_queued_ == 0; }
  // Writes the bytes. A full driver queue gets ByteTimeout to make room; a dead line takes
  // nothing, which the next wait reports at once.
  void WriteBytes(const std::uint8_t* src, std::size_t n);
  // Discards whatever of the written bytes has not left yet; nothing when all of it has.
  void DiscardUnsentOutput();

  LinkStatus status() const { return status_; }
  void set_status(LinkStatus s) { status_ = s; }
  std::uint32_t byte_timeout() const { return byte_timeout_; }
  int retry_limit() const { return retry_limit_; }
  std::uint32_t purge_delay() const { return purge_delay_; }
  std::uint32_t baud() const { return baud_; }

 private:
  void DropDevice();
  // Takes note of a hang-up the device reported; true when the line is dead.
  bool CheckLine();

  platform::SerialSystem& system_;
  platform::Clock& clock_;
  MessagePump pump_;
  std::unique_ptr<platform::SerialDevice> device_;
  std::uint32_t baud_ = 9600;
  std::uint32_t byte_timeout_ = 300;
  int retry_limit_ = 10;
  std::uint32_t purge_delay_ = 73;
  LinkStatus status_ = LinkStatus::kOk;
  LinkStatus abort_ = LinkStatus::kOk;
  std::size_t seen_queued_ = 0;  // bytes queued when last looked at, less those read since
  std::unique_ptr<LineTrace> trace_;  // VELDOR_TRACE, while the port is open
};

}  // namespace veldor::link
