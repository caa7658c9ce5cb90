/*
 * Asks the kernel whether a stream is a terminal and how wide its window is.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "veldor/platform/terminal.h"

namespace veldor::platform {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  if (stream == nullptr) return 0;
  winsize size{};
  // A file or pipe has no window size, so the call fails.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace veldor::platform
