#include "dialogs/manual_file.h"

#include <system_error>

namespace veldor::frontend {

std::string ShowManual(const std::vector<std::filesystem::path>& places,
                       std::string_view expected_place,
                       const std::function<bool(const std::filesystem::path&)>& show,
                       std::string_view opener_hint) {
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(place, error)) continue;
    // The file as the user finds it, without the ".." of the places beside the program.
    std::filesystem::path manual = std::filesystem::weakly_canonical(place, error);
    if (error) manual = place;
    if (show(manual)) return {};
    return "The manual cannot be shown: no program to open it was found" + std::string(opener_hint) +
           ". It is the file " + manual.string() + ".";
  }
  return "The manual cannot be shown: it is not beside the program (manual.md in " +
         std::string(expected_place) + ").";
}

}  // namespace veldor::frontend
