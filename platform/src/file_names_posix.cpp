#include "veldor/platform/file_names.h"

namespace veldor::platform {

std::filesystem::path PathFromText(const std::string& name) { return std::filesystem::path(name); }

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace veldor::platform
