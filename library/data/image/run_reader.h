// The loop both image file readers share: lines from a text or a file go to the reader until it
// stops at a result or the input ends, and the input's own failures become a file error.
#pragma once

#include <optional>
#include <string_view>

#include "text_input.h"
#include "veldor.h"

namespace veldor::data::textio {

// feed(take) is FeedText or FeedFile with the input bound; the reader's Line answers a result
// to stop with, its End the result of an input read to its end.
template <typename Reader, typename Feed>
int RunReader(Reader& reader, Feed&& feed) {
  std::optional<int> stopped;
  const FeedResult fed = feed([&](std::string_view line) {
    stopped = reader.Line(line);
    return !stopped;
  });
  switch (fed) {
    case FeedResult::kOpenFailed:
    case FeedResult::kReadError:
      return VELDOR_E_FILE_IO;
    case FeedResult::kStopped:
      return *stopped;
    case FeedResult::kEnd:
      break;
  }
  return reader.End();
}

}  // namespace veldor::data::textio
