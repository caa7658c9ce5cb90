// The arguments of the system's command line: the program's name skipped as the system writes
// it, the rest split as the program splits any command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/program_console.h"

namespace veldor::frontend::win32 {
namespace {

TEST(CommandLineSplit, TheProgramsNameIsSkippedAndTheRestSplitAtBlanks) {
  struct Case {
    std::string_view command_line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"VELDOR.EXE", {}},
      {"VELDOR.EXE   ", {}},
      {"\"C:\\Program Files\\ZORA16\\VELDOR.EXE\"", {}},
      {"\"C:\\Program Files\\ZORA16\\VELDOR.EXE\" /CMD:PRG a.txt", {"/CMD:PRG", "a.txt"}},
      // A quoted name ends at its closing quote, even without a blank after it.
      {"\"C:\\A B\\VELDOR.EXE\"/?", {"/?"}},
      {"Z:\\app\\VELDOR.EXE /cmd:vfy  /PV:1 image.txt", {"/cmd:vfy", "/PV:1", "image.txt"}},
      // The system's tab after the name separates; in the arguments only the blank does.
      {"VELDOR.EXE\t/PV:1\t/PB:0", {"/PV:1\t/PB:0"}},
      // Quotes stay part of a token, and blanks inside them do not split it.
      {"VELDOR.EXE /RFILE:\"C:\\out dir\\a.txt\",1 /CMD:READ",
       {"/RFILE:\"C:\\out dir\\a.txt\",1", "/CMD:READ"}},
      {"VELDOR.EXE \"C:\\my images\\app.txt\"", {"\"C:\\my images\\app.txt\""}},
      // A backslash before a quote is no escape here (unlike the C runtime's splitting).
      {"VELDOR.EXE /LOG:\"C:\\logs\\\" /CMD:RST", {"/LOG:\"C:\\logs\\\"", "/CMD:RST"}},
      // An unterminated quoted name takes the whole line.
      {"\"VELDOR.EXE /CMD:PRG", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsOfCommandLine(c.command_line), c.arguments) << c.command_line;
  }
}

}  // namespace
}  // namespace veldor::frontend::win32
