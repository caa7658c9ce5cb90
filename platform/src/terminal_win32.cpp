#include <io.h>

#include "veldor/platform/terminal.h"

namespace veldor::platform {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && _isatty(_fileno(stream)) != 0; }

}  // namespace veldor::platform
