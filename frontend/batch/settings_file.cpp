#include "batch/settings_file.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "batch/text_helpers.h"
#include "veldor/platform/profile.h"

namespace veldor::frontend {
namespace {

using platform::ReadProfileString;
using platform::WriteProfileString;

constexpr int kDefaultBaudRate = 115200;
constexpr double kHighestSupplyVolts = 30.0;

void LoadEraseFlash(ProgramState& state) {
  // Two numbers in one key: "erase before programming,erase scope".
  const std::string text =
      ReadProfileString(state.settings_file, kMainSection, "ProgramEraseFlash", "0,0");
  if (text.empty()) {
    state.setting(kEraseBeforeProgram) = 0;
    return;
  }
  const std::size_t comma = text.find(',');
  state.setting(kEraseBeforeProgram) = ReadLeadingInt(std::string_view(text).substr(0, comma));
  state.setting(kEraseScope) =
      comma == std::string::npos ? 0 : ReadLeadingInt(std::string_view(text).substr(comma + 1));
}

void LoadSupplyVoltage(ProgramState& state) {
  const std::string text =
      ReadProfileString(state.settings_file, kMainSection, "SupplyVoltage", "");
  std::size_t used = 0;
  double volts = ReadDecimal(text, used);
  if (!(volts >= 0.0 && volts <= kHighestSupplyVolts)) volts = 0.0;
  state.vcc_millivolts = VoltsToMillivolts(volts);
}

void WriteInt(const std::string& path, const char* key, int value) {
  WriteProfileString(path, kMainSection, key, std::to_string(value));
}

}  // namespace

int ReadClampedSetting(const std::string& path, const char* key, const char* section, int minimum,
                       int maximum, int fallback) {
  const int value = platform::ReadProfileInt(path, section, key, fallback);
  return std::clamp(value, minimum, maximum);
}

void WriteHexSetting(const std::string& path, const char* section, const char* key, int value) {
  WriteProfileString(path, section, key, FormatText("0x%04X", static_cast<unsigned>(value)));
}

void LoadSettingsFile(ProgramState& state) {
  const std::string& file = state.settings_file;
  LoadEraseFlash(state);
  for (const SettingDef& def : kSettingDefs) {
    state.setting(def.index) =
        ReadClampedSetting(file, def.key, kMainSection, def.minimum, def.maximum, def.fallback) -
        def.offset;
  }
  state.blow_fuse_enabled = ReadClampedSetting(file, "\\BlowFuse", kOptionsSection, 0, 1, 1);
  state.test_mode = ReadClampedSetting(file, "\\Test", kOptionsSection, 0, 1, 0);

  if (!state.port_name.Assign(ReadProfileString(file, kMainSection, "Port", ""))) {
    state.port_name.Clear();
  }
  state.baud_rate =
      ReadClampedSetting(file, "BaudRate", kMainSection, 0, kDefaultBaudRate, kDefaultBaudRate);
  if (!IsBaudRate(state.baud_rate)) state.baud_rate = kDefaultBaudRate;

  if (!SetImageFilePath(state, ReadProfileString(file, kMainSection, "FileName", ""))) {
    state.image_directory.Clear();
    state.image_file_name.Clear();
  }
  state.log_append = ReadClampedSetting(file, "AccumulativeLog", kMainSection, 0, 1, 0);
  if (!SetLogFilePath(state,
                      ReadProfileString(file, kMainSection, "LogFile", kDefaultLogFileName))) {
    // A log name too long for its buffer: the default log, rather than none or a cut name.
    if (!SetLogFilePath(state, kDefaultLogFileName)) state.log_file_path.Clear();
  }
  if (!state.device_name.Assign(ReadProfileString(file, kMainSection, "LastDevice", ""))) {
    state.device_name.Clear();
  }
  LoadSupplyVoltage(state);
}

std::string SettingsFileForWriting(const ProgramState& state) {
  if (state.settings_store.empty()) return state.settings_file;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path store = state.settings_store;
  if (!fs::exists(store, error)) {
    fs::create_directories(store.parent_path(), error);
    if (state.settings_file != state.settings_store && fs::exists(state.settings_file, error)) {
      fs::copy_file(state.settings_file, store, error);
    }
  }
  return state.settings_store;
}

void StoreSettingsFile(const ProgramState& state) {
  const std::string file = SettingsFileForWriting(state);
  WriteProfileString(file, kMainSection, "ProgramEraseFlash",
                     std::to_string(state.setting(kEraseBeforeProgram)) + "," +
                         std::to_string(state.setting(kEraseScope)));
  for (const SettingDef& def : kSettingDefs) {
    const int value = state.setting(def.index) + def.offset;
    if (def.hexadecimal) {
      WriteHexSetting(file, kMainSection, def.key, value);
    } else {
      WriteInt(file, def.key, value);
    }
  }
  WriteProfileString(file, kMainSection, "Port", state.port_name.str());
  WriteInt(file, "BaudRate", state.baud_rate);
  WriteProfileString(file, kMainSection, "FileName", ImageFilePathOf(state));
  WriteProfileString(file, kMainSection, "LastDevice", state.device_name.str());
  WriteProfileString(file, kMainSection, "SupplyVoltage",
                     FormatOneDecimal(state.vcc_millivolts * 0.001));
}

}  // namespace veldor::frontend
