// The status window of a batch run as the program makes it: dialog 137 from the program's
// resources (compiled into this test too), which shows the runners' texts, the library's
// notifications and their percentage.
#include <windows.h>
#include <commctrl.h>
// <windows.h> names LoadStringA LoadString; here it is the program's string table's.
#undef LoadString

#include <gtest/gtest.h>

#include <string>

#include "dialogs/status_window.h"
#include "res/dialog_templates.h"
#include "res/string_table.h"
#include "win32/win32_fit.h"
#include "win32/win32_front_end_host.h"

namespace veldor::frontend::win32 {
namespace {

std::string TextOf(HWND window, int id) {
  char text[256] = {};
  ::GetDlgItemTextA(window, id, text, sizeof text);
  return text;
}

int PositionOf(HWND window) {
  return static_cast<int>(::SendDlgItemMessageA(window, res::kStatusProgressBar, PBM_GETPOS, 0, 0));
}

TEST(StatusWindowOnTheScreen, IsTheVisibleCaptionlessWindowOfItsTemplateCentredOnTheScreen) {
  const std::unique_ptr<StatusWindowDisplay> display = CreateStatusWindowFromResource();
  ASSERT_NE(display, nullptr);
  HWND window = display->window();
  EXPECT_TRUE(::IsWindowVisible(window));
  const auto style = static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_STYLE));
  EXPECT_EQ(style & WS_CAPTION, 0u);
  EXPECT_EQ(style & WS_SYSMENU, 0u);
  EXPECT_EQ(TextOf(window, res::kStatusText), "Status");
  EXPECT_EQ(PositionOf(window), 0);
  const auto range =
      ::SendDlgItemMessageA(window, res::kStatusProgressBar, PBM_GETRANGE, FALSE, 0);
  EXPECT_EQ(range, 100);

  // Centred in the screen's work area (to the pixel the halving leaves).
  RECT frame{}, work{};
  ASSERT_TRUE(::GetWindowRect(window, &frame));
  ASSERT_TRUE(::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

TEST(StatusWindowOnTheScreen, EveryTextFitsItsControlInTheDialogsFont) {
  const std::unique_ptr<StatusWindowDisplay> display = CreateStatusWindowFromResource();
  ASSERT_NE(display, nullptr);
  HWND window = display->window();
  HDC context = ::GetDC(window);
  const HGDIOBJ previous = ::SelectObject(
      context, reinterpret_cast<HGDIOBJ>(::SendMessageA(window, WM_GETFONT, 0, 0)));
  // The controls in the template's order, as the system made them.
  HWND child = ::GetWindow(window, GW_CHILD);
  for (const res::ControlTemplate& control : res::StatusWindowTemplate().controls) {
    ASSERT_NE(child, nullptr);
    RECT room{};
    ::GetClientRect(child, &room);
    EXPECT_GE(room.right, NeededTextWidth(context, control)) << control.text;
    child = ::GetWindow(child, GW_HWNDNEXT);
  }
  ::SelectObject(context, previous);
  ::ReleaseDC(window, context);
}

TEST(StatusWindowOnTheScreen, ShowsTextsNotificationsAndTheirPercentage) {
  std::unique_ptr<StatusWindowDisplay> display = CreateStatusWindowFromResource();
  ASSERT_NE(display, nullptr);
  HWND window = display->window();
  const unsigned notify = ::RegisterWindowMessageA("VELDORNOTIFY");
  int last_notify_code = 0;
  StatusWindow status(notify, last_notify_code, {display.get()});

  // What the library sends, as the system delivers it to the notification window.
  const auto send = [&](int code, int percent) {
    ::SendMessageA(reinterpret_cast<HWND>(status.NotificationWindow()), notify,
                   static_cast<WPARAM>(code), static_cast<LPARAM>(percent));
  };
  send(21, 40);
  EXPECT_EQ(TextOf(window, res::kStatusText), res::LoadString(res::kStrNotificationBase + 21));
  EXPECT_EQ(PositionOf(window), 40);
  send(21, 100);
  EXPECT_EQ(PositionOf(window), 100);
  // -1 empties the status window's bar.
  send(21, -1);
  EXPECT_EQ(PositionOf(window), 0);

  status.SetText("Program successful.");
  EXPECT_EQ(TextOf(window, res::kStatusText), "Program successful.");

  display.reset();
  EXPECT_FALSE(::IsWindow(window));
}

}  // namespace
}  // namespace veldor::frontend::win32
