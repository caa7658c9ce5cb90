// The project settings file: an INI-style file beside the image file whose section
// PROGRAMDEVICE adds protected ranges and may lift the device's protection.
//
//   [PROGRAMDEVICE]
//   USERMEMPROTECT=0xF000,0x200     start, length: never written by the image's data
//   USERMEMPROTECT2=0xFC00,0x100    further ranges numbered 2, 3, ... without gaps
//   DISABLEQXMEMPROTECT=1           1: the device's protected ranges may be written
#include <array>
#include <string>
#include <string_view>

#include "veldor/api/programming.h"
#include "veldor/platform/profile.h"
#include "veldor/text/text_rules.h"

namespace veldor::api {
namespace {

constexpr std::string_view kUserProtectKey = "USERMEMPROTECT";
constexpr std::string_view kOverrideKey = "DISABLEQXMEMPROTECT";
constexpr std::uint32_t kMaxAddress = 0xFFFF;

}  // namespace

bool ApplyProjectLines(const std::vector<std::string>& lines, data::MemoryImage& image) {
  unsigned protections = 0;
  for (const std::string& raw : lines) {
    if (raw.size() > kMaxProjectLine) return false;
    const std::string_view line = text::TrimText(raw);
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    const std::string key = text::AsciiUpper(text::TrimText(line.substr(0, equals)));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);

    if (key.starts_with(kUserProtectKey)) {
      // The keys follow one another without gaps: a missing or repeated number would silently
      // drop or replace a range that the user meant to protect.
      const std::string expected =
          protections == 0 ? std::string(kUserProtectKey)
                           : std::string(kUserProtectKey) + std::to_string(protections + 1);
      if (key != expected) return false;
      // The same list reading as the program's number lists (its /ERANGE: option).
      constexpr std::array<std::uint32_t, 2> kMaxima = {kMaxAddress, kMaxAddress};
      std::array<std::uint32_t, 2> range{};
      if (!text::ReadNumberList(value, kMaxima, range, text::Notation::kLikeStrtoul).ok()) return false;
      if (!image.ProtectRange(static_cast<std::uint16_t>(range[0]), static_cast<std::uint16_t>(range[1]),
                              data::ProtectLevel::kUser)) {
        return false;
      }
      ++protections;
    } else if (key == kOverrideKey) {
      constexpr std::array<std::uint32_t, 1> kMaximum = {1};
      std::array<std::uint32_t, 1> on{};
      if (!text::ReadNumberList(value, kMaximum, on, text::Notation::kLikeStrtoul).ok()) return false;
      image.SetProtectionOverride(on[0] != 0);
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
