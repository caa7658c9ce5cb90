// VELDOR.INI: the program's settings between runs, read once at start-up (before the command
// line overrides them) and written once, after the main dialog has closed. A batch run never
// writes it, apart from the key "LastResult" that the log maintains in test mode.
#pragma once

#include <string>

#include "batch/program_state.h"

namespace veldor::frontend {

inline constexpr const char* kSettingsFileName = "VELDOR.INI";
inline constexpr const char* kDefaultLogFileName = "VELDOR.LOG";
inline constexpr const char* kMainSection = "Program Device System";
inline constexpr const char* kOptionsSection = "Options";
inline constexpr const char* kLastResultKey = "LastResult";

// Reads every key into the state from state.settings_file. Missing keys and unreadable values
// give the defaults and clamps; a path or name from the file that does not fit its buffer is
// ignored like a missing key.
void LoadSettingsFile(ProgramState& state);

// Writes the keys the dialog lets the user change. "AccumulativeLog", "LogFile", "\BlowFuse"
// and "\Test" are never written: only a user editing the file sets them.
void StoreSettingsFile(const ProgramState& state);

// The file to write a setting into: settings_file, or the user's copy (settings_store). The
// user's copy starts as a copy of the file that was read, so that the keys only a user sets,
// the comments and the other sections stay.
std::string SettingsFileForWriting(const ProgramState& state);

// The key's integer (the fallback when missing), raised to minimum and lowered to maximum.
int ReadClampedSetting(const std::string& path, const char* key, const char* section, int minimum,
                       int maximum, int fallback);

// Writes the value as "0x%04X".
void WriteHexSetting(const std::string& path, const char* section, const char* key, int value);

}  // namespace veldor::frontend
