// A request from outside to stop the running library operation: Ctrl-C in a terminal, a
// termination signal, a console's close event.
//
// The request is one flag of the process. The adapter link takes it at the start of every
// exchange and after every wait slice, and then fails that exchange at once, without retries.
// Taking the request consumes it, so the clean-up exchanges that follow (releasing the target,
// switching its supply off) run normally.
#pragma once

#include "veldor/platform/export.h"

namespace veldor::platform {

// Asks the running library operation to stop at its next exchange with the adapter.
// Async-signal-safe: callable from a signal handler, a console control handler or any thread.
VELDOR_PLATFORM_API void RequestInterrupt() noexcept;

// True once per request: the first call after RequestInterrupt consumes it.
VELDOR_PLATFORM_API bool TakeInterrupt() noexcept;

}  // namespace veldor::platform
