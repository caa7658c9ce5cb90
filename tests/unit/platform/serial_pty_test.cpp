// The serial device against a real pseudo-terminal: the test holds the master side as the far
// end of the line and opens the slave path through HostSerialSystem. On Linux the master
// answers TCGETS2 with the slave's settings, so what the device configured can be read back.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "termios2_config.h"
#include "veldor/platform/clock.h"
#include "veldor/platform/serial.h"

namespace veldor::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Upper limit of the helpers' own waits, so that a broken device fails a test instead of
// hanging it. Never reached when the device works.
constexpr std::uint32_t kGuardMs = 5000;

class FarEnd {
 public:
  FarEnd() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) == 0) path_ = name;
  }
  ~FarEnd() { Hangup(); }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  bool ok() const { return master_ >= 0 && !path_.empty(); }
  const std::string& path() const { return path_; }

  termios2 SlaveTermios() const {
    termios2 t{};
    EXPECT_EQ(::ioctl(master_, TCGETS2, &t), 0) << errno;
    return t;
  }
  void SetSlaveTermios(const termios2& t) const {
    termios2 copy = t;
    EXPECT_EQ(::ioctl(master_, TCSETS2, &copy), 0) << errno;
  }

  void Send(const Bytes& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0) << errno;
      done += static_cast<std::size_t>(n);
    }
  }

  // Whatever arrives up to `count` bytes (fewer only when the guard time passes).
  Bytes Receive(std::size_t count) const {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buf[512];
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  void Hangup() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Waits through the device until at least `count` bytes are queued; returns the count.
std::size_t AwaitQueued(SerialDevice& device, std::size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  std::size_t queued = device.AwaitInput(count, 0);
  while (queued < count && std::chrono::steady_clock::now() < end) {
    queued = device.AwaitInput(count, 100);
  }
  return queued;
}

Bytes ReadAll(SerialDevice& device, std::size_t chunk) {
  Bytes out;
  std::vector<std::uint8_t> buf(chunk);
  for (;;) {
    const std::size_t n = device.Read(buf.data(), buf.size());
    if (n == 0) return out;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

Bytes EveryByteValue() {
  Bytes all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  return all;
}

class SerialPty : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(far_.ok()) << errno;
    device_ = HostSerialSystem().Open(far_.path());
    ASSERT_NE(device_, nullptr) << far_.path() << ": " << errno;
  }

  // What the link does at opening.
  void Configure(std::uint32_t baud = 9600) {
    ASSERT_TRUE(device_->SetQueueSizes(512, 512));
    ASSERT_TRUE(device_->ZeroTimeouts());
    ASSERT_TRUE(device_->ReadSettings());
    ASSERT_TRUE(device_->ApplySettings(baud)) << device_->LastSystemError();
  }

  FarEnd far_;
  std::unique_ptr<SerialDevice> device_;
};

TEST_F(SerialPty, SetsEveryLinkRateExactly) {
  Configure();
  for (const std::uint32_t rate : {9600u, 19200u, 38400u, 56000u, 115200u}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(device_->ApplySettings(rate));
    const termios2 t = far_.SlaveTermios();
    EXPECT_EQ(t.c_ospeed, rate);
    EXPECT_EQ(t.c_ispeed, rate);
  }
  // 56000 has no Bnnn constant; only a rate given as a number gets there.
  ASSERT_TRUE(device_->ApplySettings(56000));
  EXPECT_EQ(far_.SlaveTermios().c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
}

TEST_F(SerialPty, TurnsACookedTerminalIntoARawLine) {
  termios2 cooked = far_.SlaveTermios();
  cooked.c_iflag |= ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | IGNPAR;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  cooked.c_cflag |= CSTOPB | CRTSCTS;
  cooked.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  far_.SetSlaveTermios(cooked);

  Configure();
  const termios2 t = far_.SlaveTermios();
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_TRUE(t.c_iflag & INPCK);
  EXPECT_TRUE(t.c_iflag & PARMRK);
  EXPECT_EQ(t.c_iflag & (ISTRIP | IGNPAR | ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(SerialPty, RestoresTheTimeoutsAsFoundAndNothingElse) {
  termios2 found = far_.SlaveTermios();
  found.c_cc[VMIN] = 4;
  found.c_cc[VTIME] = 2;
  far_.SetSlaveTermios(found);

  Configure(19200);
  EXPECT_EQ(far_.SlaveTermios().c_cc[VMIN], 0);
  EXPECT_EQ(far_.SlaveTermios().c_cc[VTIME], 0);

  ASSERT_TRUE(device_->RestoreTimeouts());
  const termios2 t = far_.SlaveTermios();
  EXPECT_EQ(t.c_cc[VMIN], 4);
  EXPECT_EQ(t.c_cc[VTIME], 2);
  EXPECT_EQ(t.c_ospeed, 19200u);
  EXPECT_EQ(t.c_lflag & ICANON, 0u);
}

struct ReceiveCase {
  const char* what;
  Bytes sent;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.what; }

class SerialPtyReceive : public SerialPty, public testing::WithParamInterface<ReceiveCase> {};

// With PARMRK the driver doubles a data 0xFF; each of these must come out exactly as sent.
TEST_P(SerialPtyReceive, DeliversBytesExactlyAsSent) {
  Configure();
  const Bytes& sent = GetParam().sent;
  far_.Send(sent);
  EXPECT_EQ(AwaitQueued(*device_, sent.size()), sent.size());
  EXPECT_EQ(ReadAll(*device_, 7), sent);
  EXPECT_EQ(device_->ClearErrors().input, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SerialPtyReceive,
    testing::Values(ReceiveCase{"lone_FF", {0xFF}}, ReceiveCase{"lone_null", {0x00}},
                    ReceiveCase{"FF_then_null_like_an_error_mark", {0xFF, 0x00, 0x41}},
                    ReceiveCase{"two_FF", {0xFF, 0xFF}},
                    ReceiveCase{"control_characters", {0x03, 0x0D, 0x0A, 0x11, 0x13, 0x1A, 0x7F}},
                    ReceiveCase{"every_value", EveryByteValue()}),
    [](const testing::TestParamInfo<ReceiveCase>& param) { return std::string(param.param.what); });

TEST_F(SerialPty, SendsEveryByteValueUnchanged) {
  Configure();
  const Bytes all = EveryByteValue();
  std::size_t done = 0;
  for (int tries = 0; done < all.size() && tries < 1000; ++tries) {
    done += device_->Write(all.data() + done, all.size() - done);
  }
  ASSERT_EQ(done, all.size());
  EXPECT_EQ(far_.Receive(all.size()), all);
}

TEST_F(SerialPty, PurgeInputDiscardsReadAndUnreadBytes) {
  Configure();
  far_.Send({0x01, 0x02, 0x03});
  ASSERT_EQ(AwaitQueued(*device_, 3), 3u);  // now held by the device
  far_.Send({0x04, 0x05});                  // still with the driver

  ASSERT_TRUE(device_->PurgeInput());
  EXPECT_EQ(device_->ClearErrors().input, 0u);

  far_.Send({0x5A});
  ASSERT_EQ(AwaitQueued(*device_, 1), 1u);
  EXPECT_EQ(ReadAll(*device_, 16), Bytes{0x5A});
}

// Writes `first` after a short delay and, only if the waiting side has not come back within
// kLateMs, `late` as well: a wait that overstays shows up as extra bytes.
class PacedWriter {
 public:
  static constexpr auto kLateMs = std::chrono::milliseconds(2000);

  PacedWriter(const FarEnd& far, Bytes first, Bytes late)
      : thread_([this, &far, first = std::move(first), late = std::move(late)] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          far.Send(first);
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, kLateMs, [this] { return done_; })) far.Send(late);
        }) {}
  ~PacedWriter() {
    WaiterReturned();
    thread_.join();
  }

  void WaiterReturned() {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    done_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

constexpr std::uint32_t kLongWaitMs = 10000;

TEST_F(SerialPty, AwaitInputReturnsWhenTheFirstByteComes) {
  Configure();
  PacedWriter writer(far_, {0x31}, {0x32, 0x33});
  const std::size_t queued = device_->AwaitInput(1, kLongWaitMs);
  writer.WaiterReturned();
  EXPECT_EQ(queued, 1u);
  EXPECT_EQ(device_->ClearErrors().input, 1u);
}

TEST_F(SerialPty, AwaitInputWithBytesQueuedWaitsForAnotherOne) {
  Configure();
  far_.Send({0x30});
  ASSERT_EQ(AwaitQueued(*device_, 1), 1u);

  PacedWriter writer(far_, {0x31}, {0x32, 0x33});
  const std::size_t queued = device_->AwaitInput(2, kLongWaitMs);
  writer.WaiterReturned();
  EXPECT_EQ(queued, 2u);
  EXPECT_EQ(device_->ClearErrors().input, 2u);
  EXPECT_EQ(ReadAll(*device_, 16), (Bytes{0x30, 0x31}));
}

TEST_F(SerialPty, AwaitInputTimesOutWithWhatIsQueued) {
  Configure();
  Clock& clock = SystemClock();

  std::uint32_t start = clock.TickMs();
  EXPECT_EQ(device_->AwaitInput(1, 100), 0u);
  EXPECT_GE(clock.TickMs() - start, 100u);
  EXPECT_EQ(device_->ClearErrors().input, 0u);

  far_.Send({0x01, 0x02});
  ASSERT_EQ(AwaitQueued(*device_, 2), 2u);
  start = clock.TickMs();
  EXPECT_EQ(device_->AwaitInput(3, 100), 2u);
  EXPECT_GE(clock.TickMs() - start, 100u);
  EXPECT_EQ(device_->ClearErrors().input, 2u);
}

std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A waiting library must leave the processor to others: this compares the processor time the
// wait used with the time it lasted, whatever that was.
void ExpectWaitUsesLittleCpu(SerialDevice& device, std::size_t queued) {
  const auto wall_start = std::chrono::steady_clock::now();
  const auto cpu_start = ThreadCpuTime();
  device.AwaitInput(queued + 1, 300);
  const auto cpu = ThreadCpuTime() - cpu_start;
  const auto wall = std::chrono::steady_clock::now() - wall_start;
  EXPECT_LT(cpu * 4, wall) << "cpu " << cpu.count() << " ns of " << wall.count() << " ns";
}

TEST_F(SerialPty, AwaitInputBlocksInsteadOfSpinning) {
  Configure();
  ExpectWaitUsesLittleCpu(*device_, 0);

  // Bytes already queued but fewer than wanted: the case where a plain poll on a readable
  // descriptor would return at once, again and again.
  far_.Send({0x01});
  ASSERT_EQ(AwaitQueued(*device_, 1), 1u);
  ExpectWaitUsesLittleCpu(*device_, 1);
}

// The far end goes away (a pulled cable, a simulator that was killed): whichever call meets the
// hang-up first, the line is dead from then on, nothing waits on it any more, and it still
// closes cleanly.
struct HangUpCase {
  const char* name;
  std::function<void(SerialDevice&)> first_call;
};

class SerialPtyHangUp : public SerialPty, public testing::WithParamInterface<HangUpCase> {};

TEST_P(SerialPtyHangUp, MakesTheLineDeadAndStopsTheWaits) {
  Configure();
  far_.Hangup();
  GetParam().first_call(*device_);
  EXPECT_TRUE(device_->LineDead());

  // A wait of an hour returns at once (the test would hang otherwise), and so does every other
  // call, without moving anything.
  constexpr std::uint32_t kHourMs = 3'600'000;
  EXPECT_EQ(device_->AwaitInput(1, kHourMs), 0u);
  device_->AwaitOutput(1, kHourMs);
  std::uint8_t byte = 0x55;
  EXPECT_EQ(device_->Write(&byte, 1), 0u);
  EXPECT_EQ(device_->Read(&byte, 1), 0u);
  EXPECT_FALSE(device_->ApplySettings(9600));
  EXPECT_EQ(device_->ClearErrors().output, 0u);
  EXPECT_TRUE(device_->LineDead());
  EXPECT_TRUE(device_->Close());
}

INSTANTIATE_TEST_SUITE_P(
    FoundBy, SerialPtyHangUp,
    testing::Values(
        HangUpCase{"Waiting", [](SerialDevice& d) { d.AwaitInput(1, 3'600'000); }},
        HangUpCase{"Writing",
                   [](SerialDevice& d) {
                     const std::uint8_t frame[] = {0x81, 0x28, 0x00, 0x00, 0x7E, 0xD7};
                     d.Write(frame, sizeof frame);
                   }},
        HangUpCase{"Configuring", [](SerialDevice& d) { d.ApplySettings(115200); }}),
    [](const testing::TestParamInfo<HangUpCase>& p) { return std::string(p.param.name); });

TEST_F(SerialPty, ALiveLineIsNotDead) {
  Configure();
  far_.Send({0x01});
  ASSERT_EQ(AwaitQueued(*device_, 1), 1u);
  EXPECT_EQ(device_->AwaitInput(2, 50), 1u);
  EXPECT_FALSE(device_->LineDead());
}

int ExclusiveFlag(const std::string& path, int& open_errno) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    open_errno = errno;
    return -1;
  }
  int excl = -1;
  ::ioctl(fd, TIOCGEXCL, &excl);
  ::close(fd);
  return excl;
}

TEST_F(SerialPty, OpenIsExclusiveUntilClosed) {
  EXPECT_EQ(HostSerialSystem().Open(far_.path()), nullptr);

  // The same terminal under a port name.
  ASSERT_EQ(::setenv("VELDOR_COM9", far_.path().c_str(), 1), 0);
  EXPECT_EQ(HostSerialSystem().Open("COM9"), nullptr);
  ::unsetenv("VELDOR_COM9");

  // Other programs: refused by the terminal itself, or (for root, whom the terminal lets in)
  // they find it marked exclusive.
  int open_errno = 0;
  const int excl = ExclusiveFlag(far_.path(), open_errno);
  if (excl < 0) {
    EXPECT_EQ(open_errno, EBUSY);
  } else {
    EXPECT_EQ(excl, 1);
  }

  ASSERT_TRUE(device_->Close());
  EXPECT_EQ(ExclusiveFlag(far_.path(), open_errno), 0);
  auto again = HostSerialSystem().Open(far_.path());
  ASSERT_NE(again, nullptr);

  // Dropped without Close: the terminal is released all the same.
  again.reset();
  EXPECT_EQ(ExclusiveFlag(far_.path(), open_errno), 0);
  EXPECT_NE(HostSerialSystem().Open(far_.path()), nullptr);
}

TEST_F(SerialPty, EveryCallFailsAfterClose) {
  Configure();
  far_.Send({0x01});
  ASSERT_EQ(AwaitQueued(*device_, 1), 1u);
  ASSERT_TRUE(device_->Close());

  std::uint8_t byte = 0x55;
  EXPECT_FALSE(device_->SetQueueSizes(512, 512));
  EXPECT_FALSE(device_->ZeroTimeouts());
  EXPECT_FALSE(device_->RestoreTimeouts());
  EXPECT_FALSE(device_->ReadSettings());
  EXPECT_FALSE(device_->ApplySettings(9600));
  EXPECT_FALSE(device_->PurgeInput());
  EXPECT_FALSE(device_->PurgeOutput());
  EXPECT_EQ(device_->ClearErrors().input, 0u);
  EXPECT_EQ(device_->Read(&byte, 1), 0u);
  EXPECT_EQ(device_->Write(&byte, 1), 0u);
  EXPECT_EQ(device_->AwaitInput(1, 10), 0u);
  device_->AwaitOutput(1, 10);
  EXPECT_FALSE(device_->Close());
  EXPECT_EQ(device_->LastSystemError(), EBADF);
}

TEST(SerialOpen, MissingPathFailsAndCreatesNothing) {
  const std::string path = "/tmp/veldor-no-such-port-" + std::to_string(::getpid());
  EXPECT_EQ(HostSerialSystem().Open(path), nullptr);
  EXPECT_EQ(::access(path.c_str(), F_OK), -1);
  EXPECT_EQ(HostSerialSystem().Open("/nonexistent-dir/ttyS0"), nullptr);
}

TEST(SerialOpen, SomethingNotATerminalOpensButRefusesSettings) {
  auto device = HostSerialSystem().Open("/dev/null");
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->ReadSettings());
  EXPECT_EQ(device->LastSystemError(), ENOTTY);
  EXPECT_FALSE(device->ApplySettings(9600));
  EXPECT_FALSE(device->ZeroTimeouts());

  // Nothing is locked for it: everyone else may go on using it.
  EXPECT_NE(HostSerialSystem().Open("/dev/null"), nullptr);
  EXPECT_TRUE(device->Close());
}

}  // namespace
}  // namespace veldor::platform
