// Files named as the library's callers name them: zero-terminated 8-bit texts, which on Windows
// are written in the system's 8-bit code page, while std::filesystem::path holds UTF-16 there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "veldor/platform/export.h"

namespace veldor::platform {

// The path that the 8-bit file name stands for: on Windows the name read in the system's
// 8-bit code page (what the system's own 8-bit calls do with it), on Linux the bytes as they
// are. A name the code page cannot read gives an empty path, which opens nothing.
VELDOR_PLATFORM_API std::filesystem::path PathFromText(const std::string& name);

// Such a path opens with OpenRegularFile of veldor/platform/files.h.

// The characters that end a folder in such a name: "/" on Linux; on Windows "\" and "/", and
// the ":" after a drive letter ("C:name" is a file in the current folder of drive C). The first
// one is the system's own, which the program writes where it joins names itself.
VELDOR_PLATFORM_API std::string_view FolderSeparators();

// Where those characters end folders in the 8-bit name, first to last. On Windows a byte that
// reads as "\" but is the second byte of a double-byte character of the code page is none: in
// the Japanese, Chinese and Korean code pages many characters end with that byte.
VELDOR_PLATFORM_API std::vector<std::size_t> FolderSeparatorPlaces(std::string_view name);

}  // namespace veldor::platform
