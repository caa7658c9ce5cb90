// Where the program keeps VELDOR.INI and VELDOR.LOG. A copy in a folder that the user may write
// (the portable layout) keeps both beside the program. An installed copy, whose folder belongs
// to root, reads VELDOR.INI from beside the program until the user has a copy of their own in
// the user's settings folder (veldor/ in $XDG_CONFIG_HOME, ~/.config), writes only that copy,
// and keeps its log in the user's state folder (veldor/ in $XDG_STATE_HOME, ~/.local/state):
// as the system redirects a program's writes into its own folder to the user's folders.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veldor::frontend {

struct FileLocations {
  std::string settings_file;   // read at start-up
  std::string settings_store;  // written to, when not settings_file (else empty)
  std::string log_directory;   // the folder of a log named without "/", with a trailing "/"
};

// The choice, from what the system says: whether the program's folder may be written, the
// user's settings and state folders (empty when there are none), and which files exist.
FileLocations ChooseFileLocations(std::string_view program_directory, bool program_folder_writable,
                                  std::string_view config_folder, std::string_view state_folder,
                                  const std::function<bool(const std::string&)>& exists);

// The choice for this user on this system.
FileLocations FileLocationsOf(std::string_view program_directory);

}  // namespace veldor::frontend
