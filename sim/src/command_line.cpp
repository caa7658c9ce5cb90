/*
 * Turns the program's arguments into a CommandLine, or into nothing plus an error text, and builds
 * the texts for the help and the chip list. ParseCommandLine walks the arguments once from left to
 * right, fetches an option's value before it looks at which option it is, checks the value with
 * the small parsers and stores it in cl. The first bad argument ends the walk and drops the
 * options gathered so far. A repeated option replaces its earlier value, except --faults and
 * --delay, which add up. Flags such as help are only recorded; acting on them is left to the
 * caller.
 */
#include "zora/sim/command_line.h"

#include <charconv>

#include "zora/sim/chip_model.h"
#include "zora/sim/protocol.h"

namespace zora::sim {

namespace {

// Writes out only on success. In base 16 from_chars takes neither a 0x prefix nor a sign, so the
// prefix is stripped by hand: 0x28 and 28 both give 40, while a bare 0x is refused as empty.
bool ParseHex(std::string_view text, std::uint32_t max, std::uint32_t& out) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty()) return false;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Refuses text without digits or beyond 32 bits (ec), leftovers such as the x in 28x (end) and
  // values above max. The max test is what lets callers narrow the result to 8 or 16 bits without
  // loss.
  if (ec != std::errc{} || end != text.data() + text.size() || value > max) return false;
  out = value;
  return true;
}

// Unlike ParseHex this parses straight into out, so a failure can still change it: 12x returns
// false and leaves 12 behind. Callers pass a local and drop it on false.
bool ParseDecimal(std::string_view text, std::uint32_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

bool PrintableName(std::string_view name) {
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, the second one catches them.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// A command that runs longer than this would only hang the host.
constexpr std::uint32_t kMaxDelayMs = 600'000;
// The longest latency timer common converters can be set to.
constexpr std::uint32_t kMaxLatencyMs = 255;

}  // namespace

// error may be null; it is written only on failure.
std::optional<CommandLine> ParseCommandLine(std::span<const std::string_view> args,
                                            std::string* error) {
  CommandLine cl;
  auto fail = [&](std::string message) -> std::optional<CommandLine> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto arg = args[i];
    // Moves i on, so that the loop does not read the value as an option. The next argument is
    // taken as it stands: --link --pace makes --pace the path.
    auto value = [&](std::string_view& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string_view v;
    // An option that reads v must stand both in this list and in the chain below. Missing here, it
    // would see an empty v, and its value would be parsed as the next option.
    const bool takes_value = arg == "--link" || arg == "--chip" || arg == "--baud" ||
                             arg == "--faults" || arg == "--delay" || arg == "--model" ||
                             arg == "--firmware" || arg == "--hardware" || arg == "--state" ||
                             arg == "--log" || arg == "--latency";
    if (takes_value && !value(v)) return fail(std::string(arg) + " needs a value");

    if (arg == "--help" || arg == "-h") {
      // No early exit: arguments after --help are still checked, and a bad one fails the whole
      // line.
      cl.help = true;
    } else if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--list-chips") {
      cl.list_chips = true;
    } else if (arg == "--pace") {
      cl.options.pace = true;
    } else if (arg == "--silent") {
      cl.options.silent = true;
    } else if (arg == "--link") {
      cl.options.link_path = std::string(v);
    } else if (arg == "--chip") {
      // kNoChipName is accepted without a lookup; other names must be found.
      if (v != kNoChipName && FindChipModel(v) == nullptr) {
        return fail("--chip: no chip model is called '" + std::string(v) +
                    "' (--list-chips shows them)");
      }
      cl.options.chip = std::string(v);
    } else if (arg == "--state") {
      if (v.empty()) return fail("--state needs a file name");
      cl.options.state_file = std::string(v);
    } else if (arg == "--log") {
      cl.options.log_file = std::string(v);
    } else if (arg == "--baud") {
      std::uint32_t baud = 0;
      // The text must parse before AdapterRateFor sees baud; passing both tests is what allows the
      // dereference below.
      if (!ParseDecimal(v, baud) || !AdapterRateFor(baud)) {
        return fail("--baud: " + std::string(v) +
                    " is not an adapter rate (9600, 19200, 38400, 56000 or 57600, 115200)");
      }
      cl.options.initial_rate = *AdapterRateFor(baud);
    } else if (arg == "--faults") {
      std::string why;
      auto plan = FaultPlan::Parse(v, &why);
      if (!plan) return fail("--faults: " + why);
      // Merged rather than assigned, so that several --faults options add up; a seed in a later
      // one replaces the earlier seed.
      cl.options.faults.Merge(*plan);
    } else if (arg == "--delay") {
      const auto colon = v.find(':');
      std::uint32_t code = 0;
      std::uint32_t ms = 0;
      // The npos test must come first: npos + 1 wraps to 0, and the second substr would take the
      // whole text for the milliseconds. 28:500 gives code 0x28 (40) and 500 ms; 100:5 fails
      // because 0x100 is above 0xFF.
      if (colon == std::string_view::npos || !ParseHex(v.substr(0, colon), 0xFF, code) ||
          !ParseDecimal(v.substr(colon + 1), ms) || ms > kMaxDelayMs) {
        return fail("--delay: expected CODE:MS with a hexadecimal code, e.g. 28:500, got '" +
                    std::string(v) + "'");
      }
      cl.options.delays.push_back({static_cast<std::uint8_t>(code), std::chrono::milliseconds(ms)});
    } else if (arg == "--latency") {
      std::uint32_t ms = 0;
      if (!ParseDecimal(v, ms) || ms > kMaxLatencyMs) {
        return fail("--latency: expected the converter's latency timer in milliseconds, 0 to " +
                    std::to_string(kMaxLatencyMs) + ", got '" + std::string(v) + "'");
      }
      cl.options.latency = std::chrono::milliseconds(ms);
    } else if (arg == "--model") {
      // The length test also refuses an empty name, which PrintableName alone would accept.
      if (v.size() != kModelNameLength || !PrintableName(v)) {
        return fail("--model: the name must be 10 printable characters, e.g. ZRA-NUV610");
      }
      cl.options.model = std::string(v);
    } else if (arg == "--firmware" || arg == "--hardware") {
      std::uint32_t version = 0;
      // Hexadecimal even without a prefix: 0203 is stored as 0x0203 (515), not as 203.
      if (!ParseHex(v, 0xFFFF, version)) {
        return fail(std::string(arg) + ": expected a hexadecimal word, e.g. 0203");
      }
      (arg == "--firmware" ? cl.options.firmware : cl.options.hardware) =
          static_cast<std::uint16_t>(version);
    } else {
      return fail("unknown option '" + std::string(arg) + "' (see --help)");
    }
  }
  return cl;
}

// Option names, defaults and limits are written out by hand, so a change to them in the parsers
// has to be repeated in this text.
std::string UsageText() {
  return R"(Usage: zora-sim [options]

A simulated ZORA-VELDOR programming adapter on a pseudo-terminal. Prints the port's path on
one line, then serves until interrupted (SIGINT or SIGTERM).

  --link PATH       make PATH a symbolic link to the port (an old link is replaced, any other
                    file is left alone and the program stops); printed instead of the device
  --chip NAME       chip model behind the adapter (default ZORA16F216); "none" leaves the
                    cable empty: the adapter works, nothing answers on JTAG
  --list-chips      list the chip models and exit
  --state FILE      load the chip's memory and fuse from FILE when it exists, save them at
                    exit (format below)
  --baud RATE       the adapter's rate at start: 9600 (default), 19200, 38400, 56000 (57600),
                    115200; simulates an adapter left at another rate
  --pace            send at the line rate in real time (default: answer at once)
  --latency MS      a USB-serial converter's latency timer between adapter and host: what
                    the adapter sends is passed on at each multiple of MS milliseconds since
                    the first byte held (0, the default: none; common converters: 16)
  --faults PLAN     inject faults (may be repeated), see below
  --delay CODE:MS   command CODE (hexadecimal) takes MS milliseconds before it answers;
                    status requests meanwhile answer "still busy" (may be repeated)
  --model NAME      the 10-character model name of the identification (default ZRA-NUV610)
  --firmware HEX    firmware version word (default 0203)
  --hardware HEX    hardware version word (default 0101)
  --log FILE        write every byte and event as text lines
  --silent          answer nothing: a line with no adapter on it
  --help            this text
  --version         the simulator's version

Fault PLAN: comma-separated items
  KIND@N            at the N-th command frame received (from 1, retransmissions included)
  KIND%P            in P percent of the frames (decimals allowed)
  seed=S            seed of the generator for the percent items (default 1)
KIND:
  drop-cmd          the frame never reaches the adapter
  drop-ans          executed, but the answer is lost (the adapter keeps it for a replay)
  corrupt-cmd       one byte of the frame arrives with bits flipped
  corrupt-ans       one byte of the answer arrives with bits flipped
  busy:K            the answer is held back; K status requests answer "still busy"
  error             the frame is refused with the error byte
  garble:N          after the next baud change the rate is wrong for N bytes each way
  cut               the line goes dead (the pseudo-terminal is closed)
  power             the chip loses its supply
  recoverable       (with % only) one of drop-cmd, drop-ans, corrupt-cmd, corrupt-ans, busy:1..3
Example: --faults recoverable%5,seed=7,error@12

State FILE: Intel-Hex of the chip's memory with its name and fuse in comment lines first:
  ; zora-sim chip state
  ; chip=ZORA16F216
  ; fuse=intact             (or blown)
  :10C000000031000240B2805A2001...
  :00000001FF
Saving writes ROM, EPROM, flash and OTP in records of 16 bytes, leaving out records that are
all 0xFF (erased); loading accepts data records for any memory of the chip (RAM too), lines
starting with ';', record types 02/04 with base 0, and ignores start address records. A file
that names another chip is refused.

Exit codes: 0 after a clean stop, 1 when the port cannot be set up or the state file cannot be
read or written, 2 for bad options.
)";
}

std::string ChipListText() {
  std::string text = "Chip models:\n";
  for (const auto& model : ChipModels()) {
    std::string name = model.name;
    // Pads to a column of 16; a longer name is not cut but pushes its summary to the right.
    if (name.size() < 16) name.resize(16, ' ');
    text += "  " + name + " " + model.summary + "\n";
  }
  // The subtraction is unsigned, so kNoChipName must not exceed 16 characters: the count would
  // wrap to a huge number.
  text += "  " + std::string(kNoChipName) + std::string(16 - kNoChipName.size(), ' ') +
          " no chip on the cable\n";
  return text;
}

}  // namespace zora::sim
