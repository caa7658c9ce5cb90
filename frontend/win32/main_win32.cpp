// VELDOR.EXE: the ZORA16 programmer on Windows, the same program as the Linux veldor. Started
// with arguments it is a batch tool that runs the one operation named with /CMD: in its status
// window and ends with an exit code that tells the result (batch/command_line.h); without
// arguments it opens the main dialog. VELDOR.INI and VELDOR.LOG live beside VELDOR.EXE (or in
// the user's folders when that folder cannot be written). "VELDOR.EXE /?", "--help" and
// "--version" print the usage and the versions. Started from a console, the program writes
// its status texts and the progress line there too (program_console.h).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/application.h"
#include "batch/usage.h"
#include "library_binding.h"
#include "veldor/platform/module_path.h"
#include "win32/program_console.h"
#include "win32/win32_front_end_host.h"

namespace {

// An object of the program itself, to find the program's file.
const int kProgramAnchor = 0;

// What the usage text tells of Windows: the program's name, paths with backslashes, the
// system's COM ports, and the console's stops (platform/stop_signals.h).
constexpr veldor::frontend::UsageSystem kWindowsUsage{
    "VELDOR.EXE", "\\", "the port COMn",
    "  130      stopped by Ctrl-C or Ctrl-Break on the console, 143 stopped by the console\n"
    "           closing, a log-off or a shutdown: the target was released and switched off,\n"
    "           and the log line ends with \"interrupted\"; a second Ctrl-C ends the program\n"
    "           at once, without that\n"};

// The usage or the versions: on standard output where it leads somewhere, else in a message
// box, since a program started from the desktop has nowhere else to say it.
void Tell(std::FILE* output, const std::string& text, const std::string& title) {
  if (output != nullptr) {
    std::fputs(text.c_str(), output);
    std::fflush(output);
    return;
  }
  ::MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int main() {
  using namespace veldor::frontend;
  win32::ProgramConsole console;
  const std::vector<std::string> arguments = win32::ArgumentsOfCommandLine(::GetCommandLineA());
  const std::string program_directory = veldor::platform::ModuleDirectoryOf(&kProgramAnchor);

  switch (InfoRequestOf(arguments)) {
    case InfoRequest::kHelp:
      Tell(console.output(), UsageText(kWindowsUsage), "VELDOR.EXE");
      return 0;
    case InfoRequest::kVersion:
      // The library as the process loaded it, wherever that was.
      Tell(console.output(),
           VersionText(program_directory,
                       veldor::platform::ModuleDirectoryOf(
                           reinterpret_cast<const void*>(VeldorLibrary().InitCom))),
           "VELDOR.EXE");
      return 0;
    case InfoRequest::kNone:
      break;
  }

  // The standard controls in the look of the system (the manifest asks for the common
  // controls of version 6), and the classes of the common controls that the windows use.
  const INITCOMMONCONTROLSEX controls{
      sizeof(INITCOMMONCONTROLSEX),
      ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS};
  ::InitCommonControlsEx(&controls);

  win32::Win32FrontEndHost host(console.errors());
  Application application(VeldorLibrary(), host, console.errors());
  return application.Run(program_directory, arguments);
}
