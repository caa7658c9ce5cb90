// 8-bit file names in the system's code page (CP_ACP), as CreateFileA and the C library's
// fopen read them.
#include <windows.h>

#include <cstdio>
#include <string>

#include "file_names_win32.h"
#include "veldor/platform/file_names.h"

namespace veldor::platform {

std::filesystem::path PathFromText(const std::string& name) {
  if (name.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                                         static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        wide.data(), size);
  return std::filesystem::path(wide);
}

std::string_view FolderSeparators() { return "\\/:"; }

std::vector<std::size_t> FolderSeparatorPlacesIn(std::string_view name, unsigned code_page) {
  const std::string_view separators = FolderSeparators();
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The byte after a lead byte is the second half of its character, whatever it reads as.
    if (::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(name[i])) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    if (separators.find(name[i]) != std::string_view::npos) places.push_back(i);
  }
  return places;
}

std::vector<std::size_t> FolderSeparatorPlaces(std::string_view name) {
  return FolderSeparatorPlacesIn(name, ::GetACP());
}

}  // namespace veldor::platform
