// 8-bit file names in the system's code page (CP_ACP), as CreateFileA and the C library's
// fopen read them.
#include <windows.h>

#include <cstdio>
#include <string>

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

}  // namespace veldor::platform
