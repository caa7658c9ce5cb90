#include "veldor/data/qx_text.h"

#include <array>
#include <string>

#include "hex_text.h"
#include "run_reader.h"
#include "text_input.h"
#include "veldor.h"

namespace veldor::data {
namespace {

constexpr std::size_t kLineBytes = 16;         // a full data line; a shorter one ends its block
constexpr std::size_t kAddressDigits = 4;
constexpr std::size_t kValueDigits = 2;
constexpr std::uint32_t kAddressSpace = 0x10000;

bool IsEndLine(std::string_view line) { return line == "q" || line == "Q"; }

// Reads the line's byte values; none when there are more than 16 or one is not 1 or 2 hex digits.
// Values are separated by one or more blanks; a tab is part of a value.
std::optional<std::size_t> ReadValues(std::string_view line, std::array<std::uint8_t, kLineBytes>& bytes) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    const auto value = text::HexNumber(line.substr(pos, end - pos), kValueDigits);
    if (!value || count == bytes.size()) return std::nullopt;
    bytes[count++] = static_cast<std::uint8_t>(*value);
    pos = end;
  }
  return count;
}


}  // namespace

std::optional<int> QxTextReader::Line(std::string_view raw) {
  ++line_number_;
  const std::string_view line = text::TrimText(raw);
  if (line.empty()) return std::nullopt;  // an empty line keeps end_seen_
  if (IsEndLine(line)) {
    end_seen_ = true;
    return std::nullopt;
  }
  end_seen_ = false;

  if (line.front() == '@') {
    const auto address = text::HexNumber(line.substr(1), kAddressDigits);
    if (!address) return image_file::LineResult(line_number_);
    address_ = *address;
    data_allowed_ = true;
    return std::nullopt;
  }

  if (!data_allowed_) return image_file::LineResult(line_number_);
  std::array<std::uint8_t, kLineBytes> bytes{};
  const auto count = ReadValues(line, bytes);
  // address_ + count stays within 32 bits: address_ is at most 0x10000, count at most 16. A block
  // that ended exactly at 0xFFFF leaves address_ at 0x10000, where nothing may follow.
  if (!count || address_ + *count > kAddressSpace) return image_file::LineResult(line_number_);
  if (!image_.LoadWords(static_cast<std::uint16_t>(address_), std::span(bytes.data(), *count),
                        LoadMode::kData) &&
      !image_file::RefusalPassedOver(address_, image_.LoadKinds())) {
    return image_file::InvalidAddressResult(line_number_);
  }
  address_ += static_cast<std::uint32_t>(*count);
  data_allowed_ = *count == kLineBytes;
  return std::nullopt;
}

int QxTextReader::End() const { return end_seen_ ? image_file::kFileComplete : VELDOR_E_END_OF_FILE; }

int ReadQXText(std::string_view text, MemoryImage& image) {
  QxTextReader reader(image);
  return textio::RunReader(reader, [&](auto&& take) { return textio::FeedText(text, take); });
}

int ReadQXTextFile(const std::filesystem::path& path, MemoryImage& image) {
  QxTextReader reader(image);
  return textio::RunReader(reader, [&](auto&& take) { return textio::FeedFile(path, take); });
}

// ---- Writer ---------------------------------------------------------------------------------

bool QxTextWriter::Open(const std::filesystem::path& path) {
  auto sink = CreateFileSink(path);
  if (!sink) {
    sink_.reset();
    return false;
  }
  Open(std::move(sink));
  return true;
}

void QxTextWriter::Open(std::unique_ptr<OutputSink> sink) {
  sink_ = std::move(sink);
  next_address_ = kNoAddress;
  line_bytes_ = 0;
}

bool QxTextWriter::WriteWords(std::uint16_t address, std::span<const std::uint16_t> words) {
  if (!sink_) return false;
  // A file with bytes past 0xFFFF would not read back.
  if (address + 2 * words.size() > kAddressSpace) return false;
  std::string out;
  if (address != next_address_) {
    if (line_bytes_ > 0) out += textio::kLineEnd;
    out += '@';
    textio::AppendHex(out, address, static_cast<int>(kAddressDigits));
    out += textio::kLineEnd;
    next_address_ = address;
    line_bytes_ = 0;
  }
  for (const std::uint16_t word : words) {
    for (const unsigned byte : {word & 0xFFu, unsigned{word} >> 8}) {
      textio::AppendHex(out, byte, static_cast<int>(kValueDigits));
      if (++line_bytes_ == kLineBytes) {
        out += textio::kLineEnd;
        line_bytes_ = 0;
      } else {
        out += ' ';
      }
    }
  }
  next_address_ += static_cast<std::uint32_t>(2 * words.size());
  sink_->Put(out);
  return true;
}

bool QxTextWriter::Close() {
  if (!sink_) return false;
  std::string out;
  if (line_bytes_ > 0) out += textio::kLineEnd;
  out += 'q';
  out += textio::kLineEnd;
  sink_->Put(out);
  const bool written = sink_->Finish();
  sink_.reset();
  next_address_ = kNoAddress;
  line_bytes_ = 0;
  return written;
}

}  // namespace veldor::data
