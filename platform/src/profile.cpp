// Profile files, read and written as text in portable C++ (see profile.h for the rules).
#include "veldor/platform/profile.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>

#include "veldor/platform/file_names.h"

namespace veldor::platform {
namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kNewLineEnd = "\r\n";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// One line of the file: its text and the line end that followed it ("\r\n", "\n", or nothing
// for a last line without one), kept so that rewriting the file changes no other line.
struct Line {
  std::string text;
  std::string end;
};

// Only a regular file is read: a folder or a pipe under the name is no profile file (and a pipe
// would block the reader).
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t lf = content.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back({content.substr(start), ""});
      break;
    }
    const bool crlf = lf > start && content[lf - 1] == '\r';
    const std::size_t text_end = crlf ? lf - 1 : lf;
    lines.push_back({content.substr(start, text_end - start), crlf ? "\r\n" : "\n"});
    start = lf + 1;
  }
  return lines;
}

std::vector<Line> LoadLines(const std::string& path) {
  const auto content = ReadWholeFile(path);
  return content ? SplitLines(*content) : std::vector<Line>{};
}

// The name of a section header line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  const std::string_view inner = trimmed.substr(1);
  return Trim(inner.substr(0, inner.find(']')));
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

std::optional<Entry> EntryOf(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Entry{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1))};
}

// The lines [first, last) of the first section of that name: first is the line after its
// header. Nothing when there is no such section.
struct SectionSpan {
  std::size_t header;
  std::size_t first;
  std::size_t last;
};

std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto found = SectionName(lines[i].text);
    if (!found || !SameName(*found, name)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !SectionName(lines[end].text)) ++end;
    return SectionSpan{i, i + 1, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindEntry(const std::vector<Line>& lines, const SectionSpan& section,
                                     std::string_view key) {
  for (std::size_t i = section.first; i < section.last; ++i) {
    const auto entry = EntryOf(lines[i].text);
    if (entry && SameName(entry->key, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> FindValue(const std::string& path, const std::string& section,
                                     const std::string& key) {
  const std::vector<Line> lines = LoadLines(path);
  const auto span = FindSection(lines, section);
  if (!span) return std::nullopt;
  const auto index = FindEntry(lines, *span, key);
  if (!index) return std::nullopt;
  return std::string(EntryOf(lines[*index].text)->value);
}

std::string_view StripMatchingQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The integer reading of profile values: the arithmetic runs in 32-bit unsigned and wraps, as
// the number does on the system whose files these are.
int ReadProfileNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint32_t base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= static_cast<int>(base)) break;
    value = value * base + static_cast<std::uint32_t>(digit);
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

bool HasLineBreak(std::string_view text) {
  return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

bool ValidForWriting(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view trimmed_section = Trim(section);
  const std::string_view trimmed_key = Trim(key);
  if (trimmed_section.empty() || trimmed_key.empty()) return false;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  if (section.find(']') != std::string_view::npos) return false;
  if (key.find('=') != std::string_view::npos) return false;
  return trimmed_key.front() != '[' && trimmed_key.front() != ';';
}

std::string JoinLines(const std::vector<Line>& lines) {
  std::string content;
  for (const Line& line : lines) {
    content += line.text;
    content += line.end;
  }
  return content;
}

bool WriteInPlace(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return !out.fail();
}

// A name for the new contents beside the file, in the same folder so that the rename stays
// within one file system, and unlikely to meet another writer's.
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x%04x.tmp", random(), counter++ & 0xFFFFu);
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

// Replaces the file's contents as one step: the new contents go to a temporary file in the
// same folder, which then takes the file's place by a rename. A process ended at any moment
// leaves either the old file or the new one, never an empty or half-written file. A link is
// followed, so the link stays and its target gets the new contents; the file keeps its
// permissions.
bool WriteWholeFile(const std::string& path, const std::string& content) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target = PathFromText(path);
  if (target.empty()) return false;
  if (fs::is_symlink(target, error)) {
    target = fs::weakly_canonical(target, error);
    if (error) return false;
  }
  const fs::file_status old_status = fs::status(target, error);
  const bool replacing = fs::exists(old_status);
  if (replacing && !fs::is_regular_file(old_status)) return false;

  const fs::path temporary = TemporaryNameBeside(target);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // A folder that takes no new file, around a file that may be written: the file is
    // rewritten in place, as the only way left.
    if (!out) return replacing && WriteInPlace(target, content);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    out.close();
    if (out.fail()) {
      fs::remove(temporary, error);
      return false;
    }
  }
  if (replacing) fs::permissions(temporary, old_status.permissions(), error);
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& fallback) {
  const auto value = FindValue(path, section, key);
  if (!value) return fallback;
  return std::string(StripMatchingQuotes(*value));
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int fallback) {
  const auto value = FindValue(path, section, key);
  if (!value || value->empty()) return fallback;
  return ReadProfileNumber(*value);
}

std::vector<std::string> ReadProfileSection(const std::string& path, const std::string& section) {
  const std::vector<Line> lines = LoadLines(path);
  std::vector<std::string> result;
  const auto span = FindSection(lines, section);
  if (!span) return result;
  for (std::size_t i = span->first; i < span->last; ++i) {
    if (const auto entry = EntryOf(lines[i].text)) {
      std::string item(entry->key);
      item += '=';
      item += entry->value;
      result.push_back(std::move(item));
      continue;
    }
    const std::string_view trimmed = Trim(lines[i].text);
    if (!trimmed.empty() && trimmed.front() != ';') result.emplace_back(trimmed);
  }
  return result;
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
  if (!ValidForWriting(section, key, value)) return false;
  const auto content = ReadWholeFile(path);
  // A file that is there but cannot be read is never replaced by one that holds only this key.
  std::error_code error;
  if (!content && std::filesystem::exists(path, error)) return false;
  std::vector<Line> lines = content ? SplitLines(*content) : std::vector<Line>{};
  const std::string new_entry = std::string(Trim(key)) + "=" + value;

  if (const auto span = FindSection(lines, section)) {
    if (const auto index = FindEntry(lines, *span, key)) {
      // The key keeps the spelling the file gives it.
      Line& line = lines[*index];
      line.text = std::string(EntryOf(line.text)->key) + "=" + value;
    } else {
      std::size_t insert_at = span->first;
      for (std::size_t i = span->first; i < span->last; ++i) {
        if (!Trim(lines[i].text).empty()) insert_at = i + 1;
      }
      // The line before the new one may be the last of the file without a line end.
      if (insert_at > 0 && lines[insert_at - 1].end.empty()) {
        lines[insert_at - 1].end = kNewLineEnd;
      }
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at),
                   Line{new_entry, std::string(kNewLineEnd)});
    }
  } else {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = kNewLineEnd;
    lines.push_back(Line{"[" + std::string(Trim(section)) + "]", std::string(kNewLineEnd)});
    lines.push_back(Line{new_entry, std::string(kNewLineEnd)});
  }

  const std::string updated = JoinLines(lines);
  if (content && updated == *content) return true;
  return WriteWholeFile(path, updated);
}

}  // namespace veldor::platform
