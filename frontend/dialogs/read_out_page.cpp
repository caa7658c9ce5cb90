#include "dialogs/read_out_page.h"

#include "batch/text_helpers.h"
#include "dialogs/dialog_helpers.h"
#include "res/page_templates.h"
#include "res/string_table.h"

namespace veldor::frontend {

using namespace res;  // the page's control ids and strings

namespace {

constexpr std::string_view kWordFormat = "0x%04X";

constexpr int kReadOutByRadios[] = {kReadOutByDeviceRadio, kReadOutByRangeRadio};

// The buttons that Enter clicks when they have the focus.
constexpr int kButtons[] = {kReadOutButton};

}  // namespace

ReadOutPage::ReadOutPage(DialogHost& host, DialogContext& context)
    : host_(host), context_(context) {}

void ReadOutPage::OnInitDialog() {
  for (const int id : {kReadOutByDeviceRadio, kReadOutByRangeRadio, kReadOutRangeStart,
                       kReadOutRangeLength, kReadOutButton}) {
    context_.runners.RegisterBusyControl(&busy_controls_.emplace_back(host_, id));
  }
  ShowSettings();
}

void ReadOutPage::ShowSettings() {
  const ProgramState& state = context_.state;
  host_.SetText(kReadOutRangeStart,
                FormatText(kWordFormat, static_cast<unsigned>(state.setting(kReadOutStart))));
  host_.SetText(kReadOutRangeLength,
                FormatText(kWordFormat, static_cast<unsigned>(state.setting(kReadOutLength))));
  // Writing the edits has checked "by Range" through their change events; the stored choice
  // goes back last.
  CheckRadioButton(host_, kReadOutByRadios, kReadOutByDeviceRadio + state.setting(kReadOutBy));
}

void ReadOutPage::SaveSettings() {
  ProgramState& state = context_.state;
  // With none checked (a stored choice outside 0 and 1) the window system answers id 0 for the
  // checked button; the runner takes any choice but range as the whole device.
  state.setting(kReadOutBy) = CheckedRadioButton(host_, kReadOutByRadios) - kReadOutByDeviceRadio;
  state.setting(kReadOutStart) = LeadingNumber(host_.Text(kReadOutRangeStart));
  state.setting(kReadOutLength) = LeadingNumber(host_.Text(kReadOutRangeLength));
}

void ReadOutPage::OnControl(int id, ControlEvent event) {
  switch (event) {
    case ControlEvent::kClicked:
      if (id == kReadOutButton) ReadOut();
      break;
    case ControlEvent::kTextChanged:
      // Typing a range means the range is wanted.
      if (id == kReadOutRangeStart || id == kReadOutRangeLength) {
        CheckRadioButton(host_, kReadOutByRadios, kReadOutByRangeRadio);
      }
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
  if (host_.IsChecked(kReadOutByRangeRadio)) {
    uint32_t start = 0;
    uint32_t length = 0;
    if (!ValidateWordEdit(host_, kReadOutRangeStart, start)) return;
    if (!ValidateWordEdit(host_, kReadOutRangeLength, length)) return;
  }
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
