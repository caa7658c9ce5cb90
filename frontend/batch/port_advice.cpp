#include "batch/port_advice.h"

namespace veldor::frontend {
namespace {

using platform::PortProblemKind;

// Debian's and most distributions' group of the serial devices.
constexpr const char* kUsualSerialGroup = "dialout";

// The separator goes in before each item once text has content: two ports give "a, b", one gives
// "a", none gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ", ";
    text += item;
  }
  return text;
}

}  // namespace

std::string PortAdviceText(const platform::PortProblem& problem,
                           const std::vector<std::string>& ports) {
  const std::string& device = problem.device;
  switch (problem.kind) {
    case PortProblemKind::kNone:
      return {};
    case PortProblemKind::kPermissionDenied: {
      // A group that everybody's programs share (root's, the terminals') is no advice.
      const bool serial_group =
          !problem.group.empty() && problem.group != "root" && problem.group != "tty";
      // A device of group "uucp" names uucp in the advice; one of group "tty", or with no known
      // group, names dialout.
      const std::string group = serial_group ? problem.group : kUsualSerialGroup;
      return device + ": permission denied. Add yourself to the group " + group +
             " (sudo usermod -aG " + group + " $USER), then log out and in again.";
    }
    case PortProblemKind::kNoSuchDevice:
      return device + ": no such device. Is the adapter plugged in? " +
             (ports.empty() ? std::string("No USB serial port is present.")
                            : "Serial ports present: " + Joined(ports) + ".");
    case PortProblemKind::kBusy:
      return device + ": busy: another program has the port open. Close it and try again.";
    case PortProblemKind::kOther:
      return device + ": " + problem.system_text + ".";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

std::string DiagnosePortName(const std::string& port_name) {
  // No VELDOR.INI yet, or Port= left empty: there is no device to look at, only the places
  // where a port is named (the window's list shows COM2 then, which was not tried).
  if (port_name.empty()) {
    return "no port is chosen: choose the adapter's port in the COM Port list, or name it with "
           "/COM:n or with Port= in VELDOR.INI.";
  }
  const platform::PortProblem problem = platform::DiagnosePort(port_name);
  if (problem.kind == PortProblemKind::kNone) return {};
  return PortAdviceText(problem, platform::ListSerialPorts());
}

}  // namespace veldor::frontend
