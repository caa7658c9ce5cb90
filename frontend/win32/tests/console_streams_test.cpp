// Which streams the status display draws its progress line on: only a console that follows the
// terminal sequences; a file and the NUL device (a character device to the C runtime, as a
// console is) get plain lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "veldor/platform/terminal.h"

namespace {

TEST(ConsoleStreams, FilesAndTheNulDeviceAreNoTerminals) {
  std::FILE* nul = std::fopen("NUL", "w");
  ASSERT_NE(nul, nullptr);
  EXPECT_FALSE(veldor::platform::IsTerminal(nul));
  EXPECT_EQ(veldor::platform::TerminalColumns(nul), 0);
  std::fclose(nul);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(veldor::platform::IsTerminal(file));
  std::fclose(file);

  EXPECT_FALSE(veldor::platform::IsTerminal(nullptr));
}

}  // namespace
