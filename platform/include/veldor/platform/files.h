// Opening the files that the library and the program read and write as documents: image files,
// read-out files, DEVICE.CFG. Only a regular file is taken. A pipe, a terminal or another device
// under such a name would block the caller in the open (a FIFO waits there for its other side,
// forever, with the target already powered) or answer something no file holds; it is refused at
// once instead, as a file that cannot be opened.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace veldor::platform {

enum class FileAccess {
  kRead,    // an existing file, read in binary mode
  kWrite,   // created, or emptied when it exists, and written in binary mode
  kAppend,  // created, or kept as it is when it exists, and written at its end in binary mode
};

// The open file, or null when the name does not lead to a regular file that can be opened so.
// Nothing is created, emptied or left open for a name that is refused. Never blocks. (A static
// piece of the platform layer, linked into each deliverable that opens such files.)
std::FILE* OpenRegularFile(const std::filesystem::path& path, FileAccess access) noexcept;

// Owns a C stream: closed when the owner goes.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

inline UniqueFile OpenRegular(const std::filesystem::path& path, FileAccess access) noexcept {
  return UniqueFile(OpenRegularFile(path, access));
}

}  // namespace veldor::platform
