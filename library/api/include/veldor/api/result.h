// Result codes of the programming interface and the texts that callers show for them.
#pragma once

#include <cstdint>

#include "veldor.h"

namespace veldor::api {

// Text of an error code -2 to -28; null for any other value (success and data results have no
// text of their own).
const char* ResultText(int code);

}  // namespace veldor::api
