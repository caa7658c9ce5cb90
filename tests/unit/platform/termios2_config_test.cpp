// The line configuration as computed, before any driver sees it. A pseudo-terminal forces CS8
// and drops PARENB whatever it is given, so parity can only be checked here.
#include "termios2_config.h"

#include <gtest/gtest.h>

namespace veldor::platform {
namespace {

// A terminal as a login shell leaves it: cooked, echoing, 7E2 with hardware flow control.
termios2 CookedTerminal() {
  termios2 t{};
  t.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP | IGNPAR | IGNBRK | BRKINT | INLCR | IGNCR |
              IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = B38400 | (B1200 << IBSHIFT) | CS7 | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
  t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ISIG | IEXTEN;
  t.c_line = 0;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  t.c_cc[VINTR] = 3;
  t.c_ispeed = 1200;
  t.c_ospeed = 38400;
  return t;
}

TEST(LinkTermios, SetsEightEvenOneAtTheExactRateInBothDirections) {
  const termios2 t = LinkTermios(CookedTerminal(), 56000);

  EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
  EXPECT_EQ((t.c_cflag >> IBSHIFT) & CBAUD, static_cast<tcflag_t>(BOTHER));
  EXPECT_EQ(t.c_ospeed, 56000u);
  EXPECT_EQ(t.c_ispeed, 56000u);

  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & PARODD);
  EXPECT_FALSE(t.c_cflag & CMSPAR);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
}

TEST(LinkTermios, ChecksParityAndMarksBadBytesInsteadOfDroppingThem) {
  const termios2 t = LinkTermios(CookedTerminal(), 9600);
  EXPECT_TRUE(t.c_iflag & INPCK);
  EXPECT_TRUE(t.c_iflag & PARMRK);
  EXPECT_FALSE(t.c_iflag & IGNPAR);
  EXPECT_FALSE(t.c_iflag & ISTRIP);
  EXPECT_FALSE(t.c_iflag & IGNBRK);
  EXPECT_FALSE(t.c_iflag & BRKINT);
}

TEST(LinkTermios, IsRawWithoutSoftwareFlowControlAndNonBlockingReads) {
  const termios2 t = LinkTermios(CookedTerminal(), 9600);
  EXPECT_EQ(t.c_iflag & (INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(LinkTermios, LeavesOptionsTheLinkDoesNotOwn) {
  const termios2 found = CookedTerminal();
  const termios2 t = LinkTermios(found, 115200);
  EXPECT_TRUE(t.c_cflag & HUPCL);
  EXPECT_EQ(t.c_line, found.c_line);
  EXPECT_EQ(t.c_cc[VINTR], found.c_cc[VINTR]);
  EXPECT_EQ(t.c_oflag & ONLCR, static_cast<tcflag_t>(ONLCR));  // inert without OPOST
}

}  // namespace
}  // namespace veldor::platform
