// Serial devices on Linux through termios2.
//
// termios2_config.h brings <asm/termbits.h>; glibc's <termios.h> must stay out of this file, so
// flushing goes through the TCFLSH ioctl that tcflush() wraps.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "parmrk_decoder.h"
#include "termios2_config.h"
#include "veldor/platform/serial.h"
#include "veldor/platform/unique_fd.h"

namespace veldor::platform {
namespace {

std::atomic<std::uint64_t> g_transferred{0};

void CountTransferred(std::size_t bytes) {
  g_transferred.fetch_add(bytes, std::memory_order_relaxed);
}

// The waits sleep in slices this long when the kernel cannot wake them (output draining, a
// device that reports readable without giving bytes), so a waiting caller stays near zero CPU.
constexpr int kWaitSliceMs = 1;
// Raw bytes fetched from the driver per read() call.
constexpr std::size_t kReadChunk = 4096;
// Decoded input kept in user space at most; beyond it bytes stay in the driver's queue, as they
// would if the caller never read them.
constexpr std::size_t kMaxDecodedInput = 64 * 1024;
// A byte on the line: start bit, 8 data bits, parity, stop bit.
constexpr std::uint64_t kBitsPerByte = 11;
constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;
// Bytes that arrived within this many byte times show a transfer under way.
constexpr std::uint64_t kBusyLineBytes = 2;
// Timer slack of the thread that waits on the port, in nanoseconds.
constexpr unsigned long kTimerSlackNs = 1000;

int Ioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = ::ioctl(fd, request, arg);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// The errors with which a terminal says that its device has gone: EIO from a hung-up terminal
// (a pseudo-terminal whose master closed, a port whose carrier dropped with HUPCL), ENXIO and
// ENODEV from a USB converter that was unplugged.
bool MeansHangUp(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

void SleepSlice() { ::poll(nullptr, 0, kWaitSliceMs); }

// A USB-serial converter holds what it receives until its packet fills or its latency timer
// runs out (16 ms by default on common ones), which would cost a whole timer period on every
// answer. Drivers that have the low-latency flag run the timer at its shortest then. Returns
// the flags as found when they were changed; a port without serial flags (a pseudo-terminal)
// is left alone.
std::optional<int> AskForLowLatency(int fd) {
  serial_struct info{};
  if (Ioctl(fd, TIOCGSERIAL, &info) != 0) return std::nullopt;
  constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
  if ((info.flags & kLowLatency) != 0) return std::nullopt;
  const int found = info.flags;
  info.flags |= kLowLatency;
  if (Ioctl(fd, TIOCSSERIAL, &info) != 0) return std::nullopt;
  return found;
}

void RestoreSerialFlags(int fd, int flags) {
  serial_struct info{};
  if (Ioctl(fd, TIOCGSERIAL, &info) != 0) return;
  info.flags = flags;
  Ioctl(fd, TIOCSSERIAL, &info);
}

class WaitDeadline {
 public:
  explicit WaitDeadline(std::uint32_t max_ms)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms)) {}
  // Milliseconds left, rounded up so that a wait never ends before the deadline; 0 once passed.
  int RemainingMs() const {
    const auto left = end_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 1'000'000));
  }
  std::chrono::steady_clock::time_point end() const { return end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

class PosixSerialDevice final : public SerialDevice {
 public:
  PosixSerialDevice(UniqueFd fd, bool exclusive, std::optional<int> serial_flags)
      : fd_(std::move(fd)), exclusive_(exclusive), saved_serial_flags_(serial_flags) {
    // The waits sleep through the wire time of an answer and wake as its last byte is due; the
    // kernel's default timer slack (50 us, half a byte at 115200 baud) would make each wake-up,
    // and so each answer, that much late. The thread that uses the port keeps it fine while
    // the port is open.
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack > static_cast<int>(kTimerSlackNs) &&
        ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0) == 0) {
      saved_timer_slack_ = slack;
    }
  }
  ~PosixSerialDevice() override { ReleaseDevice(); }

  bool SetQueueSizes(std::size_t, std::size_t) override {
    // The kernel sizes its own tty buffers; there is nothing to set.
    return Usable();
  }

  bool ZeroTimeouts() override {
    termios2 t{};
    if (!GetTermios(t)) return false;
    saved_vmin_ = t.c_cc[VMIN];
    saved_vtime_ = t.c_cc[VTIME];
    timeouts_saved_ = true;
    t.c_cc[VMIN] = kNoReadMinimum;
    t.c_cc[VTIME] = kNoReadTimer;
    return SetTermios(t);
  }

  bool RestoreTimeouts() override {
    termios2 t{};
    if (!GetTermios(t)) return false;
    if (!timeouts_saved_) return true;
    t.c_cc[VMIN] = saved_vmin_;
    t.c_cc[VTIME] = saved_vtime_;
    return SetTermios(t);
  }

  bool ReadSettings() override {
    termios2 t{};
    return GetTermios(t);
  }

  bool ApplySettings(std::uint32_t baud) override {
    // Rate 0 means "hang up" to a terminal: it would drop DTR, never a rate to run at.
    if (baud == 0) return false;
    termios2 t{};
    if (!GetTermios(t)) return false;
    if (!SetTermios(LinkTermios(t, baud))) return false;
    baud_ = baud;
    return AssertModemLines();
  }

  bool PurgeOutput() override { return Flush(TCOFLUSH); }

  bool PurgeInput() override {
    input_.clear();
    decoder_.Reset();
    return Flush(TCIFLUSH);
  }

  QueueCounts ClearErrors() override {
    // A terminal has no sticky error state: errors arrive inline as PARMRK marks, which the
    // decoder turns into 0xFF while the driver's queue is drained into ours.
    QueueCounts counts;
    if (!Live()) return {input_.size(), 0};
    Fill();
    counts.input = input_.size();
    int out = 0;
    if (Ioctl(fd_.get(), TIOCOUTQ, &out) == 0) {
      counts.output = static_cast<std::size_t>(std::max(out, 0));
    } else {
      Failed(errno);
    }
    return counts;
  }

  std::size_t Read(std::uint8_t* dst, std::size_t n) override {
    if (!Usable() || dst == nullptr) return 0;
    // The caller waited until its bytes were queued; only a read of more than that asks the
    // driver.
    if (input_.size() < n && !dead_) Fill();
    const std::size_t count = std::min(n, input_.size());
    std::copy_n(input_.begin(), count, dst);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
  }

  std::size_t Write(const std::uint8_t* src, std::size_t n) override {
    if (!Live() || src == nullptr || n == 0) return 0;
    ssize_t written;
    do {
      written = ::write(fd_.get(), src, n);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
      if (errno != EAGAIN) Failed(errno);
      return 0;
    }
    // The answer to what was just written cannot be under way yet: the next wait for input
    // blocks until its first byte rather than looking for it at once.
    last_take_ = {};
    CountTransferred(static_cast<std::size_t>(written));
    return static_cast<std::size_t>(written);
  }

  std::size_t AwaitInput(std::size_t count, std::uint32_t max_ms) override {
    if (!Live() || input_.size() >= count) return input_.size();
    const WaitDeadline deadline(max_ms);
    // In the middle of a transfer the next bytes follow back to back: sleep through the wire
    // time of those still missing and take them in one read, instead of waking for each.
    if (LineBusy()) {
      SleepForBytes(count - input_.size(), deadline);
      Fill();
    } else if (max_ms == 0) {
      Fill();
    }
    while (input_.size() < count && !dead_) {
      const int remaining = deadline.RemainingMs();
      if (remaining == 0) break;
      // poll looks at the driver's queue only: it returns at once while that holds bytes not
      // yet taken, and otherwise sleeps until a byte comes, however many our own queue holds.
      pollfd p{fd_.get(), POLLIN, 0};
      const int rc = ::poll(&p, 1, remaining);
      if (rc < 0) {
        // A signal (Ctrl-C) ends the wait, so that the caller can look at what it asks for.
        if (errno != EINTR) Failed(errno);
        break;
      }
      if (rc == 0) break;
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // Hung up: what the driver still holds is taken in, then the line is dead.
        Fill();
        MarkDead(EIO);
        break;
      }
      if (!Fill()) {
        // Readable without giving bytes (our queue full): poll would return at once forever.
        SleepSlice();
      } else if (input_.size() < count) {
        SleepForBytes(count - input_.size(), deadline);
        Fill();
      }
    }
    return input_.size();
  }

  void AwaitOutput(std::size_t queued, std::uint32_t max_ms) override {
    if (!Live()) return;
    // The kernel offers no wake-up for a draining output queue short of blocking in tcdrain,
    // which has no time limit, so look at the count in slices.
    const WaitDeadline deadline(max_ms);
    for (;;) {
      int out = 0;
      if (Ioctl(fd_.get(), TIOCOUTQ, &out) != 0) {
        Failed(errno);
        return;
      }
      if (static_cast<std::size_t>(std::max(out, 0)) < queued) return;
      if (deadline.RemainingMs() == 0) return;
      SleepSlice();
    }
  }

  bool LineDead() const override { return dead_; }

  bool Close() override {
    if (!fd_) return false;
    ReleaseDevice();
    input_.clear();
    decoder_.Reset();
    // On Linux the descriptor is gone even when close reports an error, so it is never retried.
    // A hung-up terminal closes without complaint.
    if (::close(fd_.release()) != 0 && errno != EINTR && !dead_) {
      last_error_ = errno;
      return false;
    }
    return true;
  }

  int LastSystemError() const override { return last_error_; }

 private:
  bool Usable() {
    if (fd_) return true;
    last_error_ = EBADF;
    return false;
  }

  // Open and not hung up.
  bool Live() { return Usable() && !dead_; }

  void MarkDead(int error) {
    dead_ = true;
    last_error_ = error;
  }

  // Records a failed call's error; one that says the device has gone kills the line.
  void Failed(int error) {
    if (MeansHangUp(error)) {
      MarkDead(error);
    } else {
      last_error_ = error;
    }
  }

  bool GetTermios(termios2& t) {
    if (!Live()) return false;
    if (Ioctl(fd_.get(), TCGETS2, &t) == 0) return true;
    Failed(errno);
    return false;
  }

  bool SetTermios(const termios2& t) {
    if (!Live()) return false;
    termios2 copy = t;
    if (Ioctl(fd_.get(), TCSETS2, &copy) == 0) return true;
    Failed(errno);
    return false;
  }

  bool AssertModemLines() {
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (Ioctl(fd_.get(), TIOCMBIS, &lines) == 0) return true;
    // A pseudo-terminal (the simulator) and some adapters have no modem lines at all; there is
    // nothing to assert then, and the line works without them.
    if (errno == ENOTTY || errno == EINVAL) return true;
    Failed(errno);
    return false;
  }

  bool Flush(int queue) {
    if (!Live()) return false;
    if (::ioctl(fd_.get(), TCFLSH, queue) == 0) return true;
    Failed(errno);
    return false;
  }

  // Moves everything the driver holds into the decoded queue, up to its limit. Returns true
  // when at least one raw byte was taken (even one that only advanced an unfinished mark).
  bool Fill() {
    bool took = false;
    std::uint8_t raw[kReadChunk];
    while (input_.size() < kMaxDecodedInput) {
      const std::size_t room = std::min(sizeof raw, kMaxDecodedInput - input_.size());
      const ssize_t got = ::read(fd_.get(), raw, room);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) Failed(errno);
        break;
      }
      if (got == 0) break;
      CountTransferred(static_cast<std::size_t>(got));
      took = true;
      last_take_ = std::chrono::steady_clock::now();
      for (ssize_t i = 0; i < got; ++i) {
        const ParmrkDecoder::Output out = decoder_.Feed(raw[i]);
        input_.insert(input_.end(), out.bytes.begin(), out.bytes.begin() + out.count);
      }
      // A terminal's read gives everything its queue holds up to the size asked for, so a short
      // one has emptied it; asking again would only cost a call that says so.
      if (static_cast<std::size_t>(got) < room) break;
    }
    return took;
  }

  void ReleaseDevice() {
    if (!fd_ || dead_) {
      RestoreTimerSlack();
      return;
    }
    // The exclusive flag belongs to the terminal, not to this descriptor: a pseudo-terminal
    // whose other side stays open would keep refusing everyone else after we are gone.
    if (exclusive_) ::ioctl(fd_.get(), TIOCNXCL);
    exclusive_ = false;
    // The driver's latency setting outlives us; leave it as it was found.
    if (saved_serial_flags_) RestoreSerialFlags(fd_.get(), *saved_serial_flags_);
    saved_serial_flags_.reset();
    RestoreTimerSlack();
  }

  void RestoreTimerSlack() {
    if (!saved_timer_slack_) return;
    ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(*saved_timer_slack_), 0, 0, 0);
    saved_timer_slack_.reset();
  }

  // Sleeps until `bytes` more could have arrived since the last one taken in, but not past the
  // deadline.
  void SleepForBytes(std::size_t bytes, const WaitDeadline& deadline) const {
    if (baud_ == 0) return;
    auto until = last_take_ + std::chrono::microseconds(WireTimeUs(bytes));
    until = std::min(until, deadline.end());
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }

  std::uint64_t WireTimeUs(std::size_t bytes) const {
    return baud_ == 0 ? 0 : bytes * kBitsPerByte * kMicrosecondsPerSecond / baud_;
  }

  // Bytes came in a moment ago: a transfer is under way.
  bool LineBusy() const {
    const auto recent = std::chrono::microseconds(WireTimeUs(kBusyLineBytes));
    return std::chrono::steady_clock::now() - last_take_ < recent;
  }

  UniqueFd fd_;
  bool exclusive_;
  std::optional<int> saved_serial_flags_;  // the driver's flags as found, when we changed them
  std::optional<int> saved_timer_slack_;   // the thread's timer slack as found, when changed
  std::uint32_t baud_ = 0;
  std::chrono::steady_clock::time_point last_take_{};
  std::deque<std::uint8_t> input_;
  ParmrkDecoder decoder_;
  bool dead_ = false;
  bool timeouts_saved_ = false;
  cc_t saved_vmin_ = 0;
  cc_t saved_vtime_ = 0;
  int last_error_ = 0;
};

class PosixSerialSystem final : public SerialSystem {
 public:
  std::unique_ptr<SerialDevice> Open(const std::string& name) override {
    const std::string path = ResolvePortName(name);
    // O_NONBLOCK: a port without carrier would otherwise block the open until DCD rises.
    // No O_CREAT: a mistyped name must fail, not leave a file behind.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return nullptr;

    // Something that is not a terminal opens, and its settings are refused later, where the
    // link can tell the two failures apart. Only a terminal is locked.
    termios2 probe{};
    const bool terminal = Ioctl(fd.get(), TCGETS2, &probe) == 0;
    std::optional<int> serial_flags;
    if (terminal) {
      // TIOCEXCL refuses later opens of the terminal, except by root; the flock makes a second
      // open through this library fail for root too.
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
      if (::ioctl(fd.get(), TIOCEXCL) != 0) return nullptr;
      serial_flags = AskForLowLatency(fd.get());
    }
    return std::make_unique<PosixSerialDevice>(std::move(fd), terminal, serial_flags);
  }
};

bool EqualsIgnoringCase(const std::string& text, std::size_t pos, const char* word) {
  for (std::size_t i = 0; word[i] != '\0'; ++i) {
    if (pos + i >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if (std::toupper(c) != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// Port numbers beyond this are not port names (and keep n - 1 well inside unsigned range).
constexpr unsigned long kMaxPortNumber = 1'000'000;

}  // namespace

SerialSystem& HostSerialSystem() {
  static PosixSerialSystem system;
  return system;
}

std::string ResolvePortName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;

  constexpr char kPrefix[] = "COM";
  constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
  if (name.size() <= kPrefixLength || !EqualsIgnoringCase(name, 0, kPrefix)) return name;

  const std::string digits = name.substr(kPrefixLength);
  unsigned long number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return name;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    if (number > kMaxPortNumber) return name;
  }
  if (number == 0) return name;

  const std::string variable = "VELDOR_COM" + digits;
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
    return path;
  }
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::uint64_t SerialBytesTransferred() noexcept {
  return g_transferred.load(std::memory_order_relaxed);
}

}  // namespace veldor::platform
