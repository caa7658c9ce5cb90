// The module file that holds an address: the DLL's own or the program's, as the system loaded
// it.
#include <windows.h>

#include <string>
#include <vector>

#include "veldor/platform/module_path.h"

#include "code_page_win32.h"

namespace veldor::platform {
namespace {

// Long paths ("\\?\" names) may run to 32767 characters.
constexpr DWORD kMaxPathChars = 32768;

}  // namespace

std::string ModuleDirectoryOf(const void* address_inside_module) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address_inside_module), &module)) {
    return {};
  }
  // The name is split on the UTF-16 form, where a backslash is always a separator (in a
  // double-byte code page the byte 0x5C can also be the second half of a character).
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      const std::wstring file(buffer.data(), n);
      const std::size_t separator = file.find_last_of(L"\\/");
      if (separator == std::wstring::npos) return {};
      return PathInCodePage(file.substr(0, separator + 1));
    }
    if (buffer.size() >= kMaxPathChars) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace veldor::platform
