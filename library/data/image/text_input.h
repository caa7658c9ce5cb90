// Line input shared by the image file readers and the file-type detection: how a text is cut into
// the lines that they look at. How a line is trimmed and its digits read are the shared text
// rules (veldor/text/text_rules.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veldor/platform/files.h"
#include "veldor/text/text_rules.h"

namespace veldor::data::textio {

// The readers take a line at most 1023 characters at a time, the line end counting as one
// character (CR LF as one, as a text-mode read gives it). A longer line comes in pieces, and every
// piece counts as a line of its own for the line numbers the readers report.
constexpr std::size_t kMaxPiece = 1023;

// Ctrl-Z ends a text file, as text-mode reading has always taken it: some tools write one at
// the end, or pad the file with it. Nothing after it is read.
constexpr char kEndOfText = '\x1A';

// Cuts text, fed in chunks of any size, into pieces (without their line end). take(piece) answers
// false to stop; Feed and Finish then answer false too. A piece made of NUL characters only (the
// padding some tools leave at the end of a file) is handed over as an empty piece.
class LineSplitter {
 public:
  template <typename Take>
  bool Feed(std::string_view chunk, Take&& take) {
    for (char c : chunk) {
      if (ended_) return true;
      if (pending_cr_) {
        pending_cr_ = false;
        if (c == '\n') {
          if (!Emit(take)) return false;
          continue;
        }
        if (!Append('\r', take)) return false;  // a lone CR is an ordinary character
      }
      if (c == kEndOfText) {
        ended_ = true;
      } else if (c == '\r') {
        pending_cr_ = true;
      } else if (c == '\n') {
        if (!Emit(take)) return false;
      } else if (!Append(c, take)) {
        return false;
      }
    }
    return true;
  }

  // True once the text's end mark has been met: what follows is no longer fed.
  bool ended() const { return ended_; }

  // The text's last line, when it has no line end.
  template <typename Take>
  bool Finish(Take&& take) {
    if (pending_cr_) {
      pending_cr_ = false;
      if (!Append('\r', take)) return false;
    }
    return piece_.empty() || Emit(take);
  }

 private:
  template <typename Take>
  bool Append(char c, Take& take) {
    piece_.push_back(c);
    return piece_.size() < kMaxPiece || Emit(take);
  }

  template <typename Take>
  bool Emit(Take& take) {
    const bool padding = piece_.find_first_not_of('\0') == std::string::npos;
    const bool go_on = take(padding ? std::string_view() : std::string_view(piece_));
    piece_.clear();
    return go_on;
  }

  std::string piece_;
  bool pending_cr_ = false;
  bool ended_ = false;
};

enum class FeedResult { kEnd, kStopped, kOpenFailed, kReadError };

// Feeds a whole text through a splitter.
template <typename Take>
FeedResult FeedText(std::string_view text, Take&& take) {
  LineSplitter lines;
  if (!lines.Feed(text, take) || !lines.Finish(take)) return FeedResult::kStopped;
  return FeedResult::kEnd;
}

// Feeds a file through a splitter as it is read, so that reading stops where the reader stops.
template <typename Take>
FeedResult FeedFile(const std::filesystem::path& path, Take&& take) {
  // Only a regular file: a pipe under the name would block the read until its writer came.
  const platform::UniqueFile file = platform::OpenRegular(path, platform::FileAccess::kRead);
  if (!file) return FeedResult::kOpenFailed;
  LineSplitter lines;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (!lines.Feed(std::string_view(buffer.data(), got), take)) return FeedResult::kStopped;
    if (lines.ended()) break;
    if (got < buffer.size()) {
      if (std::ferror(file.get()) != 0) return FeedResult::kReadError;
      break;
    }
  }
  return lines.Finish(take) ? FeedResult::kEnd : FeedResult::kStopped;
}

}  // namespace veldor::data::textio
