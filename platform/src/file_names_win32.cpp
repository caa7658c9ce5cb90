// 8-bit file names in the system's code page (CP_ACP), as CreateFileA and the C library's
// fopen read them, and files opened by their UTF-16 path.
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

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  // The mode is ASCII ("rb", "wb", ...).
  const std::string narrow(mode);
  const std::wstring wide_mode(narrow.begin(), narrow.end());
  return ::_wfopen(path.c_str(), wide_mode.c_str());
}

}  // namespace veldor::platform
