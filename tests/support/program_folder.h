// The program's application folder, as the tests and benchmarks that run veldor as a process
// set it up: a copy of the program (it keeps VELDOR.INI and VELDOR.LOG beside itself, so each
// test has its own) and links to the libraries where the build put them, beside DEVICE.CFG; the
// program finds them through its run path.
#pragma once

#include <filesystem>
#include <initializer_list>

namespace veldor::testing {

inline void MakeProgramFolder(const std::filesystem::path& folder, const char* program,
                              std::initializer_list<const char*> libraries) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  fs::copy_file(program, folder / "veldor");
  for (const char* library : libraries) {
    fs::create_symlink(library, folder / fs::path(library).filename());
  }
}

}  // namespace veldor::testing
