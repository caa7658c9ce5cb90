/*
 * Makes a pseudo-terminal act as a serial port and gives it a stable name through a symbolic link.
 * Open takes the master step by step to a raw, non-blocking line; a failing step returns null, and
 * the descriptors gained so far close with their owner. PortLink works on path names alone and
 * never touches the descriptors.
 */
#include "pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "line_settings.h"
#include "zora/sim/protocol.h"

namespace zora::sim {

namespace {

// Reads errno, so it must run before another call overwrites the failed call's code.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<Pty> Pty::Open(std::string* error) {
  auto pty = std::unique_ptr<Pty>(new Pty());
  pty->master_ = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty->master_) {
    if (error) *error = SystemError("posix_openpt");
    return nullptr;
  }
  if (::grantpt(pty->Master()) != 0 || ::unlockpt(pty->Master()) != 0) {
    if (error) *error = SystemError("unlocking the pseudo-terminal");
    return nullptr;
  }
  char name[128];
  if (::ptsname_r(pty->Master(), name, sizeof name) != 0) {
    if (error) *error = SystemError("ptsname");
    return nullptr;
  }
  pty->slave_path_ = name;
  pty->slave_ = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!pty->slave_) {
    if (error) *error = SystemError("opening " + pty->slave_path_);
    return nullptr;
  }
  // A fresh pty echoes and translates line ends; make it a plain line before the host comes.
  if (!MakeRaw(pty->slave_.get(), kDefaultBaud)) {
    if (error) *error = SystemError("configuring " + pty->slave_path_);
    return nullptr;
  }
  // F_SETFL replaces the status flags, so the present ones are read first and kept. Non-blocking
  // mode lets a read loop on the master end with EAGAIN instead of hanging.
  const int flags = ::fcntl(pty->Master(), F_GETFL);
  if (flags < 0 || ::fcntl(pty->Master(), F_SETFL, flags | O_NONBLOCK) != 0) {
    if (error) *error = SystemError("fcntl");
    return nullptr;
  }
  return pty;
}

void Pty::Close() {
  master_.reset();
  slave_.reset();
}

std::unique_ptr<PortLink> PortLink::Create(const std::string& path, const std::string& target,
                                           std::string* error) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling link is found and replaced; stat would report
  // ENOENT for it, and symlink would then fail with EEXIST.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      if (error) *error = path + " exists and is not a symbolic link; not replacing it";
      return nullptr;
    }
    if (::unlink(path.c_str()) != 0) {
      if (error) *error = SystemError("removing the old link " + path);
      return nullptr;
    }
  } else if (errno != ENOENT) {
    if (error) *error = SystemError(path);
    return nullptr;
  }
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    if (error) *error = SystemError("linking " + path);
    return nullptr;
  }
  return std::unique_ptr<PortLink>(new PortLink(path, target));
}

PortLink::~PortLink() {
  // Only our own link goes: another simulator may have taken the name over meanwhile.
  std::vector<char> buf(target_.size() + 2);
  // readlink adds no terminator and cuts long targets silently. The spare room exposes a longer
  // one: for "/dev/pts/4", a link to "/dev/pts/41" reads as 11 characters and does not match.
  const auto n = ::readlink(path_.c_str(), buf.data(), buf.size());
  if (n >= 0 && std::string(buf.data(), static_cast<std::size_t>(n)) == target_) {
    ::unlink(path_.c_str());
  }
}

}  // namespace zora::sim
