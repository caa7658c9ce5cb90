// The Erase / Verify page of the main dialog (template 132): erases, erase-checks or verifies
// the memory that the sections of the image file cover ("by File"), the whole device ("by
// Device"), or an address range given by start and length ("by Range"). The choice and the
// range are settings; the page shows them, writes them back before each run and when it is
// destroyed, and checks the range before a run that uses it.
#pragma once

#include <deque>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_host.h"
#include "dialogs/range_group.h"

namespace veldor::frontend {

class EraseVerifyPage final : public DialogEvents {
 public:
  EraseVerifyPage(DialogHost& host, DialogContext& context);

  void ShowSettings();
  // The controls into the settings, without any check of the range.
  void SaveSettings();

  void OnInitDialog() override;
  void OnControl(int id, ControlEvent event) override;
  bool OnKey(const KeyPress& key) override;
  void OnDestroy() override;

 private:
  void Erase();
  // An erase check or a verify: both only read the target.
  void Check(void (Runners::*run)());

  DialogHost& host_;
  DialogContext& context_;
  RangeGroup range_;
  // The controls the runners disable while an operation runs; a deque keeps their addresses.
  std::deque<HostControl> busy_controls_;
};

}  // namespace veldor::frontend
