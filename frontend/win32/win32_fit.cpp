#include "win32/win32_fit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace veldor::frontend {
namespace {

using res::ControlKind;
using res::ControlTemplate;

// From this height in dialog units a label holds two lines and wraps its words.
constexpr int kTwoLines = 16;
// The room a push button keeps on each side of its text: its 3-D edge and the focus frame.
constexpr int kButtonTextMargin = 4;
// Between a check box's (or radio button's) mark and its text, and after the text for the
// focus frame.
constexpr int kCheckTextGap = 4;
constexpr int kFocusFrame = 2;

bool Has(const ControlTemplate& control, unsigned style) { return (control.style & style) != 0; }

int TextExtent(HDC context, const std::string& text) {
  SIZE size{};
  ::GetTextExtentPoint32A(context, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int AverageCharWidth(HDC context) {
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(context, &metrics);
  return metrics.tmAveCharWidth;
}

// The font's name and height: the scale is kept per font.
std::pair<std::string, LONG> FontKey(HFONT font) {
  LOGFONTA description{};
  if (font != nullptr) ::GetObjectA(font, sizeof description, &description);
  return {description.lfFaceName, description.lfHeight};
}

}  // namespace

std::string VisibleControlText(std::string_view text, bool shows_prefix_character) {
  if (shows_prefix_character) return std::string(text);
  std::string visible;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // "&&" is an ampersand; a single one marks the mnemonic that follows.
      if (i + 1 < text.size() && text[i + 1] == '&') {
        visible += '&';
        ++i;
      }
      continue;
    }
    visible += text[i];
  }
  return visible;
}

int NeededTextWidth(HDC context, const ControlTemplate& control) {
  if (control.text.empty()) return 0;
  const bool shows_prefix = control.kind == ControlKind::kLabel && Has(control, res::kStyleNoPrefix);
  const int text = TextExtent(context, VisibleControlText(control.text, shows_prefix));
  switch (control.kind) {
    case ControlKind::kLabel:
    case ControlKind::kStatic:
      if (control.kind == ControlKind::kLabel && control.height >= kTwoLines) return 0;
      return text + (Has(control, res::kStyleSunken) ? 2 * ::GetSystemMetrics(SM_CXEDGE) : 0);
    case ControlKind::kPushButton:
      return text + 2 * kButtonTextMargin;
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
      return ::GetSystemMetrics(SM_CXMENUCHECK) + kCheckTextGap + text + kFocusFrame;
    case ControlKind::kGroupBox:
      // The title stands in a gap of the frame's top line, indented from its left end.
      return text + 2 * AverageCharWidth(context);
    default:
      return 0;
  }
}

double TextFitScale(HWND dialog) {
  static std::map<std::pair<std::string, LONG>, double> known;
  const auto font = reinterpret_cast<HFONT>(::SendMessageA(dialog, WM_GETFONT, 0, 0));
  const auto key = FontKey(font);
  if (const auto found = known.find(key); found != known.end()) return found->second;

  HDC context = ::GetDC(dialog);
  const HGDIOBJ previous = ::SelectObject(context, font != nullptr ? static_cast<HGDIOBJ>(font)
                                                                   : ::GetStockObject(DEFAULT_GUI_FONT));
  double scale = 1.0;
  for (const res::DialogTemplate* dialog_template : res::ProgramTemplates()) {
    for (const ControlTemplate& control : dialog_template->controls) {
      if (control.text.empty() || control.width <= 0) continue;
      const int needed = NeededTextWidth(context, control);
      if (needed == 0) continue;
      // The control's width as the system converts dialog units in this dialog's font.
      RECT room{0, 0, control.width, control.height};
      ::MapDialogRect(dialog, &room);
      if (room.right > 0) scale = std::max(scale, static_cast<double>(needed) / room.right);
    }
  }
  ::SelectObject(context, previous);
  ::ReleaseDC(dialog, context);
  known.emplace(key, scale);
  return scale;
}

void CentreOnScreen(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoA(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  RECT frame{};
  ::GetWindowRect(window, &frame);
  const RECT& area = monitor.rcWork;
  const LONG x = area.left + ((area.right - area.left) - (frame.right - frame.left)) / 2;
  const LONG y = area.top + ((area.bottom - area.top) - (frame.bottom - frame.top)) / 2;
  ::SetWindowPos(window, nullptr, std::max(x, area.left), std::max(y, area.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WidenDialog(HWND dialog, double scale) {
  if (scale <= 1.0) return;
  const auto widened = [scale](LONG x) { return static_cast<LONG>(std::lround(x * scale)); };

  std::vector<HWND> controls;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    controls.push_back(child);
  }
  for (HWND control : controls) {
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&place), 2);
    LONG height = place.bottom - place.top;
    char class_name[32] = {};
    ::GetClassNameA(control, class_name, sizeof class_name);
    if (::lstrcmpiA(class_name, "ComboBox") == 0) {
      // A combo box's height is that of the box with its list dropped down; its window is as
      // high as the closed box.
      RECT dropped{};
      if (::SendMessageA(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped))) {
        height = std::max(height, dropped.bottom - dropped.top);
      }
    }
    const LONG left = widened(place.left);
    ::SetWindowPos(control, nullptr, left, place.top, widened(place.right) - left, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }

  RECT client{};
  ::GetClientRect(dialog, &client);
  RECT frame{0, 0, widened(client.right), client.bottom};
  const auto style = static_cast<DWORD>(::GetWindowLongPtrA(dialog, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrA(dialog, GWL_EXSTYLE));
  ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  ::SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

}  // namespace veldor::frontend
