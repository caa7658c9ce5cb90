/*
 * Feeds tokens one at a time into a Parser, which writes their values straight into the
 * ProgramState and CommandLineState it was given. Tokenizer cuts a single text into tokens, while
 * ParseArguments takes the shell's arguments one by one; both end in the same Parse loop and so
 * obey the same rules. Take matches a token against the option names, and one that matches none is
 * the image file. Flags in the Parser remember what was already given, and Finish, reached only
 * when no token failed, checks what can be judged only at the end.
 */
#include "batch/command_line.h"

#include <array>
#include <functional>

#include "batch/text_helpers.h"

namespace veldor::frontend {
namespace {

constexpr char kBlank = ' ';
constexpr long long kHighestSupplyVolts = 30;
constexpr int kHighestComPort = 4;
constexpr int kHighestBaudRate = 115200;
constexpr int kWordMaximum = 0xFFFF;

struct CommandWord {
  std::string_view word;
  BatchCommand command;
};

// The words are in capitals because TakeCommand compares them with the upper-cased value, and as a
// whole: "/cmd:ers" finds ERS, "/CMD:ERSX" finds nothing.
constexpr std::array<CommandWord, 7> kCommandWords = {{
    {"BLOW", BatchCommand::kBlowFuse},
    {"CHK", BatchCommand::kEraseCheck},
    {"ERS", BatchCommand::kErase},
    {"PRG", BatchCommand::kProgram},
    {"READ", BatchCommand::kReadOut},
    {"RST", BatchCommand::kReset},
    {"VFY", BatchCommand::kVerify},
}};

// The option names besides those of the SettingDef rows, for the check that the token after
// /FILE is none. "/FILE" itself counts only as the whole token.
constexpr std::array<std::string_view, 12> kOtherOptions = {
    "/CMD:", "/PE:",  "/ERANGE:", "/RRANGE:", "/RFILE:", "/COM:",
    "/BR:",  "/DEV:", "/LOG:",    "/ALOG:",   "/SVOLT:", "/EVK:"};
constexpr std::string_view kFileOption = "/FILE";

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Expects the token already upper-cased. An option added to Take must also be listed in
// kOtherOptions: otherwise it would not be refused after /FILE, and an overlong one would end with
// the wrong exit code.
bool IsOption(std::string_view upper) {
  for (const SettingDef& def : kSettingDefs) {
    if (def.option != nullptr && StartsWith(upper, def.option)) return true;
  }
  for (const std::string_view name : kOtherOptions) {
    if (StartsWith(upper, name)) return true;
  }
  return upper == kFileOption;
}

// "/SVOLT:": a decimal number of volts that uses up the whole value.
bool ParseVolts(std::string_view value, int& millivolts) {
  std::size_t used = 0;
  const double volts = ReadDecimal(value, used);
  if (used != value.size()) return false;
  // Written as a negated "within" test so that a NaN, for which both comparisons are false, is
  // refused as well. The caller's millivolts stay untouched on a refusal.
  if (!(volts >= 0.0 && volts <= static_cast<double>(kHighestSupplyVolts))) return false;
  millivolts = VoltsToMillivolts(volts);
  return true;
}

class Parser {
 public:
  Parser(ProgramState& state, CommandLineState& command) : state_(state), command_(command) {}

  // Takes one token; false on an error (state.exit_code set).
  bool Take(std::string_view token);
  int Finish();

 private:
  // The answer is always false, so that "check || Fail(code)" sets the exit code only when the
  // check failed and passes the failure on in one expression.
  bool Fail(int exit_code) {
    state_.exit_code = exit_code;
    return false;
  }
  bool TakeSetting(const SettingDef& def, std::string_view value);
  bool TakeCommand(std::string_view value);
  bool TakeReadOutFile(std::string_view value);
  bool TakeRange(std::string_view value, SettingIndex start, SettingIndex length);
  bool TakeImageFile(std::string_view token);
  // A number option without quotes: the value must lie within minimum and maximum.
  bool ReadValue(std::string_view value, long long minimum, long long maximum, long long& number) {
    return ParseNumber(value, number, minimum, maximum) || Fail(kExitBadValue);
  }

  ProgramState& state_;
  CommandLineState& command_;
  bool image_given_ = false;
  bool read_out_file_given_ = false;
  bool expect_image_file_ = false;  // the token before was /FILE
};

bool Parser::Take(std::string_view token) {
  const std::string upper_copy = ToUpperAscii(token);
  const std::string_view upper = upper_copy;
  const bool option = IsOption(upper);
  // The mark holds for exactly one token. A token that is no option then runs on down to
  // TakeImageFile, just as it would without /FILE before it.
  if (expect_image_file_) {
    expect_image_file_ = false;
    if (option) return Fail(kExitMisplacedArgument);
  }
  // Tokens live in buffers of 256 characters: a longer one is refused, not cut into another
  // name or number.
  if (!NameText::Fits(token)) return Fail(option ? kExitBadValue : kExitMisplacedArgument);

  // The value after the option's name: from the upper-cased copy, or as typed.
  std::string_view value;
  std::string_view typed;
  // A match also sets value and typed, a miss leaves them alone. Cutting both at the same length
  // relies on upper-casing keeping the token's length. value points into upper_copy, which ends
  // with this call, so whatever is kept must be copied.
  const auto is = [&](std::string_view name) {
    if (!StartsWith(upper, name)) return false;
    value = upper.substr(name.size());
    typed = token.substr(name.size());
    return true;
  };
  long long number = 0;

  if (is("/CMD:")) return TakeCommand(StripQuotes(value));
  for (const SettingDef& def : kSettingDefs) {
    if (def.option != nullptr && is(def.option)) return TakeSetting(def, StripQuotes(value));
  }
  if (is("/PE:")) {
    if (!ReadValue(value, 0, 2, number)) return false;
    // 1 erases main and information memory, 2 the main memory only.
    state_.setting(kEraseBeforeProgram) = number != 0 ? 1 : 0;
    // "/PE:2" stores 1 as the erase switch and 2 as the scope; "/PE:0" stores 0 in both.
    state_.setting(kEraseScope) = static_cast<int>(number);
    return true;
  }
  if (is("/ERANGE:")) return TakeRange(value, kEraseStart, kEraseLength);
  if (is("/RRANGE:")) return TakeRange(value, kReadOutStart, kReadOutLength);
  if (is("/RFILE:")) return TakeReadOutFile(typed);
  if (is("/COM:")) {
    if (!ReadValue(value, 1, kHighestComPort, number)) return false;
    return state_.port_name.Assign("COM" + std::to_string(number)) || Fail(kExitBadValue);
  }
  if (is("/BR:")) {
    if (!ReadValue(value, 0, kHighestBaudRate, number)) return false;
    // The range check has to come before the cast: with a 32-bit int, 4294976896 would otherwise
    // be cut to 9600 and pass as a rate. Within the range, IsBaudRate decides.
    if (!IsBaudRate(static_cast<int>(number))) return Fail(kExitBadValue);
    state_.baud_rate = static_cast<int>(number);
    return true;
  }
  // The device name is taken from the upper-cased copy, unlike the file names, which keep their
  // case.
  if (is("/DEV:")) return state_.device_name.Assign(StripQuotes(value)) || Fail(kExitBadValue);
  if (is("/LOG:")) return SetLogFilePath(state_, StripQuotes(typed)) || Fail(kExitBadValue);
  if (is("/ALOG:")) {
    if (!ReadValue(value, 0, 1, number)) return false;
    state_.log_append = static_cast<int>(number);
    return true;
  }
  if (is("/SVOLT:")) return ParseVolts(value, state_.vcc_millivolts) || Fail(kExitBadValue);
  if (is("/EVK:")) {
    if (!ReadValue(value, 0, 2, number)) return false;
    // 1 and 2 have the same effect here; only 0 lets the target be switched off.
    command_.leave_powered = number != 0;
    return true;
  }
  if (upper == kFileOption) {
    expect_image_file_ = true;
    return true;
  }
  return TakeImageFile(token);
}

bool Parser::TakeSetting(const SettingDef& def, std::string_view value) {
  long long number = 0;
  if (!ParseNumber(value, number, def.minimum, def.maximum)) return Fail(kExitBadValue);
  // The limits apply to the number as typed, before the offset comes off: with an offset of 1, a
  // typed 1 is stored as 0.
  state_.setting(def.index) = static_cast<int>(number) - def.offset;
  return true;
}

bool Parser::TakeCommand(std::string_view value) {
  // A second /CMD: is an error even when it repeats the same word.
  if (command_.batch_command != BatchCommand::kNone) return Fail(kExitCommandTwice);
  for (const CommandWord& word : kCommandWords) {
    if (value == word.word) {
      command_.batch_command = word.command;
      return true;
    }
  }
  return Fail(kExitUnknownCommand);
}

bool Parser::TakeRange(std::string_view value, SettingIndex start, SettingIndex length) {
  std::array<int, 2> numbers{};
  constexpr std::array<int, 2> kMaxima = {kWordMaximum, kWordMaximum};
  // Both numbers are parsed before either is stored, so a bad list leaves the old range whole.
  if (!ParseNumberList(value, numbers, kMaxima)) return Fail(kExitBadValue);
  state_.setting(start) = numbers[0];
  state_.setting(length) = numbers[1];
  return true;
}

bool Parser::TakeReadOutFile(std::string_view value) {
  if (read_out_file_given_) return Fail(kExitMisplacedArgument);
  // Split at the last comma: the file name itself may hold commas.
  const std::size_t comma = value.rfind(',');
  // For "a,b.txt,2" the split gives the file "a,b.txt" and format 2. A missing comma or nothing
  // after the last one is refused, so the format can't be left out.
  if (comma == std::string_view::npos || comma + 1 == value.size()) return Fail(kExitBadValue);
  long long format = 0;
  if (!ParseNumber(value.substr(comma + 1), format, kFormatQxText, kFormatIntelHex)) {
    return Fail(kExitBadValue);
  }
  const std::string_view file = StripQuotes(TrimText(value.substr(0, comma)));
  if (!SetReadOutFilePath(state_, file)) return Fail(kExitBadValue);
  state_.read_out_format = static_cast<int>(format);
  read_out_file_given_ = true;
  return true;
}

bool Parser::TakeImageFile(std::string_view token) {
  if (image_given_) return Fail(kExitMisplacedArgument);
  if (!SetImageFilePath(state_, StripQuotes(token))) return Fail(kExitMisplacedArgument);
  image_given_ = true;
  return true;
}

int Parser::Finish() {
  // Checked only after the last token, so /RFILE: may stand before or after /CMD:READ.
  if (command_.batch_command == BatchCommand::kReadOut && !read_out_file_given_) {
    state_.exit_code = kExitMisplacedArgument;
    return kParseFailed;
  }
  return command_.batch_command != BatchCommand::kNone ? kParseBatchCommand : kParseSettings;
}

template <typename NextToken>
int Parse(NextToken next, ProgramState& state, CommandLineState& command) {
  Parser parser(state, command);
  // The tokens are taken until there is none or an empty one.
  while (const std::optional<std::string_view> token = next()) {
    if (token->empty()) break;
    if (!parser.Take(*token)) return kParseFailed;
  }
  return parser.Finish();
}

}  // namespace

std::optional<std::string_view> Tokenizer::Next() {
  if (done_) return std::nullopt;
  std::size_t start = 0;
  while (start < rest_.size() && rest_[start] == kBlank) ++start;
  if (start == rest_.size()) {
    done_ = true;
    return std::nullopt;
  }
  bool quoted = false;
  std::size_t end = start;
  for (; end < rest_.size(); ++end) {
    // A quote may open in the middle of a token: /LOG:"a b" x gives /LOG:"a b" and then x. Without
    // a closing quote the token runs to the end of the text.
    if (rest_[end] == '"') quoted = !quoted;
    if (rest_[end] == kBlank && !quoted) break;
  }
  const std::string_view token = rest_.substr(start, end - start);
  if (end == rest_.size()) {
    done_ = true;
    rest_ = {};
  } else {
    // Skips the blank that ended the token. If that was the last character, rest_ is now empty and
    // the next call answers nothing.
    rest_ = rest_.substr(end + 1);
  }
  return TrimText(token);
}

int ParseCommandLine(std::string_view text, ProgramState& state, CommandLineState& command) {
  Tokenizer tokens(text);
  return Parse([&tokens] { return tokens.Next(); }, state, command);
}

int ParseArguments(std::span<const std::string> arguments, ProgramState& state,
                   CommandLineState& command) {
  std::size_t next = 0;
  // An empty argument ends the loop in Parse without an error, and the arguments after it are not
  // looked at.
  return Parse(
      [&]() -> std::optional<std::string_view> {
        if (next == arguments.size()) return std::nullopt;
        return TrimText(arguments[next++]);
      },
      state, command);
}

}  // namespace veldor::frontend
