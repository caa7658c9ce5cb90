/* attach_adapter: attaches the ZORA-VELDOR adapter on a serial port, shows the library's
 * progress notifications, and puts the adapter to rest again.
 *
 *   attach_adapter PORT [BAUD]
 *
 * PORT is a device path or COMn (see VELDOR_COMn); BAUD one of 9600, 19200, 38400, 57600,
 * 115200 (default 115200). Uses nothing but the public interface. */
#include <stdio.h>
#include <stdlib.h>

#include "veldor.h"
#include "veldor/platform/messages.h"

static const char* StepText(unsigned code) {
  switch (code) {
    case 1: return "Connecting to adapter...";
    case 2: return "Adapter connected.";
    case 7: return "Releasing adapter...";
    case 8: return "Adapter released.";
    default: return "";
  }
}

static unsigned notify_message;

static intptr_t ShowProgress(VeldorWindowHandle window, unsigned message, uintptr_t code,
                             intptr_t percent, void* user) {
  (void)window;
  (void)user;
  if (message == notify_message) {
    if (percent < 0) {
      printf("  [%2u] %s\n", (unsigned)code, StepText((unsigned)code));
    } else {
      printf("  [%2u] %s %d%%\n", (unsigned)code, StepText((unsigned)code), (int)percent);
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s PORT [BAUD]\n", argv[0]);
    return 2;
  }
  const long baud = argc == 3 ? strtol(argv[2], NULL, 10) : 115200;

  notify_message = VeldorRegisterWindowMessage("VELDORNOTIFY");
  VeldorWindowHandle window = VeldorCreateWindow(ShowProgress, NULL);
  SetNotificationWnd(window, notify_message);

  printf("Attaching the adapter on %s at %ld baud\n", argv[1], baud);
  const int32_t result = InitCom(argv[1], (int32_t)baud);
  if (result != VELDOR_OK) {
    printf("InitCom failed with %d\n", (int)result);
    VeldorDestroyWindow(window);
    return 1;
  }
  printf("Adapter identified as a ZORA-VELDOR (ZRA-NUV610), link at %ld baud\n", baud);
  const int32_t released = ReleaseCom();
  printf("ReleaseCom: %d\n", (int)released);
  SetNotificationWnd(NULL, 0);
  VeldorDestroyWindow(window);
  return released == VELDOR_OK ? 0 : 1;
}
