// The text rules that the library and the program share, so that a text means the same to both:
// how a line or a piece is trimmed, how digits and numbers are read, and how a comma-separated
// list of numbers with maxima is taken. Callers keep their own error texts; the readings here say
// only what was found and where it stopped.
//
// The notation of numbers is decimal, hexadecimal after "0x" or "0X", or octal after a leading 0.
// Two readings of it exist, and each caller uses exactly one:
//   - the C library's (strtol, strtoul with base 0): white space and a sign may come first, and
//     the number ends at the first character that is not a digit of its base; used by the
//     program's command line, its settings, and the project settings file beside an image file;
//   - the digits alone (kDigitsOnly): nothing but the prefix and the digits, at least one digit;
//     used by DEVICE.CFG, where every element of a list must be a number and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veldor::text {

// Leading blanks; trailing carriage returns, line feeds and blanks. Only the blank (code 32):
// a tab is no white space of these texts and stays where it is.
std::string_view TrimText(std::string_view text);

// The text with the ASCII letters upper-cased, whatever the process's locale.
char AsciiUpper(char c);
std::string AsciiUpper(std::string_view text);

// The value of a digit of bases up to 36 (0-9, then a-z or A-Z), or none.
std::optional<unsigned> DigitValue(char c);
// A hexadecimal digit (either case), or none.
std::optional<std::uint8_t> HexDigit(char c);
// A number of 1 to max_digits hexadecimal digits and nothing else, or none.
std::optional<std::uint32_t> HexNumber(std::string_view digits, std::size_t max_digits);

// How far a number reaches from the start of a text: its value and the count of characters it
// used (0: no number there, and the value is 0).
struct NumberReading {
  long long value = 0;
  std::size_t used = 0;
};

// Decimal digits from the very start, saturated to the range of long long.
NumberReading LeadingDecimal(std::string_view text);
// The C library's strtol with base 0: white space (blank, tab, CR, LF, VT, FF), an optional sign,
// then the digits of the notation; "0x" is a prefix only when a hexadecimal digit follows (else
// it reads as 0). Saturated to the range of long long.
NumberReading ReadInteger(std::string_view text);
// atoi: white space, a sign and decimal digits as far as they go; 0 without digits; saturated
// to the range of int.
int ReadLeadingInt(std::string_view text);

// ReadInteger that must use up the whole text and lie within minimum and maximum; the value is
// stored in any case. An empty text reads as 0 and is used up; white space or a sign alone is not.
bool ParseNumber(std::string_view text, long long& value, long long minimum, long long maximum);

enum class Notation {
  kLikeStrtoul,  // ReadInteger over the whole text, not negative ("-0" is 0)
  kDigitsOnly,   // the prefix and at least one digit, nothing else
};
// An unsigned number that is the whole text, in the given reading; none when it is not one.
// Saturated at 2^32 (above every maximum of these texts).
std::optional<std::uint64_t> ReadUnsigned(std::string_view text, Notation notation);

// The pieces between commas; empty pieces (consecutive commas, a comma at either end) are no
// elements. The pieces are not trimmed.
std::vector<std::string_view> SplitList(std::string_view text);

// What reading a list of numbers found: the count of elements, the count of values stored (those
// read before the first element that failed), and the fault. A wrong count of elements is the
// fault even where an element fails too; for a fault of an element, `element` is its index and
// `text` the element, trimmed.
struct ListReading {
  enum class Fault { kNone, kCount, kNotANumber, kAboveMaximum };
  Fault fault = Fault::kNone;
  std::size_t count = 0;
  std::size_t stored = 0;
  std::size_t element = 0;
  std::string_view text;
  bool ok() const { return fault == Fault::kNone; }
};

// Exactly maxima.size() elements, each trimmed (TrimText) and read as a number in the notation,
// each at most its maximum. The elements are read in order, as far as maxima and values reach,
// into values.
ListReading ReadNumbers(std::span<const std::string_view> elements, std::span<const std::uint32_t> maxima,
                        std::span<std::uint32_t> values, Notation notation);
// The same over the elements of SplitList(text).
ListReading ReadNumberList(std::string_view text, std::span<const std::uint32_t> maxima,
                           std::span<std::uint32_t> values, Notation notation);

}  // namespace veldor::text
