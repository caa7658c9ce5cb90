#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "veldor/platform/display.h"

namespace veldor::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Display n of an X server listens on TCP port 6000 + n, and locally on this socket with the
// number appended (on Linux also under the same name in the abstract socket namespace).
constexpr int kXTcpPortBase = 6000;
constexpr std::string_view kXSocketPrefix = "/tmp/.X11-unix/X";

// The X protocol's connection set-up request, without authorisation: byte order 'l' (least
// significant byte first), one unused byte, protocol version 11.0 (two 16-bit words), the
// lengths of the authorisation protocol's name and data (both 0) and two unused bytes. A server
// answers it at once with success, failure (authorisation needed) or a request to
// authenticate: any answer shows that a server is there, and the toolkit then connects as it
// should.
constexpr unsigned char kXSetupRequest[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Reach { kAnswered, kSilent, kUnreachable };

struct Attempt {
  Reach reach = Reach::kUnreachable;
  std::string detail;  // the system's words for an unreachable server
};

Attempt Unreachable(int error) { return {Reach::kUnreachable, std::strerror(error)}; }

int MillisecondsLeft(Clock::time_point deadline) {
  const long long left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits for the events on the socket until the deadline; 0 when it passed first.
int PollBefore(int fd, short events, Clock::time_point deadline) {
  pollfd watched{fd, events, 0};
  int ready = 0;
  do {
    ready = poll(&watched, 1, MillisecondsLeft(deadline));
  } while (ready < 0 && errno == EINTR);
  return ready;
}

// 0 once connected, else the error; ETIMEDOUT when the deadline passed first.
int ConnectBefore(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  if (connect(fd, address, length) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR && errno != EAGAIN) return errno;
  const int ready = PollBefore(fd, POLLOUT, deadline);
  if (ready == 0) return ETIMEDOUT;
  if (ready < 0) return errno;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Sends the set-up request and waits for the answer's first byte. A peer that closes the
// connection has answered too: an ssh forwarder that refuses a request without its cookie does
// so, while the same forwarder takes the toolkit's connection with the cookie.
Reach AwaitXAnswer(int fd, Clock::time_point deadline) {
  const ssize_t sent = send(fd, kXSetupRequest, sizeof kXSetupRequest, MSG_NOSIGNAL);
  if (sent < 0 && errno != EAGAIN && errno != EINTR) return Reach::kAnswered;  // closed by the peer
  return PollBefore(fd, POLLIN, deadline) == 0 ? Reach::kSilent : Reach::kAnswered;
}

// Connects to the address; with x_handshake the server must also answer the X set-up request.
Attempt TryAddress(int family, const sockaddr* address, socklen_t length, bool x_handshake,
                   Clock::time_point deadline) {
  const Socket socket_fd(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) return Unreachable(errno);
  const int error = ConnectBefore(socket_fd.get(), address, length, deadline);
  if (error == ETIMEDOUT) return {Reach::kSilent, {}};
  if (error != 0) return Unreachable(error);
  return {x_handshake ? AwaitXAnswer(socket_fd.get(), deadline) : Reach::kAnswered, {}};
}

Attempt TryLocalSocket(std::string_view path, bool abstract, bool x_handshake,
                       Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte and has no terminator; a path ends in one. Either
  // way the address is one byte longer than the name.
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + 1 > sizeof address.sun_path) return Unreachable(ENAMETOOLONG);
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return TryAddress(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, x_handshake,
                    deadline);
}

Attempt TryTcp(const std::string& host, int port, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) return {Reach::kUnreachable, gai_strerror(resolved)};
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  Attempt attempt = Unreachable(ECONNREFUSED);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    attempt = TryAddress(entry->ai_family, entry->ai_addr, entry->ai_addrlen, true, deadline);
    if (attempt.reach != Reach::kUnreachable) break;
  }
  return attempt;
}

// DISPLAY as the X libraries read it: [protocol/][host]:number[.screen].
struct XDisplayName {
  std::string protocol;
  std::string host;
  int number = 0;
};

std::optional<XDisplayName> ParseXDisplay(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  XDisplayName name;
  std::string_view host = text.substr(0, colon);
  if (const std::size_t slash = host.find('/'); slash != std::string_view::npos) {
    name.protocol = std::string(host.substr(0, slash));
    host = host.substr(slash + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  name.host = std::string(host);
  std::string_view rest = text.substr(colon + 1);
  const std::size_t dot = rest.find('.');
  const std::string_view number = rest.substr(0, dot);
  const std::string_view screen =
      dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  const auto all_digits = [](std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  constexpr std::size_t kMostDigits = 5;  // far beyond any display number a server takes
  if (number.empty() || number.size() > kMostDigits || !all_digits(number) || !all_digits(screen)) {
    return std::nullopt;
  }
  name.number = std::atoi(std::string(number).c_str());
  return name;
}

DisplayCheck Refused(std::string reason) { return {false, std::move(reason)}; }

DisplayCheck CheckXDisplay(const std::string& text, Clock::time_point deadline) {
  const std::optional<XDisplayName> name = ParseXDisplay(text);
  if (!name) return Refused("DISPLAY=" + text + " names no X display");
  const bool local = name->protocol == "unix" ||
                     (name->protocol.empty() && (name->host.empty() || name->host == "unix"));
  Attempt attempt;
  if (local) {
    const std::string path = std::string(kXSocketPrefix) + std::to_string(name->number);
    attempt = TryLocalSocket(path, true, true, deadline);
    if (attempt.reach == Reach::kUnreachable) attempt = TryLocalSocket(path, false, true, deadline);
  } else {
    const std::string host = name->host.empty() ? "localhost" : name->host;
    attempt = TryTcp(host, kXTcpPortBase + name->number, deadline);
  }
  switch (attempt.reach) {
    case Reach::kAnswered:
      return {true, {}};
    case Reach::kSilent:
      return Refused("the X display " + text + " does not answer");
    case Reach::kUnreachable:
      break;
  }
  return Refused("the X display " + text + " cannot be reached (" + attempt.detail + ")");
}

// A Wayland compositor says nothing before its client asks: the socket taking the connection
// is all there is to check.
DisplayCheck CheckWaylandDisplay(const std::string& text, Clock::time_point deadline) {
  std::string path = text;
  if (text.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
      return Refused("the Wayland display " + text + " cannot be found (XDG_RUNTIME_DIR is empty)");
    }
    path = std::string(runtime) + "/" + text;
  }
  const Attempt attempt = TryLocalSocket(path, false, false, deadline);
  if (attempt.reach == Reach::kAnswered) return {true, {}};
  if (attempt.reach == Reach::kSilent)
    return Refused("the Wayland display " + text + " does not answer");
  return Refused("the Wayland display " + text + " cannot be reached (" + attempt.detail + ")");
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

DisplayCheck CheckDisplay(std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  const std::string wayland = Environment("WAYLAND_DISPLAY");
  const std::string x = Environment("DISPLAY");
  if (!wayland.empty()) {
    DisplayCheck check = CheckWaylandDisplay(wayland, deadline);
    if (check.usable || x.empty()) return check;
  }
  if (!x.empty()) return CheckXDisplay(x, deadline);
  return Refused("no display is set (DISPLAY and WAYLAND_DISPLAY are empty)");
}

}  // namespace veldor::platform
