// The command window (template 138): sends one raw adapter command with data bytes typed as
// numbers and shows the adapter's reply bytes. Opened from the main dialog in test mode only.
#pragma once

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_host.h"

namespace veldor::frontend {

class CommandWindow final : public DialogEvents {
 public:
  CommandWindow(DialogHost& host, DialogContext& context) : host_(host), context_(context) {}

  // Send (the default button, so Enter sends) and Exit (the Cancel command; Escape closes the
  // window the same way, through the default OnCancel).
  void OnControl(int id, ControlEvent event) override;

 private:
  void Send();

  DialogHost& host_;
  DialogContext& context_;
};

}  // namespace veldor::frontend
