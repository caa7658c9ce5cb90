#include "batch/program_state.h"

#include <algorithm>

#include "veldor/platform/file_names.h"

namespace veldor::frontend {
namespace {

bool HasSeparator(std::string_view name) { return !platform::FolderSeparatorPlaces(name).empty(); }

std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += name;
  return path;
}

}  // namespace

bool IsBaudRate(int rate) {
  return std::find(kBaudRates.begin(), kBaudRates.end(), rate) != kBaudRates.end();
}

bool SetLogFilePath(ProgramState& state, std::string_view name) {
  if (HasSeparator(name)) return state.log_file_path.Assign(name);
  const PathText& folder =
      state.log_directory.empty() ? state.program_directory : state.log_directory;
  return state.log_file_path.Assign(Join(folder.str(), name));
}

bool SetReadOutFilePath(ProgramState& state, std::string_view name) {
  if (HasSeparator(name)) return state.read_out_path.Assign(name);
  return state.read_out_path.Assign(Join(state.image_directory.str(), name));
}

std::string_view FolderPart(std::string_view path) {
  const std::vector<std::size_t> separators = platform::FolderSeparatorPlaces(path);
  return separators.empty() ? std::string_view{} : path.substr(0, separators.back() + 1);
}

bool SetImageFilePath(ProgramState& state, std::string_view path) {
  if (!PathText::Fits(path)) return false;
  const std::string_view folder = FolderPart(path);
  const std::string_view name = path.substr(folder.size());
  if (!NameText::Fits(name)) return false;
  // Both fit: the assignments cannot fail.
  return state.image_directory.Assign(folder) && state.image_file_name.Assign(name);
}

std::string ImageFilePathOf(const ProgramState& state) {
  return Join(state.image_directory.str(), state.image_file_name.str());
}

}  // namespace veldor::frontend
