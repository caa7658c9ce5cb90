#include "dialogs/erase_verify_page.h"

#include "dialogs/dialog_helpers.h"
#include "res/page_templates.h"

namespace veldor::frontend {

using namespace res;  // the page's control ids

namespace {

constexpr std::string_view kConfirmErase = "Really erase flash memory?";

constexpr int kEraseByRadios[] = {kEraseByFileRadio, kEraseByDeviceRadio, kEraseByRangeRadio};

// The buttons that Enter clicks when they have the focus.
constexpr int kButtons[] = {kEraseButton, kEraseCheckButton, kVerifyButton};

}  // namespace

EraseVerifyPage::EraseVerifyPage(DialogHost& host, DialogContext& context)
    : host_(host),
      context_(context),
      range_(host, kEraseByRadios, kEraseRangeStart, kEraseRangeLength) {}

void EraseVerifyPage::OnInitDialog() {
  for (const int id : {kEraseByFileRadio, kEraseByDeviceRadio, kEraseByRangeRadio, kEraseRangeStart,
                       kEraseRangeLength, kEraseButton, kEraseCheckButton, kVerifyButton}) {
    context_.runners.RegisterBusyControl(&busy_controls_.emplace_back(host_, id));
  }
  ShowSettings();
}

void EraseVerifyPage::ShowSettings() {
  const ProgramState& state = context_.state;
  host_.SetEnabled(kEraseButton, context_.device.has_flash == 1);
  host_.SetEnabled(kEraseCheckButton, context_.device.not_programmable == 0);
  // Verify reads only, and stays possible for every device.
  range_.Show(state.setting(kEraseBy), state.setting(kEraseStart), state.setting(kEraseLength));
}

void EraseVerifyPage::SaveSettings() {
  ProgramState& state = context_.state;
  // The runners take any choice but file and range (none checked among them) as the whole
  // device.
  state.setting(kEraseBy) = range_.Choice();
  state.setting(kEraseStart) = range_.Start();
  state.setting(kEraseLength) = range_.Length();
}

void EraseVerifyPage::OnControl(int id, ControlEvent event) {
  switch (event) {
    case ControlEvent::kClicked:
      if (id == kEraseButton) Erase();
      if (id == kEraseCheckButton) Check(&Runners::RunEraseCheck);
      if (id == kVerifyButton) Check(&Runners::RunVerify);
      break;
    case ControlEvent::kTextChanged:
      range_.OnTextChanged(id);
      break;
    default:
      break;
  }
}

bool EraseVerifyPage::OnKey(const KeyPress& key) {
  return HandlePageKey(key, context_, host_, *this, kButtons);
}

void EraseVerifyPage::OnDestroy() { SaveSettings(); }

void EraseVerifyPage::Erase() {
  if (!RequestSupplyVoltageCheck(context_, true)) return;
  if (host_.ShowMessage(kConfirmErase, MessageButtons::kYesNo, MessageIcon::kQuestion) !=
      MessageAnswer::kYes) {
    return;
  }
  if (!range_.Validate()) return;
  SaveSettings();
  context_.runners.RunErase();
}

void EraseVerifyPage::Check(void (Runners::*run)()) {
  // Reading the target needs a valid supply voltage, not the minimum for programming.
  if (!RequestSupplyVoltageCheck(context_, false)) return;
  if (!range_.Validate()) return;
  SaveSettings();
  (context_.runners.*run)();
}

}  // namespace veldor::frontend
