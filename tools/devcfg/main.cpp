/*
 * Hands the arguments after the program name to Run and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return zora::devcfg::Run(args, std::cout, std::cerr);
}
