#include "dialogs/program_page.h"

#include "dialogs/dialog_helpers.h"
#include "res/page_templates.h"
#include "res/string_table.h"

namespace veldor::frontend {

using namespace res;  // the page's control ids and strings

namespace {

// The buttons that Enter clicks when they have the focus.
constexpr int kButtons[] = {kProgramButton, kBlowFuseButton};
constexpr int kScopeRadios[] = {kEraseMainAndInfo, kEraseMainOnly};

}  // namespace

ProgramPage::ProgramPage(DialogHost& host, DialogContext& context)
    : host_(host), context_(context) {}

void ProgramPage::OnInitDialog() {
  for (const int id : {kProgramButton, kProgramEraseFlash, kProgramEraseCheck, kProgramVerify,
                       kProgramBlowFuse, kEraseMainAndInfo, kEraseMainOnly, kBlowFuseButton}) {
    context_.runners.RegisterBusyControl(&busy_controls_.emplace_back(host_, id));
  }
  ShowSettings();
}

void ProgramPage::ShowSettings() {
  const ProgramState& state = context_.state;
  const bool programmable = context_.device.not_programmable == 0;
  const bool has_flash = context_.device.has_flash != 0;

  if (has_flash) {
    host_.SetEnabled(kProgramEraseFlash, programmable);
    host_.SetChecked(kProgramEraseFlash, programmable && state.setting(kEraseBeforeProgram) != 0);
  } else {
    host_.SetChecked(kProgramEraseFlash, false);
  }

  host_.SetEnabled(kProgramEraseCheck, programmable);
  host_.SetChecked(kProgramEraseCheck,
                   programmable && state.setting(kEraseCheckBeforeProgram) != 0);
  host_.SetEnabled(kProgramVerify, programmable);
  host_.SetChecked(kProgramVerify, programmable && state.setting(kVerifyWhileProgramming) != 0);

  // The fuse check box keeps its setting for a device without programmable memory (only its
  // use is prevented), so that the setting survives a look at such a device.
  if (state.blow_fuse_enabled == 1) {
    host_.SetChecked(kProgramBlowFuse, state.setting(kBlowFuseAfterProgram) != 0);
    host_.SetEnabled(kProgramBlowFuse, programmable);
    host_.SetEnabled(kBlowFuseButton, true);
  } else {
    host_.SetChecked(kProgramBlowFuse, false);
    host_.SetEnabled(kProgramBlowFuse, false);
    host_.SetEnabled(kBlowFuseButton, false);
  }

  UpdateEraseScope();

  // Any scope but 1 and 2 (0 is the settings file's default) leaves both unchecked.
  const int scope_id = kEraseScopeBase + state.setting(kEraseScope);
  CheckRadioButton(host_, kScopeRadios, scope_id);

  if (!has_flash) host_.SetEnabled(kProgramEraseFlash, false);
  host_.SetEnabled(kProgramButton, programmable);
}

void ProgramPage::SaveSettings() {
  ProgramState& state = context_.state;
  state.setting(kEraseBeforeProgram) = host_.IsChecked(kProgramEraseFlash) ? 1 : 0;
  // Neither checked is saved as 0, the settings file's default.
  const int scope_id = CheckedRadioButton(host_, kScopeRadios);
  state.setting(kEraseScope) = scope_id != 0 ? scope_id - kEraseScopeBase : 0;
  state.setting(kEraseCheckBeforeProgram) = host_.IsChecked(kProgramEraseCheck) ? 1 : 0;
  state.setting(kVerifyWhileProgramming) = host_.IsChecked(kProgramVerify) ? 1 : 0;
  state.setting(kBlowFuseAfterProgram) = host_.IsChecked(kProgramBlowFuse) ? 1 : 0;
}

void ProgramPage::UpdateEraseScope() {
  // Only the enabled state follows: the check marks stay for the next time the flash is erased.
  const bool erase = host_.IsChecked(kProgramEraseFlash);
  host_.SetEnabled(kEraseMainAndInfo, erase);
  host_.SetEnabled(kEraseMainOnly, erase);
}

void ProgramPage::OnControl(int id, ControlEvent event) {
  if (event != ControlEvent::kClicked) return;
  switch (id) {
    case kProgramEraseFlash:
      UpdateEraseScope();
      break;
    case kBlowFuseButton:
      BlowFuse();
      break;
    case kProgramButton:
      Program();
      break;
    default:
      break;
  }
}

bool ProgramPage::OnKey(const KeyPress& key) {
  return HandlePageKey(key, context_, host_, *this, kButtons);
}

void ProgramPage::OnDestroy() { SaveSettings(); }

void ProgramPage::Program() {
  if (!RequestSupplyVoltageCheck(context_, true)) return;
  // The fuse is only blown after a verify has proven the memory right: a blown fuse closes the
  // JTAG port for good, and a wrong image could never be corrected.
  if (host_.IsChecked(kProgramBlowFuse) && !host_.IsChecked(kProgramVerify)) {
    host_.ShowMessage(LoadString(kStrBlowFuseNeedsVerify), MessageButtons::kOk, MessageIcon::kStop);
    return;
  }
  SaveSettings();
  context_.runners.RunProgram();
}

void ProgramPage::BlowFuse() {
  if (!RequestSupplyVoltageCheck(context_, true)) return;
  if (host_.ShowMessage(LoadString(kStrConfirmBlowFuse), MessageButtons::kYesNo,
                        MessageIcon::kQuestion) != MessageAnswer::kYes) {
    return;
  }
  context_.runners.RunBlowFuse();
}

}  // namespace veldor::frontend
