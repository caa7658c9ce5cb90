// Whatever veldor's command line holds: the parser answers one of its three results, an error
// with one of the command line's own exit codes, and every value it stores within its range and
// buffer. Reading the text at once and reading the tokens that its tokenizer cuts from it, one
// argument each, give the same state: the tokenizer and the option parser agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batch/command_line.h"
#include "batch/program_state.h"
#include "veldor/text/text_rules.h"

namespace {

using namespace veldor::frontend;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool SameState(const ProgramState& a, const ProgramState& b) {
  return a.exit_code == b.exit_code && a.settings == b.settings && a.device_name.str() == b.device_name.str() &&
         a.port_name.str() == b.port_name.str() && a.baud_rate == b.baud_rate &&
         a.vcc_millivolts == b.vcc_millivolts && ImageFilePathOf(a) == ImageFilePathOf(b) &&
         a.read_out_path.str() == b.read_out_path.str() && a.read_out_format == b.read_out_format &&
         a.log_file_path.str() == b.log_file_path.str() && a.log_append == b.log_append &&
         a.test_mode == b.test_mode && a.blow_fuse_enabled == b.blow_fuse_enabled;
}

ProgramState FreshState() {
  ProgramState state;
  (void)state.program_directory.Assign("/opt/veldor/");
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  ProgramState state = FreshState();
  CommandLineState command;
  const int result = ParseCommandLine(text, state, command);

  Require(result == kParseFailed || result == kParseSettings || result == kParseBatchCommand);
  if (result == kParseFailed) {
    Require(state.exit_code == kExitUnknownCommand || state.exit_code == kExitBadValue ||
            state.exit_code == kExitMisplacedArgument || state.exit_code == kExitCommandTwice);
  } else {
    Require(state.exit_code == kExitOk);
    Require((result == kParseBatchCommand) == (command.batch_command != BatchCommand::kNone));
  }
  for (const SettingDef& def : kSettingDefs) {
    const int value = state.setting(def.index);
    Require(value >= 0 && value <= def.maximum - def.offset);
  }
  Require(IsBaudRate(state.baud_rate));
  Require(state.read_out_format == kFormatQxText || state.read_out_format == kFormatIntelHex);
  Require(ImageFilePathOf(state).size() <= kPathCapacity);

  // The same text as arguments, cut by the tokenizer.
  std::vector<std::string> arguments;
  Tokenizer tokens(text);
  while (const auto token = tokens.Next()) {
    Require(veldor::text::TrimText(*token) == *token);
    arguments.emplace_back(*token);
  }
  ProgramState again = FreshState();
  CommandLineState command_again;
  Require(ParseArguments(arguments, again, command_again) == result);
  Require(SameState(state, again));
  Require(command.batch_command == command_again.batch_command &&
          command.leave_powered == command_again.leave_powered);
  return 0;
}
