// Which of the two image file formats a file is in, from its first non-empty line.
#pragma once

#include <filesystem>
#include <string_view>

namespace veldor::data {

namespace file_type {
constexpr int kQxText = 1;   // the first non-empty line begins with "@"
constexpr int kIntelHex = 2; // it begins with ":"
}  // namespace file_type

// kQxText or kIntelHex; otherwise the error code that the caller records as its pending result:
// -23 the first non-empty line begins with neither, -24 there is no non-empty line.
int DetectFileType(std::string_view text);
// As DetectFileType; -22 when the file cannot be opened or a read error comes before a non-empty
// line. Reads no further than that line.
int DetectFileTypeInFile(const std::filesystem::path& path);

}  // namespace veldor::data
