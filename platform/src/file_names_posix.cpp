#include "veldor/platform/file_names.h"

namespace veldor::platform {

std::filesystem::path PathFromText(const std::string& name) { return std::filesystem::path(name); }

std::string_view FolderSeparators() { return "/"; }

}  // namespace veldor::platform
