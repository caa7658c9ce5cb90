// What `veldor --help` and `veldor --version` print. Either word (or "/?" for the help) must be
// the only argument; anywhere else it is what any other unknown token is, an image file name.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace veldor::frontend {

enum class InfoRequest { kNone, kHelp, kVersion };

// The request the arguments (after the program name) make, if they make one.
InfoRequest InfoRequestOf(std::span<const std::string> arguments);

// Every option with its values, the operations and the exit codes.
std::string UsageText();

// The program's and the library's versions, read from the version records of the program file
// and the library file in their folders ("???" for one that cannot be read).
std::string VersionText(std::string_view program_directory, std::string_view library_directory);

}  // namespace veldor::frontend
