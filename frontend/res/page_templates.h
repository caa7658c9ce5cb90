// The three pages of the main dialog's tab control: Program (template 136), Erase / Verify
// (template 132) and Read out (template 133). Each page is a child dialog laid over the tab
// control's display area; its controls are reached from the main dialog with the Tab key.
#pragma once

#include "res/dialog_templates.h"

namespace veldor::frontend::res {

// Control ids of the Program page. The two erase-scope radio buttons are numbered so that
// their id minus kEraseScopeBase is the erase-scope setting (1 main and information memory,
// 2 main memory only).
enum ProgramPageControl : int {
  kProgramButton = 1005,
  kProgramEraseCheck = 1006,
  kProgramVerify = 1007,
  kProgramBlowFuse = 1008,
  kProgramEraseFlash = 1009,
  kBlowFuseButton = 1028,
  kEraseScopeBase = 1033,
  kEraseMainAndInfo = 1034,
  kEraseMainOnly = 1035,
};

// Control ids of the Erase / Verify page. The radio buttons are numbered so that their id
// minus kEraseByFileRadio is the setting "erase by" (0 file, 1 device, 2 range).
enum EraseVerifyPageControl : int {
  kEraseRangeStart = 1003,
  kVerifyButton = 1010,
  kEraseButton = 1011,
  kEraseCheckButton = 1012,
  kEraseByFileRadio = 1014,
  kEraseByDeviceRadio = 1015,
  kEraseByRangeRadio = 1016,
  kEraseRangeLength = 1018,
};

// Control ids of the Read out page. The radio buttons are numbered so that their id minus
// kReadOutByDeviceRadio is the setting "read out by" (0 device, 1 range).
enum ReadOutPageControl : int {
  kReadOutButton = 1023,
  kReadOutByDeviceRadio = 1024,
  kReadOutByRangeRadio = 1025,
  kReadOutRangeLength = 1026,
  kReadOutRangeStart = 1027,
};

const DialogTemplate& ProgramPageTemplate();
const DialogTemplate& EraseVerifyPageTemplate();
const DialogTemplate& ReadOutPageTemplate();

}  // namespace veldor::frontend::res
