// The host's end of the simulator's line: the pty slave opened and configured as the
// programmer's serial code does (raw, 8 data bits, even parity, 1 stop bit, any rate exactly).
#pragma once

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zora::sim::test {

class HostPort {
 public:
  explicit HostPort(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~HostPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  bool Valid() const { return fd_ >= 0; }

  bool SetRate(std::uint32_t baud) {
    struct termios2 t {};
    if (::ioctl(fd_, TCGETS2, &t) != 0) return false;
    t.c_iflag = INPCK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = BOTHER | CS8 | PARENB | CREAD | CLOCAL;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return ::ioctl(fd_, TCSETS2, &t) == 0;
  }

  bool Write(const std::vector<std::uint8_t>& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until `count` bytes came or `limit` passed (a generous limit, not a requirement).
  std::vector<std::uint8_t> Read(std::size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      if (p.revents & (POLLHUP | POLLERR)) {
        hung_up_ = true;
        break;
      }
      std::uint8_t buf[256];
      const auto n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
      if (n <= 0) {
        hung_up_ = n == 0 || errno == EIO;
        break;
      }
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  bool HungUp() const { return hung_up_; }

 private:
  int fd_;
  bool hung_up_ = false;
};

}  // namespace zora::sim::test
