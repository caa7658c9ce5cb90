// ProgramFile and ProgramData, and the two steps that the erase operation shares with them:
// erasing a list of flash segments and writing a list of sections.
//
// One programming run, in this order: read back what an erase would destroy (twice: the first
// pass shows which segments need an erase, the second fetches the rest of those segments),
// erase, take the CPU again, optionally check the erase, write section by section, take the
// CPU again, optionally verify.
#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "operation_support.h"
#include "veldor.h"
#include "veldor/api/operations.h"
#include "veldor/api/programming.h"
#include "veldor/data/image_file.h"

namespace veldor::api {
namespace {

namespace kind = data::kind;
using detail::BlockStep;
using detail::ForEachBlock;

// The image takes data for every kind but ROM.
constexpr std::uint16_t kProgramLoadKinds = kind::kAll & ~kind::kRom;
constexpr std::uint16_t kMainFlashOnly = kind::kFlash;
constexpr std::uint16_t kAllFlash = kind::kFlash | kind::kInfoFlash;

bool WritesWithRoutine(std::uint16_t pmode) { return pmode == 1 || pmode == 2; }

std::uint16_t EraseKinds(int flags) {
  return (flags & program_flag::kEraseInformation) != 0 ? kAllFlash : kMainFlashOnly;
}

int Total(const data::SectionList& list) {
  return static_cast<int>(data::CountSectionWords(list.data()));
}

// Sends Notify(0, 0, 0) and answers the recorded result: how every step after the read-back
// ends when it fails.
int EndWithRecordedResult(Library& lib) {
  lib.Notify(step::kDone, 0, 0);
  return lib.TakeResult();
}

// A list the image could not build (memory exhausted) ends the operation at once.
int ListFailure(Library& lib) {
  lib.TakeResult();
  return VELDOR_E_GENERAL;
}

// The write mode of the memory kind being written: what the target needs before the first block
// of a kind and after its last. Consecutive entries of one kind share one mode; every change of
// kind leaves the old mode and enters the new one.
class WriteMode {
 public:
  explicit WriteMode(Library& lib) : lib_(lib), steps_(lib.memory_steps()) {}

  // The transition: leaves the current kind's mode and enters that of `kind`.
  bool SwitchTo(std::uint16_t kind) {
    if (kind == kind_) return true;
    if (!Leave()) return false;
    if (!Enter(kind)) return false;
    kind_ = kind;
    return true;
  }

  // Leaves the current kind's mode; afterwards no kind is current.
  bool Leave() {
    const std::uint16_t leaving = std::exchange(kind_, kNoKind);
    switch (FamilyOf(leaving)) {
      case Family::kOnceProgrammable:
        return steps_.EndOtpWrite();
      case Family::kFlashJtag:
        return steps_.EndFlashWrite();
      case Family::kFlashRoutine:
        return steps_.RestoreRam();
      case Family::kRam:
      case Family::kRom:
      case Family::kNone:
        return true;
    }
    return true;
  }

  enum class Outcome { kWritten, kDifference, kLinkFailed };

  // Writes one block of the current kind. With the RAM routine, `bad_address` receives the
  // first word that did not verify (kDifference).
  Outcome Write(std::uint16_t address, std::span<const std::uint16_t> words,
                std::uint16_t& bad_address) {
    auto& commands = lib_.commands();
    const auto ok = [](link::LinkStatus s) { return s == link::LinkStatus::kOk; };
    switch (FamilyOf(kind_)) {
      case Family::kOnceProgrammable:
        return ok(commands.ProgramBlock(link::command::kProgramOtp, address, words.size(),
                                        words.data()))
                   ? Outcome::kWritten
                   : Outcome::kLinkFailed;
      case Family::kFlashJtag:
        return ok(commands.ProgramBlock(link::command::kProgramMacro, address, words.size(),
                                        words.data()))
                   ? Outcome::kWritten
                   : Outcome::kLinkFailed;
      case Family::kFlashRoutine: {
        const target::BlockVerdict verdict =
            steps_.ProgramBlockVerified(link::command::kWriteWords, address, words);
        switch (verdict.outcome) {
          case target::BlockVerdict::Outcome::kVerified:
            return Outcome::kWritten;
          case target::BlockVerdict::Outcome::kDiffers:
            bad_address = verdict.first_difference;
            return Outcome::kDifference;
          default:
            return Outcome::kLinkFailed;
        }
      }
      case Family::kRam:
        return ok(commands.WriteWords(link::command::kWriteWords, address, words.size(),
                                      words.data()))
                   ? Outcome::kWritten
                   : Outcome::kLinkFailed;
      case Family::kRom:
      case Family::kNone:
        return Outcome::kWritten;  // nothing can be written there
    }
    return Outcome::kWritten;
  }

 private:
  static constexpr std::uint16_t kNoKind = 0;
  // The RAM routine's answer when every word of the block verified.

  enum class Family { kNone, kRam, kRom, kOnceProgrammable, kFlashJtag, kFlashRoutine };

  Family FamilyOf(std::uint16_t kind) const {
    switch (kind) {
      case kind::kRam:
        return Family::kRam;
      case kind::kRom:
        return Family::kRom;
      case kind::kEprom:
      case kind::kOtp:
        return Family::kOnceProgrammable;
      case kind::kFlash:
      case kind::kInfoFlash:
        return WritesWithRoutine(lib_.state().limits.pmode) ? Family::kFlashRoutine
                                                            : Family::kFlashJtag;
      default:
        return Family::kNone;
    }
  }

  bool Enter(std::uint16_t kind) {
    const bool information = kind == kind::kInfoFlash;
    switch (FamilyOf(kind)) {
      case Family::kOnceProgrammable:
        return steps_.BeginOtpWrite();
      case Family::kFlashJtag:
        // The erase bracket is closed first, whatever an earlier erase left open.
        return steps_.PrepareFlashJtag() && steps_.EndErase() && steps_.BeginFlashWrite(information);
      case Family::kFlashRoutine:
        return steps_.LoadFunclet(information);
      case Family::kRam:
      case Family::kRom:
      case Family::kNone:
        return true;
    }
    return true;
  }

  Library& lib_;
  target::MemorySteps& steps_;
  std::uint16_t kind_ = kNoKind;
};

// Keeps the phases of one programming run: the progress bar runs once from 0 to 100 over all.
class Phases {
 public:
  explicit Phases(int count) : count_(count) {}
  void Add(int more) { count_ += more; }
  void StartNext(Library& lib) { lib.BeginProgress(next_++, count_); }

 private:
  int count_;
  int next_ = 0;
};

// Protected words keep their present contents, so the verify after programming must not expect
// the image's data in them. The words that were to be written are compared, each with the bytes
// that the image defines for it; this leaves the image holding only those as its data.
void KeepOnlyWrittenData(data::MemoryImage& image) {
  struct Byte {
    std::uint16_t address;
    std::uint8_t value;
  };
  std::vector<Byte> bytes;
  bool protected_data = false;
  for (const data::MemorySection& section : image.sections()) {
    for (std::size_t i = 0; i < section.cells.size(); ++i) {
      const data::WordCell& word = section.cells[i];
      if ((word.flags & data::cell::kHasData) == 0) continue;
      if ((word.flags & data::cell::kExcluded) != 0) {
        protected_data = true;
        continue;
      }
      const auto address = static_cast<std::uint16_t>(section.start + 2 * i);
      if ((word.flags & data::cell::kLowDefined) != 0) {
        bytes.push_back({address, static_cast<std::uint8_t>(word.data & 0xFF)});
      }
      if ((word.flags & data::cell::kHighDefined) != 0) {
        bytes.push_back({static_cast<std::uint16_t>(address + 1),
                         static_cast<std::uint8_t>(word.data >> 8)});
      }
    }
  }
  if (!protected_data) return;  // the image's data is exactly what was written

  image.ClearImage();
  image.SetProtectionOverride(true);
  std::vector<std::uint8_t> run;
  std::size_t first = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    const bool continues = i < bytes.size() && i > first &&
                           bytes[i].address == bytes[i - 1].address + 1;
    if (i > first && !continues) {
      // Every byte came from a section of this image, so the load cannot be refused.
      image.LoadWords(bytes[first].address, run, data::LoadMode::kData);
      run.clear();
      first = i;
    }
    if (i < bytes.size()) run.push_back(bytes[i].value);
  }
}

// The shared programming run, from the readiness check on. `load` puts the data into the image
// and answers -1, or the result that ends the run.
int RunProgramming(Library& lib, int flags, const char* project_file,
                   const std::function<int(data::MemoryImage&)>& load) {
  if (!lib.target().CheckReady(true)) return lib.TakeResult();
  data::MemoryImage* image = lib.image();
  if (image == nullptr) return VELDOR_E_GENERAL;  // an identified target always has its image

  image->ClearImage();
  if ((flags & program_flag::kOverrideProtection) != 0) image->SetProtectionOverride(true);
  const std::uint16_t erase_kinds = EraseKinds(flags);
  if ((flags & program_flag::kEraseFirst) != 0) {
    image->SetAutoErase(false);
    image->MarkKinds(erase_kinds);
  }
  image->SetLoadKinds(kProgramLoadKinds);
  if (!ApplyProjectFile(project_file, *image)) return VELDOR_E_PROJECT_INI;
  const int loaded = load(*image);
  if (loaded != data::image_file::kFileComplete) return loaded;

  // From here on a clean run answers "no difference"; whatever an earlier call left pending is
  // replaced.
  lib.SetResult(VELDOR_NO_DIFFERENCE);
  const bool verify = (flags & program_flag::kVerify) != 0;
  // Erase and write, and the erase check and the verify when asked for. The verify phase counts
  // with PMODE 1 and 2 too: the flash was verified while it was written, but the phase still
  // compares what lies outside it (RAM, for one), and a phase beyond the count would drive the
  // percentage above 100.
  Phases phases(2 + ((flags & program_flag::kEraseCheck) != 0 ? 1 : 0) + (verify ? 1 : 0));

  auto read_back = image->BuildSectionList(data::ListKind::kReadBackWords);
  if (!read_back) return ListFailure(lib);
  if (Total(*read_back) > 0) {
    phases.Add(2);
    for (int pass = 0; pass < 2; ++pass) {
      phases.StartNext(lib);
      if (!ReadSectionsIntoImage(lib, *read_back, *image, true)) return EndWithRecordedResult(lib);
      if (pass == 0) {
        // With the present contents known, the image marks the segments that need an erase;
        // their other words are read in the second pass.
        read_back = image->BuildSectionList(data::ListKind::kReadBackWords);
        if (!read_back) return ListFailure(lib);
      }
    }
  }

  phases.StartNext(lib);
  const auto erase = image->BuildEraseList();
  if (!erase) return ListFailure(lib);
  if (!EraseSections(lib, *erase, erase_kinds)) return EndWithRecordedResult(lib);
  if (!lib.target().GainCpuControl()) return EndWithRecordedResult(lib);

  if ((flags & program_flag::kEraseCheck) != 0) {
    phases.StartNext(lib);
    const auto erased = image->BuildSectionList(data::ListKind::kErasedWords);
    if (!erased) return ListFailure(lib);
    if (!ExamineSections(lib, *erased, kErasedWord, image)) return EndWithRecordedResult(lib);
  }

  const auto program = image->BuildSectionList(data::ListKind::kProgramWords);
  if (!program) return ListFailure(lib);
  phases.StartNext(lib);
  if (!ProgramSections(lib, *program, *image, flags)) return EndWithRecordedResult(lib);
  if (!lib.target().GainCpuControl()) return EndWithRecordedResult(lib);

  if (verify) {
    phases.StartNext(lib);
    KeepOnlyWrittenData(*image);
    return VerifyImage(lib, flags);
  }
  return EndWithRecordedResult(lib);
}

}  // namespace

bool EraseSections(Library& lib, const data::SectionList& list, std::uint16_t kinds) {
  target::MemorySteps& steps = lib.memory_steps();
  const int total = Total(list);
  int done = 0;
  bool segment_erase_started = false;
  bool erased = false;
  for (const data::SectionEntry& entry : list) {
    if (detail::IsEndEntry(entry)) break;
    lib.Notify(step::kErasing, done, total);
    if (entry.start == data::kWholeMainMemory.start && entry.length == data::kWholeMainMemory.length) {
      if (!steps.MassErase((entry.kind & kind::kInfoFlash) != 0)) return false;
      erased = true;
    } else if ((entry.kind & kinds) != 0) {
      if (!segment_erase_started) {
        if (!steps.PrepareFlashJtag()) return false;
        segment_erase_started = true;
      }
      // One segment erase per entry: each entry is one segment of the device's memory map.
      if (!steps.EraseSegment(entry.start, entry.kind == kind::kInfoFlash)) return false;
      erased = true;
    }
    done += entry.length / 2;
  }
  // The erase bracket is closed after a mass erase too: it leaves the flash to JTAG access,
  // under which the CPU's own writes (those of the RAM routine of PMODE 1 and 2) only latch
  // and program nothing.
  return !erased || steps.EndErase();
}

bool ProgramSections(Library& lib, const data::SectionList& list, const data::MemoryImage& image,
                     int flags) {
  const bool one_pass = WritesWithRoutine(lib.state().limits.pmode);
  const bool verify = (flags & program_flag::kVerify) != 0;
  const int code = one_pass && verify ? step::kProgramVerifyOnePass : step::kProgramming;
  const int total = Total(list);
  int done = 0;
  WriteMode mode(lib);
  std::array<std::uint16_t, kWriteBlockWords> words{};
  const bool written =
      ForEachBlock(list, kWriteBlockWords,
                   [&](const data::SectionEntry& entry, std::uint16_t address, std::uint16_t count) {
    if (!mode.SwitchTo(entry.kind)) return BlockStep::kStop;
    lib.Notify(code, done, total);
    const auto block = std::span(words).first(count);
    if (!image.GetWords(address, block, data::WordView::kProgram)) {
      lib.SetResult(VELDOR_E_GENERAL);  // the list came from this image: cannot happen
      return BlockStep::kStop;
    }
    std::uint16_t bad_address = 0;
    switch (mode.Write(address, block, bad_address)) {
      case WriteMode::Outcome::kLinkFailed:
        lib.SetResult(VELDOR_E_COMMUNICATION);
        return BlockStep::kStop;
      case WriteMode::Outcome::kDifference:
        if (verify) {
          // The caller shows the address as a verification error: the last code it saw is 17.
          lib.Notify(step::kVerifying, 0, 0);
          lib.SetResult(bad_address);
          return BlockStep::kStop;
        }
        break;
      case WriteMode::Outcome::kWritten:
        break;
    }
    done += count;
    return BlockStep::kNext;
  });
  if (!written || !mode.Leave()) return false;
  lib.Notify(step::kDone, 0, 0);
  return true;
}

int ProgramFile(Library& lib, const char* file, std::int32_t type, std::int32_t flags,
                const char* project_file) {
  const int resolved = ResolveImageFileType(file, type);
  if (resolved < 0) return resolved;
  return RunProgramming(lib, flags, project_file, [&](data::MemoryImage& image) {
    return ReadImageFile(image, file, resolved);
  });
}

int ProgramData(Library& lib, std::int32_t start, std::int32_t length, const std::uint8_t* data) {
  if (!detail::IsWordValue(start) || !detail::IsWordValue(length)) return VELDOR_E_ARGUMENT;
  if (detail::IsOdd(start) || detail::IsOdd(length) || length == 0) return VELDOR_E_RANGE;
  if (data == nullptr) return VELDOR_E_ARGUMENT;
  const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(length));
  return RunProgramming(lib, 0, nullptr, [&](data::MemoryImage& image) {
    return image.LoadWords(static_cast<std::uint16_t>(start), bytes, data::LoadMode::kData)
               ? data::image_file::kFileComplete
               : VELDOR_E_RANGE;
  });
}

}  // namespace veldor::api
