#include "win32/resource_script.h"

#include <cstdio>

namespace veldor::frontend::win32 {
namespace {

using res::ControlKind;

void Join(std::string& expression, std::string_view part) {
  if (!expression.empty()) expression += " | ";
  expression += part;
}

bool Has(unsigned style, unsigned bit) { return (style & bit) != 0; }

// The style bits of a static text control.
void StaticStyle(std::string& style, unsigned bits) {
  Join(style, Has(bits, res::kStyleCentred)        ? "SS_CENTER"
              : Has(bits, res::kStyleRightAligned) ? "SS_RIGHT"
              : Has(bits, res::kStyleNoWordWrap)   ? "SS_LEFTNOWORDWRAP"
                                                   : "SS_LEFT");
  if (Has(bits, res::kStyleSunken)) Join(style, "SS_SUNKEN");
  if (Has(bits, res::kStyleNoPrefix)) Join(style, "SS_NOPREFIX");
}

std::string DialogStyle(const res::DialogTemplate& dialog) {
  const unsigned bits = dialog.style;
  std::string style;
  if (Has(bits, res::kDialogChild)) {
    // A page: a control of its parent dialog, whose controls share the parent's keyboard
    // navigation.
    Join(style, "WS_CHILD");
    Join(style, "DS_CONTROL");
  } else {
    Join(style, "WS_POPUP");
  }
  if (Has(bits, res::kDialogVisible)) Join(style, "WS_VISIBLE");
  if (Has(bits, res::kDialogCaption)) Join(style, "WS_CAPTION");
  if (Has(bits, res::kDialogSystemMenu)) Join(style, "WS_SYSMENU");
  if (Has(bits, res::kDialogMinimiseBox)) Join(style, "WS_MINIMIZEBOX");
  if (Has(bits, res::kDialogThinBorder)) Join(style, "WS_BORDER");
  if (Has(bits, res::kDialogModalFrame)) Join(style, "DS_MODALFRAME");
  if (Has(bits, res::kDialogCentred)) Join(style, "DS_CENTER");
  if (Has(bits, res::kDialogForeground)) Join(style, "DS_SETFOREGROUND");
  Join(style, "DS_SETFONT");
  return style;
}

std::string Number(int value) { return std::to_string(value); }

}  // namespace

std::string ResourceString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\"\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          // Other control characters as octal escapes: the script is a text file.
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string_view ControlClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel:
    case ControlKind::kStatic:
    case ControlKind::kIcon:
      return "Static";
    case ControlKind::kGroupBox:
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
      return "Button";
    case ControlKind::kEdit:
      return "Edit";
    case ControlKind::kDropDownList:
      return "ComboBox";
    case ControlKind::kProgressBar:
      return "msctls_progress32";
    case ControlKind::kTabControl:
      return "SysTabControl32";
    case ControlKind::kSpin:
      return "msctls_updown32";
  }
  return "Static";
}

std::string ControlStyle(const res::ControlTemplate& control) {
  const unsigned bits = control.style;
  std::string style = "WS_CHILD";
  if (!Has(bits, res::kStyleHidden)) Join(style, "WS_VISIBLE");
  // Texts and frames start a group of their own, as in any dialog: the radio buttons and the
  // arrow keys' round before them end there.
  bool group = Has(bits, res::kStyleGroupStart);
  switch (control.kind) {
    case ControlKind::kLabel:
    case ControlKind::kStatic:
      group = true;
      StaticStyle(style, bits);
      break;
    case ControlKind::kIcon:
      Join(style, "SS_ICON");
      break;
    case ControlKind::kGroupBox:
      group = true;
      Join(style, "BS_GROUPBOX");
      break;
    case ControlKind::kPushButton:
      Join(style, "WS_TABSTOP");
      Join(style, Has(bits, res::kStyleDefaultButton) ? "BS_DEFPUSHBUTTON" : "BS_PUSHBUTTON");
      break;
    case ControlKind::kCheckBox:
      Join(style, "WS_TABSTOP");
      Join(style, "BS_AUTOCHECKBOX");
      break;
    case ControlKind::kRadioButton:
      // The Tab key reaches the group through its first button, the arrow keys the others.
      if (Has(bits, res::kStyleGroupStart)) Join(style, "WS_TABSTOP");
      Join(style, "BS_AUTORADIOBUTTON");
      break;
    case ControlKind::kEdit:
      Join(style, "WS_TABSTOP");
      Join(style, "WS_BORDER");
      Join(style, Has(bits, res::kStyleRightAligned) ? "ES_RIGHT" : "ES_LEFT");
      if (Has(bits, res::kStyleMultiLine)) Join(style, "ES_MULTILINE");
      if (Has(bits, res::kStyleAutoScroll)) {
        Join(style, Has(bits, res::kStyleMultiLine) ? "ES_AUTOVSCROLL" : "ES_AUTOHSCROLL");
      }
      if (Has(bits, res::kStyleReadOnly)) Join(style, "ES_READONLY");
      break;
    case ControlKind::kDropDownList:
      Join(style, "WS_TABSTOP");
      Join(style, "WS_VSCROLL");
      Join(style, "CBS_DROPDOWNLIST");
      if (Has(bits, res::kStyleSorted)) Join(style, "CBS_SORT");
      break;
    case ControlKind::kProgressBar:
      Join(style, "WS_BORDER");
      break;
    case ControlKind::kTabControl:
      Join(style, "WS_TABSTOP");
      break;
    case ControlKind::kSpin:
      // Its buddy is the control before it in the tab order, the edit it steps.
      Join(style, "UDS_AUTOBUDDY");
      Join(style, "UDS_ALIGNRIGHT");
      Join(style, "UDS_ARROWKEYS");
      break;
  }
  if (group) Join(style, "WS_GROUP");
  return style;
}

std::string DialogResource(const res::DialogTemplate& dialog) {
  std::string out;
  out += Number(dialog.id) + " DIALOGEX 0, 0, " + Number(dialog.width) + ", " +
         Number(dialog.height) + "\n";
  out += "STYLE " + DialogStyle(dialog) + "\n";
  // (A caption gives the window a title bar in the script's reading: a window without one has
  // none.)
  if (!dialog.caption.empty()) out += "CAPTION \"" + ResourceString(dialog.caption) + "\"\n";
  out += "FONT " + Number(dialog.font_points) + ", \"" + ResourceString(dialog.font_family) +
         "\", 0, 0, 1\n";
  out += "BEGIN\n";
  for (const res::ControlTemplate& control : dialog.controls) {
    // The icon control names its image by resource id; the others carry their text.
    const std::string text = control.kind == ControlKind::kIcon
                                 ? Number(kProgramIconId)
                                 : "\"" + ResourceString(control.text) + "\"";
    out += "  CONTROL " + text + ", " + Number(control.id) + ", \"" +
           std::string(ControlClass(control.kind)) + "\", " + ControlStyle(control) + ", " +
           Number(control.x) + ", " + Number(control.y) + ", " + Number(control.width) + ", " +
           Number(control.height) + "\n";
  }
  out += "END\n";
  return out;
}

std::string StringTableResource(std::span<const res::StringResource> strings) {
  std::string out = "STRINGTABLE\nBEGIN\n";
  for (const res::StringResource& entry : strings) {
    out += "  " + Number(entry.id) + ", \"" + ResourceString(entry.text) + "\"\n";
  }
  out += "END\n";
  return out;
}

std::string ResourceScript(const ResourceScriptContent& content) {
  std::string out =
      "// The resources of VELDOR.EXE, written by the build from the program's template data\n"
      "// (frontend/res) by emit_resources; not to be edited.\n"
      "#include <windows.h>\n"
      "#include <commctrl.h>\n"
      "\n"
      "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
      "\n";
  out += Number(kProgramIconId) + " ICON \"" + ResourceString(content.icon_file) + "\"\n";
  // The manifest of the process: the common controls of version 6, which draw the controls
  // in the system's current look.
  out += "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"" +
         ResourceString(content.manifest_file) + "\"\n\n";
  for (const res::DialogTemplate* dialog : content.dialogs) {
    out += DialogResource(*dialog);
    out += "\n";
  }
  out += StringTableResource(content.strings);
  return out;
}

}  // namespace veldor::frontend::win32
