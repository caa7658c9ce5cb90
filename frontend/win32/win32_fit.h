// The program's windows fitted to the font the system gives them. The templates were drawn for
// a narrow bitmap font; where the system's substitute for it is wider (as under Wine), labels
// would lose their ends ("File Name" as "File"). The rule is the same as on Linux: the
// horizontal dialog unit is made wider, by one factor for every window of the program, until
// the text that runs widest in any of them fits its control. Windows keep their templates'
// proportions, controls stay inside their group frames, and the pages still fill the main
// dialog's tab control.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "res/dialog_templates.h"

namespace veldor::frontend {

// The text a control shows: a mnemonic's "&" is not drawn, "&&" is one ampersand (a label
// that shows its "&" keeps the text as it is).
std::string VisibleControlText(std::string_view text, bool shows_prefix_character);

// The width in pixels that the control's template text needs in the font selected into the
// context, with the control's own parts (a check mark, a button's edges, a frame); 0 for a
// control without a text of one line.
int NeededTextWidth(HDC context, const res::ControlTemplate& control);

// How much wider than the system's dialog units the program's windows must be for every text
// of every template to fit, measured in the dialog's font; at least 1. The same for every
// dialog of the program (the answer is kept for the font).
double TextFitScale(HWND dialog);

// Widens the dialog and each of its controls by the factor: positions and widths grow, heights
// and vertical positions stay.
void WidenDialog(HWND dialog, double scale);

// Centres a window of its own on the work area of its monitor (again, after widening it).
void CentreOnScreen(HWND window);

}  // namespace veldor::frontend
