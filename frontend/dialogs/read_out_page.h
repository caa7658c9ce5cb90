// The Read out page of the main dialog (template 133): reads the whole device ("by Device") or
// an address range ("by Range") into a QX-Text or Intel-Hex file that the user names in a save
// dialog. The choice and the range are settings; the file and its format are not kept beyond
// the run of the program.
#pragma once

#include <deque>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_host.h"
#include "dialogs/range_group.h"

namespace veldor::frontend {

class ReadOutPage final : public DialogEvents {
 public:
  ReadOutPage(DialogHost& host, DialogContext& context);

  // Nothing on this page depends on the selected device.
  void ShowSettings();
  // The controls into the settings, without any check of the range.
  void SaveSettings();

  void OnInitDialog() override;
  void OnControl(int id, ControlEvent event) override;
  bool OnKey(const KeyPress& key) override;
  void OnDestroy() override;

 private:
  void ReadOut();

  DialogHost& host_;
  DialogContext& context_;
  RangeGroup range_;
  // The controls the runners disable while an operation runs; a deque keeps their addresses.
  std::deque<HostControl> busy_controls_;
};

}  // namespace veldor::frontend
