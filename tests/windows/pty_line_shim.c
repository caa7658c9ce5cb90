/* Preloaded into Wine (LD_PRELOAD) by the Windows end-to-end tests, which map a COM port to the
 * simulator's pseudo-terminal. A pseudo-terminal has no line: its driver drops the parity bits
 * a program asks for, and Wine, which reads the settings back after applying them, then
 * refuses every later SetCommState of the process although the rate was applied. This shim
 * remembers the character format (size, parity, stop bits, parity checking) that tcsetattr was
 * asked for on each descriptor and reports it back from tcgetattr, and takes tcsetattr's
 * EINVAL for a pseudo-terminal as success, so that the Windows side sees the port it
 * configured. It belongs to the test bench only; the library never tolerates a refused
 * SetCommState. Built for 64-bit and 32-bit Wine. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <termios.h>
#include <unistd.h>

enum { kMaxDescriptors = 4096 };

static const tcflag_t kFormatFlags = CSIZE | PARENB | PARODD | CSTOPB;
static const tcflag_t kParityInputFlags = INPCK | PARMRK | IGNPAR;

static struct {
  int known;
  tcflag_t cflag;
  tcflag_t iflag;
} wanted[kMaxDescriptors];

static int Tracked(int fd) { return fd >= 0 && fd < kMaxDescriptors; }

int tcsetattr(int fd, int actions, const struct termios* t) {
  static int (*real)(int, int, const struct termios*);
  if (real == NULL) real = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
  int rc = real(fd, actions, t);
  if (rc != 0 && errno == EINVAL) rc = 0;
  if (rc == 0 && t != NULL && Tracked(fd)) {
    wanted[fd].known = 1;
    wanted[fd].cflag = t->c_cflag & kFormatFlags;
    wanted[fd].iflag = t->c_iflag & kParityInputFlags;
  }
  return rc;
}

int tcgetattr(int fd, struct termios* t) {
  static int (*real)(int, struct termios*);
  if (real == NULL) real = (int (*)(int, struct termios*))dlsym(RTLD_NEXT, "tcgetattr");
  const int rc = real(fd, t);
  if (rc == 0 && t != NULL && Tracked(fd) && wanted[fd].known) {
    t->c_cflag = (t->c_cflag & ~kFormatFlags) | wanted[fd].cflag;
    t->c_iflag = (t->c_iflag & ~kParityInputFlags) | wanted[fd].iflag;
  }
  return rc;
}

/* A descriptor number is reused for other files: what was asked of the old one is forgotten. */
int close(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (Tracked(fd)) wanted[fd].known = 0;
  return real(fd);
}
