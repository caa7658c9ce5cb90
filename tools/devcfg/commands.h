// The commands of zora-devcfg, apart from the process so that tests run them directly.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zora::devcfg {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitInvalidFile = 1;  // the file cannot be read or is malformed
constexpr int kExitUsage = 2;        // bad command line

// args without the program name. Results go to out, errors and warnings to err.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zora::devcfg
