// The version record of a deliverable file (the program, the library): a small table of named
// texts (product version, copyright line, description) that the build embeds into each file
// and that is read back from the file on disk, never from the running process, so that the
// about box shows what is actually installed beside the program.
//
// The three calls follow the Windows version-resource calls (size, read, query), so that the
// code that asks for a value reads the same on every system.
//
// Record layout (ELF files): the contents of the section VELDOR_VERSION_SECTION, a sequence of
// texts each ended by a zero byte:
//
//   "VELDOR-VERSION-RECORD 1"      the record's tag and layout number
//   key 1, value 1, key 2, value 2, ...
//   ""                             an empty key ends the table
//
// A key is the query path of its value, "\StringFileInfo\<language and code page>\<name>",
// for example "\StringFileInfo\040904b0\ProductVersion" (040904b0: U.S. English, Unicode).
// Values are plain 8-bit texts; bytes after the closing empty key are padding. A section of
// another shape (a tag that differs, a text without its zero byte, a key without a value, no
// closing empty key) is no record. The build writes the record with veldor_version_record()
// (platform/version_record.cmake).
//
// On Windows the record is the file's VERSIONINFO resource: the size and the read are those of
// GetFileVersionInfoSize and GetFileVersionInfo, and a query is a VerQueryValue path with the
// same keys.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "veldor/platform/export.h"

// The section name and tag as the build writes them (also used by the generated source).
#define VELDOR_VERSION_SECTION ".veldor_version"
#define VELDOR_VERSION_RECORD_TAG "VELDOR-VERSION-RECORD 1"

namespace veldor::platform {

// A record is small; anything larger is not one of ours and is refused.
inline constexpr std::size_t kMaxVersionRecordSize = 64 * 1024;

// The size in bytes of the file's version record; 0 when the file cannot be read, is not an
// executable file of this system, or carries no valid record.
VELDOR_PLATFORM_API std::size_t VersionInfoSize(const std::string& path);

// Copies the file's version record into the buffer. False when the file carries no valid
// record or the buffer is smaller than the record (nothing is written past the buffer).
VELDOR_PLATFORM_API bool ReadVersionInfo(const std::string& path, std::span<std::byte> buffer);

// The value of the query path (for example "\StringFileInfo\040904b0\ProductVersion") in a
// record as ReadVersionInfo copied it; nothing when the record does not hold the key or the
// bytes are not a valid record. The view points into the buffer. Keys compare exactly.
VELDOR_PLATFORM_API std::optional<std::string_view> QueryVersionValue(
    std::span<const std::byte> record, std::string_view query);

}  // namespace veldor::platform
