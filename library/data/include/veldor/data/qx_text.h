// QX-Text, the system's own plain-text image format:
//
//   @F000                                             address line: 1 to 4 hex digits
//   31 40 00 0A B2 40 80 5A 20 01 D2 C3 21 00 D2 D3   data line: 1 to 16 bytes of 1 or 2 hex digits
//   22 00 FF 3F                                       a short line ends its block
//   q                                                 end line ("q" or "Q")
//
// Lines are trimmed (leading blanks; trailing CR, LF and blanks) and empty lines skipped. A line
// of 16 bytes is continued by the next data line at the following address; any other block needs
// a new address line. No line may run past 0xFFFF, and the file is complete only when its last
// non-empty line is an end line (lines after an earlier "q" are read like any other).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "veldor/data/image_file.h"
#include "veldor/data/memory_image.h"

namespace veldor::data {

// Reads QX-Text line by line into a memory image as image data (LoadWords, data mode).
class QxTextReader {
 public:
  explicit QxTextReader(MemoryImage& image) : image_(image) {}

  // Takes the next line as the input gives it (untrimmed, without its line end). Answers the
  // read's result when this line ends it: a malformed line, or a byte that the image refuses.
  std::optional<int> Line(std::string_view line);
  // The result when the input ends: complete, or -24 without a final end line.
  int End() const;

 private:
  MemoryImage& image_;
  int line_number_ = 0;
  bool end_seen_ = false;
  bool data_allowed_ = false;
  std::uint32_t address_ = 0;  // may reach 0x10000 after a line that ends at 0xFFFF
};

// The whole text; results as image_file (kFileComplete, -24, a line, kInvalidTargetAddress + line).
// The bytes that the image accepted before a failure stay in it.
int ReadQXText(std::string_view text, MemoryImage& image);
// As ReadQXText; -22 when the file cannot be opened or reading it fails.
int ReadQXTextFile(const std::filesystem::path& path, MemoryImage& image);

// Writes words as QX-Text: an address line wherever the words do not continue the previous ones,
// data lines of 16 bytes, the last line of a block shorter and ended by a blank, lines ended by
// CR LF, and "q" at the end.
class QxTextWriter {
 public:
  // Creates or truncates the file; false when it cannot be created. Each file starts with an
  // address line.
  bool Open(const std::filesystem::path& path);
  void Open(std::unique_ptr<OutputSink> sink);
  bool is_open() const { return sink_ != nullptr; }
  // Appends the words (low byte first) that belong at address. False when no file is open or the
  // words would run past 0xFFFF.
  bool WriteWords(std::uint16_t address, std::span<const std::uint16_t> words);
  // Ends the file with "q" and closes it; false when no file is open or not all of the text
  // could be written (a full disk).
  bool Close();

 private:
  // No 16-bit address equals it, so that a new file starts with an address line.
  static constexpr std::uint32_t kNoAddress = 0x10000000;

  std::unique_ptr<OutputSink> sink_;
  std::uint32_t next_address_ = kNoAddress;
  unsigned line_bytes_ = 0;
};

}  // namespace veldor::data
