// Dialog templates as data: each window of the program is a template of controls with ids,
// kinds, texts, positions and sizes in dialog units and styles. One builder turns a template
// into widgets (dialogs/template_builder.h); the window classes only bind ids and handle
// events.
//
// Dialog units: x in quarters of the dialog font's average character width, y in eighths of
// its height.
#pragma once

#include <span>
#include <string_view>

namespace veldor::frontend::res {

// The id of controls that nothing refers to (labels, group boxes).
constexpr int kNoControlId = -1;

enum class ControlKind {
  kLabel,   // static text
  kStatic,  // static text that the program writes into
  kGroupBox,
  kPushButton,
  kCheckBox,
  kRadioButton,
  kEdit,
  kDropDownList,
  kProgressBar,
  kTabControl,
  kSpin,  // up-down control beside its buddy edit
  kIcon,  // the program icon
};

// Control styles, combined as bits.
enum ControlStyle : unsigned {
  kStyleNone = 0,
  kStyleCentred = 1u << 0,  // centred text
  kStyleRightAligned = 1u << 1,
  kStyleSunken = 1u << 2,
  kStyleNoWordWrap = 1u << 3,
  kStyleNoPrefix = 1u << 4,  // "&" is shown, not a mnemonic
  kStyleDefaultButton = 1u << 5,
  kStyleMultiLine = 1u << 6,
  kStyleReadOnly = 1u << 7,
  kStyleAutoScroll = 1u << 8,
  kStyleGroupStart = 1u << 9,
  kStyleSorted = 1u << 10,
  kStyleHidden = 1u << 11,  // not shown until the program shows it
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string_view text;
  int x, y, width, height;  // dialog units
  unsigned style;
};

// Window styles, combined as bits.
enum DialogStyle : unsigned {
  kDialogCaption = 1u << 0,
  kDialogSystemMenu = 1u << 1,
  kDialogModalFrame = 1u << 2,
  kDialogCentred = 1u << 3,     // centred on the screen
  kDialogForeground = 1u << 4,  // brought to the front when created
  kDialogMinimiseBox = 1u << 5,
  kDialogVisible = 1u << 6,
  // A child window that acts as a control of its parent dialog: no caption of its own, and
  // its controls take part in the parent's keyboard navigation (Tab, mnemonics).
  kDialogChild = 1u << 7,
  kDialogThinBorder = 1u << 8,
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  int width, height;  // dialog units
  std::string_view font_family;
  int font_points;
  unsigned style;
  std::span<const ControlTemplate> controls;
};

// Control ids of the status window.
enum StatusWindowControl : int { kStatusProgressBar = 1045, kStatusText = 1046 };

// The status window of a batch run (template 137).
const DialogTemplate& StatusWindowTemplate();

// Every window of the program. They share one dialog-unit base, so that the pages fit the main
// dialog's tab control in any font.
std::span<const DialogTemplate* const> ProgramTemplates();

}  // namespace veldor::frontend::res
