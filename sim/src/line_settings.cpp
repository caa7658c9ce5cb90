/*
 * Reads and sets a terminal's line settings with the kernel's termios2 calls, where the rate can
 * be a plain number.
 */
#include "line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zora::sim {

namespace {

struct SpeedCode {
  unsigned code;
  std::uint32_t baud;
};

// The classic speed codes that a port may still be set with when BOTHER is not used.
constexpr SpeedCode kSpeedCodes[] = {
    {B0, 0},           {B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},
    {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},         {B1200, 1200},
    {B1800, 1800},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},
    {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800},
    {B500000, 500000}, {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
};

}  // namespace

std::optional<std::uint32_t> ReadLineRate(int fd) {
  struct termios2 settings {};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  const unsigned cbaud = settings.c_cflag & CBAUD;
  // BOTHER marks a rate given as a number in c_ospeed; otherwise the code is looked up in the
  // table.
  if (cbaud == BOTHER) return settings.c_ospeed;
  for (const auto& s : kSpeedCodes) {
    if (s.code == cbaud) return s.baud;
  }
  return settings.c_ospeed;
}

bool MakeRaw(int fd, std::uint32_t baud) {
  struct termios2 settings {};
  // Reading first keeps the fields not assigned below, since TCSETS2 writes the whole structure.
  if (::ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_iflag = 0;
  settings.c_oflag = 0;
  settings.c_lflag = 0;
  // This replaces all the control flags: PARENB without PARODD means even parity, and no CSTOPB
  // means one stop bit.
  settings.c_cflag = BOTHER | CS8 | PARENB | CREAD | CLOCAL;
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
  // A blocking read waits for at least one byte, with no timer.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return ::ioctl(fd, TCSETS2, &settings) == 0;
}

}  // namespace zora::sim
