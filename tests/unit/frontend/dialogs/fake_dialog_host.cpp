/*
 * Plays the window system for a dialog under test, with each numbered control kept as plain values
 * in a map keyed by its id. The functions that act for the user first check whether the control or
 * window is enabled where that applies, then change the state and raise the event to the attached
 * handler. The functions the dialog calls change the same state, and setting text or focus raises
 * events as well, so a handler can be re-entered from its own call. Message boxes and file dialogs
 * are recorded and answered from queues, with a default once a queue is empty.
 */
#include "fake_dialog_host.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace veldor::frontend::testing {
namespace {

using res::ControlKind;

// Returns a negative, zero or positive order like strcmp. The casts to unsigned char are needed
// because tolower is undefined for negative char values. When one text is the beginning of the
// other, the shorter comes first.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

FakeDialogHost::FakeDialogHost(const res::DialogTemplate& dialog_template) {
  int group = 0;
  bool in_radio_group = false;
  for (const res::ControlTemplate& control : dialog_template.controls) {
    const bool radio = control.kind == ControlKind::kRadioButton;
    // A new group begins at a radio button that follows another kind of control or carries the
    // group style. Radio, radio, edit, radio gives the groups 1, 1, 0, 2.
    if (radio && (!in_radio_group || (control.style & res::kStyleGroupStart) != 0)) ++group;
    // Set before controls without an id are skipped, so such a control between two radio buttons
    // also ends the group.
    in_radio_group = radio;
    if (control.id == res::kNoControlId) continue;
    Control state;
    state.kind = control.kind;
    state.style = control.style;
    state.group = radio ? group : 0;
    if (control.kind != ControlKind::kEdit) state.text = std::string(control.text);
    state.shown = (control.style & res::kStyleHidden) == 0;
    controls_[control.id] = state;
  }
}

// An id the template lacks throws, so a mistyped id fails the test at once instead of reading
// default values.
FakeDialogHost::Control& FakeDialogHost::Find(int id) {
  const auto found = controls_.find(id);
  if (found == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return found->second;
}

const FakeDialogHost::Control& FakeDialogHost::Find(int id) const {
  const auto found = controls_.find(id);
  if (found == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return found->second;
}

// The new check state is in place before the event is raised, so the handler reads the state after
// the click. Clicking a checked radio button leaves it checked.
void FakeDialogHost::Click(int id) {
  Control& control = Find(id);
  if (!control.enabled || !control.shown || !window_enabled_) return;
  if (control.kind == ControlKind::kCheckBox) control.checked = !control.checked;
  if (control.kind == ControlKind::kRadioButton) {
    for (auto& [other_id, other] : controls_) {
      if (other.kind == ControlKind::kRadioButton && other.group == control.group) {
        other.checked = other_id == id;
      }
    }
  }
  Raise(id, ControlEvent::kClicked);
}

void FakeDialogHost::Type(int id, std::string_view text) {
  if (!Find(id).enabled || !window_enabled_) return;
  SetText(id, text);
}

void FakeDialogHost::Focus(int id) {
  if (!Find(id).enabled || !window_enabled_) return;
  SetFocus(id);
}

void FakeDialogHost::ChooseEntry(int id, int index) {
  if (!Find(id).enabled || !window_enabled_) return;
  // Dropping down comes first because the handler may rebuild the list; the index is then applied
  // to the rebuilt entries.
  Raise(id, ControlEvent::kDropDown);
  SelectIndex(id, index);
  Raise(id, ControlEvent::kSelectionChanged);
}

void FakeDialogHost::ChooseTab(int id, int index) {
  SelectIndex(id, index);
  Raise(id, ControlEvent::kSelectionChanged);
}

bool FakeDialogHost::Step(int id, int step) {
  Control& control = Find(id);
  if (!control.enabled || !window_enabled_) return false;
  // The handler is asked with the position before the step and can veto it. The position is read
  // again afterwards, so one set by the handler becomes the base for the step.
  if (events_ != nullptr && !events_->OnSpinStep(id, control.position, step)) return false;
  // The limits are ordered first because std::clamp requires low not above high, while a spin
  // range may be given either way round.
  control.position = std::clamp(control.position + step, std::min(control.spin_low, control.spin_high),
                                std::max(control.spin_low, control.spin_high));
  return true;
}

void FakeDialogHost::SetText(int id, std::string_view text) {
  Control& control = Find(id);
  control.text = std::string(text);
  if (control.kind == ControlKind::kEdit) Raise(id, ControlEvent::kTextChanged);
}

void FakeDialogHost::SetFocus(int id) {
  if (focus_ == id) return;
  const int previous = focus_;
  // The new focus is stored before either event, so a handler asking for the focused control gets
  // the new one; the edit losing the focus hears of it first.
  focus_ = id;
  if (previous != kNoControl && Find(previous).kind == ControlKind::kEdit) {
    Raise(previous, ControlEvent::kFocusOut);
  }
  if (id != kNoControl && Find(id).kind == ControlKind::kEdit) Raise(id, ControlEvent::kFocusIn);
}

void FakeDialogHost::SetSelection(int id, int start, int end) {
  Control& control = Find(id);
  const int length = static_cast<int>(control.text.size());
  // A negative end means the end of the text: (0, -1) on "3,3" becomes (0, 3).
  control.selection = {std::clamp(start, 0, length), end < 0 ? length : std::min(end, length)};
}

void FakeDialogHost::AppendText(int id, std::string_view text) {
  Control& control = Find(id);
  control.text += text;
  if (control.kind == ControlKind::kEdit) Raise(id, ControlEvent::kTextChanged);
}

void FakeDialogHost::ClearList(int id) {
  Control& control = Find(id);
  control.entries.clear();
  control.selected = -1;
}

int FakeDialogHost::AddListEntry(int id, std::string_view text) {
  Control& control = Find(id);
  auto at = control.entries.end();
  if ((control.style & res::kStyleSorted) != 0) {
    // Inserting before the first greater entry puts an equal text after those already there.
    at = std::find_if(control.entries.begin(), control.entries.end(),
                      [&](const std::string& entry) { return CompareIgnoringCase(entry, text) > 0; });
  }
  // The index is taken before the insertion, which invalidates the iterator.
  const int index = static_cast<int>(at - control.entries.begin());
  control.entries.insert(at, std::string(text));
  // The selection follows its entry: with entry 2 selected, an insertion at 1 makes it 3.
  if (control.selected >= index) ++control.selected;
  return index;
}

int FakeDialogHost::ListCount(int id) const { return static_cast<int>(Find(id).entries.size()); }

std::string FakeDialogHost::ListEntry(int id, int index) const {
  const Control& control = Find(id);
  if (index < 0 || index >= static_cast<int>(control.entries.size())) return {};
  return control.entries[static_cast<std::size_t>(index)];
}

void FakeDialogHost::SelectIndex(int id, int index) {
  Control& control = Find(id);
  // An index outside the list clears the selection instead of failing.
  control.selected = index >= 0 && index < static_cast<int>(control.entries.size()) ? index : -1;
}

void FakeDialogHost::SetSpinRange(int id, int low, int high) {
  Control& control = Find(id);
  control.spin_low = low;
  control.spin_high = high;
}

void FakeDialogHost::SetSpinPosition(int id, int position) {
  Control& control = Find(id);
  control.position = std::clamp(position, std::min(control.spin_low, control.spin_high),
                                std::max(control.spin_low, control.spin_high));
}

void FakeDialogHost::AddTab(int id, std::string_view text) {
  Control& control = Find(id);
  control.entries.emplace_back(text);
  if (control.selected < 0) control.selected = 0;
}

int FakeDialogHost::TextWidth(int, std::string_view text) const {
  return static_cast<int>(text.size()) * char_width;
}

MessageAnswer FakeDialogHost::ShowMessage(std::string_view text, MessageButtons buttons,
                                          MessageIcon icon) {
  messages_.push_back({std::string(text), buttons, icon});
  if (!message_answers_.empty()) {
    const MessageAnswer answer = message_answers_.front();
    message_answers_.pop_front();
    return answer;
  }
  return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
}

std::optional<std::string> FakeDialogHost::ChooseFileToOpen(const FileDialogRequest& request) {
  file_requests_.push_back(request);
  if (open_answers_.empty()) return std::nullopt;
  std::optional<std::string> answer = open_answers_.front();
  open_answers_.pop_front();
  return answer;
}

std::optional<FileChoice> FakeDialogHost::ChooseFileToSave(const FileDialogRequest& request) {
  file_requests_.push_back(request);
  if (save_answers_.empty()) return std::nullopt;
  std::optional<FileChoice> answer = save_answers_.front();
  save_answers_.pop_front();
  return answer;
}

}  // namespace veldor::frontend::testing
