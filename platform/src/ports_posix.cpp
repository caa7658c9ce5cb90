// Serial ports on POSIX systems: the device nodes under /dev, and the errno of an open.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "veldor/platform/ports.h"
#include "veldor/platform/serial.h"

namespace veldor::platform {
namespace {

// Searching backwards from position 0 can match only at the start, so the rest of a long name is
// never scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Empty when the node cannot be examined or its group id has no entry. The name is copied out
// because getgrgid may reuse its storage on the next call.
std::string GroupOf(const std::string& device) {
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0) return {};
  const group* entry = ::getgrgid(status.st_gid);
  return entry != nullptr && entry->gr_name != nullptr ? entry->gr_name : std::string();
}

PortProblem Problem(PortProblemKind kind, const std::string& device, int error) {
  PortProblem problem;
  problem.kind = kind;
  problem.device = device;
  problem.system_text = std::strerror(error);
  if (kind == PortProblemKind::kPermissionDenied) problem.group = GroupOf(device);
  return problem;
}

// Takes the saved error number, not errno, which later calls may change.
PortProblemKind KindOfOpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return PortProblemKind::kPermissionDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return PortProblemKind::kNoSuchDevice;
    case EBUSY:
      return PortProblemKind::kBusy;
    default:
      return PortProblemKind::kOther;
  }
}

}  // namespace

std::vector<std::string> ListSerialPorts() {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  // With the error_code overload, a directory that cannot be opened gives an empty loop instead of
  // an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) {
      found.push_back(entry.path().string());
    }
  }
  // These are usually links to the same nodes, so one adapter can appear under both names.
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev/serial/by-id", error)) {
    found.push_back(entry.path().string());
  }
  // Plain text order: /dev/ttyUSB10 comes before /dev/ttyUSB2.
  std::sort(found.begin(), found.end());
  return found;
}

// Opens the port briefly and checks it in stages; if all pass, the result carries only the device
// name, with its kind left at the default.
PortProblem DiagnosePort(const std::string& name) {
  const std::string device = ResolvePortName(name);
  // The library's own open: see serial_posix.cpp.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return Problem(KindOfOpenError(error), device, error);
  }
  PortProblem problem;
  problem.device = device;
  if (::isatty(fd) != 1) {
    problem = Problem(PortProblemKind::kOther, device, ENOTTY);
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Another program of this library holds it (the lock stops root too, whom the exclusive
    // mode of the terminal lets through).
    const int error = errno;
    // A held lock is reported as EBUSY, so that kind and text both say busy rather than "try
    // again".
    problem = Problem(error == EWOULDBLOCK ? PortProblemKind::kBusy : PortProblemKind::kOther,
                      device, error == EWOULDBLOCK ? EBUSY : error);
  }
  ::close(fd);
  return problem;
}

}  // namespace veldor::platform
