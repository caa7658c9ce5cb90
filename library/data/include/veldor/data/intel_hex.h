// Intel-Hex image files with 16-bit addresses and extended segment addresses.
//
//   :10F000003140000AB240805A2001D2C32100D2D33D    count 0x10, address 0xF000, type 00, data,
//   :00000001FF                                    checksum; the end record
//
// Every field is pairs of hex digits (either case when read); the checksum is the two's
// complement of the sum of all bytes before it. Records the reader accepts: 00 data, 01 end,
// 02 extended segment address (base = value × 16, at most 0xFFFF), 03 and 05 ignored, 04 only
// with the upper address 0. A line that is no record of these types (no colon, no four header
// bytes of hexadecimal digits, a type above 5) is passed over silently; a record of a known type
// whose count, digits or checksum are wrong is a malformed line, so that its bytes are never
// silently missing. The file is complete when its last valid record is an end record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "veldor/data/image_file.h"
#include "veldor/data/memory_image.h"

namespace veldor::data {

namespace hex_record {
constexpr std::uint8_t kData = 0x00;
constexpr std::uint8_t kEndOfFile = 0x01;
constexpr std::uint8_t kExtendedSegmentAddress = 0x02;
constexpr std::uint8_t kStartSegmentAddress = 0x03;
constexpr std::uint8_t kExtendedLinearAddress = 0x04;
constexpr std::uint8_t kStartLinearAddress = 0x05;
constexpr std::size_t kOverhead = 5;  // count, address high and low, type, checksum
constexpr std::size_t kMaxBytes = 255 + kOverhead;
constexpr std::size_t kMinLine = 11;  // ":" and the five bytes of a record without data
}  // namespace hex_record

// The bytes of one record, in line order: count, address high, address low, type, data, checksum.
struct HexRecord {
  std::array<std::uint8_t, hex_record::kMaxBytes> bytes{};
  std::size_t size = 0;

  std::uint8_t count() const { return bytes[0]; }
  std::uint16_t address() const { return static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]); }
  std::uint8_t type() const { return bytes[3]; }
  std::span<const std::uint8_t> data() const { return {bytes.data() + 4, count()}; }
};

enum class HexRecordCheck {
  kValid,
  kNotARecord,  // no colon, a header that is not hexadecimal, or a type above 5
  kMalformed,   // a record of a known type that is cut, miscounted, not hexadecimal or misses its checksum
};

// Decodes one trimmed line and checks it; the record's bytes are meaningful only when it is valid.
HexRecordCheck ParseHexRecord(std::string_view line, HexRecord& record);

// Reads Intel-Hex line by line into a memory image as image data (LoadWords, data mode).
class IntelHexReader {
 public:
  explicit IntelHexReader(MemoryImage& image) : image_(image) {}

  // Takes the next line as the input gives it (untrimmed, without its line end). Answers the
  // read's result when this line ends it.
  std::optional<int> Line(std::string_view line);
  // The result when the input ends: complete, or -24 unless the last valid record was an end.
  int End() const;

 private:
  MemoryImage& image_;
  int line_number_ = 0;
  bool end_seen_ = false;
  std::uint32_t segment_base_ = 0;
  HexRecord record_;
};

// The whole text; results as image_file (kFileComplete, -24, a line, kInvalidTargetAddress + line).
int ReadIntelHex(std::string_view text, MemoryImage& image);
// As ReadIntelHex; -22 when the file cannot be opened or reading it fails.
int ReadIntelHexFile(const std::filesystem::path& path, MemoryImage& image);

// Writes words as data records of at most 254 bytes (127 words), upper-case, lines ended by CR LF,
// and the end record when closed. Addresses stay within 16 bits: no extended address records.
class IntelHexWriter {
 public:
  static constexpr std::size_t kMaxRecordWords = 127;

  bool Open(const std::filesystem::path& path);
  void Open(std::unique_ptr<OutputSink> sink);
  bool is_open() const { return sink_ != nullptr; }
  // False when no file is open or the words would run past 0xFFFF; true for no words.
  bool WriteWords(std::uint16_t address, std::span<const std::uint16_t> words);
  // Writes the end record and closes the file; false when no file is open or not all of the
  // text could be written (a full disk).
  bool Close();

 private:
  std::unique_ptr<OutputSink> sink_;
};

}  // namespace veldor::data
