// Every window of the program as the system makes it from the program's resources, in the font
// the system gives the dialogs (under Wine a substitute wider than the templates were drawn
// for): no control's text is cut off, no control leaves its window or crosses the frame of a
// group box, and each page lies inside the tab control's display area. The room a text needs
// is asked of the system: the size a button says fits its text and mark (BCM_GETIDEALSIZE),
// the extent of a static's text in its font.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/about_dialog.h"
#include "dialogs/command_window.h"
#include "res/dialog_templates.h"
#include "res/main_dialog_template.h"
#include "res/small_window_templates.h"
#include "win32_dialog_fixture.h"

namespace veldor::frontend::win32_testing {
namespace {

std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

std::string Describe(HWND control) {
  return std::to_string(::GetDlgCtrlID(control)) + " '" + TextOf(control) + "'";
}

RECT PlaceIn(HWND window, HWND parent) {
  RECT place{};
  ::GetWindowRect(window, &place);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool Intersects(const RECT& a, const RECT& b) {
  RECT both{};
  return ::IntersectRect(&both, &a, &b) != FALSE;
}

// The text's size in the control's font, as the control draws it.
SIZE TextSize(HWND control, UINT format, int width = 0) {
  std::string text = TextOf(control);
  HDC context = ::GetDC(control);
  const auto font = reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = ::SelectObject(context, font);
  RECT bounds{0, 0, width, 0};
  ::DrawTextA(context, text.c_str(), -1, &bounds, format | DT_CALCRECT);
  ::SelectObject(context, previous);
  ::ReleaseDC(control, context);
  return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

LONG AverageCharWidth(HWND control) {
  TEXTMETRICA metrics{};
  HDC context = ::GetDC(control);
  const HGDIOBJ previous = ::SelectObject(
      context, reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)));
  ::GetTextMetricsA(context, &metrics);
  ::SelectObject(context, previous);
  ::ReleaseDC(control, context);
  return metrics.tmAveCharWidth;
}

std::vector<HWND> ControlsOf(HWND dialog) {
  std::vector<HWND> controls;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::IsWindowVisible(child) && Win32DialogHost::OfWindow(child) == nullptr) {
      controls.push_back(child);
    }
  }
  return controls;
}

// The controls whose text does not fit them, as "id 'text': needs N px, has M px".
std::vector<std::string> ClippedControls(HWND dialog) {
  std::vector<std::string> clipped;
  const auto report = [&](HWND control, long needed, long room) {
    if (needed > room) {
      clipped.push_back(Describe(control) + ": needs " + std::to_string(needed) + " px, has " +
                        std::to_string(room));
    }
  };
  for (HWND control : ControlsOf(dialog)) {
    if (TextOf(control).empty()) continue;
    const std::string kind = ClassOf(control);
    const LONG_PTR style = ::GetWindowLongPtrA(control, GWL_STYLE);
    RECT client{};
    ::GetClientRect(control, &client);
    if (kind == "Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
      // The title stands in the frame's top line, short of both its ends.
      report(control, TextSize(control, DT_SINGLELINE).cx + 2 * AverageCharWidth(control),
             client.right);
    } else if (kind == "Button") {
      SIZE ideal{};
      if (!::SendMessageA(control, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) {
        clipped.push_back(Describe(control) + ": the system gives no size for its text");
        continue;
      }
      if ((style & BS_TYPEMASK) == BS_PUSHBUTTON || (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        // A push button's ideal width keeps a margin of the system's own beyond its text; the
        // text must fit the face inside the 3-D edges.
        report(control, TextSize(control, DT_SINGLELINE).cx,
               client.right - 2 * ::GetSystemMetrics(SM_CXEDGE));
      } else {
        report(control, ideal.cx, client.right);
      }
    } else if (kind == "Static" && (style & SS_TYPEMASK) != SS_ICON) {
      const UINT prefix = (style & SS_NOPREFIX) != 0 ? UINT{DT_NOPREFIX} : 0u;
      const SIZE line = TextSize(control, DT_SINGLELINE | prefix);
      if (client.bottom >= 2 * line.cy) {
        // Room for more than one line: the words wrap, and every line must show.
        report(control, TextSize(control, DT_WORDBREAK | prefix, client.right).cy, client.bottom);
      } else {
        report(control, line.cx, client.right);
      }
    }
  }
  return clipped;
}

// Controls outside their window's client area, and controls that a group box's frame or title
// crosses: one that reaches into a frame lies wholly inside it, below the title.
std::vector<std::string> MisplacedControls(HWND dialog) {
  std::vector<std::string> misplaced;
  RECT client{};
  ::GetClientRect(dialog, &client);
  const std::vector<HWND> controls = ControlsOf(dialog);
  for (HWND control : controls) {
    if (!Contains(client, PlaceIn(control, dialog))) {
      misplaced.push_back(Describe(control) + " leaves its window");
    }
  }
  for (HWND group : controls) {
    if (ClassOf(group) != "Button" ||
        (::GetWindowLongPtrA(group, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX) {
      continue;
    }
    // The frame's top line runs through the middle of the title, which stands in a gap of
    // the line near its left end.
    const RECT box = PlaceIn(group, dialog);
    const SIZE title = TextSize(group, DT_SINGLELINE);
    const RECT framed{box.left, box.top + title.cy / 2, box.right, box.bottom};
    const RECT title_place{box.left, box.top, box.left + 2 * AverageCharWidth(group) + title.cx,
                           box.top + title.cy};
    const RECT inside{box.left + 1, box.top + title.cy, box.right - 1, box.bottom - 1};
    for (HWND control : controls) {
      if (control == group) continue;
      const LONG_PTR style = ::GetWindowLongPtrA(control, GWL_STYLE);
      if (ClassOf(control) == "Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) continue;
      const RECT place = PlaceIn(control, dialog);
      const bool reaches = Intersects(place, framed) || Intersects(place, title_place);
      if (reaches && !Contains(inside, place)) {
        misplaced.push_back(Describe(control) + " crosses the frame of " + Describe(group));
      }
    }
  }
  return misplaced;
}

void CheckWindow(HWND window, const std::string& name) {
  ASSERT_NE(window, nullptr) << name;
  for (const std::string& problem : ClippedControls(window)) ADD_FAILURE() << name << ": " << problem;
  for (const std::string& problem : MisplacedControls(window)) {
    ADD_FAILURE() << name << ": " << problem;
  }
}

class Win32Layout : public Win32DialogTest {};

TEST_F(Win32Layout, TheMainDialogAndItsPagesShowEveryTextWhole) {
  // The command window's button shows too, as in test mode; an image file is chosen.
  WriteSetting("Options", "\\Test", "1");
  WriteSetting("Program Device System", "FileName", WriteFile("blink.txt", "q\n"));
  OpenMainDialog();
  EXPECT_TRUE(::IsWindowVisible(Control(res::kMainCommandWindowButton)));
  CheckWindow(main_window(), "main dialog");

  const HWND tabs = Control(res::kMainTabs);
  RECT area = PlaceIn(tabs, main_window());
  ::SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  const char* const names[] = {"Program page", "Erase / Verify page", "Read out page"};
  for (int index = 0; index < kPageCount; ++index) {
    ChooseTab(index);
    const HWND page = Page(static_cast<PageKind>(index)).window();
    ASSERT_TRUE(::IsWindowVisible(page)) << names[index];
    CheckWindow(page, names[index]);
    EXPECT_TRUE(Contains(area, PlaceIn(page, main_window())))
        << names[index] << " reaches beyond the tab control's display area";
  }
}

TEST_F(Win32Layout, TheSmallWindowsShowEveryTextWhole) {
  OpenMainDialog();
  DialogContext context{state(), application().runners(), application().library()};
  {
    Win32DialogHost host(res::CommandWindowTemplate().id);
    CommandWindow window(host, context);
    host.Attach(&window);
    ASSERT_TRUE(host.Create(main_window()));
    CheckWindow(host.window(), "command window");
  }
  {
    Win32DialogHost host(res::AboutDialogTemplate().id);
    AboutDialog window(host, context);
    host.Attach(&window);
    ASSERT_TRUE(host.Create(main_window()));
    CheckWindow(host.window(), "about box");
  }
  {
    Win32DialogHost host(res::StatusWindowTemplate().id);
    ASSERT_TRUE(host.Create(nullptr));
    CheckWindow(host.window(), "status window");
  }
}

}  // namespace
}  // namespace veldor::frontend::win32_testing
