// The folders where a program whose own folder cannot be written keeps a user's files: an
// installed copy (owned by root on POSIX, under Program Files on Windows) keeps its settings and
// its log in the user's folders instead, as the system's conventions say.
#pragma once

#include <string>

#include "veldor/platform/export.h"

namespace veldor::platform {

// Whether the user may create files in the folder.
VELDOR_PLATFORM_API bool FolderWritable(const std::string& folder);

// The user's folder for settings, with a trailing "/": on POSIX $XDG_CONFIG_HOME, or
// $HOME/.config when that is not set (or not an absolute path). Empty when there is none.
VELDOR_PLATFORM_API std::string UserConfigFolder();

// The user's folder for state that programs keep between runs, such as logs, with a trailing
// "/": on POSIX $XDG_STATE_HOME, or $HOME/.local/state. Empty when there is none.
VELDOR_PLATFORM_API std::string UserStateFolder();

}  // namespace veldor::platform
