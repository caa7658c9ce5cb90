/*
 * Lays out the main dialog as one constant array of controls, which the template views through a
 * span and the accessor returns by reference. The array's order is part of the behaviour: it is
 * the tab order, and each label with a mnemonic stands directly before the edit or list it names.
 * The pages take part in this dialog's keyboard navigation, so a mnemonic added here must also
 * differ from those of the three pages. At present none of the letters N, D, Y, W, T, J, U, M, O
 * and A used here occurs on a page.
 */
#include "res/main_dialog_template.h"

#include <array>

namespace veldor::frontend::res {
namespace {

using C = ControlTemplate;
using K = ControlKind;

// In tab order. The texts of 1039, 106 and 1003 are written at run time.
constexpr std::array kMainDialogControls = {
    C{kNoControlId, K::kGroupBox, "Source", 11, 7, 181, 69, kStyleNone},
    C{kNoControlId, K::kLabel, "File &Name", 18, 17, 32, 8, kStyleNone},
    C{kMainImageFileEdit, K::kEdit, "", 18, 28, 128, 14, kStyleAutoScroll},
    C{kMainBrowseButton, K::kPushButton, "...", 163, 28, 23, 15, kStyleNone},
    C{kNoControlId, K::kLabel, "Location", 18, 46, 28, 8, kStyleNone},
    C{kMainImageDirectory, K::kStatic, "", 18, 57, 168, 14, kStyleSunken | kStyleNoWordWrap},
    C{kNoControlId, K::kGroupBox, "Target", 201, 7, 183, 69, kStyleNone},
    C{kNoControlId, K::kLabel, "&Device Select", 207, 17, 46, 8, kStyleNone},
    C{kMainDeviceList, K::kDropDownList, "", 207, 28, 88, 152, kStyleSorted},
    C{kNoControlId, K::kLabel, "Suppl&y Voltage", 305, 17, 48, 8, kStyleNone},
    C{kMainVccEdit, K::kEdit, "", 305, 28, 72, 13, kStyleRightAligned},
    C{kMainVccSpin, K::kSpin, "", 366, 44, 11, 10, kStyleNone},
    C{kMainVccSwitchOff, K::kCheckBox, "Vcc s&witch off", 305, 44, 61, 10, kStyleNone},
    C{kNoControlId, K::kLabel, "Device Information", 207, 46, 60, 8, kStyleNone},
    C{kMainDeviceInfo, K::kStatic, "", 207, 57, 170, 14, kStyleSunken},
    C{kMainTabs, K::kTabControl, "", 11, 80, 373, 99, kStyleNone},
    C{kMainCommandWindowButton, K::kPushButton, "Command Window...", 312, 180, 72, 11,
      kStyleNone},
    C{kNoControlId, K::kGroupBox, "Reset Device", 11, 188, 181, 43, kStyleNone},
    C{kMainResetButton, K::kPushButton, "Rese&t", 18, 200, 50, 16, kStyleNone},
    C{kMainJtagRelease, K::kCheckBox, "with &JTAG release", 18, 218, 73, 10, kStyleNone},
    C{kMainResetPuc, K::kRadioButton, "P&UC", 132, 197, 31, 10, kStyleGroupStart},
    C{kMainResetRstNmi, K::kRadioButton, "RST/N&MI", 132, 212, 47, 10, kStyleNone},
    C{kNoControlId, K::kGroupBox, "Communication Settings", 201, 188, 183, 43, kStyleNone},
    C{kNoControlId, K::kLabel, "C&OM Port", 207, 200, 32, 8, kStyleNone},
    C{kMainPortList, K::kDropDownList, "", 207, 211, 88, 55, kStyleSorted},
    C{kNoControlId, K::kLabel, "B&aud Rate", 305, 200, 35, 8, kStyleNone},
    C{kMainBaudList, K::kDropDownList, "", 305, 211, 72, 55, kStyleNone},
    C{kMainStatusLine, K::kStatic, "", 18, 245, 359, 12, kStyleSunken},
    C{kNoControlId, K::kLabel, "%", 18, 261, 8, 8, kStyleNone},
    C{kMainProgress, K::kProgressBar, "", 27, 261, 350, 11, kStyleNone},
    C{kNoControlId, K::kGroupBox, "Status", 11, 235, 373, 42, kStyleNone},
};

// A top-level window of its own (with a taskbar button), centred, not resizable.
constexpr DialogTemplate kMainDialog{
    102,
    "ZORA16 Programmer",
    397,
    286,
    "MS Sans Serif",
    8,
    kDialogCaption | kDialogSystemMenu | kDialogMinimiseBox | kDialogCentred,
    kMainDialogControls};

}  // namespace

// The template and the control array are constants at namespace scope, so the reference and the
// span inside it stay valid for the whole run. The style has no kDialogVisible, unlike the status
// window's. The tab control measures 373 by 99 units and has to stay larger than the largest page,
// which is 346 by 82.
const DialogTemplate& MainDialogTemplate() { return kMainDialog; }

}  // namespace veldor::frontend::res
