#include <unistd.h>

#include "veldor/platform/terminal.h"

namespace veldor::platform {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

}  // namespace veldor::platform
