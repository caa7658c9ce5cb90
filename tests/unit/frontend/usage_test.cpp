// Which arguments ask for the help or the version, and that nothing else does.
#include "batch/usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldor::frontend {
namespace {

// The request counts only when it is the sole argument and matches exactly, including its case.
// Beside a command such as /CMD:PRG it gives kNone.
TEST(Usage, OnlyAWordOfItsOwnAsksForHelpOrVersion) {
  const struct {
    std::vector<std::string> arguments;
    InfoRequest request;
  } cases[] = {
      {{"--help"}, InfoRequest::kHelp},
      {{"/?"}, InfoRequest::kHelp},
      {{"--version"}, InfoRequest::kVersion},
      {{}, InfoRequest::kNone},
      {{"--help", "/CMD:PRG"}, InfoRequest::kNone},
      {{"/CMD:PRG", "--version"}, InfoRequest::kNone},
      {{"--HELP"}, InfoRequest::kNone},
      {{"-h"}, InfoRequest::kNone},
      {{"/?x"}, InfoRequest::kNone},
      {{"image.txt"}, InfoRequest::kNone},
  };
  for (const auto& c : cases) {
    // front() must not be called on an empty list, so the case without arguments gets a name of
    // its own.
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    EXPECT_EQ(InfoRequestOf(c.arguments), c.request);
  }
}

TEST(Usage, VersionsOfFilesWithoutARecordAreUnknown) {
  EXPECT_EQ(VersionText("/nonexistent/", "/nonexistent/"), "veldor ???\nlibveldor ???\n");
}

}  // namespace
}  // namespace veldor::frontend
