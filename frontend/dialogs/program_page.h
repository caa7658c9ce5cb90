// The Program page of the main dialog (template 136): programs the image file with the options
// the runner reads from the settings (erase first and how much, erase check, verify, blow the
// fuse afterwards), and blows the fuse on its own. The page keeps no state of its own: its
// controls mirror the settings, which it writes back before each program run and when it is
// destroyed.
#pragma once

#include <deque>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_host.h"

namespace veldor::frontend {

class ProgramPage final : public DialogEvents {
 public:
  ProgramPage(DialogHost& host, DialogContext& context);

  // The settings and the selected device's flags into the controls.
  void ShowSettings();
  // The controls into the settings; disabled controls are read like enabled ones.
  void SaveSettings();
  // The erase-scope radio buttons only mean something when the flash is erased first.
  void UpdateEraseScope();

  void OnInitDialog() override;
  void OnControl(int id, ControlEvent event) override;
  bool OnKey(const KeyPress& key) override;
  void OnDestroy() override;

 private:
  void Program();
  void BlowFuse();

  DialogHost& host_;
  DialogContext& context_;
  // The controls the runners disable while an operation runs; a deque keeps their addresses.
  std::deque<HostControl> busy_controls_;
};

}  // namespace veldor::frontend
