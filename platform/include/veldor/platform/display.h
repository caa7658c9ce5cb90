// Whether the session has a display on which the program's windows can be seen. A display that
// is named but does not answer (the forwarded X display of an ssh session that has gone, a
// stopped server) counts as none: a window opened there is never seen, and a program that waits
// for it waits for ever.
#pragma once

#include <chrono>
#include <string>

#include "veldor/platform/export.h"

namespace veldor::platform {

struct DisplayCheck {
  bool usable = false;
  // When there is none: which display was tried and why it cannot be used, in words for the
  // user, such as "the X display :7 cannot be reached (No such file or directory)". Empty when
  // usable.
  std::string reason;
};

// Looks for the session's display. A display server must take the connection and answer its
// first request within `patience`; the check opens no window and leaves nothing behind.
VELDOR_PLATFORM_API DisplayCheck CheckDisplay(std::chrono::milliseconds patience);

}  // namespace veldor::platform
