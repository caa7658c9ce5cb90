#include "batch/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace veldor::frontend {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The start that the C library's number readings share: white space, then an optional sign.
// Moves i past both; true for a minus.
bool SkipSpaceAndSign(std::string_view text, std::size_t& i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return text[i++] == '-';
  return false;
}

}  // namespace

std::string_view StripQuotes(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

bool ParseNumberList(std::string_view text, std::span<int> values, std::span<const int> maxima) {
  const std::vector<std::uint32_t> limits(maxima.begin(), maxima.end());
  std::vector<std::uint32_t> read(std::min(values.size(), limits.size()));
  const text::ListReading reading = text::ReadNumberList(text, limits, read, text::Notation::kLikeStrtoul);
  for (std::size_t i = 0; i < reading.stored; ++i) values[i] = static_cast<int>(read[i]);
  return reading.ok();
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
