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

// What the usage text says differently on each system the program is built for.
struct UsageSystem {
  std::string_view program;    // the program as the user types it
  std::string_view separator;  // the separator of folders in paths
  std::string_view com_port;   // what /COM:n opens
  // The exit codes of a stopped run (130, 143, 129), lines of their own.
  std::string_view stop_codes;
};

// The Linux program's.
inline constexpr UsageSystem kLinuxUsage{
    "veldor", "/", "the port COMn: /dev/ttyS(n-1), or the path in VELDOR_COMn",
    "  130      stopped by Ctrl-C (SIGINT), 143 stopped by SIGTERM, 129 stopped by SIGHUP\n"
    "           (its terminal closed): the target was released and switched off, and the log\n"
    "           line ends with \"interrupted\"; a second Ctrl-C ends the program at once,\n"
    "           without that\n"};

// Every option with its values, the operations and the exit codes.
std::string UsageText(const UsageSystem& system = kLinuxUsage);

// The program's and the library's versions, read from the version records of the program file
// and the library file in their folders ("???" for one that cannot be read).
std::string VersionText(std::string_view program_directory, std::string_view library_directory);

}  // namespace veldor::frontend
