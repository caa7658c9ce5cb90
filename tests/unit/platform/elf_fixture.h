// Small ELF files for the version-record tests: a file header, the sections' contents, the
// section-name table and the section header table, in either class and byte order, with any
// field of the headers overridden so that a test can point an offset or a size out of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldor::elf_fixture {

inline constexpr uint32_t kElfProgBits = 1;
inline constexpr uint32_t kElfStringTable = 3;
inline constexpr uint32_t kElfNoBits = 8;

struct ElfSection {
  std::string name;
  std::string contents;
  uint32_t type = kElfProgBits;
  // Written into the section's header instead of the true values.
  std::optional<uint64_t> offset;
  std::optional<uint64_t> size;
  std::optional<uint32_t> name_offset;
};

struct ElfFile {
  bool is64 = true;
  bool little_endian = true;
  std::vector<ElfSection> sections;  // after the null section, before the name table
  // Written into the file header instead of the true values.
  std::optional<uint64_t> section_table_offset;
  std::optional<uint64_t> section_entry_size;
  std::optional<uint64_t> section_count;
  std::optional<uint64_t> names_index;
  std::optional<uint64_t> names_offset;  // in the name table's own header
  // The count and the name table's index kept in section 0, as files with very many sections
  // do (e_shnum 0, e_shstrndx 0xFFFF).
  bool extended_numbering = false;
};

// The version record of the given keys and values (tag, pairs, closing empty key).
inline std::string VersionRecord(const std::vector<std::pair<std::string, std::string>>& values,
                                 std::string_view tag = "VELDOR-VERSION-RECORD 1") {
  std::string record(tag);
  record.push_back('\0');
  for (const auto& [key, value] : values) {
    record += key;
    record.push_back('\0');
    record += value;
    record.push_back('\0');
  }
  record.push_back('\0');
  return record;
}

inline std::string StringTableKey(std::string_view name) {
  return "\\StringFileInfo\\040904b0\\" + std::string(name);
}

class ElfWriter {
 public:
  explicit ElfWriter(bool little_endian) : little_endian_(little_endian) {}

  void Put(std::string& bytes, std::size_t at, uint64_t value, std::size_t width) const {
    if (bytes.size() < at + width) bytes.resize(at + width, '\0');
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t shift = 8 * (little_endian_ ? i : width - 1 - i);
      bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
  }

 private:
  bool little_endian_;
};

inline std::string BuildElf(const ElfFile& file) {
  const ElfWriter w(file.little_endian);
  const std::size_t header_size = file.is64 ? 64 : 52;
  const std::size_t entry_size = file.is64 ? 64 : 40;
  const std::size_t width = file.is64 ? 8 : 4;

  std::string bytes(header_size, '\0');
  struct Placed {
    uint64_t offset, size;
    uint32_t name, type;
  };
  std::vector<Placed> placed;
  std::string names(1, '\0');
  auto add_name = [&names](std::string_view name) {
    const auto at = static_cast<uint32_t>(names.size());
    names += name;
    names.push_back('\0');
    return at;
  };
  for (const ElfSection& section : file.sections) {
    const uint32_t name = add_name(section.name);
    const uint64_t offset = bytes.size();
    if (section.type != kElfNoBits) bytes += section.contents;
    placed.push_back({section.offset.value_or(offset),
                      section.size.value_or(section.contents.size()),
                      section.name_offset.value_or(name), section.type});
  }
  const uint32_t names_name = add_name(".shstrtab");
  placed.push_back(
      {file.names_offset.value_or(bytes.size()), names.size(), names_name, kElfStringTable});
  bytes += names;
  bytes.resize((bytes.size() + 7) / 8 * 8, '\0');

  const uint64_t table = bytes.size();
  const uint64_t count = placed.size() + 1;
  const uint64_t names_index = placed.size();
  // The null section; with extended numbering it holds the count and the names' index.
  std::string entry(entry_size, '\0');
  if (file.extended_numbering) {
    w.Put(entry, file.is64 ? 32 : 20, count, width);       // sh_size
    w.Put(entry, file.is64 ? 40 : 24, names_index, 4);     // sh_link
  }
  bytes += entry;
  for (const Placed& p : placed) {
    entry.assign(entry_size, '\0');
    w.Put(entry, 0, p.name, 4);
    w.Put(entry, 4, p.type, 4);
    w.Put(entry, file.is64 ? 24 : 16, p.offset, width);
    w.Put(entry, file.is64 ? 32 : 20, p.size, width);
    bytes += entry;
  }

  bytes[0] = 0x7F;
  bytes[1] = 'E';
  bytes[2] = 'L';
  bytes[3] = 'F';
  bytes[4] = static_cast<char>(file.is64 ? 2 : 1);
  bytes[5] = static_cast<char>(file.little_endian ? 1 : 2);
  bytes[6] = 1;                                               // EV_CURRENT
  w.Put(bytes, 16, 3, 2);                                     // e_type: shared object
  const std::size_t shoff = file.is64 ? 40 : 32;
  const std::size_t shentsize = file.is64 ? 58 : 46;
  w.Put(bytes, shoff, file.section_table_offset.value_or(table), width);
  w.Put(bytes, shentsize - 6, header_size, 2);                // e_ehsize
  w.Put(bytes, shentsize, file.section_entry_size.value_or(entry_size), 2);
  w.Put(bytes, shentsize + 2,
        file.section_count.value_or(file.extended_numbering ? 0 : count), 2);
  w.Put(bytes, shentsize + 4,
        file.names_index.value_or(file.extended_numbering ? 0xFFFF : names_index), 2);
  return bytes;
}

}  // namespace veldor::elf_fixture
