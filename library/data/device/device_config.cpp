#include "veldor/data/device_config.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>

#include "veldor/data/device_number.h"
#include "veldor/platform/files.h"
#include "veldor/text/text_rules.h"

namespace veldor::data {
namespace {

// The line reader hands out at most this many characters at a time (a 512-byte buffer with
// its terminating zero); a longer line arrives as several lines.
constexpr std::size_t kLinePieceLength = 511;
// One section's lines, each with a terminating zero, plus one more zero at the end.
constexpr std::size_t kSectionBufferSize = 32000;
constexpr std::uint32_t kMaxAddressValue = 0xFFFF;

constexpr char kCommentStart = ';';
constexpr char kKeySeparator = '=';

// ---- Text rules -------------------------------------------------------------------------

// Lines, keys and elements are trimmed, keys upper-cased and lists split as everywhere in the
// system (veldor/text/text_rules.h); the numbers of a list are their digits alone.
bool IsSectionHeader(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Reads exactly maxima.size() numbers, each at most its maximum, or says why not.
bool ParseNumbers(std::span<const std::string_view> elements,
                  std::span<const std::uint32_t> maxima, std::span<std::uint32_t> values,
                  std::string_view what, std::string& why) {
  const text::ListReading reading = text::ReadNumbers(elements, maxima, values, text::Notation::kDigitsOnly);
  const std::string number = "number " + std::to_string(reading.element + 1) + " of " + std::string(what);
  switch (reading.fault) {
    case text::ListReading::Fault::kNone:
      return true;
    case text::ListReading::Fault::kCount:
      why = std::string(what) + " needs exactly " + std::to_string(maxima.size()) + " numbers, not " +
            std::to_string(reading.count);
      return false;
    case text::ListReading::Fault::kNotANumber:
      why = "'" + std::string(reading.text) + "' (" + number +
            ") is not a number (decimal, 0x hexadecimal or 0 octal)";
      return false;
    case text::ListReading::Fault::kAboveMaximum:
      why = number + " is " + std::string(reading.text) + ", above its maximum " +
            std::to_string(maxima[reading.element]);
      return false;
  }
  return false;
}

// Sign, digits with an optional decimal point, optional exponent: nothing else (no "inf", no
// hexadecimal floating point). Gives the decimal order of magnitude of the mantissa's first
// non-zero digit relative to the units place, plus the exponent, saturated; used to tell an
// underflow from an overflow.
std::optional<std::int64_t> DecimalSyntaxOrder(std::string_view s) {
  std::size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  std::int64_t integer_digits = 0;
  std::int64_t leading_fraction_zeros = 0;
  bool nonzero_seen = false;
  bool digits = false;
  for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
    digits = true;
    if (s[at] != '0') nonzero_seen = true;
    if (nonzero_seen) ++integer_digits;
  }
  if (at < s.size() && s[at] == '.') {
    ++at;
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
      digits = true;
      if (s[at] != '0') nonzero_seen = true;
      if (!nonzero_seen) ++leading_fraction_zeros;
    }
  }
  if (!digits) return std::nullopt;
  constexpr std::int64_t kSaturation = 1'000'000'000;
  std::int64_t exponent = 0;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    bool exponent_digits = false;
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
      exponent_digits = true;
      if (exponent < kSaturation) exponent = exponent * 10 + (s[at] - '0');
    }
    if (!exponent_digits) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  if (at != s.size()) return std::nullopt;
  const std::int64_t order = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
  return order + exponent;
}

// A voltage in volts, 0.0 to 20.0 inclusive, as millivolts with the fraction cut off.
std::optional<std::int32_t> ParseVoltage(std::string_view raw) {
  const std::string_view s = text::TrimText(raw);
  const std::optional<std::int64_t> order = DecimalSyntaxOrder(s);
  if (!order) return std::nullopt;
  // The conversion ignores the locale (a program may have set one with a decimal comma) and
  // takes no leading plus.
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double volts = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), volts);
  if (error == std::errc::result_out_of_range) {
    if (*order > 0) return std::nullopt;  // too large for a double: certainly above 20 V
    volts = 0.0;                          // too small for a double: as good as zero
  } else if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  if (!(volts >= 0.0 && volts <= 20.0)) return std::nullopt;
  return static_cast<std::int32_t>(volts * 1000.0);
}

// ---- The overlap check of one description's memory sections -----------------------------

// Sections as first and last address, computed in 32 bits: a section may run past 0xFFFF but
// does not wrap. A section of length 0 holds no address and meets nothing.
//
// An area's sections follow each other without a gap until a start address wraps past 0xFFFF
// (starts are computed in 16 bits), so they are checked and kept as runs: one interval per run
// gives the same verdict as one per section, with a few intervals even for 65535 sections.
class SectionOverlapCheck {
 public:
  void Clear() { intervals_.clear(); }

  // The index of the area's first section that shares an address with a section added before
  // (of an earlier area, or of an earlier run of this one); none when all fit.
  std::optional<std::uint32_t> AddArea(std::uint32_t start, std::uint32_t length,
                                       std::uint32_t count) {
    if (length == 0) return std::nullopt;
    std::uint32_t i = 0;
    while (i < count) {
      const std::uint32_t run_start = (start + i * length) & kMaxAddressValue;
      const std::uint32_t in_run = std::min((kMaxAddressValue - run_start) / length + 1, count - i);
      const std::uint32_t run_last = run_start + in_run * length - 1;
      if (const std::optional<std::uint32_t> met = FirstTaken(run_start, run_last)) {
        return i + (*met - run_start) / length;
      }
      intervals_.emplace(run_start, run_last);
      i += in_run;
    }
    return std::nullopt;
  }

 private:
  // The lowest address of [first, last] that an interval holds already.
  std::optional<std::uint32_t> FirstTaken(std::uint32_t first, std::uint32_t last) const {
    auto next = intervals_.upper_bound(first);
    if (next != intervals_.begin() && std::prev(next)->second >= first) return first;
    if (next != intervals_.end() && next->first <= last) return next->first;
    return std::nullopt;
  }

  std::map<std::uint32_t, std::uint32_t> intervals_;  // first -> last address
};

// ---- Reading lines ----------------------------------------------------------------------

// Ctrl-Z ends a text file, as text-mode reading has always taken it: some tools write one at the
// end. Nothing after it is read.
constexpr char kEndOfText = '\x1A';

// One piece of a line as the reader hands it out: at most 511 characters, ending after its
// line end when the line is short enough. A zero byte ends the text of its piece as the loader
// sees it, so a line of NUL padding is an empty line.
struct Piece {
  std::string text;
  std::size_t line = 0;       // the file's line (from 1) that the piece belongs to
  bool continuation = false;  // not the first piece of that line
};

class TextSource {
 public:
  explicit TextSource(std::string_view text) : text_(text.substr(0, text.find(kEndOfText))) {}

  // The next piece into out; false at the end of the text.
  bool ReadPiece(std::string& out, bool& line_end) {
    if (at_ >= text_.size()) return false;
    const std::string_view window = text_.substr(at_, kLinePieceLength);
    const std::size_t newline = window.find('\n');
    line_end = newline != std::string_view::npos;
    const std::size_t length = line_end ? newline + 1 : window.size();
    out.assign(window.data(), length);
    at_ += length;
    return true;
  }
  bool Failed() const { return false; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

class FileSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}

  // As the C library's line reader with a 512-byte buffer, but knowing the piece's length even
  // when it holds a zero byte.
  bool ReadPiece(std::string& out, bool& line_end) {
    out.clear();
    line_end = false;
    while (!ended_ && out.size() < kLinePieceLength) {
      const int c = std::getc(file_);
      if (c == EOF) break;
      if (c == kEndOfText) {
        ended_ = true;
        break;
      }
      out.push_back(static_cast<char>(c));
      if (c == '\n') {
        line_end = true;
        break;
      }
    }
    return !out.empty();
  }
  bool Failed() const { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  bool ended_ = false;
};

template <typename Source>
class PieceReader {
 public:
  explicit PieceReader(Source& source) : source_(source) {}

  // False at the end of the input (or when reading fails: the source tells).
  bool Next(Piece& piece) {
    piece.line = line_;
    piece.continuation = continuation_;
    bool line_end = false;
    if (!source_.ReadPiece(piece.text, line_end)) return false;
    if (line_end) {
      ++line_;
      continuation_ = false;
    } else {
      continuation_ = true;
    }
    if (const std::size_t zero = piece.text.find('\0'); zero != std::string::npos) {
      piece.text.resize(zero);
    }
    return true;
  }

 private:
  Source& source_;
  std::size_t line_ = 1;
  bool continuation_ = false;
};

// ---- One section ------------------------------------------------------------------------

struct BufferedLine {
  std::string text;
  std::size_t line = 0;
  bool continuation = false;
};

// The lines of the section being read, accounted as the 32000-byte buffer they must fit.
class SectionBuffer {
 public:
  // False when the line and its terminating zero would not fit, one byte staying free for the
  // zero that ends the buffer.
  bool Append(std::string_view text, const Piece& piece) {
    if (used_ + text.size() + 1 > kSectionBufferSize - 1) return false;
    used_ += text.size() + 1;
    lines_.push_back({std::string(text), piece.line, piece.continuation});
    return true;
  }
  void Clear() {
    lines_.clear();
    used_ = 0;
  }
  bool empty() const { return lines_.empty(); }
  const std::vector<BufferedLine>& lines() const { return lines_; }

 private:
  std::vector<BufferedLine> lines_;
  std::size_t used_ = 0;
};

void Fail(LoadFailure* failure, std::size_t line, std::string_view text, std::string reason) {
  if (failure == nullptr) return;
  failure->line = line;
  failure->text = std::string(text);
  failure->reason = std::move(reason);
}

void FailAt(LoadFailure* failure, const BufferedLine& at, std::string reason) {
  if (at.continuation) {
    reason += " (this is the part of line " + std::to_string(at.line) +
              " after its first 511 characters: longer lines are read as several lines)";
  }
  Fail(failure, at.line, at.text, std::move(reason));
}

// Parses one section's lines into a new record at the end of the table.
class SectionParser {
 public:
  explicit SectionParser(DeviceTable& table) : table_(table) {}

  bool Parse(const SectionBuffer& buffer, const Piece& header, LoadFailure* failure) {
    overlap_.Clear();
    DeviceDescription& d = table_.Append();
    State state;
    for (const BufferedLine& line : buffer.lines()) {
      const std::string_view text = text::TrimText(line.text);
      if (text.empty() || text.front() == kCommentStart) continue;
      std::string why;
      if (!ParseKeyLine(text, d, state, why)) {
        FailAt(failure, line, std::move(why));
        return false;
      }
    }
    if (!state.name_seen) {
      // Every other part of the system takes each description to be named.
      Fail(failure, header.line, text::TrimText(header.text), "this section has no DEVICENAME");
      return false;
    }
    if (state.stored_id) d.identification = UnscrambleDeviceId(*state.stored_id, DeviceNumber(d.name));
    return true;
  }

 private:
  struct State {
    bool name_seen = false;
    bool id_seen = false;
    bool options_seen = false;
    bool vcc_seen = false;
    bool vprog_seen = false;
    bool vfuse_seen = false;
    bool pmode_seen = false;
    std::uint32_t memdef_counter = 1;
    std::uint32_t memprotect_counter = 0;
    std::optional<IdentificationWords> stored_id;
  };

  static bool Once(bool& seen, const std::string& key, std::string& why) {
    if (seen) {
      why = key + " may appear only once in a section";
      return false;
    }
    seen = true;
    return true;
  }

  bool ParseKeyLine(std::string_view line, DeviceDescription& d, State& state, std::string& why) {
    // Leading '=' are passed over; the key runs to the next '='; the value is everything
    // after that one.
    const std::size_t key_begin = line.find_first_not_of(kKeySeparator);
    const std::size_t separator =
        key_begin == std::string_view::npos ? std::string_view::npos : line.find(kKeySeparator, key_begin);
    if (separator == std::string_view::npos) {
      why = "not a key line: KEY=VALUE expected";
      return false;
    }
    const std::string key = text::AsciiUpper(text::TrimText(line.substr(key_begin, separator - key_begin)));
    const std::string_view value = line.substr(separator + 1);
    if (value.empty()) {
      why = "no value after '='";
      return false;
    }

    if (key == "DEVICENAME") return Once(state.name_seen, key, why) && ParseName(value, d, why);
    if (key == "DEVICEID") return Once(state.id_seen, key, why) && ParseId(value, state, why);
    if (key == "DEFAULTOPTIONS") {
      return Once(state.options_seen, key, why) && ParseOptions(value, d, why);
    }
    if (key.starts_with("MEMDEF")) return ParseArea(key, value, d, state, why);
    if (key.starts_with("MEMPROTECT")) return ParseProtection(key, value, d, state, why);
    if (key == "VCC") return Once(state.vcc_seen, key, why) && ParseVcc(value, d, why);
    if (key == "VPROG") return Once(state.vprog_seen, key, why) && ParseOneVoltage(key, value, d.vprog, why);
    if (key == "VFUSE") return Once(state.vfuse_seen, key, why) && ParseOneVoltage(key, value, d.vfuse, why);
    if (key == "PMODE") return Once(state.pmode_seen, key, why) && ParsePmode(value, d, why);
    why = "unknown key '" + key + "'";
    return false;
  }

  static bool ParseName(std::string_view value, DeviceDescription& d, std::string& why) {
    const std::string_view name = text::TrimText(value);
    if (name.empty()) {
      why = "DEVICENAME is empty";
      return false;
    }
    d.name = std::string(name);
    return true;
  }

  static bool ParseId(std::string_view value, State& state, std::string& why) {
    state.stored_id = ParseDeviceIdValue(text::TrimText(value));
    if (!state.stored_id) {
      why = "DEVICEID must be 0x followed by exactly 48 hexadecimal digits and nothing else";
      return false;
    }
    return true;
  }

  static bool ParseOptions(std::string_view value, DeviceDescription& d, std::string& why) {
    const std::vector<std::string_view> elements = text::SplitList(value);
    std::array<std::uint32_t, kDefaultOptionCount> values{};
    if (!ParseNumbers(elements, kDefaultOptionMaxima, values, "DEFAULTOPTIONS", why)) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      d.default_options[i] = static_cast<std::int32_t>(values[i]);
    }
    return true;
  }

  bool ParseArea(const std::string& key, std::string_view value, DeviceDescription& d,
                 State& state, std::string& why) {
    const std::string expected = "MEMDEF" + std::to_string(state.memdef_counter);
    if (key != expected) {
      why = "'" + key + "' where " + expected +
            " is due: memory areas are numbered MEMDEF1, MEMDEF2, ... in order";
      return false;
    }
    const std::string upper = text::AsciiUpper(value);
    const std::vector<std::string_view> elements = text::SplitList(upper);
    if (elements.empty()) {
      why = key + " needs a memory kind letter and three numbers (start, length, count)";
      return false;
    }
    const std::string_view letter = text::TrimText(elements.front());
    const std::size_t kind = letter.size() == 1 ? kMemoryKindLetters.find(letter.front())
                                                : std::string_view::npos;
    if (kind == std::string_view::npos) {
      why = "memory kind '" + std::string(letter) + "' is not one of R, E, F, I, C, P";
      return false;
    }
    constexpr std::array<std::uint32_t, 3> kMaxima = {kMaxAddressValue, kMaxAddressValue,
                                                      kMaxAddressValue};
    std::array<std::uint32_t, 3> numbers{};
    if (!ParseNumbers(std::span(elements).subspan(1), kMaxima, numbers,
                      key + " (start, length, count after the kind)", why)) {
      return false;
    }
    const MemoryArea area{static_cast<std::uint32_t>(kind), numbers[0], numbers[1], numbers[2]};
    if (area.count < 1) {
      why = "the count of " + key + " is 0; an area has at least one section";
      return false;
    }
    d.areas.push_back(area);
    if (const std::optional<std::uint32_t> i = overlap_.AddArea(area.start, area.length, area.count)) {
      why = key + " section " + std::to_string(*i + 1) + " at " +
            Hex((area.start + *i * area.length) & kMaxAddressValue) +
            " shares addresses with a memory section defined before it";
      return false;
    }
    ++state.memdef_counter;
    return true;
  }

  static bool ParseProtection(const std::string& key, std::string_view value, DeviceDescription& d,
                              State& state, std::string& why) {
    const std::string expected =
        state.memprotect_counter == 0 ? std::string("MEMPROTECT")
                                      : "MEMPROTECT" + std::to_string(state.memprotect_counter + 1);
    if (key != expected) {
      why = "'" + key + "' where " + expected +
            " is due: protected ranges are MEMPROTECT, MEMPROTECT2, MEMPROTECT3, ... in order";
      return false;
    }
    constexpr std::array<std::uint32_t, 2> kMaxima = {kMaxAddressValue, kMaxAddressValue};
    std::array<std::uint32_t, 2> numbers{};
    if (!ParseNumbers(text::SplitList(value), kMaxima, numbers, key + " (start, length)", why)) {
      return false;
    }
    d.protected_ranges.push_back({numbers[0], numbers[1]});
    ++state.memprotect_counter;
    return true;
  }

  static bool Voltage(std::string_view element, std::string_view what, std::int32_t& millivolts,
                      std::string& why) {
    const std::optional<std::int32_t> value = ParseVoltage(element);
    if (!value) {
      why = "'" + std::string(text::TrimText(element)) + "' (" + std::string(what) +
            ") is not a voltage from 0.0 to 20.0";
      return false;
    }
    millivolts = *value;
    return true;
  }

  static bool ParseVcc(std::string_view value, DeviceDescription& d, std::string& why) {
    // Further comma-separated text after the third voltage is not looked at.
    const std::vector<std::string_view> elements = text::SplitList(value);
    if (elements.size() < 3) {
      why = "VCC needs three voltages: minimum, maximum, minimum for programming";
      return false;
    }
    return Voltage(elements[0], "VCC minimum", d.vcc_min, why) &&
           Voltage(elements[1], "VCC maximum", d.vcc_max, why) &&
           Voltage(elements[2], "VCC minimum for programming", d.vcc_min_program, why);
  }

  static bool ParseOneVoltage(const std::string& key, std::string_view value,
                              std::int32_t& millivolts, std::string& why) {
    const std::vector<std::string_view> elements = text::SplitList(value);
    if (elements.empty()) {
      why = key + " needs a voltage";
      return false;
    }
    return Voltage(elements.front(), key, millivolts, why);
  }

  // Only the leading digits count: "1x" is 1.
  static bool ParsePmode(std::string_view value, DeviceDescription& d, std::string& why) {
    std::string_view s = text::TrimText(value);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
      negative = s.front() == '-';
      s.remove_prefix(1);
    }
    const text::NumberReading digits = text::LeadingDecimal(s);
    if (digits.used == 0) {
      why = "PMODE must start with a number";
      return false;
    }
    const long long number = negative ? -digits.value : digits.value;
    if (number < 0 || number > kMaxProgrammingMode) {
      why = "PMODE must be 0, 1 or 2";
      return false;
    }
    d.pmode = static_cast<std::int32_t>(number);
    return true;
  }

  static std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
  }

  DeviceTable& table_;
  SectionOverlapCheck overlap_;
};

template <typename Source>
bool Load(Source& source, DeviceTable& table, LoadFailure* failure) {
  table.Clear();
  bool ok = true;
  try {
    SectionParser parser(table);
    SectionBuffer buffer;
    PieceReader<Source> reader(source);
    Piece piece;
    Piece header;
    bool section_open = false;
    while (reader.Next(piece)) {
      const std::string_view line = text::TrimText(piece.text);
      if (line.empty()) continue;
      if (IsSectionHeader(line)) {
        if (section_open && !parser.Parse(buffer, header, failure)) {
          ok = false;
          break;
        }
        buffer.Clear();
        section_open = true;
        header = piece;
        continue;
      }
      // Lines before the first header go into the buffer too, and are dropped at the header.
      if (!buffer.Append(line, piece)) {
        Fail(failure, piece.line, line,
             section_open ? "the section does not fit its 32000-byte buffer"
                          : "the text before the first section does not fit the 32000-byte "
                            "section buffer");
        ok = false;
        break;
      }
    }
    if (ok && source.Failed()) {
      Fail(failure, 0, {}, "the file could not be read to its end");
      ok = false;
    }
    // A header as the last line opens a section that adds nothing.
    if (ok && section_open && !buffer.empty()) ok = parser.Parse(buffer, header, failure);
  } catch (const std::bad_alloc&) {
    Fail(failure, 0, {}, "out of memory");
    ok = false;
  }
  if (!ok) table.Clear();
  return ok;
}

}  // namespace

int DeviceTable::DeviceCount() const {
  return records_.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(records_.size());
}

const DeviceDescription* DeviceTable::DeviceAt(std::size_t index) const {
  return index < records_.size() ? &records_[index] : nullptr;
}

const DeviceDescription* DeviceTable::Find(std::string_view name) const {
  for (const DeviceDescription& d : records_) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

void DeviceTable::Clear() {
  // Frees the records' texts and arrays and the array itself.
  std::vector<DeviceDescription>().swap(records_);
}

DeviceDescription& DeviceTable::Append() { return records_.emplace_back(); }

bool LoadDeviceConfig(const std::string& path, DeviceTable& table, LoadFailure* failure) {
  // Only a regular file: a pipe under the name would block the load until its writer came.
  const platform::UniqueFile file = platform::OpenRegular(path, platform::FileAccess::kRead);
  if (!file) {
    table.Clear();
    Fail(failure, 0, {}, "cannot open " + path + " as a file");
    return false;
  }
  FileSource source(file.get());
  return Load(source, table, failure);
}

bool LoadDeviceConfigText(std::string_view text, DeviceTable& table, LoadFailure* failure) {
  TextSource source(text);
  return Load(source, table, failure);
}

}  // namespace veldor::data
