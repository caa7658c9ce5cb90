#include "dialogs/erase_verify_page.h"

#include "batch/text_helpers.h"
#include "dialogs/dialog_helpers.h"
#include "res/page_templates.h"

namespace veldor::frontend {

using namespace res;  // the page's control ids

namespace {

constexpr std::string_view kConfirmErase = "Really erase flash memory?";
constexpr std::string_view kWordFormat = "0x%04X";

constexpr int kEraseByRadios[] = {kEraseByFileRadio, kEraseByDeviceRadio, kEraseByRangeRadio};

// The buttons that Enter clicks when they have the focus.
constexpr int kButtons[] = {kEraseButton, kEraseCheckButton, kVerifyButton};

}  // namespace

EraseVerifyPage::EraseVerifyPage(DialogHost& host, DialogContext& context)
    : host_(host), context_(context) {}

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
  host_.SetText(kEraseRangeStart,
                FormatText(kWordFormat, static_cast<unsigned>(state.setting(kEraseStart))));
  host_.SetText(kEraseRangeLength,
                FormatText(kWordFormat, static_cast<unsigned>(state.setting(kEraseLength))));
  // Writing the edits has checked "by Range" through their change events; the stored choice
  // goes back last.
  CheckRadioButton(host_, kEraseByRadios, kEraseByFileRadio + state.setting(kEraseBy));
}

void EraseVerifyPage::SaveSettings() {
  ProgramState& state = context_.state;
  // With none checked (a stored choice outside 0 to 2) the window system answers id 0 for the
  // checked button; the runners take any choice but file and range as the whole device.
  state.setting(kEraseBy) = CheckedRadioButton(host_, kEraseByRadios) - kEraseByFileRadio;
  state.setting(kEraseStart) = LeadingNumber(host_.Text(kEraseRangeStart));
  state.setting(kEraseLength) = LeadingNumber(host_.Text(kEraseRangeLength));
}

void EraseVerifyPage::OnControl(int id, ControlEvent event) {
  switch (event) {
    case ControlEvent::kClicked:
      if (id == kEraseButton) Erase();
      if (id == kEraseCheckButton) Check(&Runners::RunEraseCheck);
      if (id == kVerifyButton) Check(&Runners::RunVerify);
      break;
    case ControlEvent::kTextChanged:
      // Typing a range means the range is wanted.
      if (id == kEraseRangeStart || id == kEraseRangeLength)
        CheckRadioButton(host_, kEraseByRadios, kEraseByRangeRadio);
      break;
    default:
      break;
  }
}

bool EraseVerifyPage::OnKey(const KeyPress& key) {
  return HandlePageKey(key, context_, host_, *this, kButtons);
}

void EraseVerifyPage::OnDestroy() { SaveSettings(); }

bool EraseVerifyPage::ValidateRange() {
  if (!host_.IsChecked(kEraseByRangeRadio)) return true;
  uint32_t start = 0;
  uint32_t length = 0;
  return ValidateWordEdit(host_, kEraseRangeStart, start) &&
         ValidateWordEdit(host_, kEraseRangeLength, length);
}

void EraseVerifyPage::Erase() {
  if (!RequestSupplyVoltageCheck(context_, true)) return;
  if (host_.ShowMessage(kConfirmErase, MessageButtons::kYesNo, MessageIcon::kQuestion) !=
      MessageAnswer::kYes) {
    return;
  }
  if (!ValidateRange()) return;
  SaveSettings();
  context_.runners.RunErase();
}

void EraseVerifyPage::Check(void (Runners::*run)()) {
  // Reading the target needs a valid supply voltage, not the minimum for programming.
  if (!RequestSupplyVoltageCheck(context_, false)) return;
  if (!ValidateRange()) return;
  SaveSettings();
  (context_.runners.*run)();
}

}  // namespace veldor::frontend
