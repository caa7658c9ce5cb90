// The user's folders on Windows: the roaming application data for settings, the local one for
// logs.
#include <windows.h>

#include <string>

#include "veldor/platform/user_folders.h"

#include "code_page_win32.h"

namespace veldor::platform {
namespace {

std::string EnvironmentFolder(const wchar_t* variable) {
  const DWORD needed = GetEnvironmentVariableW(variable, nullptr, 0);
  if (needed <= 1) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(variable, value.data(), needed);
  if (length == 0 || length >= needed) return {};
  value.resize(length);
  // In the 8-bit form in which the program passes paths on (a user name beyond the code page
  // gives the folder's short form).
  std::string folder = PathInCodePage(value);
  if (folder.empty()) return {};
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

}  // namespace

bool FolderWritable(const std::string& folder) {
  if (folder.empty()) return false;
  // Only a file made there tells: the folder's attributes say nothing about the user's rights.
  const std::string probe = folder + "~veldor-write-probe.tmp";
  const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(file);
  return true;
}

std::string UserConfigFolder() { return EnvironmentFolder(L"APPDATA"); }

std::string UserStateFolder() { return EnvironmentFolder(L"LOCALAPPDATA"); }

}  // namespace veldor::platform
