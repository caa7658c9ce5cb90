// The operations on target memory that compare or copy it without changing it (read out, verify,
// erase check, pattern check), and the steps they share with the erase and program operations:
// reading target words into the memory image, comparing the image with the target, and
// comparing target words with a pattern.
//
// The steps follow the library's convention: they answer true or false and record their failure
// with SetResult; VerifyImage answers a result code itself. Every operation starts with
// BeginProgress(0, 1) and, once it has begun to compare or copy, ends with Notify(0, 0, 0).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "veldor/api/library.h"
#include "veldor/data/memory_image.h"

namespace veldor::api {

// Words per adapter request: one frame carries up to 29 words, and the progress bar moves once
// per block.
constexpr std::uint16_t kReadBlockWords = 24;
constexpr std::uint16_t kVerifyBlockWords = 16;
// A pattern comparison runs inside the adapter, so its blocks can be long.
constexpr std::uint16_t kPatternBlockWords = 256;

// The erased state of flash, as a word.
constexpr std::uint16_t kErasedWord = 0xFFFF;

// VerifyImage's flag: the image was just programmed, and flash written by the RAM routine
// (PMODE 1 or 2) was verified block by block while it was written.
constexpr int kVerifyAfterProgramming = 0x10;

// Memory kinds of the operations: everything, and everything but RAM (erase checks).
constexpr std::uint16_t kAllKinds = 0x3F;
constexpr std::uint16_t kAllButRam = 0x3E;

// Reads the words of the list from the target (command 0x21, blocks of kReadBlockWords) and
// stores them in the image as the target's present contents. With show_progress each block
// is announced with Notify(21). A failed read records -2 and ends the step.
bool ReadSectionsIntoImage(Library& lib, const data::SectionList& list, data::MemoryImage& image,
                           bool show_progress);

// Compares the working image's data words with the target, after completing every word of
// which the image holds only one byte with the target's other byte. Answers -1 when all match,
// the address of the first word that differs, or an error (readiness, -19, -2). With
// kVerifyAfterProgramming, flash at and above 0x1000 of a PMODE 1 or 2 device counts as
// verified and ends the comparison.
int VerifyImage(Library& lib, int flags);

// One request of a pattern comparison: a run of consecutive words that the adapter compares with
// the pattern in one go (command 0x1B), or a single word whose expected value is not the pattern,
// read on its own (command 0x11) and compared with `expected`.
struct PatternRequest {
  bool run = false;
  std::uint16_t address = 0;
  std::uint16_t words = 0;
  std::uint16_t expected = 0;  // single words only

  friend bool operator==(const PatternRequest&, const PatternRequest&) = default;
};

// The requests for the words from `address` on with their expected values, in address order:
// each run of words that are expected to hold the pattern goes before the first word after it
// that is not, and the last run ends the list.
std::vector<PatternRequest> GroupPatternRequests(std::uint16_t address,
                                                 std::span<const std::uint16_t> expected,
                                                 std::uint16_t pattern);

// Compares the target words of the list with the pattern (its low 16 bits), in blocks of
// kPatternBlockWords, each announced with Notify(13) for the erased pattern 0xFFFF, else
// Notify(15). The expected value of each word is the image's expected view: the pattern in
// the bytes the image defines, the target's present contents elsewhere. Without an image every
// word of the list is expected to hold the pattern (the check of a whole device, whose image
// defines nothing). A difference records its address, a failed request -2; both answer false.
bool ExamineSections(Library& lib, const data::SectionList& list, std::uint32_t pattern,
                     const data::MemoryImage* image);

// The image file type to read `file` as: `type` itself when it is 1 (QX-Text) or 2
// (Intel-Hex); for 0 the type that the file's first non-empty line shows, or that detection's
// error (-22, -23, -24); -21 for any other type and for a missing file name.
int ResolveImageFileType(const char* file, int type);

// Reads the file of a resolved type into the image as image data. Answers -1 when the whole file
// was read; otherwise the error (-22, -24), 0x10000 + the line of a malformed line, or
// 0x30000 + the line of a line with a byte that the image refuses.
int ReadImageFile(data::MemoryImage& image, const char* file, int type);

// The exports of this group; arguments and results as in veldor.h.
int ReadOutFile(Library& lib, std::int32_t start, std::int32_t length, const char* file,
                std::int32_t format);
int ReadOutData(Library& lib, std::int32_t start, std::int32_t length, std::uint8_t* buffer);
int VerifyData(Library& lib, std::int32_t start, std::int32_t length, const std::uint8_t* data);
int VerifyFile(Library& lib, const char* file, std::int32_t type);
int VerifyFileRange(Library& lib, const char* file, std::int32_t type, std::int32_t start,
                    std::int32_t length);
int EraseCheck(Library& lib, std::int32_t start, std::int32_t length);
int EraseCheckFile(Library& lib, const char* file, std::int32_t type);
int PatternCheck(Library& lib, std::int32_t start, std::int32_t length, std::int32_t pattern);

}  // namespace veldor::api
