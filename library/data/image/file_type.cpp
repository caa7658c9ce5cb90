/*
 * Picks the image format from the first character of the first non-blank line, with one line
 * callback shared by in-memory text and files.
 */
#include "veldor/data/file_type.h"

#include "text_input.h"
#include "veldor.h"

namespace veldor::data {
namespace {

// Takes lines until the first non-empty one, which decides.
struct Detection {
  // Stays as it is when no line has content, so empty or all-blank input reports end of file.
  int result = VELDOR_E_END_OF_FILE;

  bool operator()(std::string_view line) {
    const std::string_view trimmed = text::TrimText(line);
    if (trimmed.empty()) return true;
    if (trimmed.front() == '@') {
      result = file_type::kQxText;
    } else if (trimmed.front() == ':') {
      // The colon alone decides: ":hello" gives this result too, as no record is parsed here.
      result = file_type::kIntelHex;
    } else {
      result = VELDOR_E_FILE_TYPE;
    }
    return false;
  }
};

}  // namespace

int DetectFileType(std::string_view text) {
  Detection detection;
  textio::FeedText(text, detection);
  return detection.result;
}

int DetectFileTypeInFile(const std::filesystem::path& path) {
  Detection detection;
  switch (textio::FeedFile(path, detection)) {
    case textio::FeedResult::kOpenFailed:
    case textio::FeedResult::kReadError:
      return VELDOR_E_FILE_IO;
    case textio::FeedResult::kEnd:
    case textio::FeedResult::kStopped:
      break;
  }
  return detection.result;
}

}  // namespace veldor::data
