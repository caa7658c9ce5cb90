/*
 * Stores a chip's non-volatile memory and fuse as text: Intel HEX records, with the chip name and
 * fuse in ';' lines that the HEX parser skips. Loading parses the whole file and checks the chip
 * name and address ranges before it changes the chip; saving formats the memories and puts the new
 * file in place by a rename. Failures return false or an empty optional, with the reason in the
 * caller's string if one is given.
 */
#include "zora/sim/state_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>

#include "zora/sim/chip.h"

namespace zora::sim {

namespace {

constexpr std::uint8_t kData = 0x00;
constexpr std::uint8_t kEndOfFile = 0x01;
constexpr std::uint8_t kSegmentBase = 0x02;
constexpr std::uint8_t kSegmentStart = 0x03;
constexpr std::uint8_t kLinearBase = 0x04;
constexpr std::uint8_t kLinearStart = 0x05;
constexpr std::size_t kBytesPerRecord = 16;
// ':' and 2 hex digits for each of count, address (2), type, up to 255 data bytes, checksum.
constexpr std::size_t kMaxRecordLine = 1 + 2 * (1 + 2 + 1 + 255 + 1);
// A state file is a chip's memory: far below this.
constexpr std::size_t kMaxStateFileSize = 4u << 20;

// For human readers only: loading sees a comment without a known key and does not require it.
constexpr std::string_view kTitle = "; zora-sim chip state";
constexpr std::string_view kChipKey = "chip=";
constexpr std::string_view kFuseKey = "fuse=";
constexpr std::string_view kFuseIntact = "intact";
constexpr std::string_view kFuseBlown = "blown";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Splits into lines (LF or CR LF), each with its number from 1.
template <typename F>
bool ForEachLine(std::string_view text, F&& f) {
  // Blank lines count too, so the numbers match an editor's. A last line without LF is still
  // delivered, as substr with npos takes the rest, and a final LF adds no empty line.
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!f(Trim(line), number)) return false;
  }
  return true;
}

bool Fail(std::string* error, std::size_t line, const std::string& why) {
  if (error) *error = "line " + std::to_string(line) + ": " + why;
  return false;
}

void AppendHex(std::string& out, std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0F]);
}

}  // namespace

std::optional<std::vector<HexBlock>> ParseIntelHex(std::string_view text, std::string* error) {
  std::vector<HexBlock> blocks;
  std::uint32_t base = 0;
  bool ended = false;
  const bool ok = ForEachLine(text, [&](std::string_view line, std::size_t n) {
    // Once the end record has been seen, the remaining lines are skipped unchecked.
    if (line.empty() || line.front() == ';' || ended) return true;
    if (line.front() != ':') return Fail(error, n, "a record must start with ':'");
    if (line.size() > kMaxRecordLine) return Fail(error, n, "record too long");
    const auto digits = line.substr(1);
    // The shortest record has no data: count, two address bytes, type and checksum make 5 bytes,
    // or 10 digits. This also guarantees that bytes[0] to bytes[3] exist.
    if (digits.size() % 2 != 0 || digits.size() < 10) {
      return Fail(error, n, "record too short or of odd length");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      const int hi = HexDigit(digits[i]);
      const int lo = HexDigit(digits[i + 1]);
      if (hi < 0 || lo < 0) return Fail(error, n, "not a hexadecimal digit");
      bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    const std::size_t count = bytes[0];
    if (bytes.size() != count + 5) return Fail(error, n, "byte count does not fit the record");
    // The checksum makes all bytes add up to 0 modulo 256: in 00 00 00 01 FF, 1 + 255 = 256, which
    // wraps to 0.
    std::uint8_t sum = 0;
    for (auto b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) return Fail(error, n, "checksum wrong");
    const std::uint32_t offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
    const std::uint8_t type = bytes[3];
    const std::span<const std::uint8_t> data(bytes.data() + 4, count);
    switch (type) {
      case kData:
        blocks.push_back({base + offset, {data.begin(), data.end()}});
        return true;
      case kEndOfFile:
        ended = true;
        return true;
      case kSegmentBase:
      case kLinearBase: {
        if (count != 2) return Fail(error, n, "address record needs 2 bytes");
        const std::uint32_t value = static_cast<std::uint32_t>(data[0] << 8 | data[1]);
        // A segment base counts 16-byte units, a linear base gives the upper 16 address bits:
        // 0x1000 and 0x0001 both yield 0x10000. It applies to later data records until another
        // base record replaces it.
        base = type == kSegmentBase ? value << 4 : value << 16;
        return true;
      }
      case kSegmentStart:
      // Start addresses say where a program begins, which a memory image does not need.
      case kLinearStart:
        return true;
      default:
        return Fail(error, n, "unknown record type");
    }
  });
  if (!ok) return std::nullopt;
  return blocks;
}

std::string FormatIntelHex(const std::vector<HexBlock>& blocks) {
  std::string out;
  for (const auto& block : blocks) {
    for (std::size_t at = 0; at < block.bytes.size(); at += kBytesPerRecord) {
      const auto n = std::min(kBytesPerRecord, block.bytes.size() - at);
      // A data record holds 16 address bits and no base record is written, so blocks must lie
      // within the first 64 KB.
      const auto address = static_cast<std::uint16_t>(block.address + at);
      std::uint8_t record[4 + kBytesPerRecord];
      record[0] = static_cast<std::uint8_t>(n);
      record[1] = static_cast<std::uint8_t>(address >> 8);
      record[2] = static_cast<std::uint8_t>(address & 0xFF);
      record[3] = kData;
      std::copy_n(block.bytes.begin() + static_cast<std::ptrdiff_t>(at), n, record + 4);
      std::uint8_t sum = 0;
      out.push_back(':');
      for (std::size_t i = 0; i < 4 + n; ++i) {
        AppendHex(out, record[i]);
        sum = static_cast<std::uint8_t>(sum + record[i]);
      }
      AppendHex(out, static_cast<std::uint8_t>(-sum));
      out.push_back('\n');
    }
  }
  out += ":00000001FF\n";
  return out;
}

// Goes over the text twice, first for the keys, then for the records, so a bad fuse value is
// reported even before a bad record on an earlier line. Both keys may be missing; of a repeated
// key the last counts.
std::optional<ChipStateFile> ParseStateFile(std::string_view text, std::string* error) {
  ChipStateFile state;
  const bool ok = ForEachLine(text, [&](std::string_view line, std::size_t n) {
    if (line.empty() || line.front() != ';') return true;
    const auto body = Trim(line.substr(1));
    if (body.starts_with(kChipKey)) {
      state.chip = std::string(Trim(body.substr(kChipKey.size())));
    } else if (body.starts_with(kFuseKey)) {
      const auto value = Trim(body.substr(kFuseKey.size()));
      if (value == kFuseBlown) {
        state.fuse_blown = true;
      } else if (value == kFuseIntact) {
        state.fuse_blown = false;
      } else {
        return Fail(error, n, "fuse= must be intact or blown");
      }
    }
    return true;
  });
  if (!ok) return std::nullopt;
  auto memory = ParseIntelHex(text, error);
  if (!memory) return std::nullopt;
  state.memory = std::move(*memory);
  return state;
}

std::string FormatStateFile(Chip& chip) {
  std::string out(kTitle);
  out += "\n; ";
  out += kChipKey;
  out += chip.Model().name;
  out += "\n; ";
  out += kFuseKey;
  out += chip.FuseBlown() ? kFuseBlown : kFuseIntact;
  out += '\n';
  std::vector<HexBlock> blocks;
  for (const auto& memory : chip.Memories()) {
    if (!IsNonVolatile(memory->Area().kind)) continue;
    const auto bytes = memory->Bytes();
    for (std::size_t at = 0; at < bytes.size(); at += kBytesPerRecord) {
      const auto n = std::min(kBytesPerRecord, bytes.size() - at);
      const auto part = bytes.subspan(at, n);
      // A wholly erased stretch gets no record, which keeps the file short. A load writes nothing
      // there, so it restores the full contents only where those cells are already erased.
      if (std::all_of(part.begin(), part.end(),
                      [&](std::uint8_t b) { return b == memory->ErasedValue(); })) {
        continue;
      }
      blocks.push_back(
          {memory->Area().start + static_cast<std::uint32_t>(at), {part.begin(), part.end()}});
    }
  }
  out += FormatIntelHex(blocks);
  return out;
}

bool LoadStateFile(Chip& chip, const std::string& path, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string text;
  // Asking for one byte beyond the limit tells a file of exactly the limit from a larger one
  // without reading all of it. A shorter file sets eof and fail but not bad, and gcount gives its
  // length.
  text.resize(kMaxStateFileSize + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return fail("read error");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxStateFileSize) return fail("too large for a chip state");

  std::string why;
  auto state = ParseStateFile(text, &why);
  if (!state) return fail(why);
  // A file without a chip name, such as plain Intel HEX, is accepted for any model.
  if (!state->chip.empty() && state->chip != chip.Model().name) {
    return fail("holds the state of chip " + state->chip + ", not of " + chip.Model().name);
  }
  // Checking every block before the first write means a range error leaves the chip unchanged.
  // With a 64 KB space, 16 bytes at 0xFFF0 end at 0x10000 and pass; at 0xFFF1 they fail.
  for (const auto& block : state->memory) {
    if (block.address + block.bytes.size() > kAddressSpace) {
      return fail("data beyond the 64 KB address space");
    }
  }
  for (const auto& block : state->memory) {
    // Unlike the range check, a refusal here can come after earlier blocks have been loaded.
    if (!chip.LoadMemory(static_cast<std::uint16_t>(block.address), block.bytes, &why)) {
      return fail(why);
    }
  }
  // Without a fuse line the chip keeps its present fuse.
  if (state->fuse_blown) chip.SetFuseBlown(*state->fuse_blown);
  return true;
}

bool SaveStateFile(Chip& chip, const std::string& path, std::string* error) {
  // Written beside the old file and renamed over it, so a failed save leaves the old state.
  const auto temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      if (error) *error = temporary + ": " + std::strerror(errno);
      return false;
    }
    out << FormatStateFile(chip);
    // The stream buffers its output; without the flush, a full disk might show only when the
    // destructor closes the file, too late for the check.
    out.flush();
    if (!out) {
      if (error) *error = temporary + ": write error";
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace zora::sim
