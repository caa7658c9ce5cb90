// A process that keeps rewriting one key of a profile file, to be killed in the middle of a
// write: profile_rewriter FILE SECTION KEY VALUE-A VALUE-B. It writes VALUE-A, says "ready" on
// standard output, then writes VALUE-B, VALUE-A, ... until it is killed.
#include <cstdio>
#include <string>

#include "veldor/platform/profile.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: profile_rewriter FILE SECTION KEY VALUE-A VALUE-B\n", stderr);
    return 2;
  }
  const std::string file = argv[1];
  const std::string values[2] = {argv[4], argv[5]};
  if (!veldor::platform::WriteProfileString(file, argv[2], argv[3], values[0])) return 1;
  std::puts("ready");
  std::fflush(stdout);
  for (unsigned round = 1;; ++round) {
    if (!veldor::platform::WriteProfileString(file, argv[2], argv[3], values[round % 2])) return 1;
  }
}
