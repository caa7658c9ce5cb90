/*
 * Asks the C runtime whether a stream is a terminal, and the console for its width.
 */
#include <io.h>
#include <windows.h>

#include "veldor/platform/terminal.h"

namespace veldor::platform {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && _isatty(_fileno(stream)) != 0; }

int TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) return 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
  // Both edges of the visible window are inclusive: 0 to 119 makes 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace veldor::platform
