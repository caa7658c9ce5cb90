/* The window message interface used from C, as a third-party caller of the library would.
 * Returns 0 when everything behaved, else the number of the first step that did not. */
#include <stddef.h>
#include <stdint.h>

#include "veldor/platform/messages.h"

int MessagesFromC(void);

struct Seen {
  unsigned int message;
  uintptr_t wparam;
  intptr_t lparam;
  int calls;
};

static intptr_t Record(VeldorWindowHandle window, unsigned int message, uintptr_t wparam,
                       intptr_t lparam, void* user) {
  struct Seen* seen = (struct Seen*)user;
  (void)window;
  seen->message = message;
  seen->wparam = wparam;
  seen->lparam = lparam;
  seen->calls++;
  return lparam * 2;
}

int MessagesFromC(void) {
  struct Seen seen = {0, 0, 0, 0};
  unsigned int progress = VeldorRegisterWindowMessage("C caller progress");
  VeldorWindowHandle window = VeldorCreateWindow(Record, &seen);
  int result = 0;

  if (progress < 0xC000u) return 1;
  if (window == NULL) return 2;
  if (VeldorSendMessage(window, progress, 7u, 21) != 42) result = 3;
  else if (seen.message != progress || seen.wparam != 7u || seen.calls != 1) result = 4;
  else if (VeldorPostMessage(window, progress, 8u, -1) == 0) result = 5;
  else if (VeldorPumpOne() == 0 || seen.calls != 2 || seen.lparam != -1) result = 6;
  else if (VeldorPumpOne() != 0) result = 7;
  VeldorDestroyWindow(window);
  return result;
}
