// The zora-sim command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zora/sim/simulator.h"

namespace zora::sim {

struct CommandLine {
  Options options;  // chip and state file included
  bool help = false;
  bool version = false;
  bool list_chips = false;
};

// Parses the arguments after the program name. On failure returns nothing and sets `error`.
std::optional<CommandLine> ParseCommandLine(std::span<const std::string_view> args,
                                            std::string* error);

std::string UsageText();
// One line per chip model: name and summary.
std::string ChipListText();

}  // namespace zora::sim
