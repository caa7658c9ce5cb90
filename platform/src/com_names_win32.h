// COM port names on Windows, as the serial module opens them and the port list shows them.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace veldor::platform {

// "COM" (any case) and a number: the names of the system's serial ports.
inline bool IsComName(std::string_view name) {
  if (name.size() <= 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  }
  return std::all_of(name.begin() + 3, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; }) &&
         name.find_first_not_of('0', 3) != std::string_view::npos;
}

// The same name in the device namespace ("\\.\COM12"), where every COM port opens: the bare
// names reach only COM1 to COM9.
inline bool IsComDevice(std::string_view device) {
  constexpr std::string_view kNamespace = "\\\\.\\";
  return device.substr(0, kNamespace.size()) == kNamespace &&
         IsComName(device.substr(kNamespace.size()));
}

}  // namespace veldor::platform
