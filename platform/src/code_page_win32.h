// Paths that the system gives in UTF-16 (module files, the user's folders), in the 8-bit form in
// which the library and the program pass paths on: the system's 8-bit code page, which
// PathFromText and the system's 8-bit calls read back.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace veldor::platform {

// The text in the code page, or nothing when the code page has no character for one of its
// own (the system would put a "?" there, and such a path leads nowhere).
inline std::optional<std::string> InCodePageExactly(const std::wstring& text) {
  if (text.empty()) return std::string();
  // UTF-8 as the system's code page writes every character, and takes neither the flag nor
  // the question whether a character was missing.
  const bool utf8 = ::GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL missing = FALSE;
  BOOL* const ask = utf8 ? nullptr : &missing;
  const int length = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, ask);
  if (size <= 0 || missing) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_ACP, flags, text.data(), length, out.data(), size, nullptr, ask) !=
          size ||
      missing) {
    return std::nullopt;
  }
  return out;
}

// The path of an existing file or folder in the code page: as it is when the code page writes
// all of it, else its short form (the 8.3 names the system keeps beside long ones, made of
// characters every code page has); empty when neither can be written, as on a volume that keeps
// no short names.
inline std::string PathInCodePage(const std::wstring& path) {
  if (std::optional<std::string> exact = InCodePageExactly(path)) return *exact;
  const DWORD needed = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::wstring short_path(needed, L'\0');
  const DWORD n = ::GetShortPathNameW(path.c_str(), short_path.data(), needed);
  if (n == 0 || n >= needed) return {};
  short_path.resize(n);
  return InCodePageExactly(short_path).value_or(std::string());
}

}  // namespace veldor::platform
