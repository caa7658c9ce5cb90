// The adapter link's line configuration as a Linux termios2 record.
//
// termios2 (with BOTHER) carries the rate as a number, so rates without a Bnnn constant, such
// as the adapter's 56000, are set exactly. <asm/termbits.h> declares its own struct termios and
// flag macros, which clash with glibc's <termios.h>: a file that includes this header must not
// include <termios.h>.
#pragma once

#include <asm/termbits.h>

#include <cstdint>

namespace veldor::platform {

// Non-blocking reads: return what is there at once (no minimum count, no inter-byte timer).
inline constexpr cc_t kNoReadMinimum = 0;
inline constexpr cc_t kNoReadTimer = 0;

// Returns `found` with the link's settings applied: `baud` exactly on both directions, 8 data
// bits, even parity generated and checked, 1 stop bit, receiver on, modem status ignored, no
// hardware or software flow control, and raw binary input and output. A byte received with a
// parity or framing error is marked (PARMRK) rather than stripped or dropped, so that the reader
// can turn it into 0xFF. Line options the link does not care about (HUPCL, the line discipline)
// stay as found.
inline termios2 LinkTermios(termios2 found, std::uint32_t baud) {
  termios2 t = found;

  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARODD |
                                      CMSPAR | CRTSCTS);
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | CS8 | PARENB | CREAD | CLOCAL;
  t.c_ispeed = baud;
  t.c_ospeed = baud;

  // INPCK checks parity; PARMRK with IGNPAR clear marks a bad byte as 0xFF 0x00 X and doubles a
  // good 0xFF. IGNBRK and BRKINT are cleared so a break arrives as a marked 0x00 instead of
  // being dropped or raising a signal.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IUCLC | IXON | IXOFF | IXANY | IMAXBEL | IUTF8);
  t.c_iflag |= INPCK | PARMRK;

  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);

  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                                      ECHOKE | ISIG | IEXTEN | XCASE);

  t.c_cc[VMIN] = kNoReadMinimum;
  t.c_cc[VTIME] = kNoReadTimer;
  return t;
}

}  // namespace veldor::platform
