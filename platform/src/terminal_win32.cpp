#include <io.h>
#include <windows.h>

#include "veldor/platform/terminal.h"

namespace veldor::platform {

namespace {

HANDLE HandleOf(std::FILE* stream) {
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// A console that follows the terminal sequences of a line redrawn in place (its screen buffer
// in ENABLE_VIRTUAL_TERMINAL_PROCESSING, which the program asks for): a console without them
// (older systems) would show the sequences, and the NUL device, which the C runtime counts as a
// character device like a console, shows nothing.
bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr || _fileno(stream) < 0) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0 &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace veldor::platform
