// The main dialog's template (102): the image file, the target, the three pages in a tab
// control, the reset, the communication settings and the status line.
#pragma once

#include "res/dialog_templates.h"

namespace veldor::frontend::res {

enum MainDialogControl : int {
  kMainDeviceInfo = 106,
  kMainImageFileEdit = 1000,
  kMainPortList = 1001,
  kMainBrowseButton = 1002,
  kMainStatusLine = 1003,
  kMainVccSwitchOff = 1006,
  kMainVccSpin = 1013,
  kMainVccEdit = 1014,
  kMainProgress = 1021,
  kMainBaudList = 1031,
  kMainDeviceList = 1038,
  kMainImageDirectory = 1039,
  // The reset kind is the checked button's id minus kMainResetPuc (0 PUC, 1 RST/NMI).
  kMainResetPuc = 1040,
  kMainResetRstNmi = 1041,
  kMainResetButton = 1043,
  kMainJtagRelease = 1044,
  kMainCommandWindowButton = 1053,
  kMainTabs = 1054,
};

const DialogTemplate& MainDialogTemplate();

}  // namespace veldor::frontend::res
