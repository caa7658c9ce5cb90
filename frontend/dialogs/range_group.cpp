/*
 * Maps radio buttons and two number edits to three integers through the host, keeping no copy:
 * each getter reads the controls again, so its answer follows what they show at that moment.
 */
#include "dialogs/range_group.h"

#include <cstdint>

#include "batch/text_helpers.h"
#include "dialogs/dialog_helpers.h"

namespace veldor::frontend {
namespace {

constexpr std::string_view kWordFormat = "0x%04X";

}  // namespace

RangeGroup::RangeGroup(DialogHost& host, std::span<const int> radios, int start_edit,
                       int length_edit)
    : host_(host), radios_(radios), start_edit_(start_edit), length_edit_(length_edit) {}

void RangeGroup::Show(int choice, int start, int length) {
  host_.SetText(start_edit_, FormatText(kWordFormat, static_cast<unsigned>(start)));
  host_.SetText(length_edit_, FormatText(kWordFormat, static_cast<unsigned>(length)));
  // Ids must run consecutively: choice 1 is the button front() + 1, and Choice subtracts front()
  // again.
  CheckRadioButton(host_, radios_, radios_.front() + choice);
}

int RangeGroup::Choice() const { return CheckedRadioButton(host_, radios_) - radios_.front(); }

int RangeGroup::Start() const { return LeadingNumber(host_.Text(start_edit_)); }

int RangeGroup::Length() const { return LeadingNumber(host_.Text(length_edit_)); }

bool RangeGroup::Validate() {
  if (!host_.IsChecked(radios_.back())) return true;
  uint32_t start = 0;
  uint32_t length = 0;
  // A refused start skips the length check, so at most one edit is refused per call.
  return ValidateWordEdit(host_, start_edit_, start) &&
         ValidateWordEdit(host_, length_edit_, length);
}

void RangeGroup::OnTextChanged(int id) {
  if (id == start_edit_ || id == length_edit_) CheckRadioButton(host_, radios_, radios_.back());
}

}  // namespace veldor::frontend
