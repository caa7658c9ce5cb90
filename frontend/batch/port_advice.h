// What the program adds to "Communication port error!": the system's reason why the port did
// not open, and what to do about it. The library's result code stays what it is; this is only
// more text for the status line, the message box and the terminal.
#pragma once

#include <string>
#include <vector>

#include "veldor/platform/ports.h"

namespace veldor::frontend {

// The reason and the next step, as one sentence or two; empty for a port that opens.
// `ports`: the serial ports that exist, named for a device that is missing.
std::string PortAdviceText(const platform::PortProblem& problem,
                           const std::vector<std::string>& ports);

// The advice for the named port, as the system sees it now; for no name at all, where to
// name one.
std::string DiagnosePortName(const std::string& port_name);

}  // namespace veldor::frontend
