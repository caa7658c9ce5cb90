#include "batch/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace veldor::frontend {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitIn(char c, int base) {
  int digit = 99;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

// The start that the C library's number readings share: white space, then an optional sign.
// Moves i past both; true for a minus.
bool SkipSpaceAndSign(std::string_view text, std::size_t& i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return text[i++] == '-';
  return false;
}

// The strtol reading: the value and how many characters it used (0 when there was no number).
struct IntegerReading {
  long long value = 0;
  std::size_t used = 0;
};

IntegerReading ReadInteger(std::string_view text) {
  std::size_t i = 0;
  const bool negative = SkipSpaceAndSign(text, i);
  int base = 10;
  if (i < text.size() && text[i] == '0') {
    // "0x" counts as a prefix only when a hexadecimal digit follows; "0x" alone is the number 0
    // followed by an "x".
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitIn(text[i + 2], 16) >= 0) {
      base = 16;
      i += 2;
    } else {
      base = 8;
    }
  }
  const std::size_t first_digit = i;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long magnitude = 0;
  bool saturated = false;
  for (; i < text.size(); ++i) {
    const int digit = DigitIn(text[i], base);
    if (digit < 0) break;
    if (!saturated && magnitude > (kMax - digit) / base) saturated = true;
    if (!saturated) magnitude = magnitude * base + digit;
  }
  if (i == first_digit) return {};  // no digits: no number at all
  if (saturated) magnitude = kMax;
  return {negative ? -magnitude : magnitude, i};
}

}  // namespace

std::string_view TrimText(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  std::size_t last = text.size();
  while (last > first &&
         (text[last - 1] == ' ' || text[last - 1] == '\r' || text[last - 1] == '\n')) {
    --last;
  }
  return text.substr(first, last - first);
}

std::string_view StripQuotes(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool ParseNumber(std::string_view text, long long& value, long long minimum, long long maximum) {
  const IntegerReading reading = ReadInteger(text);
  value = reading.value;
  const bool used_up = reading.used == text.size();
  return used_up && value >= minimum && value <= maximum;
}

bool ParseNumberList(std::string_view text, std::span<int> values, std::span<const int> maxima) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view piece = text.substr(start, comma - start);
    start = comma + 1;
    if (piece.empty()) continue;
    if (count >= values.size()) return false;
    const std::string_view trimmed = TrimText(piece);
    const IntegerReading reading = ReadInteger(trimmed);
    // An unsigned reading: a negative number wraps far above any maximum ("-0" stays 0).
    if (reading.used != trimmed.size() || reading.value < 0 || reading.value > maxima[count]) {
      return false;
    }
    values[count] = static_cast<int>(reading.value);
    ++count;
  }
  return count == values.size();
}

double ReadDecimal(std::string_view text, std::size_t& used) {
  used = 0;
  std::size_t i = 0;
  const bool negative = SkipSpaceAndSign(text, i);
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  // An exponent counts only with at least one digit; "3e" is the number 3 followed by "e".
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(text.data() + mantissa, text.data() + i, value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone then: a huge exponent is infinite, a tiny one zero.
    const std::string_view exponent = text.substr(mantissa, i - mantissa);
    value = exponent.find("e-") != std::string_view::npos ||
                    exponent.find("E-") != std::string_view::npos
                ? 0.0
                : std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc()) {
    return 0.0;
  }
  used = i;
  return negative ? -value : value;
}

int ReadLeadingInt(std::string_view text) {
  std::size_t i = 0;
  const bool negative = SkipSpaceAndSign(text, i);
  long long magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = std::min<long long>(magnitude * 10 + (text[i] - '0'),
                                    std::numeric_limits<int>::max() + 1LL);
  }
  const long long value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

int VoltsToMillivolts(double volts) {
  // Far below a millivolt, far above the error of a binary fraction of a few volts.
  constexpr double kRepresentationSlack = 1e-6;
  const double millivolts = volts * 1000.0;
  const double cut = millivolts >= 0 ? std::floor(millivolts + kRepresentationSlack)
                                     : std::ceil(millivolts - kRepresentationSlack);
  constexpr double kLimit = std::numeric_limits<int>::max();
  if (!(cut < kLimit) || !(cut > -kLimit)) return 0;  // also NaN
  return static_cast<int>(cut);
}

std::string FormatOneDecimal(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  if (result.ec != std::errc()) return "0.0";
  return std::string(text, result.ptr);
}

}  // namespace veldor::frontend
