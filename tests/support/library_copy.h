// A copy of the built library, with its platform library, in a folder of its own and loaded
// apart from the copy the process may have linked: the library reads DEVICE.CFG from its own
// folder, so a copy beside a DEVICE.CFG of the test's making reads that one. POSIX only; whoever
// includes it links the dynamic loader's library.
#pragma once

#include <dlfcn.h>

#include <filesystem>

namespace veldor::testing {

class LibraryCopy {
 public:
  LibraryCopy(const std::filesystem::path& dir, const char* library_file,
              const char* platform_file) {
    std::filesystem::copy_file(platform_file, dir / "libveldor_platform.so");
    std::filesystem::copy_file(library_file, dir / "libveldor.so");
    handle_ = dlopen((dir / "libveldor.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~LibraryCopy() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LibraryCopy(const LibraryCopy&) = delete;
  LibraryCopy& operator=(const LibraryCopy&) = delete;

  // The copy's export of that name, as a pointer of the export's type (decltype(&::InitCom));
  // null when the copy did not load or has no such export (dlerror() says why).
  template <typename Function>
  Function Find(const char* name) const {
    return handle_ != nullptr ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace veldor::testing
