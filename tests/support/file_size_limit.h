// Makes every file of the process behave like one on a full disk past a given size: writes that
// would make a file larger fail (EFBIG) instead of raising SIGXFSZ, until the limit goes out of
// scope. The test's files are ordinary regular files throughout.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace veldor::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool in_force() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_signal_)(int) = SIG_DFL;
  bool ok_ = false;
};

}  // namespace veldor::testing
