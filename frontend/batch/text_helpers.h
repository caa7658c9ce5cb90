// Text helpers of the command line and the settings file. The number readings are the C
// library's (strtol, strtoul, strtod, atoi) written out, so that they neither depend on the
// process's locale (a toolkit may set one with a decimal comma) nor overflow.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace veldor::frontend {

// Without leading blanks and without trailing carriage returns, line feeds and blanks. Tabs
// stay: they are no separators of this program's texts.
std::string_view TrimText(std::string_view text);

// A text of two or more characters that begins and ends with a double quote, without these
// two quotes; any other text unchanged.
std::string_view StripQuotes(std::string_view text);

// The text with the ASCII letters upper-cased.
std::string ToUpperAscii(std::string_view text);

// Reads a signed integer: leading white space, an optional sign, then digits in base 16 after
// "0x" or "0X", in base 8 after a leading 0, in base 10 otherwise, up to the first character
// that is not a digit of its base. Stores the value (saturated to the 64-bit range) and answers
// true only when the number used up the whole text and lies within minimum and maximum. An
// empty text reads as 0 and is used up; a text with white space or a sign only is not.
bool ParseNumber(std::string_view text, long long& value, long long minimum, long long maximum);

// Splits the text at commas (empty pieces between commas are skipped), trims each piece and
// reads it as an unsigned number in the notation of ParseNumber. True only when there are as
// many pieces as values, each used up completely and at most its maximum. The values are
// stored as far as they were read.
bool ParseNumberList(std::string_view text, std::span<int> values, std::span<const int> maxima);

// A decimal number as far as it reads: optional sign, digits with an optional decimal point and
// fraction, an optional exponent. `used` is the count of characters that made the number (0
// when there is none, and the value is then 0).
double ReadDecimal(std::string_view text, std::size_t& used);

// The leading decimal integer of the text as atoi reads it (0 when there are no digits),
// saturated to the int range.
int ReadLeadingInt(std::string_view text);

// Volts to millivolts with the fraction dropped. A volt value read from a decimal text (3.3)
// is a binary fraction a hair below the written value; it counts as the written value.
int VoltsToMillivolts(double volts);

// "%.1f" of the value, with a decimal point whatever the locale.
std::string FormatOneDecimal(double value);

// printf formatting of one of the program's own formats (the string table's) into a string.
template <typename... Args>
std::string FormatText(std::string_view format, Args... args) {
  const std::string f(format);
  const int n = std::snprintf(nullptr, 0, f.c_str(), args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), f.c_str(), args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace veldor::frontend
