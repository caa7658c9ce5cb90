// The interrupt request on Windows. VELDOR.DLL and VELDOR.EXE each link a copy of the platform
// layer, so a flag of this file would exist twice; the request lives instead in one kernel
// object of the process, a named auto-reset event whose name holds the process id, which every
// copy opens. Setting it is the request; a wait that finds it set takes it and resets it.
#include <windows.h>

#include <string>

#include "veldor/platform/interrupt.h"

namespace veldor::platform {
namespace {

HANDLE OpenRequestEvent() {
  const std::wstring name = L"Local\\VeldorInterruptRequest-" + std::to_wstring(::GetCurrentProcessId());
  // Auto-reset, not signalled at first; the copy that comes second opens the same event.
  return ::CreateEventW(nullptr, FALSE, FALSE, name.c_str());
}

// Made while the module is loaded, so that a request from a console control handler or a
// signal handler only sets it. Never closed: it lives as long as the process.
const HANDLE g_request = OpenRequestEvent();

}  // namespace

void RequestInterrupt() noexcept {
  if (g_request != nullptr) ::SetEvent(g_request);
}

bool TakeInterrupt() noexcept {
  return g_request != nullptr && ::WaitForSingleObject(g_request, 0) == WAIT_OBJECT_0;
}

}  // namespace veldor::platform
