// The operations that change target memory: programming from an image file or a buffer, and
// erasing flash by device, by range or by the ranges of an image file; with the steps they
// share: applying a project settings file, erasing a list of flash segments, and writing a list
// of sections in the write mode of each memory kind.
//
// The steps follow the library's convention: they answer true or false and record their
// failure with SetResult (a difference found while writing records its address).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "veldor/api/library.h"
#include "veldor/data/memory_image.h"

namespace veldor::api {

// Options of ProgramFile; Erase and EraseFile use only the override.
namespace program_flag {
constexpr int kOverrideProtection = 0x01;  // device-protected ranges may be erased and written
constexpr int kEraseFirst = 0x02;          // explicit erase instead of automatic erasing
constexpr int kEraseInformation = 0x04;    // the erase kinds include the information memory
constexpr int kEraseCheck = 0x08;          // check the erased words before writing
constexpr int kVerify = 0x10;              // verify after writing (PMODE 1, 2: while writing)
}  // namespace program_flag

// Words per block written: one frame carries the block with its header.
constexpr std::uint16_t kWriteBlockWords = 24;

// The section of the project settings file that the operations read.
inline constexpr char kProjectSection[] = "PROGRAMDEVICE";
// Entries longer than this make the file unreadable as a project settings file.
constexpr std::size_t kMaxProjectLine = 256;

// Applies the lines of the project settings section to the image: USERMEMPROTECT,
// USERMEMPROTECT2, ... protect ranges at user level, DISABLEQXMEMPROTECT sets the protection
// override. False for an unknown key, a protection key out of sequence, a value that is not
// what the key takes, a range outside the device's memory, or a line longer than
// kMaxProjectLine; the ranges before the bad line stay protected.
bool ApplyProjectLines(const std::vector<std::string>& lines, data::MemoryImage& image);

// Reads the section PROGRAMDEVICE of the project settings file and applies it. True without a
// file, and for a file or a section that is missing or empty.
bool ApplyProjectFile(const char* project_file, data::MemoryImage& image);

// Erases the flash segments of the list: the whole-memory entry with one mass erase, every other
// entry whose kind is among `kinds` with one segment erase; entries of other kinds are passed
// over. Notifies 11 per entry.
bool EraseSections(Library& lib, const data::SectionList& list, std::uint16_t kinds);

// Writes the list's words in the image's programming view, in blocks of kWriteBlockWords, each
// kind in its write mode. With PMODE 1 or 2 and kVerify, a block that does not verify ends the
// step with its first bad address recorded, after Notify(17). Notifies 19 per block (25 for the
// one-pass writing of PMODE 1 and 2 with kVerify), and 0 at the end.
bool ProgramSections(Library& lib, const data::SectionList& list, const data::MemoryImage& image,
                     int flags);

// The exports of this group; arguments and results as in veldor.h.
int ProgramFile(Library& lib, const char* file, std::int32_t type, std::int32_t flags,
                const char* project_file);
int ProgramData(Library& lib, std::int32_t start, std::int32_t length, const std::uint8_t* data);
int Erase(Library& lib, std::int32_t start, std::int32_t length, std::int32_t flags);
int EraseFile(Library& lib, const char* file, std::int32_t type, std::int32_t flags,
              const char* project_file);

}  // namespace veldor::api
