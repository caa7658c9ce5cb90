// The version record of an ELF file: found through the file's section header table by the
// section's name, read with every offset and size checked against the file's size, so that a
// truncated or foreign file answers "no record" instead of leading a read astray.
#include "veldor/platform/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "veldor/platform/unique_fd.h"

namespace veldor::platform {
namespace {

// e_ident: the magic, then the class (32 or 64 bit) and the byte order.
constexpr std::array<unsigned char, 4> kElfMagic = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t kIdentSize = 16;
constexpr std::size_t kIdentClass = 4;
constexpr std::size_t kIdentData = 5;
constexpr unsigned char kClass32 = 1;
constexpr unsigned char kClass64 = 2;
constexpr unsigned char kDataLittleEndian = 1;
constexpr unsigned char kDataBigEndian = 2;

constexpr uint32_t kSectionTypeNoBits = 8;  // SHT_NOBITS: takes no room in the file
constexpr uint64_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX: the real index is in section 0
// Our files have a few dozen sections; a table claiming more than this is not one of them.
constexpr uint64_t kMaxSections = 0x10000;

// The places of the fields this reader needs, which differ between the two classes.
struct ElfLayout {
  std::size_t header_size;
  std::size_t section_offset_field;  // e_shoff
  std::size_t section_entry_size_field;  // e_shentsize, then e_shnum, e_shstrndx
  std::size_t address_width;        // 4 or 8
  std::size_t section_header_size;  // the smallest valid e_shentsize
  // Within a section header: sh_name and sh_type are at 0 and 4 in both classes.
  std::size_t sh_offset;
  std::size_t sh_size;
  std::size_t sh_link;
};

constexpr ElfLayout kElf32{52, 32, 46, 4, 40, 16, 20, 24};
constexpr ElfLayout kElf64{64, 40, 58, 8, 64, 24, 32, 40};


// A regular file read at checked offsets.
class CheckedFile {
 public:
  explicit CheckedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ && ::fstat(fd_.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > 0) {
      size_ = static_cast<uint64_t>(info.st_size);
    }
  }

  bool usable() const { return size_ > 0; }

  // Whether [offset, offset + length) lies inside the file, without overflowing.
  bool Holds(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Reads exactly out.size() bytes at offset; false when they are not all inside the file.
  bool ReadAt(uint64_t offset, std::span<std::byte> out) const {
    if (!Holds(offset, out.size())) return false;
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = ::pread(fd_.get(), out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  UniqueFd fd_;
  uint64_t size_ = 0;
};

// Unsigned fields of either byte order; the caller keeps offset + width inside the bytes.
class FieldReader {
 public:
  FieldReader(std::span<const std::byte> bytes, bool little_endian)
      : bytes_(bytes), little_endian_(little_endian) {}

  uint64_t Read(std::size_t offset, std::size_t width) const {
    if (offset > bytes_.size() || width > bytes_.size() - offset) return 0;
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t at = little_endian_ ? offset + width - 1 - i : offset + i;
      value = (value << 8) | std::to_integer<uint64_t>(bytes_[at]);
    }
    return value;
  }

 private:
  std::span<const std::byte> bytes_;
  bool little_endian_;
};

struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

class ElfSections {
 public:
  explicit ElfSections(const CheckedFile& file) : file_(file) {}

  // Reads the file header; false for anything that is not an ELF file with a section table.
  bool Open() {
    std::array<std::byte, 64> header{};
    std::span<std::byte> ident(header.data(), kIdentSize);
    if (!file_.ReadAt(0, ident)) return false;
    if (!std::equal(kElfMagic.begin(), kElfMagic.end(), header.begin(),
                    [](unsigned char a, std::byte b) { return std::byte{a} == b; })) {
      return false;
    }
    const auto elf_class = std::to_integer<unsigned char>(header[kIdentClass]);
    const auto data = std::to_integer<unsigned char>(header[kIdentData]);
    if (elf_class != kClass32 && elf_class != kClass64) return false;
    if (data != kDataLittleEndian && data != kDataBigEndian) return false;
    layout_ = elf_class == kClass64 ? &kElf64 : &kElf32;
    little_endian_ = data == kDataLittleEndian;

    const std::span<std::byte> whole(header.data(), layout_->header_size);
    if (!file_.ReadAt(0, whole)) return false;
    const FieldReader fields(whole, little_endian_);
    table_offset_ = fields.Read(layout_->section_offset_field, layout_->address_width);
    entry_size_ = fields.Read(layout_->section_entry_size_field, 2);
    count_ = fields.Read(layout_->section_entry_size_field + 2, 2);
    uint64_t names_index = fields.Read(layout_->section_entry_size_field + 4, 2);
    if (table_offset_ == 0 || entry_size_ < layout_->section_header_size) return false;

    // With very many sections the count and the name table's index live in section 0.
    if (count_ == 0 || names_index == kExtendedIndex) {
      SectionHeader first;
      if (!ReadHeaderAt(table_offset_, first)) return false;
      if (count_ == 0) count_ = first.size;
      if (names_index == kExtendedIndex) names_index = first.link;
    }
    if (count_ == 0 || count_ > kMaxSections || names_index >= count_) return false;
    // count_ * entry_size_ cannot overflow: both are below 2^17.
    if (!file_.Holds(table_offset_, count_ * entry_size_)) return false;
    if (!Header(names_index, names_)) return false;
    return names_.type != kSectionTypeNoBits && file_.Holds(names_.offset, names_.size);
  }

  // The first section of that name with contents in the file.
  std::optional<SectionHeader> Find(std::string_view wanted) const {
    // The name and its zero byte, compared in one read.
    std::vector<std::byte> name(wanted.size() + 1);
    for (uint64_t index = 1; index < count_; ++index) {
      SectionHeader section;
      if (!Header(index, section)) return std::nullopt;
      if (section.name > names_.size || name.size() > names_.size - section.name) continue;
      if (!file_.ReadAt(names_.offset + section.name, name)) continue;
      const bool same = std::memcmp(name.data(), wanted.data(), wanted.size()) == 0 &&
                        name.back() == std::byte{0};
      if (same && section.type != kSectionTypeNoBits && file_.Holds(section.offset, section.size)) {
        return section;
      }
    }
    return std::nullopt;
  }

 private:
  bool Header(uint64_t index, SectionHeader& section) const {
    return ReadHeaderAt(table_offset_ + index * entry_size_, section);
  }

  bool ReadHeaderAt(uint64_t offset, SectionHeader& section) const {
    std::array<std::byte, 64> bytes{};
    const std::span<std::byte> entry(bytes.data(), layout_->section_header_size);
    if (!file_.ReadAt(offset, entry)) return false;
    const FieldReader fields(entry, little_endian_);
    section.name = static_cast<uint32_t>(fields.Read(0, 4));
    section.type = static_cast<uint32_t>(fields.Read(4, 4));
    section.offset = fields.Read(layout_->sh_offset, layout_->address_width);
    section.size = fields.Read(layout_->sh_size, layout_->address_width);
    section.link = static_cast<uint32_t>(fields.Read(layout_->sh_link, 4));
    return true;
  }

  const CheckedFile& file_;
  const ElfLayout* layout_ = &kElf64;
  bool little_endian_ = true;
  uint64_t table_offset_ = 0;
  uint64_t entry_size_ = 0;
  uint64_t count_ = 0;
  SectionHeader names_;
};

// The next zero-ended text of the record, or nothing when the zero byte is missing.
std::optional<std::string_view> NextText(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view text = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return text;
}

// Walks the record's table. Answers false when the bytes are no valid record; otherwise
// true, with the value of the query when a query was given and found.
bool WalkRecord(std::span<const std::byte> record, std::string_view query,
                std::optional<std::string_view>& value) {
  value.reset();
  std::string_view rest(reinterpret_cast<const char*>(record.data()), record.size());
  const std::optional<std::string_view> tag = NextText(rest);
  if (!tag || *tag != VELDOR_VERSION_RECORD_TAG) return false;
  for (;;) {
    const std::optional<std::string_view> key = NextText(rest);
    if (!key) return false;
    if (key->empty()) return true;  // what follows the closing key is padding
    const std::optional<std::string_view> text = NextText(rest);
    if (!text) return false;
    if (!value && !query.empty() && *key == query) value = text;
  }
}

std::vector<std::byte> LoadRecord(const std::string& path) {
  const CheckedFile file(path);
  if (!file.usable()) return {};
  ElfSections sections(file);
  if (!sections.Open()) return {};
  const std::optional<SectionHeader> section = sections.Find(VELDOR_VERSION_SECTION);
  if (!section || section->size == 0 || section->size > kMaxVersionRecordSize) return {};
  std::vector<std::byte> record(static_cast<std::size_t>(section->size));
  if (!file.ReadAt(section->offset, record)) return {};
  std::optional<std::string_view> unused;
  if (!WalkRecord(record, {}, unused)) return {};
  return record;
}

}  // namespace

std::size_t VersionInfoSize(const std::string& path) { return LoadRecord(path).size(); }

bool ReadVersionInfo(const std::string& path, std::span<std::byte> buffer) {
  const std::vector<std::byte> record = LoadRecord(path);
  if (record.empty() || record.size() > buffer.size()) return false;
  std::copy(record.begin(), record.end(), buffer.begin());
  return true;
}

std::optional<std::string_view> QueryVersionValue(std::span<const std::byte> record,
                                                  std::string_view query) {
  std::optional<std::string_view> value;
  if (query.empty() || !WalkRecord(record, query, value)) return std::nullopt;
  return value;
}

}  // namespace veldor::platform
