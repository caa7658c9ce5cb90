// The console control handler that CatchStopSignals installs (stop_signals_win32.cpp), for the
// tests that play the system's part: a program can raise Ctrl-C on its console, but not the
// console's close event.
#pragma once

#include <windows.h>

namespace veldor::platform {

BOOL WINAPI OnConsoleEvent(DWORD event);

}  // namespace veldor::platform
