// The console of VELDOR.EXE, a program of the GUI subsystem: the system gives it no console of
// its own, so that a start from the desktop opens no console window. Started from a console
// (a command prompt, a batch file), it attaches to that console: the usage, the version, the
// status texts and the progress line of a batch run appear there, and Ctrl-C on that console
// stops the run. Output that the caller redirected (to a file, a pipe) stays where it was
// sent. Started without a console and without redirection, it writes nothing anywhere.
//
// A command prompt does not wait for a program of the GUI subsystem: typed at the prompt, the
// prompt returns at once and the program's lines follow it. A batch file waits, and so does
// "start /wait"; both see the exit code in ERRORLEVEL.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace veldor::frontend::win32 {

class ProgramConsole {
 public:
  // Attaches to the console of the process that started the program, when it has one, and
  // binds standard output and standard error to it where they lead nowhere. The console's
  // mode is given back when the object goes.
  ProgramConsole();
  ~ProgramConsole();
  ProgramConsole(const ProgramConsole&) = delete;
  ProgramConsole& operator=(const ProgramConsole&) = delete;

  // Standard output and standard error where they lead somewhere, else null.
  std::FILE* output() const { return output_; }
  std::FILE* errors() const { return errors_; }

 private:
  std::FILE* output_ = nullptr;
  std::FILE* errors_ = nullptr;
  // The mode of the console's screen buffer before the program asked it to follow the
  // terminal sequences of the progress line; restored at the end.
  void* screen_ = nullptr;
  unsigned long screen_mode_ = 0;
  bool mode_changed_ = false;
};

// The arguments of a command line as the system gives it to the program (GetCommandLine): the
// program's name is skipped (quoted, or up to the first blank or tab) as the system's start-up
// code does for a Windows program's WinMain, and the rest is split
// as the program always splits its command line (batch/command_line.h: at blanks outside
// double quotes, the quotes kept).
std::vector<std::string> ArgumentsOfCommandLine(std::string_view command_line);

}  // namespace veldor::frontend::win32
