// The resource script writer: the window class and styles of each kind of control, the
// escaping of texts, and the shape of a dialog and of the string table in the script.
#include "win32/resource_script.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace veldor::frontend::win32 {
namespace {

using res::ControlKind;
using res::ControlTemplate;

TEST(ResourceScript, TextsAreEscapedForTheScriptsStrings) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \"\"hi\"\""},
      {"\"", "\"\""},
      {"File &Name", "File &Name"},  // the mnemonic stays the system's mnemonic
      {"a && b", "a && b"},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"line\nnext", "line\\nnext"},
      {"Open &Help...\tF1", "Open &Help...\\tF1"},
      {"\r", "\\r"},
      {std::string_view("\x01", 1), "\\001"},
      {"100 %d%%", "100 %d%%"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResourceString(c.text), c.written) << c.text;
  }
}

TEST(ResourceScript, EachKindOfControlHasItsClassAndStyles) {
  struct Case {
    ControlTemplate control;
    std::string_view window_class;
    std::string_view style;
  };
  const Case cases[] = {
      {{-1, ControlKind::kLabel, "&Start:", 0, 0, 1, 1, res::kStyleNone}, "Static",
       "WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP"},
      {{-1, ControlKind::kLabel, "A&B", 0, 0, 1, 1, res::kStyleNoPrefix}, "Static",
       "WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | WS_GROUP"},
      {{1046, ControlKind::kStatic, "Status", 0, 0, 1, 1, res::kStyleCentred}, "Static",
       "WS_CHILD | WS_VISIBLE | SS_CENTER | WS_GROUP"},
      {{1039, ControlKind::kStatic, "", 0, 0, 1, 1, res::kStyleSunken | res::kStyleNoWordWrap},
       "Static", "WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_SUNKEN | WS_GROUP"},
      {{-1, ControlKind::kGroupBox, "Source", 0, 0, 1, 1, res::kStyleNone}, "Button",
       "WS_CHILD | WS_VISIBLE | BS_GROUPBOX | WS_GROUP"},
      {{1, ControlKind::kPushButton, "OK", 0, 0, 1, 1, res::kStyleDefaultButton}, "Button",
       "WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON"},
      {{1053, ControlKind::kPushButton, "Command Window...", 0, 0, 1, 1, res::kStyleHidden},
       "Button", "WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON"},
      {{1009, ControlKind::kCheckBox, "Erase &Flash", 0, 0, 1, 1, res::kStyleGroupStart},
       "Button", "WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | WS_GROUP"},
      {{1040, ControlKind::kRadioButton, "P&UC", 0, 0, 1, 1, res::kStyleGroupStart}, "Button",
       "WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | WS_GROUP"},
      {{1041, ControlKind::kRadioButton, "RST/N&MI", 0, 0, 1, 1, res::kStyleNone}, "Button",
       "WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON"},
      {{1000, ControlKind::kEdit, "", 0, 0, 1, 1, res::kStyleAutoScroll}, "Edit",
       "WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL"},
      {{1014, ControlKind::kEdit, "", 0, 0, 1, 1, res::kStyleRightAligned}, "Edit",
       "WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_RIGHT"},
      {{1000, ControlKind::kEdit, "", 0, 0, 1, 1,
        res::kStyleMultiLine | res::kStyleAutoScroll | res::kStyleReadOnly},
       "Edit",
       "WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_MULTILINE | "
       "ES_AUTOVSCROLL | ES_READONLY"},
      {{1038, ControlKind::kDropDownList, "", 0, 0, 1, 1, res::kStyleSorted}, "ComboBox",
       "WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT"},
      {{1031, ControlKind::kDropDownList, "", 0, 0, 1, 1, res::kStyleNone}, "ComboBox",
       "WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST"},
      {{1045, ControlKind::kProgressBar, "", 0, 0, 1, 1, res::kStyleNone}, "msctls_progress32",
       "WS_CHILD | WS_VISIBLE | WS_BORDER"},
      {{1054, ControlKind::kTabControl, "", 0, 0, 1, 1, res::kStyleNone}, "SysTabControl32",
       "WS_CHILD | WS_VISIBLE | WS_TABSTOP"},
      {{1013, ControlKind::kSpin, "", 0, 0, 1, 1, res::kStyleNone}, "msctls_updown32",
       "WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS"},
      {{-1, ControlKind::kIcon, "", 0, 0, 1, 1, res::kStyleNone}, "Static",
       "WS_CHILD | WS_VISIBLE | SS_ICON"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControlClass(c.control.kind), c.window_class) << c.control.id;
    EXPECT_EQ(ControlStyle(c.control), c.style) << c.control.id << " " << c.control.text;
  }
}

// A small window with a caption, and a page without one.
constexpr std::array kControls = {
    ControlTemplate{-1, ControlKind::kLabel, "Say \"Hi\" & go", 7, 9, 40, 8, res::kStyleNone},
    ControlTemplate{1002, ControlKind::kPushButton, "&Send", 63, 119, 50, 14,
                    res::kStyleDefaultButton},
    ControlTemplate{-1, ControlKind::kIcon, "ignored", 7, 7, 20, 20, res::kStyleNone},
};

TEST(ResourceScript, ADialogIsOneDialogExWithItsControlsInOrder) {
  const res::DialogTemplate window{138,
                                   "Command Window ",
                                   360,
                                   146,
                                   "MS Sans Serif",
                                   8,
                                   res::kDialogCaption | res::kDialogSystemMenu |
                                       res::kDialogModalFrame,
                                   kControls};
  EXPECT_EQ(DialogResource(window),
            "138 DIALOGEX 0, 0, 360, 146\n"
            "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT\n"
            "CAPTION \"Command Window \"\n"
            "FONT 8, \"MS Sans Serif\", 0, 0, 1\n"
            "BEGIN\n"
            "  CONTROL \"Say \"\"Hi\"\" & go\", -1, \"Static\", "
            "WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP, 7, 9, 40, 8\n"
            "  CONTROL \"&Send\", 1002, \"Button\", "
            "WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 63, 119, 50, 14\n"
            "  CONTROL 128, -1, \"Static\", WS_CHILD | WS_VISIBLE | SS_ICON, 7, 7, 20, 20\n"
            "END\n");

  // A page: a child of the main dialog in its keyboard navigation, without a title; a status
  // window: visible, centred, in front, without a title bar.
  const res::DialogTemplate page{136, "", 346, 82, "MS Sans Serif", 8,
                                 res::kDialogChild | res::kDialogThinBorder,
                                 std::span<const ControlTemplate>{}};
  const std::string page_script = DialogResource(page);
  EXPECT_NE(page_script.find("STYLE WS_CHILD | DS_CONTROL | WS_BORDER | DS_SETFONT\n"),
            std::string::npos)
      << page_script;
  EXPECT_EQ(page_script.find("CAPTION"), std::string::npos) << page_script;

  const std::string status_script = DialogResource(res::StatusWindowTemplate());
  EXPECT_NE(status_script.find("STYLE WS_POPUP | WS_VISIBLE | DS_MODALFRAME | DS_CENTER | "
                               "DS_SETFOREGROUND | DS_SETFONT\n"),
            std::string::npos)
      << status_script;
}

TEST(ResourceScript, TheScriptHoldsIconManifestDialogsAndStrings) {
  const std::array strings = {res::StringResource{134, "ZORA16 Programmer"},
                              res::StringResource{139, "Wrong \"entry\".\nValid: %.1fV"}};
  const std::array<const res::DialogTemplate*, 1> dialogs = {&res::StatusWindowTemplate()};
  const std::string script =
      ResourceScript({dialogs, strings, "C:\\icons\\veldor.ico", "/src/veldor.exe.manifest"});

  EXPECT_NE(script.find("128 ICON \"C:\\\\icons\\\\veldor.ico\"\n"), std::string::npos) << script;
  EXPECT_NE(script.find("CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST "
                        "\"/src/veldor.exe.manifest\"\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("137 DIALOGEX 0, 0, 260, 78\n"), std::string::npos) << script;
  EXPECT_NE(script.find("STRINGTABLE\nBEGIN\n"
                        "  134, \"ZORA16 Programmer\"\n"
                        "  139, \"Wrong \"\"entry\"\".\\nValid: %.1fV\"\n"
                        "END\n"),
            std::string::npos)
      << script;
  // The dialogs come before the strings, each once.
  EXPECT_LT(script.find("137 DIALOGEX"), script.find("STRINGTABLE"));
  EXPECT_EQ(script.find("137 DIALOGEX"), script.rfind("137 DIALOGEX"));
}

}  // namespace
}  // namespace veldor::frontend::win32
