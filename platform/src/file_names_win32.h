// The folder separators of an 8-bit name read in a code page of the caller's choice, for tests
// that read names in a double-byte code page on a system whose own is another.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace veldor::platform {

std::vector<std::size_t> FolderSeparatorPlacesIn(std::string_view name, unsigned code_page);

}  // namespace veldor::platform
