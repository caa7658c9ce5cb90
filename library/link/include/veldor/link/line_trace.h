// A trace of the serial line for support: every byte sent to the adapter and received from it,
// with a time stamp and what it means (control byte, frame, sequence number, command, checksum
// verdict), and what the link did besides (opening, rate changes, purges, time-outs, a hang-up,
// an interrupt). The environment variable VELDOR_TRACE names the file; each opening of the port
// appends to it. Without the variable nothing is traced, and the link pays one pointer test per
// read or write call, nothing per byte.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace veldor::link {

class LineTrace {
 public:
  // The trace named by VELDOR_TRACE, or null when it is not set or the file cannot be opened;
  // the first file of the process that cannot be opened is named on standard error.
  static std::unique_ptr<LineTrace> FromEnvironment();
  // A trace into an open file, which it closes at the end.
  explicit LineTrace(std::FILE* file);
  ~LineTrace();
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  void Opened(const std::string& port, std::uint32_t baud);
  void Rate(std::uint32_t baud);
  void Sent(std::span<const std::uint8_t> bytes);
  void Received(std::span<const std::uint8_t> bytes);
  // A wait that ended with fewer bytes than it was waiting for.
  void TimedOut(std::size_t wanted, std::size_t queued, std::uint32_t timeout_ms);
  void PurgedInput(std::size_t discarded);
  void PurgedOutput();
  void LineDead(int system_error);
  void Interrupted();
  void Closed();

 private:
  void Line(const std::string& text);
  // A line with the time stamp given, written through to the file.
  void Put(double seconds, const std::string& text);
  // Ends a frame from the adapter that will not be completed (a time-out, a purge, a write).
  void FlushIncomplete();
  double Seconds() const;

  std::FILE* file_;
  std::chrono::steady_clock::time_point start_;
  std::vector<std::uint8_t> incoming_;  // a frame from the adapter, so far
  double incoming_at_ = 0;              // when its first byte was taken
};

// What a unit of the line means: a control byte (in the direction given) or a whole frame.
std::string DescribeControl(std::uint8_t byte, bool from_host);
std::string DescribeFrame(std::span<const std::uint8_t> frame, bool from_host);
// The name of a command code; empty when the library does not use it.
const char* CommandName(std::uint8_t code);

}  // namespace veldor::link
