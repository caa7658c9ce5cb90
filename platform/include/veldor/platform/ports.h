// The machine's serial ports, and why a port does not open.
//
// The library reports every port that does not open as one result ("Communication port
// error!"); the program asks here for the system's reason, so that it can say what to do.
#pragma once

#include <string>
#include <vector>

#include "veldor/platform/export.h"

namespace veldor::platform {

// The serial ports found on the machine, for a list to choose from, sorted by name. On POSIX
// the USB serial adapters (/dev/ttyUSB*, /dev/ttyACM*) and their stable names
// (/dev/serial/by-id/*); the built-in COM ports are named COM1 to COM4 by the program anyway.
VELDOR_PLATFORM_API std::vector<std::string> ListSerialPorts();

enum class PortProblemKind {
  kNone,              // the port opens
  kPermissionDenied,  // the user may not open the device
  kNoSuchDevice,      // nothing is there under the name (an adapter unplugged, a typing error)
  kBusy,              // another program has the port
  kOther,             // any other reason, in the system's words
};

struct PortProblem {
  PortProblemKind kind = PortProblemKind::kNone;
  std::string device;       // the device the name stands for (ResolvePortName of serial.h)
  std::string system_text;  // the system's own words for the failure; empty for kNone
  std::string group;        // kPermissionDenied: the group that may open the device, when known
};

// Opens the named port as the library opens it (and closes it again at once) and tells why it
// does not open. Meant for after a failure: a port that opens now gives kNone.
VELDOR_PLATFORM_API PortProblem DiagnosePort(const std::string& name);

}  // namespace veldor::platform
