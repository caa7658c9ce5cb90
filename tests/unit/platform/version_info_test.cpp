// Version records: read back from the built program and library, and from small ELF files
// whose headers point out of the file, truncated copies and garbage, which must all answer
// "no record" without reading astray.
#include "veldor/platform/version_info.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf_fixture.h"
#include "temp_dir.h"

namespace {

using veldor::elf_fixture::BuildElf;
using veldor::elf_fixture::ElfFile;
using veldor::elf_fixture::ElfSection;
using veldor::elf_fixture::kElfNoBits;
using veldor::elf_fixture::StringTableKey;
using veldor::elf_fixture::VersionRecord;
using veldor::platform::QueryVersionValue;
using veldor::platform::ReadVersionInfo;
using veldor::platform::VersionInfoSize;

// Asks for the size first, then reads into a buffer of exactly that size. An empty result stands
// for no record, whether the size was zero or the read failed, so callers need only test for
// empty.
std::vector<std::byte> ReadRecord(const std::string& path) {
  std::vector<std::byte> record(VersionInfoSize(path));
  if (record.empty() || !ReadVersionInfo(path, record)) return {};
  return record;
}

std::string Value(const std::vector<std::byte>& record, std::string_view name) {
  const auto value = QueryVersionValue(record, StringTableKey(name));
  return value ? std::string(*value) : std::string("<none>");
}

class ScratchFiles : public ::testing::Test {
 protected:
  // The stream is closed when this returns, so the bytes are on file before a caller opens the
  // path. Writing the same name again replaces the earlier contents, which the loops below rely
  // on.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its path from this one.
  veldor::testing::TempDir scratch_{"version"};
  const std::filesystem::path dir_ = scratch_.path();
};

// A file that cannot be opened yields an empty string, so callers check the size before they use
// it.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VersionInfoTest, TheBuiltProgramAndLibraryCarryTheirRecords) {
  struct Deliverable {
    const char* path;
    const char* file_name;
  };
  for (const Deliverable& d : {Deliverable{VELDOR_TEST_LIBRARY_FILE, "libveldor.so"},
                               Deliverable{VELDOR_TEST_PROGRAM_FILE, "veldor"}}) {
    SCOPED_TRACE(d.path);
    const std::vector<std::byte> record = ReadRecord(d.path);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(Value(record, "ProductVersion"), VELDOR_TEST_PROJECT_VERSION);
    EXPECT_EQ(Value(record, "FileVersion"), VELDOR_TEST_PROJECT_VERSION);
    EXPECT_EQ(Value(record, "OriginalFilename"), d.file_name);
    // rfind with start position 0 tests only the prefix; the text after it is left open.
    EXPECT_EQ(Value(record, "LegalCopyright").rfind("Copyright (C) ", 0), 0u);
    EXPECT_EQ(Value(record, "ProductName"), "ZORA16 Programmer");
    EXPECT_EQ(Value(record, "NoSuchValue"), "<none>");
  }
}

TEST(VersionInfoTest, FilesWithoutARecordAnswerSizeZero) {
  // This test's own program and the platform library are ELF files without the record.
  EXPECT_EQ(VersionInfoSize("/proc/self/exe"), 0u);
  EXPECT_EQ(VersionInfoSize(VELDOR_TEST_PLATFORM_FILE), 0u);
  EXPECT_EQ(VersionInfoSize("/no/such/file"), 0u);
  // A directory exists and can be opened for reading on Linux, but has no bytes to parse.
  EXPECT_EQ(VersionInfoSize("/tmp"), 0u);
  std::vector<std::byte> buffer(64);
  EXPECT_FALSE(ReadVersionInfo("/proc/self/exe", buffer));
}

TEST(VersionInfoTest, ReadingNeedsABufferOfTheWholeRecord) {
  const std::string path = VELDOR_TEST_LIBRARY_FILE;
  const std::size_t size = VersionInfoSize(path);
  // With a size of zero, size - 1 below would wrap round and first() would be called out of range.
  ASSERT_GT(size, 0u);
  // One byte short: nothing is written, not even into the bytes the buffer does hold.
  std::vector<std::byte> bytes(size + 1, std::byte{0x5A});
  EXPECT_FALSE(ReadVersionInfo(path, std::span(bytes).first(size - 1)));
  for (const std::byte b : bytes) ASSERT_EQ(b, std::byte{0x5A});
  // A larger buffer takes the record and keeps its tail.
  EXPECT_TRUE(ReadVersionInfo(path, bytes));
  // This is the byte at index size, the first one behind the record.
  EXPECT_EQ(bytes.back(), std::byte{0x5A});
  // The extra byte is cut off so that the lookup gets exactly the record.
  EXPECT_EQ(Value(std::vector(bytes.begin(), bytes.end() - 1), "ProductVersion"),
            VELDOR_TEST_PROJECT_VERSION);
}

TEST_F(ScratchFiles, TruncatedCopiesOfTheLibraryAnswerNoRecord) {
  const std::string whole = FileBytes(VELDOR_TEST_LIBRARY_FILE);
  // Keeps whole.size() - 65 from wrapping. Of the lengths below, 3 ends inside the magic number,
  // 16 after the identification and 40 just before the section table offset of a 64-bit header; 63
  // is one byte short of that header and 64 holds nothing else. Cutting 65 bytes removes more than
  // one 64-byte section entry.
  ASSERT_GT(whole.size(), 4096u);
  // The section header table sits at the end of the file: every cut loses it or part of it,
  // or the file header.
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{3}, std::size_t{16}, std::size_t{40}, std::size_t{63},
        std::size_t{64}, whole.size() / 2, whole.size() - 65, whole.size() - 1}) {
    SCOPED_TRACE(length);
    const std::string path = Write("cut.so", whole.substr(0, length));
    EXPECT_EQ(VersionInfoSize(path), 0u);
  }
  // The uncut copy goes through the same Write and is still readable, so the zeros above come from
  // the cuts and not from the copying.
  EXPECT_GT(VersionInfoSize(Write("whole.so", whole)), 0u);
}

TEST_F(ScratchFiles, GarbageAnswersNoRecord) {
  std::string garbage(8192, '\0');
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  unsigned state = 12345;
  for (char& c : garbage) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very short
    // periods.
    c = static_cast<char>(state >> 16);
  }
  EXPECT_EQ(VersionInfoSize(Write("garbage", garbage)), 0u);
  // The same bytes behind a valid ELF identification: the header fields are garbage.
  garbage.replace(0, 6, "\x7F" "ELF\x02\x01");
  // The identification now says 64-bit (2) and little-endian (1), which lets a reader get as far
  // as the random offsets and counts.
  EXPECT_EQ(VersionInfoSize(Write("garbage.elf", garbage)), 0u);
  // The tag of a record alone, without an ELF file around it, is not enough.
  EXPECT_EQ(VersionInfoSize(Write("text", "VELDOR-VERSION-RECORD 1")), 0u);
}

const std::string kRecord =
    VersionRecord({{StringTableKey("ProductVersion"), "4.5.6"},
                   {StringTableKey("LegalCopyright"), "Copyright (C) fixture"},
                   {StringTableKey("Comments"), ""}});

// The record sits between two other sections, so it has to be found by name. Its index 1 is relied
// on by Record() and by the case that sets names_index to 1.
ElfFile FileWithRecord() {
  ElfFile file;
  for (const auto& [name, contents] : {std::pair<std::string, std::string>{".text", std::string(100, '\x90')},
                                       {".veldor_version", kRecord},
                                       {".data", "abc"}}) {
    ElfSection section;
    section.name = name;
    section.contents = contents;
    file.sections.push_back(section);
  }
  return file;
}

TEST_F(ScratchFiles, FindsTheRecordInEitherClassAndByteOrder) {
  for (const bool is64 : {true, false}) {
    for (const bool little : {true, false}) {
      for (const bool extended : {false, true}) {
        SCOPED_TRACE(testing::Message() << "64-bit " << is64 << ", little-endian " << little
                                        << ", extended numbering " << extended);
        ElfFile file = FileWithRecord();
        file.is64 = is64;
        file.little_endian = little;
        file.extended_numbering = extended;
        const std::vector<std::byte> record = ReadRecord(Write("f.elf", BuildElf(file)));
        ASSERT_EQ(record.size(), kRecord.size());
        EXPECT_EQ(Value(record, "ProductVersion"), "4.5.6");
        EXPECT_EQ(Value(record, "LegalCopyright"), "Copyright (C) fixture");
        EXPECT_EQ(Value(record, "Comments"), "");
        // Keys compare whole: neither a part of a name nor a name in another table.
        EXPECT_EQ(Value(record, "Product"), "<none>");
        EXPECT_FALSE(QueryVersionValue(record, "\\StringFileInfo\\040704b0\\ProductVersion"));
        EXPECT_FALSE(QueryVersionValue(record, "ProductVersion"));
      }
    }
  }
}

struct BrokenCase {
  const char* what;
  void (*change)(ElfFile& file);
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.what; }

class BrokenFileTest : public ScratchFiles, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFileTest, AnswersNoRecord) {
  ElfFile file = FileWithRecord();
  // The change is made to the description, before BuildElf turns it into bytes.
  GetParam().change(file);
  const std::string path = Write("broken.elf", BuildElf(file));
  EXPECT_EQ(VersionInfoSize(path), 0u);
  // Larger than the fixture's own small record, so a refusal of that record cannot be put down to
  // a short buffer.
  std::vector<std::byte> buffer(4096);
  EXPECT_FALSE(ReadVersionInfo(path, buffer));
}

ElfSection& Record(ElfFile& file) { return file.sections[1]; }

// The lambdas must capture nothing, or they would not convert to the function pointer in
// BrokenCase. An offset of 1u << 20 is 1048576, far beyond the small fixture file.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFileTest,
    ::testing::Values(
        BrokenCase{"record past the end", [](ElfFile& f) { Record(f).offset = 1u << 20; }},
        BrokenCase{"record longer than the file", [](ElfFile& f) { Record(f).size = 1u << 20; }},
        BrokenCase{"offset plus size wraps around",
                   [](ElfFile& f) {
                     // The offset is 2^64 - 9, so adding 64 wraps to 55. A check that only
                     // compares the sum with the file size would accept it.
                     Record(f).offset = ~uint64_t{0} - 8;
                     Record(f).size = 64;
                   }},
        BrokenCase{"record without contents in the file",
                   [](ElfFile& f) { Record(f).type = kElfNoBits; }},
        BrokenCase{"record too large",
                   [](ElfFile& f) {
                     // These bytes really are in the file, so the length itself has to be the
                     // ground for refusal.
                     Record(f).contents = VersionRecord(
                         {{StringTableKey("ProductVersion"), std::string(70000, 'x')}});
                   }},
        BrokenCase{"empty record", [](ElfFile& f) { Record(f).contents.clear(); }},
        BrokenCase{"another tag",
                   [](ElfFile& f) {
                     Record(f).contents = VersionRecord({{StringTableKey("A"), "1"}}, "OTHER 1");
                   }},
        BrokenCase{"no closing empty key", [](ElfFile& f) { Record(f).contents.pop_back(); }},
        BrokenCase{"key without a value",
                   [](ElfFile& f) {
                     // The explicit length keeps the embedded zero bytes: 23 for the tag, 1 zero,
                     // 3 for the key, 1 zero, 28 in all. The data ends right after the key.
                     Record(f).contents = std::string("VELDOR-VERSION-RECORD 1\0key\0", 28);
                   }},
        BrokenCase{"only a longer name",
                   [](ElfFile& f) { Record(f).name = ".veldor_version2"; }},
        BrokenCase{"only a shorter name", [](ElfFile& f) { Record(f).name = ".veldor_versio"; }},
        BrokenCase{"name past the name table",
                   [](ElfFile& f) { Record(f).name_offset = 1u << 20; }},
        BrokenCase{"section table past the end",
                   [](ElfFile& f) { f.section_table_offset = 1u << 20; }},
        BrokenCase{"section table cut by the end", [](ElfFile& f) { f.section_count = 60; }},
        BrokenCase{"no section table", [](ElfFile& f) { f.section_table_offset = 0; }},
        BrokenCase{"entries too small", [](ElfFile& f) { f.section_entry_size = 16; }},
        BrokenCase{"name table index out of range", [](ElfFile& f) { f.names_index = 9; }},
        BrokenCase{"names from another section", [](ElfFile& f) { f.names_index = 1; }},
        BrokenCase{"name table past the end", [](ElfFile& f) { f.names_offset = 1u << 20; }}),
    [](const ::testing::TestParamInfo<BrokenCase>& param_info) {
      // Test names may hold only letters, digits and underscores and must be unique, so two
      // descriptions must not become equal here. "empty record" becomes "empty_record".
      std::string name;
      for (const char* c = param_info.param.what; *c != '\0'; ++c) {
        // The cast matters because isalnum is undefined for negative char values.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

}  // namespace
