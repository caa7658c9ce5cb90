/*
 * Works out the path settings are read from, the path they are written to and the log folder.
 * ChooseFileLocations asks about files only through exists, so its arguments decide the whole
 * answer. FileLocationsOf feeds it the platform's answers and a real file test.
 */
#include "batch/file_locations.h"

#include <filesystem>

#include "batch/settings_file.h"
#include "veldor/platform/user_folders.h"

namespace veldor::frontend {
namespace {

constexpr const char* kFolderName = "veldor/";

}  // namespace

FileLocations ChooseFileLocations(std::string_view program_directory, bool program_folder_writable,
                                  std::string_view config_folder, std::string_view state_folder,
                                  const std::function<bool(const std::string&)>& exists) {
  const std::string beside = std::string(program_directory) + kSettingsFileName;
  FileLocations locations{beside, {}, std::string(program_directory)};
  // A folder the user may write, or no user folders to go to: everything beside the program.
  if (program_folder_writable || config_folder.empty()) return locations;

  const std::string own = std::string(config_folder) + kFolderName + kSettingsFileName;
  locations.settings_store = own;
  // The copy beside the program is read only when it exists and the user's does not. With neither
  // present the user's path is named, though no file is there yet.
  locations.settings_file = exists(own) || !exists(beside) ? own : beside;
  if (!state_folder.empty()) locations.log_directory = std::string(state_folder) + kFolderName;
  return locations;
}

FileLocations FileLocationsOf(std::string_view program_directory) {
  return ChooseFileLocations(
      program_directory, platform::FolderWritable(std::string(program_directory)),
      platform::UserConfigFolder(), platform::UserStateFolder(), [](const std::string& path) {
        std::error_code error;
        // With an error_code a failed lookup gives false instead of throwing.
        return std::filesystem::exists(path, error);
      });
}

}  // namespace veldor::frontend
