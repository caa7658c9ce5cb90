// The resources compiled into VELDOR.EXE, read back from the program file as the system reads
// them: every dialog template as the template data has it (size, caption, font, and each
// control's id, class, text, position and the styles its kind and style bits stand for), every
// string of the table, the icon, the manifest and the version record.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/about_dialog.h"
#include "res/dialog_templates.h"
#include "res/string_table.h"
#include "win32/resource_script.h"

namespace veldor::frontend::win32 {
namespace {

using res::ControlKind;

// A DLGTEMPLATEEX read back: the dialog's fields and its items.
struct CompiledControl {
  std::uint32_t style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int id = 0;
  std::string window_class;  // a predefined class by its name
  std::string text;          // an ordinal as "#n"
};
struct CompiledDialog {
  std::uint32_t style = 0;
  int width = 0, height = 0;
  std::string caption;
  int font_points = 0;
  std::string font_family;
  std::vector<CompiledControl> controls;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <typename T>
  T Take() {
    T value{};
    if (at_ + sizeof(T) > size_) {
      failed_ = true;
      return value;
    }
    std::memcpy(&value, data_ + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // A zero-ended UTF-16 text, its characters taken as 8-bit (the texts are ASCII).
  std::string Text() {
    std::string text;
    while (!failed_) {
      const auto c = Take<std::uint16_t>();
      if (c == 0) break;
      text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
  }
  // A text or an ordinal (0xFFFF and a number), or nothing (0).
  std::string TextOrOrdinal() {
    const auto first = Take<std::uint16_t>();
    if (first == 0) return {};
    if (first == 0xFFFF) return "#" + std::to_string(Take<std::uint16_t>());
    at_ -= sizeof first;
    return Text();
  }
  void AlignTo(std::size_t alignment) { at_ = (at_ + alignment - 1) / alignment * alignment; }
  void Skip(std::size_t bytes) { at_ += bytes; }
  bool failed() const { return failed_ || at_ > size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

std::string PredefinedClass(const std::string& ordinal) {
  if (ordinal == "#128") return "Button";
  if (ordinal == "#129") return "Edit";
  if (ordinal == "#130") return "Static";
  if (ordinal == "#131") return "ListBox";
  if (ordinal == "#132") return "ScrollBar";
  if (ordinal == "#133") return "ComboBox";
  return ordinal;
}

bool ParseDialog(const std::uint8_t* data, std::size_t size, CompiledDialog& dialog) {
  Reader in(data, size);
  if (in.Take<std::uint16_t>() != 1 || in.Take<std::uint16_t>() != 0xFFFF) return false;
  in.Take<std::uint32_t>();  // help id
  in.Take<std::uint32_t>();  // extended style
  dialog.style = in.Take<std::uint32_t>();
  const auto count = in.Take<std::uint16_t>();
  in.Take<std::int16_t>();
  in.Take<std::int16_t>();
  dialog.width = in.Take<std::int16_t>();
  dialog.height = in.Take<std::int16_t>();
  in.TextOrOrdinal();  // menu
  in.TextOrOrdinal();  // window class
  dialog.caption = in.Text();
  if ((dialog.style & DS_SETFONT) != 0) {
    dialog.font_points = in.Take<std::uint16_t>();
    in.Take<std::uint16_t>();  // weight
    in.Take<std::uint8_t>();   // italic
    in.Take<std::uint8_t>();   // character set
    dialog.font_family = in.Text();
  }
  for (int i = 0; i < count && !in.failed(); ++i) {
    in.AlignTo(4);
    CompiledControl control;
    in.Take<std::uint32_t>();  // help id
    in.Take<std::uint32_t>();  // extended style
    control.style = in.Take<std::uint32_t>();
    control.x = in.Take<std::int16_t>();
    control.y = in.Take<std::int16_t>();
    control.width = in.Take<std::int16_t>();
    control.height = in.Take<std::int16_t>();
    control.id = in.Take<std::int32_t>();
    control.window_class = PredefinedClass(in.TextOrOrdinal());
    control.text = in.TextOrOrdinal();
    in.Skip(in.Take<std::uint16_t>());  // creation data
    dialog.controls.push_back(control);
  }
  return !in.failed();
}

class CompiledResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = ::LoadLibraryExA(VELDOR_TEST_PROGRAM_FILE, nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() {
    if (program_ != nullptr) ::FreeLibrary(program_);
  }
  void SetUp() override { ASSERT_NE(program_, nullptr) << VELDOR_TEST_PROGRAM_FILE; }

  // The bytes of a resource, empty when it is missing.
  static std::vector<std::uint8_t> Resource(LPCSTR type, int id) {
    HRSRC found = ::FindResourceA(program_, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(program_, found);
    const auto* bytes = static_cast<const std::uint8_t*>(::LockResource(loaded));
    return {bytes, bytes + ::SizeofResource(program_, found)};
  }

  static HMODULE program_;
};

HMODULE CompiledResources::program_ = nullptr;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Has(std::uint32_t style, std::uint32_t bits) { return (style & bits) == bits; }

// What the system makes of a control must be what its template says.
void ExpectControlStyles(const res::ControlTemplate& control, std::uint32_t style) {
  const unsigned bits = control.style;
  const auto flag = [bits](unsigned bit) { return (bits & bit) != 0; };
  SCOPED_TRACE("control " + std::to_string(control.id) + " \"" + std::string(control.text) +
               "\"");
  EXPECT_TRUE(Has(style, WS_CHILD));
  EXPECT_EQ(Has(style, WS_VISIBLE), !flag(res::kStyleHidden));
  switch (control.kind) {
    case ControlKind::kLabel:
    case ControlKind::kStatic: {
      const std::uint32_t type = style & SS_TYPEMASK;
      EXPECT_EQ(type == SS_CENTER, flag(res::kStyleCentred));
      EXPECT_EQ(type == SS_RIGHT, flag(res::kStyleRightAligned));
      EXPECT_EQ(type == SS_LEFTNOWORDWRAP, flag(res::kStyleNoWordWrap));
      EXPECT_EQ(Has(style, SS_SUNKEN), flag(res::kStyleSunken));
      EXPECT_EQ(Has(style, SS_NOPREFIX), flag(res::kStyleNoPrefix));
      break;
    }
    case ControlKind::kIcon:
      EXPECT_EQ(style & SS_TYPEMASK, static_cast<std::uint32_t>(SS_ICON));
      break;
    case ControlKind::kGroupBox:
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<std::uint32_t>(BS_GROUPBOX));
      break;
    case ControlKind::kPushButton:
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<std::uint32_t>(flag(res::kStyleDefaultButton)
                                                                     ? BS_DEFPUSHBUTTON
                                                                     : BS_PUSHBUTTON));
      EXPECT_TRUE(Has(style, WS_TABSTOP));
      break;
    case ControlKind::kCheckBox:
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<std::uint32_t>(BS_AUTOCHECKBOX));
      EXPECT_TRUE(Has(style, WS_TABSTOP));
      break;
    case ControlKind::kRadioButton:
      EXPECT_EQ(style & BS_TYPEMASK, static_cast<std::uint32_t>(BS_AUTORADIOBUTTON));
      EXPECT_EQ(Has(style, WS_TABSTOP), flag(res::kStyleGroupStart));
      break;
    case ControlKind::kEdit:
      EXPECT_TRUE(Has(style, WS_TABSTOP));
      EXPECT_EQ(Has(style, ES_MULTILINE), flag(res::kStyleMultiLine));
      EXPECT_EQ(Has(style, ES_READONLY), flag(res::kStyleReadOnly));
      EXPECT_EQ(Has(style, ES_RIGHT), flag(res::kStyleRightAligned));
      EXPECT_EQ(Has(style, ES_AUTOHSCROLL) || Has(style, ES_AUTOVSCROLL),
                flag(res::kStyleAutoScroll));
      break;
    case ControlKind::kDropDownList:
      EXPECT_EQ(style & 3u, static_cast<std::uint32_t>(CBS_DROPDOWNLIST));
      EXPECT_EQ(Has(style, CBS_SORT), flag(res::kStyleSorted));
      EXPECT_TRUE(Has(style, WS_TABSTOP));
      break;
    case ControlKind::kSpin:
      EXPECT_TRUE(Has(style, UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS));
      break;
    case ControlKind::kTabControl:
      EXPECT_TRUE(Has(style, WS_TABSTOP));
      break;
    case ControlKind::kProgressBar:
      break;
  }
  if (flag(res::kStyleGroupStart)) {
    EXPECT_TRUE(Has(style, WS_GROUP));
  }
}

TEST_F(CompiledResources, EveryDialogIsTheTemplateOfTheData) {
  ASSERT_EQ(res::ProgramTemplates().size(), 7u);
  for (const res::DialogTemplate* wanted : res::ProgramTemplates()) {
    SCOPED_TRACE("dialog " + std::to_string(wanted->id));
    const std::vector<std::uint8_t> bytes = Resource(RT_DIALOG, wanted->id);
    ASSERT_FALSE(bytes.empty());
    CompiledDialog dialog;
    ASSERT_TRUE(ParseDialog(bytes.data(), bytes.size(), dialog));

    EXPECT_EQ(dialog.width, wanted->width);
    EXPECT_EQ(dialog.height, wanted->height);
    EXPECT_EQ(dialog.caption, wanted->caption);
    EXPECT_EQ(dialog.font_points, wanted->font_points);
    EXPECT_EQ(dialog.font_family, wanted->font_family);
    const unsigned bits = wanted->style;
    const auto flag = [bits](unsigned bit) { return (bits & bit) != 0; };
    EXPECT_EQ(Has(dialog.style, WS_CHILD | DS_CONTROL), flag(res::kDialogChild));
    EXPECT_EQ(Has(dialog.style, WS_POPUP), !flag(res::kDialogChild));
    EXPECT_EQ(Has(dialog.style, WS_CAPTION), flag(res::kDialogCaption));
    EXPECT_EQ(Has(dialog.style, WS_SYSMENU), flag(res::kDialogSystemMenu));
    EXPECT_EQ(Has(dialog.style, WS_MINIMIZEBOX), flag(res::kDialogMinimiseBox));
    EXPECT_EQ(Has(dialog.style, WS_MAXIMIZEBOX), false);
    EXPECT_EQ(Has(dialog.style, WS_THICKFRAME), false);
    EXPECT_EQ(Has(dialog.style, DS_MODALFRAME), flag(res::kDialogModalFrame));
    EXPECT_EQ(Has(dialog.style, DS_CENTER), flag(res::kDialogCentred));
    EXPECT_EQ(Has(dialog.style, DS_SETFOREGROUND), flag(res::kDialogForeground));
    EXPECT_EQ(Has(dialog.style, WS_VISIBLE), flag(res::kDialogVisible));
    if (!flag(res::kDialogCaption)) {
      EXPECT_EQ(Has(dialog.style, WS_BORDER), flag(res::kDialogThinBorder));
    }

    ASSERT_EQ(dialog.controls.size(), wanted->controls.size());
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
      const res::ControlTemplate& control = wanted->controls[i];
      const CompiledControl& compiled = dialog.controls[i];
      SCOPED_TRACE("control " + std::to_string(i));
      EXPECT_EQ(compiled.id, control.id);
      // (Class names are the same in any case; windres writes them in capitals.)
      EXPECT_EQ(Upper(compiled.window_class), Upper(std::string(ControlClass(control.kind))));
      EXPECT_EQ(compiled.text, control.kind == ControlKind::kIcon
                                   ? "#" + std::to_string(kProgramIconId)
                                   : std::string(control.text));
      EXPECT_EQ(compiled.x, control.x);
      EXPECT_EQ(compiled.y, control.y);
      EXPECT_EQ(compiled.width, control.width);
      EXPECT_EQ(compiled.height, control.height);
      ExpectControlStyles(control, compiled.style);
    }
  }
}

TEST_F(CompiledResources, EveryStringLoadsAsTheTableHasIt) {
  ASSERT_FALSE(res::StringTable().empty());
  for (const res::StringResource& entry : res::StringTable()) {
    char text[1024] = {};
    const int length = ::LoadStringA(program_, static_cast<UINT>(entry.id), text, sizeof text);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length > 0 ? length : 0)), entry.text)
        << "string " << entry.id;
  }
  // An id the table does not hold is no string of the program either.
  char text[16] = {};
  EXPECT_EQ(::LoadStringA(program_, 9001, text, sizeof text), 0);
}

TEST_F(CompiledResources, TheIconHasTheSystemsSizes) {
  // The icon group: a header of three words, then one 14-byte entry per image.
  const std::vector<std::uint8_t> group = Resource(RT_GROUP_ICON, kProgramIconId);
  ASSERT_GE(group.size(), 6u);
  const int count = group[4] | (group[5] << 8);
  ASSERT_EQ(group.size(), 6u + 14u * static_cast<unsigned>(count));
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) {
    const int side = group[6 + 14 * static_cast<std::size_t>(i)];
    sizes.push_back(side == 0 ? 256 : side);
  }
  for (const int wanted : {16, 32, 48, 256}) {
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;
  }
}

TEST_F(CompiledResources, TheManifestAsksForTheCommonControlsOfVersionSix) {
  const std::vector<std::uint8_t> manifest = Resource(RT_MANIFEST, 1);
  const std::string text(manifest.begin(), manifest.end());
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos)
      << text;
}

TEST_F(CompiledResources, TheVersionRecordNamesTheProgram) {
  EXPECT_EQ(QueryVersionString(VELDOR_TEST_PROGRAM_FILE, "OriginalFilename"), "VELDOR.EXE");
  EXPECT_EQ(QueryVersionString(VELDOR_TEST_PROGRAM_FILE, "ProductVersion"),
            VELDOR_TEST_PROJECT_VERSION);
}

}  // namespace
}  // namespace veldor::frontend::win32
