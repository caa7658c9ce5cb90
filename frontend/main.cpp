// veldor: the ZORA16 programmer. Started with arguments it is a batch tool that runs the one
// operation named with /CMD: and ends with an exit code that tells the result (see
// batch/command_line.h); with a display its status window shows the progress, and on the
// terminal the status texts are written to standard error in any case. `veldor --help` and
// `veldor --version` print the usage and the versions.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/application.h"
#include "batch/terminal_host.h"
#include "batch/usage.h"
#include "library_binding.h"
#include "qt_host.h"
#include "veldor/platform/module_path.h"

namespace {

// An object of the program itself, to find the program's file.
const int kProgramAnchor = 0;

}  // namespace

int main(int argc, char** argv) {
  using namespace veldor::frontend;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string program_directory = veldor::platform::ModuleDirectoryOf(&kProgramAnchor);

  switch (InfoRequestOf(arguments)) {
    case InfoRequest::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case InfoRequest::kVersion:
      // The library as the process loaded it, wherever that was.
      std::fputs(VersionText(program_directory,
                             veldor::platform::ModuleDirectoryOf(
                                 reinterpret_cast<const void*>(VeldorLibrary().InitCom)))
                     .c_str(),
                 stdout);
      return 0;
    case InfoRequest::kNone:
      break;
  }

  std::string no_display;
  if (!DisplayAvailable(no_display)) {
    TerminalHost host(stderr, no_display);
    Application application(VeldorLibrary(), host, stderr);
    return application.Run(program_directory, arguments);
  }

  ChoosePlatformFallbacks();
  // Qt sees the program name only: the program's own arguments start with "/" and are no
  // business of the toolkit's, whatever they look like.
  int qt_argc = 1;
  QApplication qt(qt_argc, argv);
  // Qt takes the user's locale for everything; numbers in files and on the command line are
  // read and written with a decimal point whatever it is.
  std::setlocale(LC_NUMERIC, "C");
  QtHost host(stderr);
  Application application(VeldorLibrary(), host, stderr);
  return application.Run(program_directory, arguments);
}
