#include "veldor/platform/module_path.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace veldor::platform {
namespace {

std::string RealPath(const char* path) {
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

std::string ModuleDirectoryOf(const void* address_inside_module) {
  Dl_info info{};
  if (dladdr(address_inside_module, &info) == 0) return {};
  // A shared library is reported with the path the loader opened it by. The main program is
  // reported by its argv[0], which need not name a path at all (a program found through PATH);
  // the kernel knows its file.
  const char* reported = info.dli_fname;
  const bool has_path = reported != nullptr && std::strchr(reported, '/') != nullptr;
  const std::string file = RealPath(has_path ? reported : "/proc/self/exe");
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return file.substr(0, slash + 1);
}

}  // namespace veldor::platform
