// Where a loaded module (the program or a shared library) lives on disk.
#pragma once

#include <string>

#include "veldor/platform/export.h"

namespace veldor::platform {

// The directory of the module file that holds the given address (any function or object of
// that module), with symbolic links resolved and with a trailing "/" (on Windows: as the
// system loaded the module, in its 8-bit code page, with a trailing "\"); empty when the
// system cannot tell. A library calls it with an address of its own to find the files it ships
// beside itself, wherever the process loaded it from.
VELDOR_PLATFORM_API std::string ModuleDirectoryOf(const void* address_inside_module);

}  // namespace veldor::platform
