// The user's folders on POSIX systems, after the XDG base directory conventions.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "veldor/platform/user_folders.h"

namespace veldor::platform {
namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The variable's folder when it names an absolute path (a relative one is to be ignored),
// else the fallback under the home folder.
std::string BaseFolder(const char* variable, const char* under_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return WithSlash(value);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithSlash(home) + under_home + "/";
  return {};
}

}  // namespace

bool FolderWritable(const std::string& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string UserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

std::string UserStateFolder() { return BaseFolder("XDG_STATE_HOME", ".local/state"); }

}  // namespace veldor::platform
