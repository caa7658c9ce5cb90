// Serial ports on Windows: the COM ports the system lists, and the system's error of an open.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "veldor/platform/ports.h"
#include "veldor/platform/serial.h"

#include "com_names_win32.h"

namespace veldor::platform {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A port is listed under its plain name, in capitals and without leading zeros ("COM2").
bool IsListedName(const std::string& name) { return IsComName(name) && name[3] != '0'; }

// COM2 before COM10, as people count them.
bool ComBefore(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The ports the serial drivers have registered: the values of HARDWARE\DEVICEMAP\SERIALCOMM.
void AddRegisteredPorts(std::vector<std::string>& found) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    char value_name[256];
    DWORD name_size = sizeof value_name;
    char data[256];
    DWORD data_size = sizeof data - 1;
    DWORD type = 0;
    const LONG rc = ::RegEnumValueA(key, index, value_name, &name_size, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data), &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    data[data_size] = '\0';
    const std::string port(data);
    if (IsListedName(Upper(port))) found.push_back(Upper(port));
  }
  ::RegCloseKey(key);
}

// The COM names of the device namespace, where ports of drivers that do not register with
// SERIALCOMM (and mapped ports) appear too.
void AddDeviceNames(std::vector<std::string>& found) {
  std::vector<char> names(64 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = ::QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
    if (n != 0) {
      const char* const end = names.data() + n;
      for (const char* p = names.data(); p < end && *p != '\0'; p += std::strlen(p) + 1) {
        if (IsListedName(Upper(p))) found.push_back(Upper(p));
      }
      return;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
    names.resize(names.size() * 4);
  }
}

std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // Words as the reason of a sentence, like those of the other systems: without the line end
  // and the full stop that the system's messages carry.
  while (!message.empty() &&
         (std::isspace(static_cast<unsigned char>(message.back())) || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(error);
  return message;
}

PortProblemKind KindOfOpenError(const std::string& device, DWORD error) {
  switch (error) {
    // A COM port that another program holds refuses every further open with "access denied";
    // for any other name (a folder, a file of someone else's) the words mean what they say.
    case ERROR_ACCESS_DENIED:
      return IsComDevice(device) ? PortProblemKind::kBusy : PortProblemKind::kOther;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return PortProblemKind::kBusy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return PortProblemKind::kNoSuchDevice;
    default:
      return PortProblemKind::kOther;
  }
}

PortProblem Problem(PortProblemKind kind, const std::string& device, DWORD error) {
  PortProblem problem;
  problem.kind = kind;
  problem.device = device;
  problem.system_text = SystemText(error);
  return problem;
}

}  // namespace

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> found;
  AddRegisteredPorts(found);
  AddDeviceNames(found);
  std::sort(found.begin(), found.end(), ComBefore);
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

PortProblem DiagnosePort(const std::string& name) {
  const std::string device = ResolvePortName(name);
  // The library's own open: see serial_win32.cpp.
  const HANDLE handle = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return Problem(KindOfOpenError(device, error), device, error);
  }
  PortProblem problem;
  problem.device = device;
  // Something that opens but takes no port settings is no serial port.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(handle, &dcb)) {
    problem = Problem(PortProblemKind::kOther, device, ::GetLastError());
  }
  ::CloseHandle(handle);
  return problem;
}

}  // namespace veldor::platform
