// The zora-sim command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zora/sim/simulator.h"

namespace zora::sim {

struct CommandLine {
  Options options;
  std::string chip;        // chip model behind the adapter (none are built yet)
  std::string state_file;  // chip memory and fuse state to load and save
  bool help = false;
  bool list_chips = false;
};

// Parses the arguments after the program name. On failure returns nothing and sets `error`.
std::optional<CommandLine> ParseCommandLine(std::span<const std::string_view> args,
                                            std::string* error);

std::string UsageText();

}  // namespace zora::sim
