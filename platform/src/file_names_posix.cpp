#include "veldor/platform/file_names.h"

namespace veldor::platform {

// Paths hold plain chars here, so the bytes pass unconverted.
std::filesystem::path PathFromText(const std::string& name) { return std::filesystem::path(name); }

std::string_view FolderSeparators() { return "/"; }

std::vector<std::size_t> FolderSeparatorPlaces(std::string_view name) {
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '/') places.push_back(i);
  }
  return places;
}

}  // namespace veldor::platform
