/*
 * Defines the three child dialogs that lie over the main dialog's tab control, each as a constant
 * control array viewed by a template and returned by an accessor. An id is unique only within its
 * own template: 1003 is the range start on the Erase / Verify page but the status line in the main
 * dialog, and 1006 is a check box in both the Program page and the main dialog. A control
 * therefore has to be looked up in the window that owns it.
 */
#include "res/page_templates.h"

#include <array>

namespace veldor::frontend::res {
namespace {

using Kind = ControlKind;

// The pages use the same font and size as the main dialog, in keeping with the one dialog-unit
// base that the windows share.
constexpr std::string_view kPageFont = "MS Sans Serif";
constexpr int kPageFontPoints = 8;

// Controls in tab order.
constexpr std::array kProgramPageControls = {
    ControlTemplate{kProgramButton, Kind::kPushButton, "&Program", 20, 32, 57, 16, kStyleNone},
    ControlTemplate{kNoControlId, Kind::kLabel, "with", 86, 36, 14, 8, kStyleNone},
    ControlTemplate{kProgramEraseFlash, Kind::kCheckBox, "Erase &Flash", 108, 14, 53, 10,
                    kStyleGroupStart},
    ControlTemplate{kProgramEraseCheck, Kind::kCheckBox, "Erase &Check", 108, 29, 57, 10,
                    kStyleGroupStart},
    ControlTemplate{kProgramVerify, Kind::kCheckBox, "&Verify", 108, 44, 33, 10, kStyleGroupStart},
    ControlTemplate{kProgramBlowFuse, Kind::kCheckBox, "B&low Fuse", 108, 60, 49, 10,
                    kStyleGroupStart},
    ControlTemplate{kNoControlId, Kind::kGroupBox, "Flash Erase Options", 199, 2, 127, 35,
                    kStyleNone},
    ControlTemplate{kEraseMainAndInfo, Kind::kRadioButton, "Main and &Information Memory", 203, 14,
                    109, 10, kStyleGroupStart},
    ControlTemplate{kEraseMainOnly, Kind::kRadioButton, "Main Memo&ry only", 203, 26, 73, 10,
                    kStyleNone},
    ControlTemplate{kNoControlId, Kind::kGroupBox, "Code Protection", 199, 47, 127, 31, kStyleNone},
    ControlTemplate{kBlowFuseButton, Kind::kPushButton, "&Blow Fuse", 204, 57, 60, 16,
                    kStyleGroupStart},
};

// kStyleGroupStart on "by File" opens the radio group, the next two buttons join it by lacking the
// style, and the Start edit closes it by carrying the style again. A further choice belongs
// between those points, with the next consecutive id, because the setting is computed from the id:
// "by Range" gives 1016 - 1014 = 2.
constexpr std::array kEraseVerifyPageControls = {
    ControlTemplate{kEraseButton, Kind::kPushButton, "&Erase Flash", 20, 10, 57, 16, kStyleNone},
    ControlTemplate{kEraseCheckButton, Kind::kPushButton, "Erase &Check", 20, 32, 57, 16,
                    kStyleNone},
    ControlTemplate{kVerifyButton, Kind::kPushButton, "&Verify", 20, 54, 57, 16, kStyleNone},
    ControlTemplate{kEraseByFileRadio, Kind::kRadioButton, "by &File", 108, 19, 36, 10,
                    kStyleGroupStart},
    ControlTemplate{kEraseByDeviceRadio, Kind::kRadioButton, "by Dev&ice", 108, 35, 48, 10,
                    kStyleNone},
    ControlTemplate{kEraseByRangeRadio, Kind::kRadioButton, "by Ran&ge", 108, 51, 47, 10,
                    kStyleNone},
    ControlTemplate{kNoControlId, Kind::kLabel, "&Start:", 175, 52, 18, 8, kStyleNone},
    ControlTemplate{kEraseRangeStart, Kind::kEdit, "", 199, 51, 33, 14,
                    kStyleGroupStart | kStyleAutoScroll},
    ControlTemplate{kNoControlId, Kind::kLabel, "&Length:", 241, 52, 25, 8, kStyleNone},
    ControlTemplate{kEraseRangeLength, Kind::kEdit, "", 272, 51, 33, 14, kStyleAutoScroll},
};

// The read-out edits do not scroll: their text cannot grow beyond what fits their width.
constexpr std::array kReadOutPageControls = {
    ControlTemplate{kReadOutButton, Kind::kPushButton, "&Read Out", 20, 32, 57, 16, kStyleNone},
    ControlTemplate{kReadOutByDeviceRadio, Kind::kRadioButton, "by Dev&ice", 108, 35, 48, 10,
                    kStyleGroupStart},
    ControlTemplate{kReadOutByRangeRadio, Kind::kRadioButton, "by Ran&ge", 108, 51, 47, 10,
                    kStyleNone},
    ControlTemplate{kNoControlId, Kind::kLabel, "&Start:", 175, 52, 18, 8, kStyleNone},
    ControlTemplate{kReadOutRangeStart, Kind::kEdit, "", 199, 51, 33, 14, kStyleGroupStart},
    ControlTemplate{kNoControlId, Kind::kLabel, "&Length:", 241, 52, 25, 8, kStyleNone},
    ControlTemplate{kReadOutRangeLength, Kind::kEdit, "", 272, 51, 33, 14, kStyleNone},
};

// The Program and Erase / Verify pages start hidden; the Read out page's template marks it
// visible and the main dialog hides it right after creating it.
constexpr unsigned kPageStyle = kDialogChild | kDialogThinBorder;
// The largest page, two units wider and one unit taller than the other two, so it is the one that
// decides whether the tab control is big enough.
constexpr DialogTemplate kProgramPage{
    136, "", 346, 82, kPageFont, kPageFontPoints, kPageStyle, kProgramPageControls};
constexpr DialogTemplate kEraseVerifyPage{
    132, "", 344, 81, kPageFont, kPageFontPoints, kPageStyle, kEraseVerifyPageControls};
constexpr unsigned kReadOutPageStyle = kPageStyle | kDialogVisible;
// Only the visible bit sets this style apart from that of the other pages; the size matches the
// Erase / Verify page.
constexpr DialogTemplate kReadOutPage{
    133, "", 344, 81, kPageFont, kPageFontPoints, kReadOutPageStyle, kReadOutPageControls};

}  // namespace

// The templates have internal linkage, so other files reach them through these accessors. Each
// call returns the same object, which lets ProgramTemplates keep the addresses.
const DialogTemplate& ProgramPageTemplate() { return kProgramPage; }
const DialogTemplate& EraseVerifyPageTemplate() { return kEraseVerifyPage; }
const DialogTemplate& ReadOutPageTemplate() { return kReadOutPage; }

}  // namespace veldor::frontend::res
