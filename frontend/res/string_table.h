// The program's string table: every text the program shows or writes, by its resource id.
//
// Ids: 101 to 155 messages, captions and filters; 200 to 318 the log file's texts; 9000 to 9028
// the result texts of the library's codes (9000 minus the code); 10001 to 10025 the texts of
// the progress notifications (10000 plus the code); 20013 and 20017 the texts of a difference at
// a target address found by an erase check or a verify (20000 plus the last notification code).
#pragma once

#include <span>
#include <string_view>

namespace veldor::frontend::res {

// Ids the program refers to by name.
inline constexpr int kStrAbout = 101;
inline constexpr int kStrHelp = 102;
inline constexpr int kStrImageFileFilter = 105;
inline constexpr int kStrReadOutFileFilter = 132;
inline constexpr int kStrReadOutTitle = 133;
inline constexpr int kStrAppName = 134;
inline constexpr int kStrDeviceCfgLoadError = 135;
inline constexpr int kStrValueWrong = 136;
inline constexpr int kStrFileLineError = 137;
inline constexpr int kStrFileAddressError = 138;
inline constexpr int kStrWrongSupplyVoltage = 139;
inline constexpr int kStrSupplyVoltageTooLow = 140;
inline constexpr int kStrConfirmBlowFuse = 141;
inline constexpr int kStrBlowFuseNeedsVerify = 142;
inline constexpr int kStrTabProgram = 143;
inline constexpr int kStrTabEraseVerify = 144;
inline constexpr int kStrTabReadOut = 145;
inline constexpr int kStrReadOutOk = 146;
inline constexpr int kStrVerifyOk = 147;
inline constexpr int kStrEraseCheckOk = 148;
inline constexpr int kStrEraseOk = 149;
inline constexpr int kStrBlowFuseOk = 150;
inline constexpr int kStrProgramAndBlowFuseOk = 151;
inline constexpr int kStrProgramOk = 152;
inline constexpr int kStrResetOk = 153;
inline constexpr int kStrFuseWarning = 154;
inline constexpr int kStrInterrupted = 155;
inline constexpr int kStrLogTitle = 200;
inline constexpr int kStrLogFormat = 201;
inline constexpr int kStrOpProgram = 300;
inline constexpr int kStrOpErase = 301;
inline constexpr int kStrOpEraseCheck = 302;
inline constexpr int kStrOpVerify = 303;
inline constexpr int kStrOpReadOut = 304;
inline constexpr int kStrOpReset = 305;
inline constexpr int kStrOpBlowFuse = 306;
inline constexpr int kStrLogByDevice = 307;
inline constexpr int kStrLogByRange = 308;
inline constexpr int kStrLogByFile = 309;
inline constexpr int kStrLogWithErase = 310;
inline constexpr int kStrLogMain = 311;
inline constexpr int kStrLogMainInfo = 312;
inline constexpr int kStrLogWithEraseCheck = 313;
inline constexpr int kStrLogWithVerify = 314;
inline constexpr int kStrLogWithBlowFuse = 315;
inline constexpr int kStrLogImageFile = 316;
inline constexpr int kStrLogIntoFile = 317;
inline constexpr int kStrLogInterrupted = 318;
inline constexpr int kStrResultBase = 9000;  // 9000 "Ok.", 9000 - code for the codes -2 to -28
inline constexpr int kStrNotificationBase = 10000;  // 10000 + notification code
inline constexpr int kStrAddressErrorBase = 20000;  // 20000 + last notification code

// One text of the table.
struct StringResource {
  int id;
  std::string_view text;
};

// The whole table, sorted by id: what the Windows build compiles into the program's string
// resources.
std::span<const StringResource> StringTable();

// The text of the id; empty for an id the table does not hold (as loading a missing string
// resource gives). Texts with "%" are printf formats; "\n" is a line end.
std::string_view LoadString(int id);

// Whether the table holds the id.
bool HasString(int id);

}  // namespace veldor::frontend::res
