// Whatever an Intel-Hex file holds, the reader must answer within its result convention without
// reading or writing past a buffer, the image's lists must stay well-formed where it loaded data,
// and what it loaded must come back identical through the writer. Random text seldom forms a
// record with a valid count and checksum, so one bit of the first byte asks for both to be
// repaired in every line that is otherwise a record, which takes the fuzzer into the record
// types.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image_fuzz.h"
#include "veldor/data/file_type.h"
#include "veldor/data/intel_hex.h"

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void PutHex(std::string& s, std::size_t at, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  s[at] = kDigits[(value >> 4) & 0xF];
  s[at + 1] = kDigits[value & 0xF];
}

// Sets the count and the checksum of every line of the form ":" and an even number (at least 10)
// of hex digits.
std::string Repaired(std::string_view text) {
  std::string out(text);
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::size_t stop = end;
    if (stop > start && out[stop - 1] == '\r') --stop;
    const std::size_t length = stop - start;
    bool digits = length >= 11 && length % 2 == 1 && out[start] == ':';
    for (std::size_t i = start + 1; digits && i < stop; ++i) digits = Hex(out[i]) >= 0;
    if (digits) {
      const std::size_t n = length / 2;
      PutHex(out, start + 1, static_cast<unsigned>((n - 5) & 0xFF));
      unsigned sum = 0;
      for (std::size_t i = 0; i + 1 < n; ++i) {
        sum += static_cast<unsigned>(Hex(out[start + 1 + 2 * i]) << 4 | Hex(out[start + 2 + 2 * i]));
      }
      PutHex(out, start + 1 + 2 * (n - 1), (0x100u - (sum & 0xFF)) & 0xFF);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace veldor;
  if (size == 0) return 0;
  const fuzz::Setup setup{bytes[0]};
  std::string_view text(reinterpret_cast<const char*>(bytes + 1), size - 1);
  std::string repaired;
  if ((bytes[0] & 0x40) != 0) {
    repaired = Repaired(text);
    text = repaired;
  }
  fuzz::CheckReader<data::IntelHexWriter>(setup, text, [](std::string_view t, data::MemoryImage& m) {
    return data::ReadIntelHex(t, m);
  });
  const int type = data::DetectFileType(text);
  fuzz::Check(type == data::file_type::kQxText || type == data::file_type::kIntelHex || type == -23 || type == -24);
  // A record that parses has the count that its length says.
  data::HexRecord record;
  if (data::ParseHexRecord(text, record) == data::HexRecordCheck::kValid) {
    fuzz::Check(record.size == record.count() + data::hex_record::kOverhead);
  }
  return 0;
}
