#include "res/small_window_templates.h"

#include <array>

namespace veldor::frontend::res {
namespace {

using Kind = ControlKind;

// In tab order. kStyleAutoScroll scrolls an edit along its text: horizontally in the one-line
// command edit, vertically in the two multi-line edits, which wrap their lines.
constexpr std::array kCommandWindowControls = {
    ControlTemplate{kNoControlId, Kind::kLabel, "&Command", 11, 9, 32, 8, kStyleNone},
    ControlTemplate{kCommandCode, Kind::kEdit, "", 11, 19, 40, 14, kStyleAutoScroll},
    ControlTemplate{kNoControlId, Kind::kLabel, "&Data input", 63, 9, 34, 8, kStyleNone},
    ControlTemplate{kCommandDataInput, Kind::kEdit, "", 63, 19, 286, 38,
                    kStyleMultiLine | kStyleAutoScroll},
    ControlTemplate{kNoControlId, Kind::kLabel, "Data Return", 63, 64, 40, 8, kStyleNone},
    ControlTemplate{kCommandDataReturn, Kind::kEdit, "", 63, 73, 286, 38,
                    kStyleMultiLine | kStyleAutoScroll | kStyleReadOnly},
    ControlTemplate{kCommandSend, Kind::kPushButton, "&Send", 63, 119, 50, 14,
                    kStyleDefaultButton},
    ControlTemplate{kCommandExit, Kind::kPushButton, "&Exit", 300, 119, 50, 14, kStyleNone},
};

// The caption's trailing blank belongs to it.
constexpr DialogTemplate kCommandWindow{138,
                                        "Command Window ",
                                        360,
                                        146,
                                        "MS Sans Serif",
                                        8,
                                        kDialogCaption | kDialogSystemMenu | kDialogModalFrame,
                                        kCommandWindowControls};

// In tab order. The texts of 1047 to 1049 are placeholders that the box always overwrites;
// "n.c." (not connected) stays when no adapter answers.
constexpr std::array kAboutDialogControls = {
    ControlTemplate{kNoControlId, Kind::kLabel, "VELDOR.EXE Version", 35, 56, 74, 8,
                    kStyleNoPrefix},
    ControlTemplate{kAboutCopyright, Kind::kStatic, "", 7, 30, 166, 8, kStyleCentred},
    ControlTemplate{kAboutOk, Kind::kPushButton, "OK", 67, 135, 45, 14, kStyleDefaultButton},
    ControlTemplate{kNoControlId, Kind::kIcon, "", 7, 7, 20, 20, kStyleNone},
    ControlTemplate{kAboutProgramVersion, Kind::kStatic, "Static", 113, 56, 32, 8, kStyleNone},
    ControlTemplate{kAboutLibraryVersion, Kind::kStatic, "Static", 113, 66, 30, 8, kStyleNone},
    ControlTemplate{kNoControlId, Kind::kLabel, "PROGRAM DEVICE ZORA16", 42, 14, 95, 8,
                    kStyleNone},
    ControlTemplate{kNoControlId, Kind::kLabel, "VELDOR.DLL Version", 35, 66, 74, 8,
                    kStyleNone},
    ControlTemplate{kNoControlId, Kind::kGroupBox, "Software", 32, 44, 116, 35, kStyleNone},
    ControlTemplate{kNoControlId, Kind::kGroupBox, "ZORA-VELDOR", 32, 88, 115, 37, kStyleNone},
    ControlTemplate{kNoControlId, Kind::kLabel, "Hardware Version", 37, 100, 57, 8, kStyleNone},
    ControlTemplate{kNoControlId, Kind::kLabel, "Firmware Version", 37, 112, 54, 8, kStyleNone},
    ControlTemplate{kAboutHardwareVersion, Kind::kStatic, "n.c.", 115, 100, 13, 8, kStyleNone},
    ControlTemplate{kAboutFirmwareVersion, Kind::kStatic, "n.c.", 115, 110, 13, 8, kStyleNone},
};

// No system menu: the box closes with OK, Enter or Escape only.
constexpr DialogTemplate kAboutDialog{100,
                                      "About ZORA16 Programmer",
                                      180,
                                      167,
                                      "MS Sans Serif",
                                      8,
                                      kDialogCaption | kDialogModalFrame,
                                      kAboutDialogControls};

}  // namespace

const DialogTemplate& CommandWindowTemplate() { return kCommandWindow; }
const DialogTemplate& AboutDialogTemplate() { return kAboutDialog; }

}  // namespace veldor::frontend::res
