// Upper-case hexadecimal text for the writers.
#pragma once

#include <string>

namespace veldor::data::textio {

inline void AppendHex(std::string& out, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xFu]);
}

constexpr const char* kLineEnd = "\r\n";  // every written line ends with CR LF

}  // namespace veldor::data::textio
