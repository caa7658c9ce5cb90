// The library's exports bound to the program's table of calls.
#pragma once

#include "batch/library_calls.h"

namespace veldor::frontend {

const LibraryCalls& VeldorLibrary();

}  // namespace veldor::frontend
