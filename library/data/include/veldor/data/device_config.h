// Device descriptions: the file DEVICE.CFG, one section per device type, and the table of
// records that the library builds from it.
//
// The file is 8-bit text in lines (CR LF or LF), read in pieces of at most 511 characters.
// Each line is trimmed (blanks at its start; CR, LF and blanks at its end); empty lines are
// skipped. "[...]" opens a section; lines before the first one are ignored. Inside a section
// ";" starts a comment, every other line is KEY=VALUE with a key compared without regard to
// case. One malformed line anywhere rejects the whole file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veldor/data/device_id.h"

namespace veldor::data {

inline constexpr char kDeviceConfigFileName[] = "DEVICE.CFG";

// Memory kinds as DEVICE.CFG writes them; the kind bit is 1 shifted left by the index
// (R 0x01 RAM, E 0x02 EPROM, F 0x04 main flash, I 0x08 information flash, C 0x10 ROM,
// P 0x20 OTP).
inline constexpr std::string_view kMemoryKindLetters = "REFICP";
constexpr std::uint32_t kMemoryKindCount = 6;
constexpr std::uint16_t MemoryKindBit(std::uint32_t kind_index) {
  return static_cast<std::uint16_t>(1u << kind_index);
}

// count consecutive sections of length bytes, the first at start, each following one directly
// behind the previous (start + i * length in 16 bits). Every value is at most 0xFFFF.
struct MemoryArea {
  std::uint32_t kind_index = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t count = 0;
  friend bool operator==(const MemoryArea&, const MemoryArea&) = default;
};

// A range that is protected at device level (kept from erasing and writing unless the
// protection override is on).
struct ProtectedRange {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  friend bool operator==(const ProtectedRange&, const ProtectedRange&) = default;
};

// DEFAULTOPTIONS: the front end's default settings for the device, in this order, each from
// 0 to its maximum: erase before programming, erase scope (1 main and information, 2 main),
// erase check, verify, blow fuse, erase by (1 file, 2 device, 3 range), erase range start and
// length, read out by (1 device, 2 range), read-out range start and length, reset kind (1 PUC,
// 2 RST/NMI), reset with JTAG release, supply off after an action.
constexpr std::size_t kDefaultOptionCount = 14;
inline constexpr std::array<std::uint32_t, kDefaultOptionCount> kDefaultOptionMaxima = {
    1, 2, 1, 1, 1, 3, 0xFFFF, 0xFFFF, 2, 0xFFFF, 0xFFFF, 2, 1, 1};

// The selected name lives in a buffer of 256 characters with its terminating zero. A longer name
// loads and can be selected, but the selection keeps its first 255 characters, so a description
// of that name never identifies a target ("Wrong target!"): only that description is unusable.
constexpr std::size_t kMaxSelectedNameLength = 255;

// Voltages are 0.0 to 20.0 V in the file, held in millivolts.
constexpr std::int32_t kMaxMillivolts = 20000;
constexpr std::int32_t kMaxProgrammingMode = 2;

// One section of DEVICE.CFG. A field whose key the section does not give is 0 or empty; a
// section without DEVICEID has all-zero identification words, which no chip matches.
struct DeviceDescription {
  std::string name;                    // DEVICENAME, compared exactly (case-sensitive)
  IdentificationWords identification{};  // DEVICEID, unscrambled
  std::array<std::int32_t, kDefaultOptionCount> default_options{};
  std::vector<MemoryArea> areas;                 // MEMDEF1, MEMDEF2, ...
  std::vector<ProtectedRange> protected_ranges;  // MEMPROTECT, MEMPROTECT2, ...
  std::int32_t vcc_min = 0;          // millivolts
  std::int32_t vcc_max = 0;
  std::int32_t vcc_min_program = 0;  // lowest Vcc for programming actions
  std::int32_t vprog = 0;            // EPROM and OTP programming voltage; 0: none
  std::int32_t vfuse = 0;            // fuse blowing voltage; 0: the fuse may not be blown
  std::int32_t pmode = 0;            // flash programming mode 0, 1 or 2
};

// The descriptions in file order (index 0 is the first section).
class DeviceTable {
 public:
  int DeviceCount() const;
  // None when index >= DeviceCount().
  const DeviceDescription* DeviceAt(std::size_t index) const;
  // The first description with exactly this name, or none.
  const DeviceDescription* Find(std::string_view name) const;
  const std::vector<DeviceDescription>& descriptions() const { return records_; }

  void Clear();
  DeviceDescription& Append();

 private:
  std::vector<DeviceDescription> records_;
};

// Why a file was refused: the line (counted from 1 in the file; 0 when the fault is not one
// line's), its trimmed text, and the reason in words.
struct LoadFailure {
  std::size_t line = 0;
  std::string text;
  std::string reason;
};

// Reads a DEVICE.CFG file into table. True also for a file without any section (the table is
// then empty). False when the file cannot be opened or read, memory runs out, a section does
// not fit the 32000-byte section buffer, or any section is malformed; the table is then empty
// and failure (when given) says why.
bool LoadDeviceConfig(const std::string& path, DeviceTable& table, LoadFailure* failure = nullptr);

// The same for the file's contents.
bool LoadDeviceConfigText(std::string_view text, DeviceTable& table,
                          LoadFailure* failure = nullptr);

}  // namespace veldor::data
