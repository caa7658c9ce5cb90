// Regular files on Windows: a name of a device (CON, NUL, COM1, a pipe) opens something that is
// no file on a disk; the handle's type tells, and such a stream is closed again at once. For
// writing, the file is opened without emptying it and emptied only once it is known to be a file.
#include "veldor/platform/files.h"

#include <windows.h>
#include <io.h>

#include <cerrno>

namespace veldor::platform {

std::FILE* OpenRegularFile(const std::filesystem::path& path, FileAccess access) noexcept {
  const bool write = access == FileAccess::kWrite;
  // "ab" creates a missing file and leaves an existing one as it is until it is checked.
  std::FILE* file = ::_wfopen(path.c_str(), access == FileAccess::kRead ? L"rb" : L"ab");
  if (file == nullptr) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) {
    std::fclose(file);
    errno = EINVAL;
    return nullptr;
  }
  if (write) {
    // Append mode would keep every write at the end; the file is reopened for writing proper.
    file = ::_wfreopen(path.c_str(), L"wb", file);
  }
  return file;
}

}  // namespace veldor::platform
