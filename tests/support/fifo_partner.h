// A named pipe (FIFO) to hand to code that must refuse it, with a thread that keeps opening the
// other end. Code that opens the pipe as an ordinary file would block in open() forever; with
// the partner there it gets through instead and meets an empty input (the partner writes
// nothing) or a reader that counts what it was sent, so that such code fails a test on its
// result rather than hanging it.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace veldor::testing {

class FifoPartner {
 public:
  enum class Side {
    kWriter,  // for code that reads the pipe
    kReader,  // for code that writes to it
  };

  // Makes the pipe at path (which must not exist) and starts the partner.
  FifoPartner(std::filesystem::path path, Side side);
  // Lets a partner that nobody met go, and waits for it.
  ~FifoPartner();
  FifoPartner(const FifoPartner&) = delete;
  FifoPartner& operator=(const FifoPartner&) = delete;

  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }
  // Stops the partner; afterwards, how many bytes a reading partner was sent.
  void Finish();
  std::size_t bytes_received() const { return received_; }

 private:
  std::filesystem::path path_;
  Side side_;
  bool made_ = false;
  std::atomic<std::size_t> received_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> done_{false};
  std::thread partner_;
};

}  // namespace veldor::testing
