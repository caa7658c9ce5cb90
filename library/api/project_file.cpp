// The project settings file: an INI-style file beside the image file whose section
// PROGRAMDEVICE adds protected ranges and may lift the device's protection.
//
//   [PROGRAMDEVICE]
//   USERMEMPROTECT=0xF000,0x200     start, length: never written by the image's data
//   USERMEMPROTECT2=0xFC00,0x100    further ranges numbered 2, 3, ... without gaps
//   DISABLEQXMEMPROTECT=1           1: the device's protected ranges may be written
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include "veldor/api/programming.h"
#include "veldor/platform/profile.h"

namespace veldor::api {
namespace {

constexpr std::string_view kUserProtectKey = "USERMEMPROTECT";
constexpr std::string_view kOverrideKey = "DISABLEQXMEMPROTECT";
constexpr std::uint32_t kMaxAddress = 0xFFFF;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Leading blanks; trailing carriage returns, line feeds and blanks.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// One number in the notation of the settings: decimal, "0x" hexadecimal or leading-0 octal,
// after optional white space and sign. The whole text must be the number; an empty text is 0.
// Read as unsigned, so a negative number lies above every maximum.
std::optional<std::uint32_t> ParseUnsigned(std::string_view text, std::uint32_t maximum) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
    text.remove_prefix(1);
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      text.size() > 2 && DigitValue(text[2]) < 16) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && text[0] == '0') {
    base = 8;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;  // the number ends before the text does
    // Saturates: anything this large is above every maximum anyway.
    value = std::min<std::uint64_t>(value * static_cast<unsigned>(base) + static_cast<unsigned>(digit),
                                    std::uint64_t{1} << 40);
  }
  if (negative && value != 0) return std::nullopt;
  if (value > maximum) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Exactly N numbers separated by commas (empty pieces between commas are skipped), each
// trimmed and at most maximum.
template <std::size_t N>
std::optional<std::array<std::uint32_t, N>> ParseNumbers(std::string_view text,
                                                         std::uint32_t maximum) {
  std::array<std::uint32_t, N> values{};
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) {
      if (count == N) return std::nullopt;
      const auto value = ParseUnsigned(Trim(piece), maximum);
      if (!value) return std::nullopt;
      values[count++] = *value;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count != N) return std::nullopt;
  return values;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

bool ApplyProjectLines(const std::vector<std::string>& lines, data::MemoryImage& image) {
  unsigned protections = 0;
  for (const std::string& raw : lines) {
    if (raw.size() > kMaxProjectLine) return false;
    const std::string_view line = Trim(raw);
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    const std::string key = UpperCase(Trim(line.substr(0, equals)));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);

    if (key.starts_with(kUserProtectKey)) {
      // The keys follow one another without gaps: a missing or repeated number would silently
      // drop or replace a range that the user meant to protect.
      const std::string expected =
          protections == 0 ? std::string(kUserProtectKey)
                           : std::string(kUserProtectKey) + std::to_string(protections + 1);
      if (key != expected) return false;
      const auto range = ParseNumbers<2>(value, kMaxAddress);
      if (!range) return false;
      if (!image.ProtectRange(static_cast<std::uint16_t>((*range)[0]),
                              static_cast<std::uint16_t>((*range)[1]), data::ProtectLevel::kUser)) {
        return false;
      }
      ++protections;
    } else if (key == kOverrideKey) {
      const auto on = ParseNumbers<1>(value, 1);
      if (!on) return false;
      image.SetProtectionOverride((*on)[0] != 0);
    } else {
      return false;
    }
  }
  return true;
}

bool ApplyProjectFile(const char* project_file, data::MemoryImage& image) {
  if (project_file == nullptr || *project_file == '\0') return true;
  // The whole section, every line whole: a section cut at some buffer size could end in the
  // middle of a range and protect less than the file says.
  return ApplyProjectLines(platform::ReadProfileSection(project_file, kProjectSection), image);
}

}  // namespace veldor::api
