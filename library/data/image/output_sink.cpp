#include <cstdio>

#include "veldor/data/image_file.h"
#include "veldor/platform/files.h"

namespace veldor::data {
namespace {

class FileSink final : public OutputSink {
 public:
  explicit FileSink(platform::UniqueFile file) : file_(std::move(file)) {}
  void Put(std::string_view text) override {
    if (!file_) return;
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) failed_ = true;
  }
  bool Finish() override {
    if (!file_) return !failed_;
    // Buffered text reaches the disk only here: a full disk shows in the flush or the close.
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()) != 0) failed_ = true;
    if (std::fclose(file_.release()) != 0) failed_ = true;
    return !failed_;
  }

 private:
  platform::UniqueFile file_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<OutputSink> CreateFileSink(const std::filesystem::path& path) {
  // Binary mode: the writers put CR LF themselves, on every platform. Only a regular file is
  // created or emptied: a pipe or a device under the name would block or swallow the read-out.
  platform::UniqueFile file = platform::OpenRegular(path, platform::FileAccess::kWrite);
  if (!file) return nullptr;
  return std::make_unique<FileSink>(std::move(file));
}

}  // namespace veldor::data
