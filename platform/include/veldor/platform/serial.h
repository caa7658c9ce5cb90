// The host's serial device interface: what the adapter link needs of a serial port.
//
// One interface, two implementations: serial_posix.cpp (termios2) and, for a Windows build,
// serial_win32.cpp. Tests substitute their own SerialSystem with a scripted peer in virtual time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "veldor/platform/export.h"

namespace veldor::platform {

struct QueueCounts {
  std::size_t input = 0;   // bytes received and not yet read
  std::size_t output = 0;  // bytes written and not yet sent on the line
};

// An open serial device.
//
// Blocking: only AwaitInput and AwaitOutput block, in the kernel, for at most the time they are
// given, so a waiting caller uses no CPU; every other call returns at once (Write hands its
// bytes to the driver's queue and does not wait for the line).
//
// A dead line: when the system reports that the device is gone (the cable or a USB converter
// pulled, the far end of a pseudo-terminal closed: a hang-up, POLLHUP, EIO or ENXIO on POSIX; a
// removed device on Windows), LineDead() turns true and stays so until Close. From then on Read
// and Write move nothing, the queue counts are those of the bytes already taken in, the two
// Await calls return at once and the configuration calls fail; Close still releases the device
// and succeeds. A dead device never comes back: the caller closes it and opens the port again.
class VELDOR_PLATFORM_API SerialDevice {
 public:
  virtual ~SerialDevice();

  // Driver queue sizes (a hint on POSIX, where the kernel owns the buffers).
  virtual bool SetQueueSizes(std::size_t input, std::size_t output) = 0;
  // Remembers the device's read and write time-outs as found, then sets them so that reads
  // and writes return at once.
  virtual bool ZeroTimeouts() = 0;
  // Puts back the time-outs remembered by ZeroTimeouts.
  virtual bool RestoreTimeouts() = 0;
  // Reads the current line settings; fails when the device is not a terminal.
  virtual bool ReadSettings() = 0;
  // Applies the link's fixed line configuration at the given rate: 8 data bits, even parity
  // checked on reception, 1 stop bit, raw binary, DTR and RTS on, no flow control, null bytes
  // kept, a byte received with a parity error delivered as 0xFF. Any rate the hardware can
  // make is set exactly (56000 included).
  virtual bool ApplySettings(std::uint32_t baud) = 0;
  // Discards the output queue (aborting a running write) or the input queue.
  virtual bool PurgeOutput() = 0;
  virtual bool PurgeInput() = 0;
  // Clears line errors (parity, framing, overrun) and reports the queue counts.
  virtual QueueCounts ClearErrors() = 0;
  // Reads or writes up to n bytes without blocking; returns how many moved.
  virtual std::size_t Read(std::uint8_t* dst, std::size_t n) = 0;
  virtual std::size_t Write(const std::uint8_t* src, std::size_t n) = 0;
  // Blocks until at least `count` input bytes are queued, max_ms have passed or the line is
  // dead, and returns the number queued then (line errors cleared as by ClearErrors). With
  // max_ms 0 it only looks. While a transfer is under way it may sleep through the wire time of
  // the bytes still missing rather than wake for each; a signal may end it early.
  virtual std::size_t AwaitInput(std::size_t count, std::uint32_t max_ms) = 0;
  // Blocks until the output queue shrinks below `queued` or max_ms have passed.
  virtual void AwaitOutput(std::size_t queued, std::uint32_t max_ms) = 0;
  // True once the system has reported the device gone (see above).
  virtual bool LineDead() const = 0;
  // Closes the device; false when the system reports a failure. Every other call fails after it.
  virtual bool Close() = 0;
  // The system's error code (errno on POSIX) recorded by the last call that failed, 0 when none
  // has; for diagnostics only.
  virtual int LastSystemError() const { return 0; }
};

// Opens serial devices by name.
class VELDOR_PLATFORM_API SerialSystem {
 public:
  virtual ~SerialSystem();
  // Opens an existing device for reading and writing, exclusively, without creating anything,
  // and asks its driver for the lowest latency it offers (a USB-serial converter otherwise
  // holds short answers back for milliseconds); a device without such a setting is left as it
  // is. Returns null on failure.
  virtual std::unique_ptr<SerialDevice> Open(const std::string& name) = 0;
};

// The bytes that the serial devices of this process have sent and received (raw bytes on the
// line, as the driver moved them), for a transfer rate on the screen; it only ever grows.
VELDOR_PLATFORM_API std::uint64_t SerialBytesTransferred() noexcept;

// The machine's serial devices.
VELDOR_PLATFORM_API SerialSystem& HostSerialSystem();

// A name with "/" is a device path. "COMn" (any case) is the path in the environment variable
// VELDOR_COMn when that is set, else /dev/ttyS(n-1). Anything else is returned unchanged.
// On Windows "COMn" is the device "\\.\COMn" (so COM10 and above open too), and every other
// name is returned unchanged.
VELDOR_PLATFORM_API std::string ResolvePortName(const std::string& name);

}  // namespace veldor::platform
