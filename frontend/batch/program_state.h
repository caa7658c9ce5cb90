// The program's state for one run: what the settings file, the command line, the runners and
// the windows share. One instance lives for the whole process (the application owns it and
// hands it to every part by reference).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "batch/bounded_text.h"

namespace veldor::frontend {

// Indices into ProgramState::settings. The dialogs, the command line, the settings file and
// the runners all use this encoding.
enum SettingIndex : std::size_t {
  kEraseBeforeProgram = 0,  // 0 no, 1 yes
  kEraseScope = 1,          // 1 main and information memory, 2 (and 0) main memory only
  kEraseCheckBeforeProgram = 2,
  kVerifyWhileProgramming = 3,
  kBlowFuseAfterProgram = 4,
  kEraseBy = 5,  // erase, erase check and verify by: 0 file, 1 device, 2 range
  kEraseStart = 6,
  kEraseLength = 7,
  kReadOutBy = 8,  // 0 device, 1 range
  kReadOutStart = 9,
  kReadOutLength = 10,
  kResetKind = 11,  // 0 PUC, 1 RST/NMI
  kResetReleaseJtag = 12,
  kSupplyOffAfterOperation = 13,
  kSettingCount = 14,
};

constexpr int kEraseScopeMainAndInfo = 1;
constexpr int kByFile = 0;
constexpr int kByDevice = 1;
constexpr int kByRange = 2;
constexpr int kReadOutByRange = 1;
constexpr int kResetByPin = 1;

constexpr int kFormatQxText = 1;
constexpr int kFormatIntelHex = 2;

// A setting that the command line and the settings file both handle. A value is checked
// against (command line) or clamped to (settings file) minimum and maximum as the user writes
// it, and stored minus the offset; the file holds settings[index] + offset, as "0x%04X" when
// hexadecimal.
struct SettingDef {
  const char* key;     // in section "Program Device System"
  const char* option;  // command-line option, or null
  SettingIndex index;
  int offset;
  int minimum;
  int maximum;
  int fallback;  // as the file holds it, before the offset is taken off
  bool hexadecimal;
};

// The settings a run takes from VELDOR.INI and the command line. Note that blowing the fuse
// after programming is on by default, as production lines expect; /PB:0 or the settings file
// switches it off.
inline constexpr std::array<SettingDef, 12> kSettingDefs = {{
    {"ProgramEraseCheck", "/PC:", kEraseCheckBeforeProgram, 0, 0, 1, 1, false},
    {"ProgramVerify", "/PV:", kVerifyWhileProgramming, 0, 0, 1, 1, false},
    {"ProgramBlowFuse", "/PB:", kBlowFuseAfterProgram, 0, 0, 1, 1, false},
    {"EraseBy", "/E:", kEraseBy, 1, 1, 3, 1, false},
    {"EraseStart", nullptr, kEraseStart, 0, 0, 0xFFFF, 0, true},
    {"EraseLength", nullptr, kEraseLength, 0, 0, 0xFFFF, 0, true},
    {"ReadOut", "/RO:", kReadOutBy, 1, 1, 2, 1, false},
    {"ReadOutStart", nullptr, kReadOutStart, 0, 0, 0xFFFF, 0, true},
    {"ReadOutLength", nullptr, kReadOutLength, 0, 0, 0xFFFF, 0, true},
    {"ResetOption", "/RST:", kResetKind, 1, 1, 2, 1, false},
    {"ResetJtagRelease", "/RJR:", kResetReleaseJtag, 0, 0, 1, 0, false},
    {"SupplyVoltageOff", "/SVOFF:", kSupplyOffAfterOperation, 0, 0, 1, 1, false},
}};

// The rates the adapter link runs at.
inline constexpr std::array<int, 5> kBaudRates = {9600, 19200, 38400, 57600, 115200};
bool IsBaudRate(int rate);

// Exit codes of a batch run besides 1 to 28 (the library's code -n).
enum ExitCodeValue : int {
  kExitOk = 0,
  kExitImageFileError = 100,     // the image file has an error at a line
  kExitDifference = 101,         // verify or erase check found a difference
  kExitUnknownCommand = 102,     // unknown word after /CMD:
  kExitBadValue = 103,           // an option value is invalid, out of range or too long
  kExitMisplacedArgument = 104,  // second image file, option after /FILE, second /RFILE:,
                                 // /CMD:READ without /RFILE:, image path too long
  kExitNoDevices = 105,          // the device descriptions could not be loaded
  kExitCommandTwice = 106,       // /CMD: given twice
  kExitNoDisplay = 107,          // the main dialog cannot open: no display, or one that does
                                 // not answer
};

struct ProgramState {
  PathText program_directory;  // with the trailing "/"
  std::string settings_file;   // program_directory + "VELDOR.INI", or the user's copy
  // Where the settings are written when that is not settings_file: the user's copy, when the
  // program's folder cannot be written (see file_locations.h).
  std::string settings_store;
  // The folder of a log file named without "/" when that is not the program's folder.
  PathText log_directory;
  int exit_code = kExitOk;
  bool batch_mode = false;
  std::array<int, kSettingCount> settings{};
  NameText device_name;
  NameText port_name;
  int baud_rate = 115200;
  int vcc_millivolts = 0;
  PathText image_directory;  // with the trailing "/", or empty
  NameText image_file_name;
  PathText read_out_path;
  int read_out_format = kFormatQxText;
  PathText log_file_path;
  int log_append = 0;
  int test_mode = 0;
  int blow_fuse_enabled = 1;
  unsigned notify_message_id = 0;     // "VELDORNOTIFY"
  unsigned check_vcc_message_id = 0;  // "VELDORCHECKVCC"

  int& setting(SettingIndex index) { return settings[index]; }
  int setting(SettingIndex index) const { return settings[index]; }
};

// The path setters. A name without a folder separator ("/"; on Windows also "\" and a drive's
// ":", platform::FolderSeparators) lies in the program's folder (log; log_directory when
// that is set) or in the image file's folder as it is at the time of the call (read-out file). Each answers false, and
// changes nothing, when the result does not fit its buffer.
[[nodiscard]] bool SetLogFilePath(ProgramState& state, std::string_view name);
[[nodiscard]] bool SetReadOutFilePath(ProgramState& state, std::string_view name);
// The folder of a path: up to and including its last folder separator; empty without one.
std::string_view FolderPart(std::string_view path);

// Splits the path into the folder (FolderPart) and the file name. The whole path must fit a
// path buffer, so that the two joined again always do.
[[nodiscard]] bool SetImageFilePath(ProgramState& state, std::string_view path);

// The image file's path: image_directory followed by image_file_name.
std::string ImageFilePathOf(const ProgramState& state);

}  // namespace veldor::frontend
