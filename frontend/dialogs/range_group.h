// The choice of memory that the Erase / Verify and Read out pages share: a group of radio
// buttons whose last one is "by Range", with the range's start and length edits beside it.
// Typing into an edit chooses the range; the numbers are checked only before a run that uses
// the range, and stored as they begin, without a check.
#pragma once

#include <span>

#include "dialogs/dialog_host.h"

namespace veldor::frontend {

class RangeGroup {
 public:
  // radios: the group's buttons in the order of the setting's values, "by Range" last.
  RangeGroup(DialogHost& host, std::span<const int> radios, int start_edit, int length_edit);

  // The settings into the controls: the edits show the numbers as 0x%04X, then the choice's
  // button is checked (writing the edits has chosen the range; the stored choice goes back
  // last). A choice outside the group checks none.
  void Show(int choice, int start, int length);
  // The checked button's place in the group; with none checked, minus the first button's id,
  // as the window system answers id 0 for the checked button then.
  int Choice() const;
  // The numbers the edits' texts begin with (0 for a text that does not), without a check.
  int Start() const;
  int Length() const;

  // True when the range is not chosen or both its numbers are words; otherwise the offending
  // edit has been refused with its message and has the focus.
  bool Validate();
  // A control's text has changed: typing into an edit chooses the range.
  void OnTextChanged(int id);

 private:
  DialogHost& host_;
  std::span<const int> radios_;
  int start_edit_;
  int length_edit_;
};

}  // namespace veldor::frontend
