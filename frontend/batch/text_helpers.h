// Text helpers of the command line and the settings file. The number readings are the C
// library's (strtol, strtoul, strtod, atoi) written out, so that they neither depend on the
// process's locale (a toolkit may set one with a decimal comma) nor overflow; those that the
// library reads the same way are the shared text rules.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "veldor/text/text_rules.h"

namespace veldor::frontend {

// The text rules that the program shares with the library (veldor/text/text_rules.h): trimming
// (leading blanks; trailing carriage returns, line feeds and blanks; tabs stay), the C library's
// integer readings and the number lists.
using text::ParseNumber;
using text::ReadLeadingInt;
using text::TrimText;

// A text of two or more characters that begins and ends with a double quote, without these
// two quotes; any other text unchanged.
std::string_view StripQuotes(std::string_view text);

// The text with the ASCII letters upper-cased.
inline std::string ToUpperAscii(std::string_view text) { return text::AsciiUpper(text); }

// Splits the text at commas (empty pieces between commas are skipped), trims each piece and
// reads it as an unsigned number in the notation of ParseNumber. True only when there are as
// many pieces as values, each used up completely and at most its maximum. The values are
// stored as far as they were read.
bool ParseNumberList(std::string_view text, std::span<int> values, std::span<const int> maxima);

// A decimal number as far as it reads: optional sign, digits with an optional decimal point and
// fraction, an optional exponent. `used` is the count of characters that made the number (0
// when there is none, and the value is then 0).
double ReadDecimal(std::string_view text, std::size_t& used);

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
