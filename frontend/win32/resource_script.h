// The program's resources for Windows as a resource script: the dialog templates of
// frontend/res as DIALOGEX resources, the string table as STRINGTABLE, the program icon and the
// manifest that asks for the common controls of version 6. The build writes the script from
// the same template data that the Linux windows are built from (emit_resources.cpp) and windres
// compiles it into VELDOR.EXE, so that both faces of the program show the same windows and
// texts.
//
// Control kinds and styles become the system's window classes and style bits:
//
//   label, static   "Static"             SS_LEFT (SS_CENTER, SS_RIGHT), SS_SUNKEN, SS_NOPREFIX,
//                                        SS_LEFTNOWORDWRAP
//   group box       "Button"             BS_GROUPBOX
//   push button     "Button"             BS_PUSHBUTTON or BS_DEFPUSHBUTTON, WS_TABSTOP
//   check box       "Button"             BS_AUTOCHECKBOX, WS_TABSTOP
//   radio button    "Button"             BS_AUTORADIOBUTTON (WS_TABSTOP on the group's first)
//   edit            "Edit"               WS_BORDER, WS_TABSTOP, ES_AUTOHSCROLL (ES_AUTOVSCROLL
//                                        when several lines), ES_MULTILINE, ES_READONLY, ES_RIGHT
//   drop-down list  "ComboBox"           CBS_DROPDOWNLIST, WS_VSCROLL, CBS_SORT; the height is
//                                        that of the open list
//   progress bar    "msctls_progress32"  WS_BORDER
//   tab control     "SysTabControl32"    WS_TABSTOP
//   up-down         "msctls_updown32"    UDS_AUTOBUDDY (the control before it), UDS_ALIGNRIGHT,
//                                        UDS_ARROWKEYS
//   icon            "Static"             SS_ICON with the program icon
//
// Every control is WS_CHILD and WS_VISIBLE but for hidden ones; a group start is WS_GROUP.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "res/dialog_templates.h"
#include "res/string_table.h"

namespace veldor::frontend::win32 {

// The resource id of the program icon: the icon of the file and of its windows.
inline constexpr int kProgramIconId = 128;

// A text as the body of a string of a resource script: a double quote is written twice, a
// backslash, a line end and a tab as their escapes (the script's strings take C escapes).
std::string ResourceString(std::string_view text);

// The style expression of a control, such as "WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON",
// and its window class.
std::string ControlStyle(const res::ControlTemplate& control);
std::string_view ControlClass(res::ControlKind kind);

// One DIALOGEX resource.
std::string DialogResource(const res::DialogTemplate& dialog);

// The STRINGTABLE of the strings.
std::string StringTableResource(std::span<const res::StringResource> strings);

// What the whole script holds. The file names are written into the script as they are given
// (the build gives absolute paths); windres reads the files when it compiles the script.
struct ResourceScriptContent {
  std::span<const res::DialogTemplate* const> dialogs;
  std::span<const res::StringResource> strings;
  std::string icon_file;
  std::string manifest_file;
};

std::string ResourceScript(const ResourceScriptContent& content);

}  // namespace veldor::frontend::win32
