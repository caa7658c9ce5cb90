// The user's folders on Windows: the roaming application data for settings, the local one for
// logs.
#include <windows.h>

#include <string>

#include "veldor/platform/user_folders.h"

namespace veldor::platform {
namespace {

std::string EnvironmentFolder(const char* variable) {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableA(variable, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return {};
  std::string folder(buffer, length);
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

std::string UserConfigFolder() { return EnvironmentFolder("APPDATA"); }

std::string UserStateFolder() { return EnvironmentFolder("LOCALAPPDATA"); }

}  // namespace veldor::platform
