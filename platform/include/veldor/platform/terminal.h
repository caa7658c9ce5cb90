// Whether a standard stream is a terminal, so that a program may draw on it (a progress bar
// redrawn in place) rather than write plain lines for a log or a pipe.
#pragma once

#include <cstdio>

#include "veldor/platform/export.h"

namespace veldor::platform {

VELDOR_PLATFORM_API bool IsTerminal(std::FILE* stream);

}  // namespace veldor::platform
