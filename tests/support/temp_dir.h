// A scratch folder for one test, made afresh under the system's temporary folder with a name of
// its own (so that tests running in parallel never meet) and removed with everything in it at
// the end.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "files.h"

namespace veldor::testing {

class TempDir {
 public:
  // The folder is named veldor-LABEL- and a random number: a name nobody has taken, since
  // create_directory fails for one that exists, so two tests never share a folder.
  explicit TempDir(std::string_view label = "test") {
    std::random_device random;
    std::error_code error;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                              ("veldor-" + std::string(label) + "-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
    // The system's reason goes with it: a full disk and a temporary folder that cannot be
    // written look alike otherwise.
    if (path_.empty())
      throw std::runtime_error("no scratch folder for " + std::string(label) + " in " +
                               std::filesystem::temp_directory_path().string() + ": " + error.message());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder with a trailing "/", as the library and the program keep their folders.
  std::string directory() const { return path_.string() + "/"; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

  // Writes the bytes as they are; answers the file's path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string file = File(name);
    WriteFile(file, bytes);
    return file;
  }
  std::string Read(std::string_view name) const { return ReadFile(File(name)); }
  bool Exists(std::string_view name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace veldor::testing
