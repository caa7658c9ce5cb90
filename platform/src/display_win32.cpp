#include <windows.h>

#include "veldor/platform/display.h"

namespace veldor::platform {

// Every interactive session has its desktop at once. Only a process in a window station that
// the user cannot see (a service's) has none: its windows would never be seen.
DisplayCheck CheckDisplay(std::chrono::milliseconds /*patience*/) {
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  if (station != nullptr &&
      GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) != 0 &&
      (flags.dwFlags & WSF_VISIBLE) == 0) {
    return {false, "the program runs in a window station without a visible desktop"};
  }
  return {true, {}};
}

}  // namespace veldor::platform
