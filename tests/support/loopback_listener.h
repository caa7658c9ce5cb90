// A TCP socket listening on the loopback at a port the system picks, and the X display name
// that reaches it: display n of a host is its TCP port 6000 + n, and the system's ephemeral
// ports lie far above 6000. It takes connections into its queue; whoever holds it decides
// whether to accept them. POSIX only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace veldor::testing {

class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0: the system picks a free one.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { Close(); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  // Closed, the port has nobody listening: a connection to it is refused.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  std::string XDisplay() const { return "127.0.0.1:" + std::to_string(port_ - kXTcpPortBase); }

 private:
  static constexpr int kXTcpPortBase = 6000;
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace veldor::testing
