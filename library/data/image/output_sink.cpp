#include <cstdio>

#include "text_input.h"
#include "veldor/data/image_file.h"

namespace veldor::data {
namespace {

class FileSink final : public OutputSink {
 public:
  explicit FileSink(text::File file) : file_(std::move(file)) {}
  void Put(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), file_.get()); }

 private:
  text::File file_;
};

}  // namespace

std::unique_ptr<OutputSink> CreateFileSink(const std::filesystem::path& path) {
  // Binary mode: the writers put CR LF themselves, on every platform.
  text::File file = text::OpenFile(path, "wb");
  if (!file) return nullptr;
  return std::make_unique<FileSink>(std::move(file));
}

}  // namespace veldor::data
