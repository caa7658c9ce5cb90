// What the image file readers (QX-Text, Intel-Hex) answer, and the output the writers write to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace veldor::data {

// Results of the readers: kFileComplete; a negative error code of the programming interface (file
// I/O, missing end); a line number (1 or more) for a malformed line; kInvalidTargetAddress plus the
// line number for a line with a byte that the image does not accept. The operations add 0x10000
// to the results of 0 or more.
namespace image_file {
constexpr int kFileComplete = -1;
constexpr int kInvalidTargetAddress = 0x20000;
// Line numbers are reported in 16 bits beside the flag bits above them; a line beyond is reported
// as this one, rather than spilling into the flags.
constexpr int kLastReportedLine = 0xFFFF;

inline int LineResult(int line) { return std::min(line, kLastReportedLine); }
inline int InvalidAddressResult(int line) { return kInvalidTargetAddress + LineResult(line); }

// The erase check (load kinds 0x3E) and the erase (0x0C) take files made for programming, whose
// data below 0x1000 (RAM and peripheral registers) is of no concern to them: there a byte that the
// image refuses is passed over instead of failing the read.
constexpr std::uint32_t kRefusalPassedBelow = 0x1000;
constexpr std::uint16_t kEraseCheckLoadKinds = 0x3E;
constexpr std::uint16_t kEraseLoadKinds = 0x0C;
inline bool RefusalPassedOver(std::uint32_t address, std::uint16_t load_kinds) {
  return address < kRefusalPassedBelow &&
         (load_kinds == kEraseCheckLoadKinds || load_kinds == kEraseLoadKinds);
}
}  // namespace image_file

// Where a writer's text goes. A write that fails (a full disk, a device error) is remembered
// and reported by Finish, so that a file that did not get all of its text is never taken for
// a complete one.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Put(std::string_view text) = 0;
  // Completes the output (a file is flushed and closed); false when any of it was not written.
  virtual bool Finish() { return true; }
};

// Appends to a string that the caller owns and that outlives the sink.
class StringSink final : public OutputSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Put(std::string_view text) override { out_.append(text); }

 private:
  std::string& out_;
};

// Creates or truncates the file; null when it cannot be created. The file is closed by Finish,
// or when the sink is destroyed.
std::unique_ptr<OutputSink> CreateFileSink(const std::filesystem::path& path);

}  // namespace veldor::data
