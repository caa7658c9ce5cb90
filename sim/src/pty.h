// The pseudo-terminal that stands for the serial cable.
#pragma once

#include <memory>
#include <string>

#include "veldor/platform/unique_fd.h"

namespace zora::sim {

using veldor::platform::UniqueFd;

class Pty {
 public:
  // Opens a master, unlocks its slave and keeps one slave descriptor open, so that the master
  // keeps working and the line settings persist while the host opens and closes its side.
  static std::unique_ptr<Pty> Open(std::string* error);

  int Master() const { return master_.get(); }
  const std::string& SlavePath() const { return slave_path_; }
  bool IsOpen() const { return static_cast<bool>(master_); }
  // The line goes dead for the host.
  void Close();

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string slave_path_;
};

// A symbolic link to the slave under a stable name, removed again when dropped.
class PortLink {
 public:
  // Replaces an existing symbolic link, never anything else.
  static std::unique_ptr<PortLink> Create(const std::string& path, const std::string& target,
                                          std::string* error);
  ~PortLink();
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  const std::string& Path() const { return path_; }

 private:
  PortLink(std::string path, std::string target)
      : path_(std::move(path)), target_(std::move(target)) {}
  std::string path_;
  std::string target_;
};

}  // namespace zora::sim
