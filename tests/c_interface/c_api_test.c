/* Every export through the public header, compiled as C: the header stays C, and each function
 * answers a call on an unconnected library with its documented result instead of crashing. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "veldor.h"
#include "veldor/platform/messages.h"

static int failures;
static int checks;

/* Evaluates the expression once, counts it, and on failure prints its place and text and goes on,
   so one run shows all failures. The do-while makes the macro a single statement. */
#define EXPECT(expr)                                                  \
  do {                                                                \
    ++checks;                                                         \
    if (!(expr)) {                                                    \
      ++failures;                                                     \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #expr); \
    }                                                                 \
  } while (0)

/* A window procedure that drops its messages: the notification calls need a window, but nothing
   here looks at what arrives. */
static intptr_t Ignore(VeldorWindowHandle w, unsigned int m, uintptr_t a, intptr_t b, void* u) {
  (void)w;
  (void)m;
  (void)a;
  (void)b;
  (void)u;
  return 0;
}

int main(void) {
  uint8_t buffer[64];
  uint16_t word = 0;
  char name[256];
  /* The buffer is passed as data to verify, program and send, so it gets defined contents. */
  memset(buffer, 0, sizeof buffer);

  VeldorWindowHandle window = VeldorCreateWindow(Ignore, NULL);
  EXPECT(SetNotificationWnd(window, VeldorRegisterWindowMessage("VELDORNOTIFY")) == VELDOR_OK);

  /* The link. */
  EXPECT(InitCom("/dev/veldor-c-test-none", 4800) == VELDOR_E_WRONG_BAUDRATE);
  /* 9600 is accepted as a rate, so the answer is now about the port, while 4800 above is turned
     down before the port matters. */
  EXPECT(InitCom("/dev/veldor-c-test-none", 9600) == VELDOR_E_PORT);
  /* The failed InitCom left no port open, so there is nothing to release. */
  EXPECT(ReleaseCom() == VELDOR_E_PORT);

  /* Device descriptions. */
  EXPECT(GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, NULL) > 0);
  EXPECT(GetDeviceCfgInfo(VELDOR_CFG_SELECT, 0, NULL) == VELDOR_OK);
  /* The name is looked at after the call has succeeded, since && stops at the first false operand. */
  EXPECT(GetDeviceCfgInfo(VELDOR_CFG_NAME, 0, name) == VELDOR_OK && name[0] != '\0');
  EXPECT(GetDeviceCfgInfo(99, 0, NULL) == VELDOR_E_GENERAL);
  EXPECT(SetDeviceType("NO-SUCH-DEVICE") == VELDOR_E_WRONG_TARGET);

  /* The target, without an adapter. */
  EXPECT(SetVcc(3000) == VELDOR_E_NO_TARGET_SELECTED);
  EXPECT(InitTarget("NO-SUCH-DEVICE") == VELDOR_E_WRONG_TARGET);
  EXPECT(ReleaseTarget() == VELDOR_E_TARGET_NOT_CONNECTED);

  /* Operations: argument errors first, then the missing adapter. */
  EXPECT(ReadOutFile(0, 0, "unused.txt", 3) == VELDOR_E_ARGUMENT);
  EXPECT(ReadOutData(0, 0, buffer) == VELDOR_E_RANGE);
  /* Where the expectation is just a negative result, the call must fail but the particular error
     code is left open. */
  EXPECT(VerifyData(0xF000, 2, buffer) < 0);
  EXPECT(VerifyFile("/nonexistent/image.txt", VELDOR_FILE_QXTEXT) < 0);
  EXPECT(VerifyFileRange("/nonexistent/image.txt", VELDOR_FILE_QXTEXT, 0x1000, 0) < 0);
  EXPECT(EraseCheck(0x1000, 0) == VELDOR_E_RANGE);
  EXPECT(EraseCheckFile(NULL, 0) == VELDOR_E_ARGUMENT);
  /* 0x10000 is one past the highest 16-bit address. */
  EXPECT(PatternCheck(0x10000, 2, 0x1234) == VELDOR_E_ARGUMENT);
  EXPECT(Erase(0, 0, 0) < 0);
  EXPECT(EraseFile("/nonexistent/image.txt", VELDOR_FILE_DETECT, 0, NULL) < 0);
  EXPECT(ProgramFile("/nonexistent/image.txt", VELDOR_FILE_DETECT, VELDOR_PROGRAM_VERIFY, NULL) < 0);
  EXPECT(ProgramData(0xF000, 2, buffer) < 0);

  /* Fuse, reset, registers, raw commands. */
  EXPECT(BlowFuse() == VELDOR_E_ADAPTER_NOT_CONNECTED);
  EXPECT(Reset(VELDOR_RESET_JTAG) == VELDOR_E_ADAPTER_NOT_CONNECTED);
  EXPECT(AccessSFR(0x0200, &word, 0) == VELDOR_E_RANGE);
  /* The address is odd, and the answer is an argument error instead of the range error above. */
  EXPECT(AccessSFR(0x0101, &word, 0) == VELDOR_E_ARGUMENT);
  EXPECT(SendSSP_Command(256, 0, NULL, 0, NULL) == VELDOR_E_ARGUMENT);
  /* The arguments are acceptable here, unlike the code 256 above, which does not fit in a byte, so
     the call gets as far as the missing adapter. */
  EXPECT(SendSSP_Command(0x01, 0, NULL, sizeof buffer, buffer) == VELDOR_E_ADAPTER_NOT_CONNECTED);

  /* The library lets go of the window before the window is destroyed. */
  EXPECT(SetNotificationWnd(NULL, 0) == VELDOR_OK);
  VeldorDestroyWindow(window);

  printf("%d passed, %d failed\n", checks - failures, failures);
  /* The exit code tells the test runner whether a check failed. */
  return failures == 0 ? 0 : 1;
}
