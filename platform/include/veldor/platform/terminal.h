// Whether a standard stream is a terminal, so that a program may draw on it (a progress bar
// redrawn in place) rather than write plain lines for a log or a pipe, and how wide it is.
#pragma once

#include <cstdio>

#include "veldor/platform/export.h"

namespace veldor::platform {

VELDOR_PLATFORM_API bool IsTerminal(std::FILE* stream);

// The terminal's width in columns now (it changes when the window is resized); 0 when the
// stream is no terminal or the system cannot tell.
VELDOR_PLATFORM_API int TerminalColumns(std::FILE* stream);

}  // namespace veldor::platform
