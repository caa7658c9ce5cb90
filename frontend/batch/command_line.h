// The command line of the batch face. Every argument after the program name is one token (the
// shell has already split and unquoted them); a single command-line text is split the same
// way the program always has: at blanks outside double quotes.
//
//   veldor [options] [image file]
//     /CMD:word      ERS, CHK, PRG, VFY, READ, BLOW or RST: run that operation and exit
//     /PC: /PV: /PB: /E: /RO: /RST: /RJR: /SVOFF:   the operation settings
//     /PE:n          0 no erase before programming, 1 main and information memory, 2 main only
//     /ERANGE:s,l    /RRANGE:s,l    erase and read-out ranges
//     /RFILE:file,f  read-out file and format (1 QX-Text, 2 Intel-Hex)
//     /COM:n /BR:rate /DEV:name /LOG:file /ALOG:0|1 /SVOLT:volts /EVK:n /FILE
//
// Options are case-insensitive; numbers are decimal, "0x" hexadecimal or leading-0 octal.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "batch/program_state.h"

namespace veldor::frontend {

enum class BatchCommand {
  kNone,
  kErase,
  kEraseCheck,
  kProgram,
  kVerify,
  kReadOut,
  kBlowFuse,
  kReset
};

// What the command line decides beyond the program state.
struct CommandLineState {
  bool leave_powered = false;  // leave the target powered and running at the end (/EVK:)
  BatchCommand batch_command = BatchCommand::kNone;
};

// Results of ParseCommandLine.
enum ParseResult : int {
  kParseFailed = 0,    // state.exit_code tells why
  kParseSettings = 1,  // valid, without /CMD:: the settings are preset for the dialog
  kParseBatchCommand = 2,
};

// The tokenizer of a command-line text: blanks (code 32 only; a tab is no separator) outside
// double quotes separate tokens, the quotes stay part of the token, and each token comes out
// trimmed.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : rest_(text) {}
  // The next token, or nothing when the text is used up.
  std::optional<std::string_view> Next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Parses a command-line text, or the program's arguments, into the state. On the first error
// the parser stops with state.exit_code set; what earlier tokens stored stays stored.
int ParseCommandLine(std::string_view text, ProgramState& state, CommandLineState& command);
int ParseArguments(std::span<const std::string> arguments, ProgramState& state,
                   CommandLineState& command);

}  // namespace veldor::frontend
