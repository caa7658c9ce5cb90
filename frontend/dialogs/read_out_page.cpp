#include "dialogs/read_out_page.h"

#include "dialogs/dialog_helpers.h"
#include "res/page_templates.h"
#include "res/string_table.h"

namespace veldor::frontend {

using namespace res;  // the page's control ids and strings

namespace {

constexpr int kReadOutByRadios[] = {kReadOutByDeviceRadio, kReadOutByRangeRadio};

// The buttons that Enter clicks when they have the focus.
constexpr int kButtons[] = {kReadOutButton};

}  // namespace

ReadOutPage::ReadOutPage(DialogHost& host, DialogContext& context)
    : host_(host),
      context_(context),
      range_(host, kReadOutByRadios, kReadOutRangeStart, kReadOutRangeLength) {}

void ReadOutPage::OnInitDialog() {
  for (const int id : {kReadOutByDeviceRadio, kReadOutByRangeRadio, kReadOutRangeStart,
                       kReadOutRangeLength, kReadOutButton}) {
    context_.runners.RegisterBusyControl(&busy_controls_.emplace_back(host_, id));
  }
  ShowSettings();
}

void ReadOutPage::ShowSettings() {
  const ProgramState& state = context_.state;
  range_.Show(state.setting(kReadOutBy), state.setting(kReadOutStart),
              state.setting(kReadOutLength));
}

void ReadOutPage::SaveSettings() {
  ProgramState& state = context_.state;
  // The runner takes any choice but range (none checked among them) as the whole device.
  state.setting(kReadOutBy) = range_.Choice();
  state.setting(kReadOutStart) = range_.Start();
  state.setting(kReadOutLength) = range_.Length();
}

void ReadOutPage::OnControl(int id, ControlEvent event) {
  switch (event) {
    case ControlEvent::kClicked:
      if (id == kReadOutButton) ReadOut();
      break;
    case ControlEvent::kTextChanged:
      range_.OnTextChanged(id);
      break;
    default:
      break;
  }
}

bool ReadOutPage::OnKey(const KeyPress& key) {
  return HandlePageKey(key, context_, host_, *this, kButtons);
}

void ReadOutPage::OnDestroy() { SaveSettings(); }

void ReadOutPage::ReadOut() {
  // Reading needs a valid supply voltage, not the minimum for programming.
  if (!RequestSupplyVoltageCheck(context_, false)) return;
  if (!range_.Validate()) return;
  SaveSettings();

  // No initial name and no default extension: the name is used as typed.
  FileDialogRequest request;
  request.initial_directory = context_.state.image_directory.str();
  request.filter = LoadString(kStrReadOutFileFilter);
  request.title = LoadString(kStrReadOutTitle);
  const std::optional<FileChoice> choice = host_.ChooseFileToSave(request);
  if (!choice) return;
  // A path longer than the program's path buffer is refused as the save dialog refuses a name
  // that does not fit its buffer: as if the dialog had been cancelled.
  if (!SetReadOutFilePath(context_.state, choice->path)) return;
  // The format is the filter the user chose, whatever extension the name has.
  context_.state.read_out_format = choice->filter_number;
  context_.runners.RunReadOut();
}

}  // namespace veldor::frontend
