// Profile files: the INI-style settings files of the program (VELDOR.INI) and of a project
// (the project settings file beside an image file).
//
// Layout and reading rules, the same for every function here:
//   - The file is 8-bit text split into lines at LF; a CR before the LF belongs to the line end.
//   - A section begins with a line whose first non-blank character is "["; its name is the text
//     up to the next "]" (or to the end of the line), without the blanks around it. Lines before
//     the first section belong to no section and are never read.
//   - Inside a section, a line with "=" is an entry: the key is the text before the first "=",
//     the value the text after it, both without leading and trailing blanks and tabs. A line
//     whose first non-blank character is ";" is a comment; lines without "=" and empty lines
//     are no entries.
//   - Section names and keys match without regard to the case of the ASCII letters. When a name
//     occurs more than once, the first section of that name and the first entry of that key in
//     it count.
//   - A file that does not exist or cannot be read reads as an empty file.
//
// Writing keeps every other line of the file byte for byte (comments, blank lines, other
// entries, the unknown ones included, and their line ends); new lines end with CR LF. The new
// contents replace the old ones in one step (a temporary file beside the file, renamed over
// it), so a program ended in the middle of a write leaves the old file or the new one, never a
// half-written one. The file keeps its permissions, and a link its target. Only where the
// folder takes no new file is a writable file rewritten in place.
#pragma once

#include <string>
#include <vector>

#include "veldor/platform/export.h"

namespace veldor::platform {

// The value of the key, or `fallback` when the file, the section or the key is missing. An
// entry that is present with an empty value gives the empty text, not the fallback. A value
// that begins and ends with the same quote character (" or '), and has at least two
// characters, is returned without these two quotes.
VELDOR_PLATFORM_API std::string ReadProfileString(const std::string& path,
                                                  const std::string& section,
                                                  const std::string& key,
                                                  const std::string& fallback);

// The value of the key read as an integer, or `fallback` when the key is missing or its value
// is empty. The reading: an optional "-" or "+", then hexadecimal digits after "0x" or "0X",
// decimal digits otherwise, up to the first character that is not a digit of the base; a value
// without digits reads as 0, and so does "0x" alone. The number wraps modulo 2^32 into an int.
// So "12 kB" reads as 12, "0x1100" and "4352" as 4352, "on" as 0.
VELDOR_PLATFORM_API int ReadProfileInt(const std::string& path, const std::string& section,
                                       const std::string& key, int fallback);

// Every entry of the section in file order, each as "key=value" with the blanks around key and
// value removed (the value's quotes stay), and each other non-empty line that is not a comment
// as its text without the surrounding blanks. Empty when the section is missing or empty.
// Nothing is cut: a line comes back whole, however long it is.
VELDOR_PLATFORM_API std::vector<std::string> ReadProfileSection(const std::string& path,
                                                                const std::string& section);

// Sets the key of the section to the value, creating the file, the section (at the end of the
// file) or the entry (after the last non-empty line of the section) when missing. An existing
// entry keeps its key's spelling and its line end; only its value changes. The file is not
// touched when it already holds the value. Returns false, and leaves the file as it was, when
// the section or key is empty, when a text holds a CR or LF, when the key holds "=" or begins
// with "[" or ";", when the section name holds "]", when the file is there but cannot be read, or
// when it cannot be opened for writing.
VELDOR_PLATFORM_API bool WriteProfileString(const std::string& path, const std::string& section,
                                            const std::string& key, const std::string& value);

}  // namespace veldor::platform
