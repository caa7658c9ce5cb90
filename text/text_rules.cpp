/*
 * Scans text views with an index and no shared state. DigitsFrom is the core of the number
 * readings: LeadingDecimal, ReadInteger and ReadUnsigned settle the base and what may come before
 * the digits, let it gather the digits, and learn from the index it leaves how much was used.
 * ReadNumberList cuts a text with SplitList and passes the pieces to ReadNumbers, which trims each
 * and reads it through ReadUnsigned. Views that come back point into the caller's characters,
 * which must outlive them.
 */
#include "veldor/text/text_rules.h"

#include <algorithm>
#include <limits>

namespace veldor::text {
namespace {

constexpr char kBlank = ' ';
constexpr char kListSeparator = ',';

// The white space of the C library's number readings in the "C" locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<unsigned> DigitIn(char c, unsigned base) {
  const std::optional<unsigned> digit = DigitValue(c);
  // A letter can be a digit in general and still end a number here: '8' is none in base 8, 'g'
  // none in base 16.
  return digit && *digit < base ? digit : std::nullopt;
}

// White space, then an optional sign: moves at past both; true for a minus.
bool SkipSpaceAndSign(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) return text[at++] == '-';
  return false;
}

// Digits of the base from at on: the magnitude, saturated at max, and where they end.
std::uint64_t DigitsFrom(std::string_view text, std::size_t& at, unsigned base, std::uint64_t max) {
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const std::optional<unsigned> digit = DigitIn(text[at], base);
    if (!digit) break;
    // Tested before multiplying, so the product can neither wrap nor pass max. With max 2^32 and
    // base 16, seven F digits give 0x0FFFFFFF, just the limit, so an eighth still fits as
    // 0xFFFFFFFF and a ninth gives max. From then on the value stays at max while at still moves
    // past the remaining digits.
    magnitude = magnitude > (max - *digit) / base ? max : magnitude * base + *digit;
  }
  return magnitude;
}

}  // namespace

std::string_view TrimText(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && text[first] == kBlank) ++first;
  // The end never moves below first, so a text of blanks alone gives an empty view.
  std::size_t last = text.size();
  while (last > first && (text[last - 1] == kBlank || text[last - 1] == '\r' || text[last - 1] == '\n')) --last;
  return text.substr(first, last - first);
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

std::optional<unsigned> DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

std::optional<std::uint8_t> HexDigit(char c) {
  const std::optional<unsigned> digit = DigitIn(c, 16);
  if (!digit) return std::nullopt;
  return static_cast<std::uint8_t>(*digit);
}

std::optional<std::uint32_t> HexNumber(std::string_view digits, std::size_t max_digits) {
  // Eight hexadecimal digits fill 32 bits exactly; a larger max_digits is refused whatever the
  // text, so value below cannot overflow.
  if (digits.empty() || digits.size() > max_digits || max_digits > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const std::optional<std::uint8_t> digit = HexDigit(c);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

NumberReading LeadingDecimal(std::string_view text) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  std::size_t at = 0;
  const std::uint64_t magnitude = DigitsFrom(text, at, 10, kMax);
  return {static_cast<long long>(magnitude), at};
}

NumberReading ReadInteger(std::string_view text) {
  std::size_t at = 0;
  const bool negative = SkipSpaceAndSign(text, at);
  unsigned base = 10;
  if (at < text.size() && text[at] == '0') {
    // The look-ahead decides: "0x1F" is 31 with 4 characters used, while "0xg" falls to base 8,
    // reads the 0 and stops at the x with 1 used.
    if (at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') && HexDigit(text[at + 2])) {
      base = 16;
      at += 2;
    } else {
      // The 0 itself is not skipped but read as an octal digit, so that "0" alone counts as a
      // number. "010" is 8.
      base = 8;
    }
  }
  const std::size_t first_digit = at;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  const auto magnitude = static_cast<long long>(DigitsFrom(text, at, base, kMax));
  if (at == first_digit) return {};  // no digits: no number at all
  // Negating cannot overflow, because the magnitude is at most the maximum of long long.
  return {negative ? -magnitude : magnitude, at};
}

int ReadLeadingInt(std::string_view text) {
  std::size_t at = 0;
  const bool negative = SkipSpaceAndSign(text, at);
  // Always decimal, unlike ReadInteger: "010" gives 10 and "-0x10" gives 0.
  const long long magnitude = LeadingDecimal(text.substr(at)).value;
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

bool ParseNumber(std::string_view text, long long& value, long long minimum, long long maximum) {
  const NumberReading reading = ReadInteger(text);
  value = reading.value;
  return reading.used == text.size() && value >= minimum && value <= maximum;
}

std::optional<std::uint64_t> ReadUnsigned(std::string_view text, Notation notation) {
  // One more than the largest 32-bit value, so an overlong number still fails the comparison with
  // its maximum in ReadNumbers instead of wrapping to a small one.
  constexpr std::uint64_t kSaturation = std::uint64_t{1} << 32;
  if (notation == Notation::kLikeStrtoul) {
    const NumberReading reading = ReadInteger(text);
    // A negative number would wrap far above any maximum ("-0" stays 0).
    if (reading.used != text.size() || reading.value < 0) return std::nullopt;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(reading.value), kSaturation);
  }
  // A lone "0" has no prefix to remove and is read as decimal. "0x" becomes empty below and is
  // refused; "08" becomes "8", which is no octal digit.
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::size_t at = 0;
  const std::uint64_t value = DigitsFrom(text, at, base, kSaturation);
  if (at != text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitList(std::string_view text) {
  std::vector<std::string_view> elements;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a further comma the piece runs to the end of the text, and the step past it ends the
    // loop. ",,5," yields the single element "5".
    const std::size_t comma = std::min(text.find(kListSeparator, at), text.size());
    if (comma > at) elements.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return elements;
}

ListReading ReadNumbers(std::span<const std::string_view> elements, std::span<const std::uint32_t> maxima,
                        std::span<std::uint32_t> values, Notation notation) {
  ListReading reading;
  reading.count = elements.size();
  // Bounded by all three spans, since their sizes are compared only after the loop; values may
  // thus be partly written even when the count is wrong.
  const std::size_t readable = std::min({elements.size(), maxima.size(), values.size()});
  for (std::size_t i = 0; i < readable && reading.ok(); ++i) {
    const std::string_view element = TrimText(elements[i]);
    const std::optional<std::uint64_t> value = ReadUnsigned(element, notation);
    // With maxima 15 and 255, the elements "3" and "0x100" store 3, then stop with kAboveMaximum
    // at element 1, as 256 exceeds 255.
    if (!value || *value > maxima[i]) {
      reading.fault = value ? ListReading::Fault::kAboveMaximum : ListReading::Fault::kNotANumber;
      reading.element = i;
      reading.text = element;
      break;
    }
    values[i] = static_cast<std::uint32_t>(*value);
    reading.stored = i + 1;
  }
  // Must follow the loop to override a fault of an element. Too little room in values counts as
  // this fault too.
  if (elements.size() != maxima.size() || values.size() < maxima.size()) reading.fault = ListReading::Fault::kCount;
  return reading;
}

ListReading ReadNumberList(std::string_view text, std::span<const std::uint32_t> maxima,
                           std::span<std::uint32_t> values, Notation notation) {
  const std::vector<std::string_view> elements = SplitList(text);
  // The vector ends here, but the text in the result stays valid: it points into the caller's
  // text, not into the vector.
  return ReadNumbers(elements, maxima, values, notation);
}

}  // namespace veldor::text
