#include "batch/terminal_host.h"

namespace veldor::frontend {

void PrintNoMainDialogNotice(std::FILE* stream, std::string_view reason) {
  std::fprintf(stream, "veldor: the main window cannot open: %.*s.\n",
               static_cast<int>(reason.size()), reason.data());
  std::fputs(
      "veldor: without a display the program runs one operation from the command line:\n"
      "veldor: add /CMD:PRG, VFY, ERS, CHK, READ, BLOW or RST (see the user manual).\n",
      stream);
  std::fflush(stream);
}

void PrintStopMessage(std::FILE* stream, std::string_view title, std::string_view text) {
  if (stream == nullptr) return;
  std::fprintf(stream, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(stream);
}

void TerminalHost::ShowStopMessage(std::string_view text) {
  PrintStopMessage(stream_, name_, text);
}

bool TerminalHost::RunMainDialog(Application&) {
  PrintNoMainDialogNotice(stream_, display_problem_);
  return false;
}

}  // namespace veldor::frontend
