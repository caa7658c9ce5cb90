/*
 * Implements the subcommands of a command-line tool for DEVICE.CFG files and DEVICEID values. Run
 * picks the command from the first argument, checks the number of arguments and returns the
 * command's exit code. Check and List load a table through LoadOrReport and print from it; List
 * derives the readable lines of each device from its description. Scramble and Unscramble touch no
 * file: they parse their arguments and convert the words with the device number of the given name
 * as key. Nothing is kept between calls, and results and messages go to separate streams.
 */
#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "veldor/data/device_config.h"
#include "veldor/data/device_id.h"
#include "veldor/data/device_number.h"
#include "veldor/data/identification_tables.h"

namespace zora::devcfg {
namespace {

using veldor::data::DeviceDescription;
using veldor::data::IdentificationWords;
namespace data = veldor::data;

// Written to out when help is asked for, but to err when it follows the message of UsageError.
constexpr std::string_view kUsage =
    "usage: zora-devcfg check FILE\n"
    "       zora-devcfg list FILE\n"
    "       zora-devcfg scramble NAME WORD...\n"
    "       zora-devcfg unscramble NAME VALUE\n"
    "       zora-devcfg --help | --version\n"
    "\n"
    "  check       load a DEVICE.CFG as the library does; name the first malformed line\n"
    "  list        show every device: memory map, protection, voltages, mode, identification\n"
    "  scramble    turn 12 plain identification words into the DEVICEID value for NAME\n"
    "  unscramble  turn the DEVICEID value of NAME back into its 12 plain words\n"
    "\n"
    "WORD: a 16-bit hexadecimal word (1 to 4 digits, 0x optional); twelve in all, as separate\n"
    "arguments or separated by commas. Word n holds identification bytes 2n (low) and 2n+1:\n"
    "word 0 the identification number, word 1 the comparison mask, words 2-9 the expected\n"
    "identification block, byte 20 the JTAG identification, bytes 21-22 the fuse value.\n"
    "VALUE: 0x followed by 48 hexadecimal digits, as DEVICEID= holds it. The scrambling is\n"
    "keyed by the device number of NAME (its characters 10, 9, 8 read as hex), so a value\n"
    "belongs to one name.\n"
    "\n"
    "Exit codes: 0 success, 1 the file cannot be read or is malformed, 2 bad command line.\n";

// The digits are a minimum width, not a limit: Hex(0x1F) gives "0x001F", and 0x100FF keeps its
// five digits. The buffer holds the prefix and the eight digits of a full 32-bit value.
std::string Hex(std::uint32_t value, int digits = 4) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string PlainHex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// Whole-number arithmetic, with the remainder padded to three places: 2050 gives "2.050 V", not
// "2.50 V".
std::string Volts(std::int32_t millivolts) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%03d V", millivolts / 1000, millivolts % 1000);
  return text;
}

// Returns the exit code so that a caller can report and leave in one statement.
int UsageError(std::ostream& err, std::string_view message) {
  err << "zora-devcfg: " << message << "\n\n" << kUsage;
  return kExitUsage;
}

// Loads like the library; on failure tells where and why.
bool LoadOrReport(const std::string& path, data::DeviceTable& table, std::ostream& err) {
  data::LoadFailure failure;
  if (data::LoadDeviceConfig(path, table, &failure)) return true;
  if (failure.line == 0) {
    err << path << ": error: " << failure.reason << "\n";
  } else {
    err << path << ":" << failure.line << ": error: " << failure.reason << "\n"
        << "  " << failure.line << " | " << failure.text << "\n";
  }
  err << "The library refuses the whole file (\"DEVICE.CFG corrupted!\").\n";
  return false;
}

// Reports only the count of descriptions; a failed load has already been explained on err by
// LoadOrReport.
int Check(const std::string& path, std::ostream& out, std::ostream& err) {
  data::DeviceTable table;
  if (!LoadOrReport(path, table, err)) return kExitInvalidFile;
  out << path << ": OK, " << table.DeviceCount() << " device description"
      << (table.DeviceCount() == 1 ? "" : "s") << "\n";
  return kExitOk;
}

// Indexed by the kind_index of a memory area, as data::kMemoryKindLetters is, so both must keep
// the same order. A new kind needs an entry here, or ListDevice reads past the end.
constexpr std::string_view kKindNames[] = {"RAM",   "EPROM", "main flash", "information flash",
                                           "ROM",   "OTP"};

std::string_view PmodeText(std::int32_t pmode) {
  switch (pmode) {
    case 0: return "flash written through JTAG";
    case 1: return "flash written by a routine in target RAM (basic clock)";
    case 2: return "flash written by a routine in target RAM (frequency-locked loop)";
    default: return "?";
  }
}

// Turns the mask word into a readable list. A table row counts when its mask bit is set: first 4
// and count 2 give "bytes 4-5", and a byte mask of 0xF0 adds " & 0xF0". The JTAG and fuse bits
// have no byte range to show and are tested on their own after the table.
std::string ComparedItems(const IdentificationWords& id) {
  const std::uint16_t mask = id[data::id_layout::kMaskWord];
  std::string items;
  auto add = [&](const std::string& item) { items += (items.empty() ? "" : ", ") + item; };
  for (const data::ComparisonRow& row : data::IdentificationComparisonTable()) {
    if ((mask & row.mask_bit) == 0) continue;
    std::string item = row.count == 1 ? "byte " + std::to_string(row.first)
                                      : "bytes " + std::to_string(row.first) + "-" +
                                            std::to_string(row.first + row.count - 1);
    if (row.byte_mask != 0xFF) item += " & " + Hex(row.byte_mask, 2);
    add(item);
  }
  if ((mask & data::kCompareJtagId) != 0) add("JTAG identification");
  if ((mask & data::kCompareFuses) != 0) add("fuse value");
  return items.empty() ? "nothing" : items;
}

// The revision byte is block byte 2; the description may pin it wholly, partly or not at all.
std::string ReadOutVerdict(const IdentificationWords& id) {
  const std::uint16_t number = id[data::id_layout::kNumberWord];
  const std::uint16_t mask = id[data::id_layout::kMaskWord];
  const std::uint8_t expected = data::IdentificationByte(id, data::id_layout::kBlockFirstByte + 2);
  // Mask bit 0x0002 pins the high half of the revision byte and 0x0004 the low half. With only the
  // first set and 0x21 expected, the revisions 0x20 to 0x2F are accepted, 16 in all; with neither
  // set, all 256 are.
  const auto pinned = static_cast<std::uint8_t>(((mask & 0x0002) != 0 ? 0xF0 : 0) |
                                                ((mask & 0x0004) != 0 ? 0x0F : 0));
  int accepted = 0;
  int prohibited = 0;
  // The counter is wider than a byte, because an 8-bit one would wrap to 0 and never reach 256.
  for (unsigned r = 0; r < 256; ++r) {
    const auto revision = static_cast<std::uint8_t>(r);
    // The XOR leaves the bits that differ; only a difference in a pinned bit rules the revision
    // out.
    if (((revision ^ expected) & pinned) != 0) continue;
    ++accepted;
    prohibited += data::IsReadOutProhibited(number, revision) ? 1 : 0;
  }
  // At least one revision is always accepted, the expected byte itself, so this case and the next
  // cannot both hold.
  if (prohibited == 0) return "allowed";
  if (prohibited == accepted) return "PROHIBITED without programming";
  return "prohibited for " + std::to_string(prohibited) + " of the " + std::to_string(accepted) +
         " revision bytes the description accepts";
}

// Prints one device as a block of labelled lines. The index counts from 0 and is shown from 1.
void ListDevice(std::size_t index, const DeviceDescription& d, std::ostream& out) {
  const std::string pad = "    ";
  out << "[" << index + 1 << "] " << d.name << "    device number "
      << Hex(data::DeviceNumber(d.name), 3) << "\n";

  out << pad << "memory     ";
  if (d.areas.empty()) out << "none\n";
  for (std::size_t i = 0; i < d.areas.size(); ++i) {
    const data::MemoryArea& a = d.areas[i];
    // Multiplied in 64 bits so that a large length and count cannot wrap. An area at 0x1100 with
    // 120 pieces of 0x200 has 0xF000 bytes and ends at 0x100FF.
    const std::uint64_t bytes = std::uint64_t{a.length} * a.count;
    if (i > 0) out << pad << "           ";
    out << data::kMemoryKindLetters[a.kind_index] << " " << Hex(a.start);
    // An empty area has no last address; subtracting 1 would name the one before its start.
    if (bytes > 0) out << "-" << Hex(static_cast<std::uint32_t>(a.start + bytes - 1));
    else out << "      ";
    char counts[48];
    std::snprintf(counts, sizeof counts, "  %4u x 0x%04X  ", a.count, a.length);
    out << counts << kKindNames[a.kind_index] << "\n";
  }

  out << pad << "protected  ";
  if (d.protected_ranges.empty()) out << "none\n";
  for (std::size_t i = 0; i < d.protected_ranges.size(); ++i) {
    const data::ProtectedRange& r = d.protected_ranges[i];
    if (i > 0) out << pad << "           ";
    out << Hex(r.start);
    // As with the areas, a range of length 0 shows its start alone.
    if (r.length > 0) out << "-" << Hex(r.start + r.length - 1);
    out << " (" << r.length << " bytes)\n";
  }

  out << pad << "Vcc        " << Volts(d.vcc_min) << " to " << Volts(d.vcc_max)
      << ", programming from " << Volts(d.vcc_min_program) << "\n";
  // A stored 0 stands for no such voltage, here and for VFUSE, and is not shown as 0.000 V.
  out << pad << "VPROG      " << (d.vprog == 0 ? "none" : Volts(d.vprog)) << "\n";
  out << pad << "VFUSE      " << (d.vfuse == 0 ? "none (the fuse may not be blown)" : Volts(d.vfuse))
      << "\n";
  out << pad << "PMODE      " << d.pmode << ": " << PmodeText(d.pmode) << "\n";
  out << pad << "options   ";
  for (const std::int32_t o : d.default_options) {
    // Small options appear in decimal, larger ones in hexadecimal: 9 gives "9" and 10 gives
    // "0x000A". A negative value takes the decimal side and never reaches the unsigned cast.
    out << " " << (o > 9 ? Hex(static_cast<std::uint32_t>(o)) : std::to_string(o));
  }
  out << "\n";

  const IdentificationWords& id = d.identification;
  out << pad << "words     ";
  for (const std::uint16_t w : id) out << " " << PlainHex(w, 4);
  out << "\n";
  const std::uint16_t number = id[data::id_layout::kNumberWord];
  // Looked up by the number alone; no result means the table knows no address for it, which the
  // listing says instead of leaving the line out.
  const std::optional<std::uint16_t> address = data::KnownIdentificationAddress(number);
  out << pad << "number     " << Hex(number) << ", "
      << (address ? "known at " + Hex(*address) : std::string("NOT KNOWN at any address"))
      << "\n";
  out << pad << "compares   " << ComparedItems(id) << " (mask " << Hex(id[data::id_layout::kMaskWord])
      << ")\n";
  out << pad << "block     ";
  // The block is shown byte by byte in block order, through IdentificationByte, so the order of
  // bytes within a word does not matter here.
  for (std::size_t i = 0; i < data::id_layout::kBlockLength; ++i) {
    out << " " << PlainHex(data::IdentificationByte(id, data::id_layout::kBlockFirstByte + i), 2);
  }
  out << "\n";
  // The shift binds tighter than the OR, so a low byte 0x34 and a high byte 0x12 give 0x1234.
  const unsigned fuses = unsigned{data::IdentificationByte(id, data::id_layout::kFuseLowByte)} |
                         unsigned{data::IdentificationByte(id, data::id_layout::kFuseHighByte)} << 8;
  out << pad << "JTAG id    " << Hex(data::IdentificationByte(id, data::id_layout::kJtagIdByte), 2)
      << "    fuses " << Hex(fuses) << "\n";
  out << pad << "read-out   " << ReadOutVerdict(id) << "\n";
}

int List(const std::string& path, std::ostream& out, std::ostream& err) {
  data::DeviceTable table;
  if (!LoadOrReport(path, table, err)) return kExitInvalidFile;
  const auto& all = table.descriptions();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) out << "\n";
    ListDevice(i, all[i], out);
  }
  return kExitOk;
}

// One word: 1 to 4 hexadecimal digits, "0x" optional.
bool ParseWord(std::string_view text, std::uint16_t& word) {
  // The prefix goes only when something follows it. "0x" alone stays whole and fails below at the
  // x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // Checked after the prefix is gone, so "0x12AB" passes. Four digits fill 16 bits, and the cast
  // at the end loses nothing.
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else return false;
    value = value * 16 + digit;
  }
  // Reached only when every character was a digit; on failure word keeps its old value.
  word = static_cast<std::uint16_t>(value);
  return true;
}

// Warns but does not stop: the caller goes on and uses 0 as the key.
void WarnAboutKey(const std::string& name, std::ostream& err) {
  if (data::DeviceNumber(name) == 0) {
    err << "zora-devcfg: warning: '" << name
        << "' gives device number 0 (characters 8 to 10 of the name are not hex digits)\n";
  }
}

// Gathers words from all arguments in order, whether separate, joined by commas or mixed: "1,2"
// and "3" give three words. The first bad word ends the command before anything is written to out.
int Scramble(const std::string& name, const std::vector<std::string>& word_args,
             std::ostream& out, std::ostream& err) {
  std::vector<std::uint16_t> words;
  for (const std::string& arg : word_args) {
    std::string_view rest = arg;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      // Without a comma the position is npos, and substr then takes the whole remainder.
      const std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      // Empty pieces are skipped, so a list may end in a comma or be typed as "1, 2", where the
      // shell splits at the blank.
      if (item.empty()) continue;
      std::uint16_t word = 0;
      if (!ParseWord(item, word)) {
        return UsageError(err, "'" + std::string(item) + "' is not a 16-bit hexadecimal word");
      }
      words.push_back(word);
    }
  }
  // Must come before the copy below, which runs over all words and has no bound of its own.
  if (words.size() != data::kIdentificationWordCount) {
    return UsageError(err, "scramble needs exactly 12 words, got " + std::to_string(words.size()));
  }
  WarnAboutKey(name, err);
  IdentificationWords plain{};
  std::copy(words.begin(), words.end(), plain.begin());
  // Only the value goes to out; the warning went to err, so redirected output holds nothing else.
  out << data::FormatDeviceIdValue(data::ScrambleDeviceId(plain, data::DeviceNumber(name)))
      << "\n";
  return kExitOk;
}

// Undoes Scramble when given the same name, since the key comes from the name and is not checked
// against the value. The words come out as four digits without prefix, separated by blanks, a form
// that scramble takes as arguments.
int Unscramble(const std::string& name, const std::string& value, std::ostream& out,
               std::ostream& err) {
  const std::optional<IdentificationWords> stored = data::ParseDeviceIdValue(value);
  if (!stored) {
    return UsageError(err, "'" + value + "' is not a DEVICEID value (0x and 48 hex digits)");
  }
  WarnAboutKey(name, err);
  const IdentificationWords plain = data::UnscrambleDeviceId(*stored, data::DeviceNumber(name));
  for (std::size_t i = 0; i < plain.size(); ++i) out << (i > 0 ? " " : "") << PlainHex(plain[i], 4);
  out << "\n";
  return kExitOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Has to precede the access to args[0].
  if (args.empty()) return UsageError(err, "no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return kExitOk;
  }
  if (command == "--version") {
    out << "zora-devcfg " << ZORA_DEVCFG_VERSION << "\n";
    return kExitOk;
  }
  if (command == "check" || command == "list") {
    // The exact count guarantees that args[1] exists and that surplus arguments are refused, not
    // ignored.
    if (args.size() != 2) return UsageError(err, command + " takes one FILE");
    return command == "check" ? Check(args[1], out, err) : List(args[1], out, err);
  }
  if (command == "scramble") {
    // Only a lower bound, because the twelve words may arrive as one comma-separated argument;
    // Scramble counts them once they are split.
    if (args.size() < 3) return UsageError(err, "scramble takes NAME and 12 words");
    return Scramble(args[1], {args.begin() + 2, args.end()}, out, err);
  }
  if (command == "unscramble") {
    if (args.size() != 3) return UsageError(err, "unscramble takes NAME and VALUE");
    return Unscramble(args[1], args[2], out, err);
  }
  return UsageError(err, "unknown command '" + command + "'");
}

}  // namespace zora::devcfg
