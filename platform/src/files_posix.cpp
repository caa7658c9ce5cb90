// Regular files opened without blocking: the open itself never waits (O_NONBLOCK), the kind of
// file is checked on the open descriptor, so that nothing can be swapped in between, and only
// then is a file for writing emptied and the descriptor made an ordinary blocking stream.
#include "veldor/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace veldor::platform {
namespace {

// Closes the descriptor without letting the close change the errno of the failure being reported.
std::FILE* Refuse(int fd, int error) {
  ::close(fd);
  errno = error;
  return nullptr;
}

}  // namespace

std::FILE* OpenRegularFile(const std::filesystem::path& path, FileAccess access) noexcept {
  const bool write = access == FileAccess::kWrite;
  const bool append = access == FileAccess::kAppend;
  const int mode = write ? O_WRONLY | O_CREAT : append ? O_WRONLY | O_CREAT | O_APPEND : O_RDONLY;
  // O_NOCTTY: a terminal opened on the way to being refused must not become ours.
  const int flags = mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return Refuse(fd, errno);
  if (!S_ISREG(status.st_mode)) return Refuse(fd, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  const int file_flags = ::fcntl(fd, F_GETFL);
  if (file_flags < 0 || ::fcntl(fd, F_SETFL, file_flags & ~O_NONBLOCK) != 0) return Refuse(fd, errno);
  if (write && ::ftruncate(fd, 0) != 0) return Refuse(fd, errno);
  std::FILE* file = ::fdopen(fd, write ? "wb" : append ? "ab" : "rb");
  if (file == nullptr) return Refuse(fd, errno);
  return file;
}

}  // namespace veldor::platform
