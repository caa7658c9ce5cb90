// The parts every helper that runs a program as a child process is made of (the end-to-end
// tests' veldor and zora-sim, the X server's programs, the line that dies): the argument and
// environment vectors, reading the child's output in slices, and reaping it.
// POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace veldor::testing {

// The argument vector: the program first, then the arguments.
std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& arguments);

// "NAME=value" for each variable: an environment of exactly these.
std::vector<std::string> EnvironmentList(const std::map<std::string, std::string>& environment);

// This process's own environment with the variables given set (added, or replacing its own).
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& environment);

// The null-ended pointer array that execve and posix_spawn take; the texts must outlive it.
std::vector<char*> Pointers(std::vector<std::string>& texts);

// The exit code of a wait status, -1 when the program did not end normally.
int ExitCodeOf(int status);

// Waits for the child's end, through interrupting signals; its wait status.
int Reap(pid_t pid);

// Appends what the descriptor delivers within the slice to `text`; false once it is closed
// (end of file or an error), true when it delivered bytes or nothing came in the slice.
bool ReadWithin(int fd, int slice_ms, std::string& text);

// Reads the descriptor up to the first line end, as a program that announces itself with a line
// (zora-sim prints its port's path once it serves) is awaited. `line` receives the line without
// its end, or what came before the output closed or the limit passed.
enum class LineRead { kLine, kClosed, kTimedOut };
LineRead ReadLine(int fd, std::chrono::milliseconds limit, std::string& line);

}  // namespace veldor::testing
