/*
 * Describes the status window as constant data and returns it by reference. The status text and
 * the progress bar carry ids so that code can reach them, while the title label has none.
 */
#include "res/dialog_templates.h"

#include <array>

namespace veldor::frontend::res {
namespace {

// Both wide rows start at x 7 and span 246 units, leaving 7 of the 260 at the right.
constexpr std::array kStatusWindowControls = {
    ControlTemplate{kNoControlId, ControlKind::kLabel, "ZORA16 Programmer", 95, 14, 68, 8,
                    kStyleNone},
    ControlTemplate{kStatusText, ControlKind::kStatic, "Status", 7, 35, 246, 8, kStyleCentred},
    ControlTemplate{kStatusProgressBar, ControlKind::kProgressBar, "", 7, 49, 246, 14, kStyleNone},
};

constexpr DialogTemplate kStatusWindow{
    137,
    "",
    260,
    78,
    "MS Sans Serif",
    8,
    kDialogModalFrame | kDialogCentred | kDialogForeground | kDialogVisible,
    kStatusWindowControls};

}  // namespace

const DialogTemplate& StatusWindowTemplate() { return kStatusWindow; }

}  // namespace veldor::frontend::res
