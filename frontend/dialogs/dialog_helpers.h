// Helpers every window of the dialog face shares: number edits read in one notation with one
// error message, and the supply-voltage request sent to the main dialog before an operation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_host.h"

namespace veldor::frontend {

// Reads the edit's text (at most 255 characters) as an unsigned 32-bit number: leading white
// space, an optional sign (a minus negates modulo 2^32, so every negative number is out of
// range), digits in base 16 after "0x", base 8 after a leading 0, base 10 otherwise. True when
// the text is not empty, the number uses the whole text and is at most 0xFFFF (word) or 0xFF
// (byte). Otherwise shows "Value wrong or out of range!" with the stop icon, gives the edit
// the focus with its whole text selected and answers false.
bool ValidateWordEdit(DialogHost& host, int id, uint32_t& value);
bool ValidateByteEdit(DialogHost& host, int id, uint32_t& value);

// The number a text begins with, read as a signed number in the notation above (0 when the
// text does not begin with one), as the pages store their range edits without a check.
int LeadingNumber(std::string_view text);

// Asks the main dialog whether the supply voltage entered is valid; for_programming when the
// operation programs, erases or blows the fuse (the voltage must then reach the device's
// minimum for programming too). On false the main dialog has shown its message and put the
// focus into the voltage edit; the caller starts nothing.
bool RequestSupplyVoltageCheck(const DialogContext& context, bool for_programming);

// Checks the button of the group with the id and unchecks the others; an id outside the group
// leaves all of them unchecked.
void CheckRadioButton(DialogHost& host, std::span<const int> group, int checked_id);
// The id of the first checked button of the group, or 0 when none is checked (as the window
// system answers).
int CheckedRadioButton(const DialogHost& host, std::span<const int> group);

// A page's keys before the dialog's own handling: Alt+1 to Alt+3 go to the main dialog, which
// switches the tab (the answer is its answer); Enter clicks whichever of the page's buttons has
// the focus, asked again before each (a run moves the focus and puts it back), and then goes on
// to the dialog's normal handling, as every other key does.
bool HandlePageKey(const KeyPress& key, const DialogContext& context, const DialogHost& host,
                   DialogEvents& page, std::span<const int> buttons);

}  // namespace veldor::frontend
