#include "fifo_partner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>

namespace veldor::testing {

FifoPartner::FifoPartner(std::filesystem::path path, Side side) : path_(std::move(path)), side_(side) {
  made_ = ::mkfifo(path_.c_str(), 0600) == 0;
  if (!made_) return;
  partner_ = std::thread([this] {
    // Each round blocks in open() until someone opens the other end, and then takes what comes
    // until that end is closed: so whenever code under test opens the pipe as a file, a partner
    // is there or comes.
    while (!stopping_) {
      const int fd = ::open(path_.c_str(), (side_ == Side::kWriter ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
      if (fd < 0) break;
      if (side_ == Side::kReader) {
        std::array<char, 4096> buffer{};
        for (;;) {
          const ssize_t got = ::read(fd, buffer.data(), buffer.size());
          if (got <= 0) break;
          received_ += static_cast<std::size_t>(got);
        }
      }
      ::close(fd);
    }
    done_ = true;
  });
}

void FifoPartner::Finish() {
  if (!partner_.joinable()) return;
  stopping_ = true;
  // Opening the other end without blocking wakes a partner that waits in its open; it may be
  // between two rounds, so this goes on until it has seen that it is to stop.
  while (!done_) {
    const int fd =
        ::open(path_.c_str(), (side_ == Side::kWriter ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  partner_.join();
}

FifoPartner::~FifoPartner() { Finish(); }

}  // namespace veldor::testing
