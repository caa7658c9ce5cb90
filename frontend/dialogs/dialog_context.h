// What the windows of the dialog face share: the program's state, the runners, the library,
// the selected device's flags that the main dialog keeps for the pages, and the main dialog's
// window, which answers the supply-voltage request and switches the tabs.
#pragma once

#include "batch/library_calls.h"
#include "batch/program_state.h"
#include "batch/runners.h"
#include "dialogs/dialog_host.h"
#include "veldor/platform/messages.h"

namespace veldor::frontend {

// Set by the main dialog whenever a device is applied.
struct DeviceFlags {
  int has_flash = 0;         // the device has main flash memory
  int not_programmable = 0;  // the device has no EPROM, OTP or flash memory
  int vcc_program_min = 0;   // millivolts: the lowest supply voltage for programming
};

struct DialogContext {
  ProgramState& state;
  Runners& runners;
  const LibraryCalls& library;
  DeviceFlags device{};
  // The main dialog's window: receives "VELDORCHECKVCC" (state.check_vcc_message_id).
  VeldorWindowHandle main_window = nullptr;
  // The main dialog's key handling, to which the pages hand Alt+1 to Alt+3.
  DialogEvents* main_dialog = nullptr;
};

}  // namespace veldor::frontend
