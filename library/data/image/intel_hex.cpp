#include "veldor/data/intel_hex.h"

#include <algorithm>
#include <string>

#include "hex_text.h"
#include "run_reader.h"
#include "text_input.h"
#include "veldor.h"

namespace veldor::data {
namespace {

constexpr std::uint32_t kAddressSpace = 0x10000;
constexpr std::uint32_t kSegmentUnit = 16;  // an extended segment address counts paragraphs
constexpr std::uint8_t kHighestType = hex_record::kStartLinearAddress;
constexpr std::string_view kEndRecord = ":00000001FF";


}  // namespace

HexRecordCheck ParseHexRecord(std::string_view line, HexRecord& record) {
  // The colon and the four bytes of the header (count, address, type) tell whether the line is
  // a record of a type that the reader knows. Only then is everything else an error of the record:
  // a line that is damaged there would drop or misplace bytes silently if it were passed over.
  constexpr std::size_t kHeaderDigits = 8;
  if (line.size() < 1 + kHeaderDigits || line.front() != ':') return HexRecordCheck::kNotARecord;
  const std::optional<std::uint32_t> header = text::HexNumber(line.substr(1, kHeaderDigits), kHeaderDigits);
  if (!header) return HexRecordCheck::kNotARecord;
  if ((*header & 0xFFu) > kHighestType) return HexRecordCheck::kNotARecord;  // the type: its last byte

  // The colon and then pairs of digits: an even line length leaves half a pair at the end.
  if (line.size() < hex_record::kMinLine || line.size() % 2 == 0) return HexRecordCheck::kMalformed;
  const std::size_t n = line.size() / 2;
  // The count is one byte, so a longer record can never be valid.
  if (n > record.bytes.size()) return HexRecordCheck::kMalformed;
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto high = text::HexDigit(line[1 + 2 * i]);
    const auto low = text::HexDigit(line[2 + 2 * i]);
    if (!high || !low) return HexRecordCheck::kMalformed;
    record.bytes[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    sum += record.bytes[i];
  }
  record.size = n;
  if (record.count() != n - hex_record::kOverhead) return HexRecordCheck::kMalformed;
  // The checksum makes the sum of all bytes of the record 0 modulo 256.
  if ((sum & 0xFFu) != 0) return HexRecordCheck::kMalformed;
  return HexRecordCheck::kValid;
}

std::optional<int> IntelHexReader::Line(std::string_view raw) {
  ++line_number_;
  const std::string_view line = text::TrimText(raw);
  if (line.empty()) return std::nullopt;
  switch (ParseHexRecord(line, record_)) {
    case HexRecordCheck::kNotARecord:
      return std::nullopt;  // passed over silently, end_seen_ kept
    case HexRecordCheck::kMalformed:
      return image_file::LineResult(line_number_);
    case HexRecordCheck::kValid:
      break;
  }
  end_seen_ = record_.type() == hex_record::kEndOfFile;
  const auto data = record_.data();
  switch (record_.type()) {
    case hex_record::kData:
      for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t address =
            ((record_.address() + i) % kAddressSpace) + segment_base_;
        if (address >= kAddressSpace) return image_file::LineResult(line_number_);
        if (!image_.LoadWords(static_cast<std::uint16_t>(address), data.subspan(i, 1), LoadMode::kData) &&
            !image_file::RefusalPassedOver(address, image_.LoadKinds())) {
          return image_file::InvalidAddressResult(line_number_);
        }
      }
      break;
    case hex_record::kExtendedSegmentAddress: {
      // The base is given by the first two data bytes; a record without them gives no base.
      if (data.size() < 2) return image_file::LineResult(line_number_);
      const std::uint32_t base = (std::uint32_t{data[0]} << 8 | data[1]) * kSegmentUnit;
      if (base >= kAddressSpace) return image_file::LineResult(line_number_);
      segment_base_ = base;
      break;
    }
    case hex_record::kExtendedLinearAddress:
      // Only the upper address 0 lies in the target's 64 KB.
      if (data.size() != 2 || data[0] != 0 || data[1] != 0) return image_file::LineResult(line_number_);
      break;
    default:  // end of file, start addresses
      break;
  }
  return std::nullopt;
}

int IntelHexReader::End() const { return end_seen_ ? image_file::kFileComplete : VELDOR_E_END_OF_FILE; }

int ReadIntelHex(std::string_view text, MemoryImage& image) {
  IntelHexReader reader(image);
  return textio::RunReader(reader, [&](auto&& take) { return textio::FeedText(text, take); });
}

int ReadIntelHexFile(const std::filesystem::path& path, MemoryImage& image) {
  IntelHexReader reader(image);
  return textio::RunReader(reader, [&](auto&& take) { return textio::FeedFile(path, take); });
}

// ---- Writer ---------------------------------------------------------------------------------

bool IntelHexWriter::Open(const std::filesystem::path& path) {
  sink_ = CreateFileSink(path);
  return sink_ != nullptr;
}

void IntelHexWriter::Open(std::unique_ptr<OutputSink> sink) { sink_ = std::move(sink); }

bool IntelHexWriter::WriteWords(std::uint16_t address, std::span<const std::uint16_t> words) {
  if (!sink_) return false;
  if (address + 2 * words.size() > kAddressSpace) return false;
  std::uint32_t at = address;
  std::string line;
  while (!words.empty()) {
    const std::size_t n = std::min(words.size(), kMaxRecordWords);
    const auto count = static_cast<unsigned>(2 * n);
    line.clear();
    line += ':';
    textio::AppendHex(line, count, 2);
    textio::AppendHex(line, at, 4);
    textio::AppendHex(line, hex_record::kData, 2);
    unsigned sum = count + (at >> 8) + (at & 0xFFu);
    for (const std::uint16_t word : words.first(n)) {
      for (const unsigned byte : {word & 0xFFu, unsigned{word} >> 8}) {
        textio::AppendHex(line, byte, 2);
        sum += byte;
      }
    }
    textio::AppendHex(line, (0x100u - (sum & 0xFFu)) & 0xFFu, 2);
    line += textio::kLineEnd;
    sink_->Put(line);
    at += count;
    words = words.subspan(n);
  }
  return true;
}

bool IntelHexWriter::Close() {
  if (!sink_) return false;
  std::string out(kEndRecord);
  out += textio::kLineEnd;
  sink_->Put(out);
  const bool written = sink_->Finish();
  sink_.reset();
  return written;
}

}  // namespace veldor::data
