#include "win32/program_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "batch/command_line.h"

namespace veldor::frontend::win32 {
namespace {

// Whether the C runtime's stream leads to a file, a pipe or a console.
bool Leads(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0) return false;
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1 || handle == -2) return false;
  return ::GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_UNKNOWN;
}

// Whether the stream writes to a console (not a file, a pipe or the NUL device).
bool IsConsole(std::FILE* stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

std::FILE* ToConsole(std::FILE* stream, DWORD which) {
  if (std::freopen("CONOUT$", "w", stream) == nullptr) return nullptr;
  ::SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
  return stream;
}

}  // namespace

ProgramConsole::ProgramConsole() {
  // Attached even when both streams are redirected: Ctrl-C on the console reaches the
  // processes attached to it.
  const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  output_ = Leads(stdout) ? stdout : attached ? ToConsole(stdout, STD_OUTPUT_HANDLE) : nullptr;
  errors_ = Leads(stderr) ? stderr : attached ? ToConsole(stderr, STD_ERROR_HANDLE) : nullptr;

  // The progress line redraws itself with the terminal sequences of erase-below and of the
  // wrap mode, which a console follows when its screen buffer is asked to. The mode belongs to
  // the console's active screen buffer, which CONOUT$ opens whatever handle the streams hold.
  if (errors_ != nullptr && IsConsole(errors_)) {
    // Written a piece at a time, as the C runtime writes a stream without a buffer, a
    // sequence can reach the console cut, and the console shows its pieces. Everything written
    // to the stream is flushed at once (the progress line, the status texts).
    std::setvbuf(errors_, nullptr, _IOFBF, 4096);
    HANDLE screen = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    DWORD mode = 0;
    if (screen != INVALID_HANDLE_VALUE && ::GetConsoleMode(screen, &mode) &&
        (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        ::SetConsoleMode(screen, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      screen_ = screen;
      screen_mode_ = mode;
      mode_changed_ = true;
    } else if (screen != INVALID_HANDLE_VALUE) {
      ::CloseHandle(screen);
    }
  }
}

ProgramConsole::~ProgramConsole() {
  if (output_ != nullptr) std::fflush(output_);
  if (errors_ != nullptr) std::fflush(errors_);
  if (mode_changed_) {
    ::SetConsoleMode(static_cast<HANDLE>(screen_), screen_mode_);
    ::CloseHandle(static_cast<HANDLE>(screen_));
  }
}

std::vector<std::string> ArgumentsOfCommandLine(std::string_view command_line) {
  // As the system's start-up code gives a Windows program its command line: a quoted name
  // ends at its closing quote, another one at the first blank or control character; the
  // blanks and control characters after it go too.
  const auto separator = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t at = 0;
  if (!command_line.empty() && command_line.front() == '"') {
    const std::size_t closing = command_line.find('"', 1);
    at = closing == std::string_view::npos ? command_line.size() : closing + 1;
  } else {
    while (at < command_line.size() && !separator(command_line[at])) ++at;
  }
  while (at < command_line.size() && separator(command_line[at])) ++at;

  std::vector<std::string> arguments;
  Tokenizer tokens(command_line.substr(at));
  while (const std::optional<std::string_view> token = tokens.Next()) {
    arguments.emplace_back(*token);
  }
  return arguments;
}

}  // namespace veldor::frontend::win32
