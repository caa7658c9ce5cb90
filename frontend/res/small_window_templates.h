// The two small modal windows of the dialog face: the command window, which sends one raw
// adapter command with typed data bytes (template 138), and the about box (template 100).
#pragma once

#include "res/dialog_templates.h"

namespace veldor::frontend::res {

// Control ids of the command window. Exit is the dialog's Cancel command.
enum CommandWindowControl : int {
  kCommandExit = 2,
  kCommandDataReturn = 1000,
  kCommandSend = 1002,
  kCommandDataInput = 1052,
  kCommandCode = 1053,
};

// Control ids of the about box. OK is the dialog's OK command.
enum AboutDialogControl : int {
  kAboutOk = 1,
  kAboutProgramVersion = 1047,
  kAboutLibraryVersion = 1048,
  kAboutCopyright = 1049,
  kAboutHardwareVersion = 1050,
  kAboutFirmwareVersion = 1051,
};

const DialogTemplate& CommandWindowTemplate();
const DialogTemplate& AboutDialogTemplate();

}  // namespace veldor::frontend::res
