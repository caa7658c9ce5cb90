#include "win32/win32_dialog_host.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <vector>

#include "res/string_table.h"
#include "win32/win32_fit.h"

namespace veldor::frontend {
namespace {

// The window property that leads from a dialog's window to its host.
constexpr char kHostProperty[] = "VeldorDialogHost";
// Posted to itself by a dialog after its window has been painted.
constexpr UINT kAfterPaintMessage = WM_APP + 0x51;
// The ids of controls that nothing refers to (labels, group boxes) in a template's 16-bit and
// 32-bit forms.
constexpr int kUnusedId16 = 0xFFFF;
// The system's file dialogs take paths of at most this many characters, the terminating zero
// included.
constexpr std::size_t kFileBuffer = MAX_PATH;

// Hosts showing the wait cursor: while any does, every dialog of the program shows it.
int wait_cursors = 0;

bool HasClass(HWND window, const char* name) {
  char found[32] = {};
  return window != nullptr && ::GetClassNameA(window, found, sizeof found) > 0 &&
         ::lstrcmpiA(found, name) == 0;
}

LONG_PTR StyleOf(HWND window) { return ::GetWindowLongPtrA(window, GWL_STYLE); }

bool IsPushButton(HWND window) {
  if (!HasClass(window, "Button")) return false;
  const LONG_PTR kind = StyleOf(window) & BS_TYPEMASK;
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

bool IsDroppedDown(HWND window) {
  return HasClass(window, "ComboBox") && ::SendMessageA(window, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

std::string WindowText(HWND window) {
  if (window == nullptr) return {};
  const int length = ::GetWindowTextLengthA(window);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = ::GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

KeyPress ToKeyPress(const MSG& message) {
  KeyPress key;
  // The context bit: the Alt key was down (a system key message).
  key.alt = message.message == WM_SYSKEYDOWN && (message.lParam & (LPARAM{1} << 29)) != 0;
  const auto code = static_cast<int>(message.wParam);
  if (code == VK_RETURN) {
    key.key = KeyPress::kEnter;
  } else if (code == VK_ESCAPE) {
    key.key = KeyPress::kEscape;
  } else if (code >= '0' && code <= '9') {
    key.key = KeyPress::kDigit;
    key.digit = code - '0';
  } else if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) {
    key.key = KeyPress::kDigit;
    key.digit = code - VK_NUMPAD0;
  }
  return key;
}

void InitialiseCommonControls() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS |
                                      ICC_PROGRESS_CLASS};
    return ::InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)done;
}

void SetDialogResult(HWND window, LONG_PTR result) {
  ::SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
}

}  // namespace

std::string FileDialogFilter(std::string_view filter) {
  std::string result;
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', at);
    if (bar == std::string_view::npos) break;
    const std::string_view description = filter.substr(at, bar - at);
    if (description.empty()) break;  // the "||" at the end
    const std::size_t end = filter.find('|', bar + 1);
    const std::string_view patterns =
        filter.substr(bar + 1, (end == std::string_view::npos ? filter.size() : end) - bar - 1);
    result.append(description).push_back('\0');
    result.append(patterns).push_back('\0');
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  result.push_back('\0');
  return result;
}

// ---- lifetime ----

Win32DialogHost::Win32DialogHost(int template_id, HINSTANCE resources)
    : template_id_(template_id), resources_(resources) {}

Win32DialogHost::~Win32DialogHost() { Destroy(); }

Win32DialogHost* Win32DialogHost::OfWindow(HWND window) {
  if (window == nullptr) return nullptr;
  return static_cast<Win32DialogHost*>(::GetPropA(window, kHostProperty));
}

bool Win32DialogHost::Create(HWND owner_or_parent) {
  if (window_ != nullptr) return true;
  InitialiseCommonControls();
  ended_ = false;
  destroyed_ = false;
  const HWND made = ::CreateDialogParamA(resources_, MAKEINTRESOURCEA(template_id_),
                                         owner_or_parent, &Win32DialogHost::DialogProcedure,
                                         reinterpret_cast<LPARAM>(this));
  return made != nullptr;
}

int Win32DialogHost::Exec(HWND owner) {
  modal_ = true;
  if (!Create(owner)) return -1;
  // The owner takes no input while the dialog is up, as with the system's modal dialogs.
  const bool disable_owner = owner != nullptr && ::IsWindowEnabled(owner);
  if (disable_owner) ::EnableWindow(owner, FALSE);
  if (!ended_ && window_ != nullptr) ::ShowWindow(window_, SW_SHOW);
  while (!ended_ && window_ != nullptr) {
    if (!PumpDialogMessage(true)) break;  // WM_QUIT: the program ends
  }
  // Enabled again before the dialog goes, so that the owner becomes the active window.
  if (disable_owner) ::EnableWindow(owner, TRUE);
  Destroy();
  return result_;
}

void Win32DialogHost::Destroy() {
  if (window_ == nullptr) return;
  ::DestroyWindow(window_);  // WM_DESTROY: OnDestroy
  if (window_ != nullptr) {
    ::RemovePropA(window_, kHostProperty);
    window_ = nullptr;
  }
}

void Win32DialogHost::Initialise(HWND window) {
  window_ = window;
  ::SetPropA(window, kHostProperty, this);
  const LONG_PTR style = StyleOf(window);
  if ((style & WS_CHILD) != 0) {
    // A page is a control of the dialog that holds it: Tab and the mnemonics go into it.
    ::SetWindowLongPtrA(window, GWL_EXSTYLE,
                        ::GetWindowLongPtrA(window, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  }
  WidenDialog(window, TextFitScale(window));
  if ((style & WS_CHILD) == 0 && (style & DS_CENTER) != 0) CentreOnScreen(window);
  // The template's default button takes Enter when no push button of the dialog has the focus.
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (HasClass(child, "Button") && (StyleOf(child) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      default_button_ = child;
      break;
    }
  }
  initialising_ = true;
  focus_set_while_initialising_ = false;
  if (events_ != nullptr) events_->OnInitDialog();
  initialising_ = false;
}

INT_PTR CALLBACK Win32DialogHost::DialogProcedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* host = reinterpret_cast<Win32DialogHost*>(lparam);
    host->Initialise(window);
    // The system gives the first control the focus unless the window class chose one.
    return host->focus_set_while_initialising_ ? FALSE : TRUE;
  }
  Win32DialogHost* host = OfWindow(window);
  return host != nullptr ? host->Handle(message, wparam, lparam) : FALSE;
}

INT_PTR Win32DialogHost::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      return HandleCommand(wparam, lparam);
    case WM_NOTIFY:
      return HandleNotify(*reinterpret_cast<const NMHDR*>(lparam));
    case WM_SYSCOMMAND:
      // The low four bits are the system's own.
      return HandleSystemCommand(static_cast<int>(wparam & 0xFFF0)) ? TRUE : FALSE;
    case WM_CLOSE:
      Close();
      return TRUE;
    case WM_CONTEXTMENU:
      // Where the window manager draws the title bar (under Wine), the system menu may be out
      // of reach: the dialog's own commands are offered with the right mouse button too.
      if (system_commands_.empty()) return FALSE;
      ShowCommandMenu(lparam);
      return TRUE;
    case WM_HELP:
      if (system_commands_.count(kSystemCommandHelp) != 0) {
        HandleSystemCommand(kSystemCommandHelp);
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      // The painting is the system's; what follows it runs from the queue.
      if (on_paint && !paint_pending_) {
        paint_pending_ = true;
        ::PostMessageA(window_, kAfterPaintMessage, 0, 0);
      }
      return FALSE;
    case kAfterPaintMessage:
      paint_pending_ = false;
      if (on_paint && !destroyed_) on_paint();
      return TRUE;
    case WM_SETCURSOR:
      if (wait_cursors > 0) {
        ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
        SetDialogResult(window_, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(icon_);
    case WM_DESTROY:
      if (!destroyed_) {
        // From here on the controls raise no events: the window class reads them as it saves.
        destroyed_ = true;
        if (events_ != nullptr) events_->OnDestroy();
      }
      SetWaitCursor(false);
      return FALSE;
    case WM_NCDESTROY:
      ::RemovePropA(window_, kHostProperty);
      window_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR Win32DialogHost::HandleCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const int code = HIWORD(wparam);
  const auto control = reinterpret_cast<HWND>(lparam);
  if (control == nullptr) {
    // A command without a control: the dialog's OK and Cancel.
    if (id == IDOK) HandleOk();
    if (id == IDCANCEL) HandleCancel();
    return TRUE;
  }
  // A control of a page laid into this dialog has told its own dialog already.
  if (::GetParent(control) != window_) return TRUE;
  if (HasClass(control, "Button")) {
    if (code == BN_CLICKED) Raise(id, ControlEvent::kClicked);
  } else if (HasClass(control, "Edit")) {
    if (code == EN_CHANGE && id != text_being_set_) Raise(id, ControlEvent::kTextChanged);
    if (code == EN_SETFOCUS) Raise(id, ControlEvent::kFocusIn);
    if (code == EN_KILLFOCUS) Raise(id, ControlEvent::kFocusOut);
  } else if (HasClass(control, "ComboBox")) {
    if (code == CBN_SELCHANGE) Raise(id, ControlEvent::kSelectionChanged);
    if (code == CBN_DROPDOWN) Raise(id, ControlEvent::kDropDown);
  }
  return TRUE;
}

INT_PTR Win32DialogHost::HandleNotify(const NMHDR& header) {
  if (header.hwndFrom == nullptr || ::GetParent(header.hwndFrom) != window_) return FALSE;
  const int id = static_cast<int>(header.idFrom);
  if (header.code == TCN_SELCHANGE) {
    Raise(id, ControlEvent::kSelectionChanged);
    SetDialogResult(window_, 0);
    return TRUE;
  }
  if (header.code == UDN_DELTAPOS) {
    const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
    bool allowed = true;
    if (events_ != nullptr && !destroyed_ && change.iDelta != 0) {
      allowed = events_->OnSpinStep(id, change.iPos, change.iDelta > 0 ? +1 : -1);
    }
    // Nonzero keeps the position where it is.
    SetDialogResult(window_, allowed ? 0 : 1);
    return TRUE;
  }
  return FALSE;
}

bool Win32DialogHost::HandleSystemCommand(int command) {
  if (command == SC_CLOSE) {
    Close();
    return true;
  }
  if (system_commands_.count(command) == 0) return false;  // the system's own
  if (system_commands_enabled_ && !destroyed_ && events_ != nullptr) {
    events_->OnSystemCommand(command);
  }
  return true;
}

void Win32DialogHost::Close() {
  if (!system_commands_enabled_ || destroyed_) return;  // busy: the close is greyed
  if (events_ != nullptr) events_->OnSystemCommand(kSystemCommandClose);
  // A window class that leaves the close command to the system gets it as Cancel.
  if (!ended_) HandleCancel();
}

void Win32DialogHost::HandleOk() {
  if (destroyed_) return;
  if (events_ == nullptr || events_->OnOk()) EndDialog(IDOK);
}

void Win32DialogHost::HandleCancel() {
  if (destroyed_) return;
  if (events_ == nullptr || events_->OnCancel()) EndDialog(IDCANCEL);
}

void Win32DialogHost::Raise(int id, ControlEvent event) {
  if (events_ != nullptr && !destroyed_) events_->OnControl(id, event);
}

// ---- keys ----

bool Win32DialogHost::HandleDialogKey(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  const HWND focus = ::GetFocus();
  // An open list takes its own Enter and Escape.
  if (IsDroppedDown(focus)) return false;
  switch (message.wParam) {
    case VK_RETURN: {
      HWND target = nullptr;
      if (IsPushButton(focus) && ::GetParent(focus) == window_) {
        target = focus;
      } else if (default_button_ != nullptr && ::IsWindowVisible(default_button_)) {
        target = default_button_;
      }
      if (target == nullptr) {
        HandleOk();
      } else if (::IsWindowEnabled(target)) {
        ::SendMessageA(window_, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(target), BN_CLICKED),
                       reinterpret_cast<LPARAM>(target));
      }
      return true;
    }
    case VK_ESCAPE:
      HandleCancel();
      return true;
    case VK_F1:
      if (system_commands_.count(kSystemCommandHelp) == 0) return false;
      HandleSystemCommand(kSystemCommandHelp);
      return true;
    default:
      return false;
  }
}

bool PreTranslateDialogMessage(MSG& message) {
  if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || message.hwnd == nullptr) {
    return false;
  }
  // The dialogs that hold the window, from the innermost (a page) to the window of its own.
  Win32DialogHost* inner = nullptr;
  Win32DialogHost* top = nullptr;
  for (HWND window = message.hwnd; window != nullptr;
       window = (StyleOf(window) & WS_CHILD) != 0 ? ::GetParent(window) : nullptr) {
    if (Win32DialogHost* host = Win32DialogHost::OfWindow(window)) {
      if (inner == nullptr) inner = host;
      top = host;
    }
  }
  if (top == nullptr || top->destroyed_ || top->window_ == nullptr) return false;
  if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) {
    if (inner->events_ != nullptr && !inner->destroyed_ &&
        inner->events_->OnKey(ToKeyPress(message))) {
      // The system's default handling still learns of a key taken with Alt held: otherwise it
      // takes the Alt key's release for Alt pressed alone, and opens the window's menu.
      if (message.message == WM_SYSKEYDOWN) {
        ::DefWindowProcA(message.hwnd, message.message, message.wParam, message.lParam);
      }
      return true;
    }
    if (top->HandleDialogKey(message)) return true;
  }
  return ::IsDialogMessageA(top->window_, &message) != FALSE;
}

bool PumpDialogMessage(bool wait) {
  MSG message{};
  if (wait) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
    if (got <= 0) return false;
  } else {
    if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
  }
  if (!PreTranslateDialogMessage(message)) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return true;
}

// ---- controls ----

HWND Win32DialogHost::Control(int id) const {
  return window_ != nullptr ? ::GetDlgItem(window_, id) : nullptr;
}

int Win32DialogHost::IdOf(HWND window) const {
  for (; window != nullptr && window != window_; window = ::GetParent(window)) {
    if (::GetParent(window) != window_) continue;
    if (OfWindow(window) != nullptr) return kNoControl;  // a page's window
    const int id = ::GetDlgCtrlID(window);
    return id == -1 || id == kUnusedId16 || id == 0 ? kNoControl : id;
  }
  return kNoControl;
}

std::string Win32DialogHost::Text(int id) const { return WindowText(Control(id)); }

void Win32DialogHost::SetText(int id, std::string_view text) {
  const HWND control = Control(id);
  if (control == nullptr) return;
  const std::string copy(text);
  text_being_set_ = id;
  ::SetWindowTextA(control, copy.c_str());
  text_being_set_ = kNoControl;
  // Raised here once, for single-line and multi-line edits alike.
  if (HasClass(control, "Edit")) Raise(id, ControlEvent::kTextChanged);
}

bool Win32DialogHost::IsEnabled(int id) const {
  const HWND control = Control(id);
  return control != nullptr && ::IsWindowEnabled(control);
}

void Win32DialogHost::SetEnabled(int id, bool enabled) {
  if (const HWND control = Control(id)) ::EnableWindow(control, enabled ? TRUE : FALSE);
}

bool Win32DialogHost::IsShown(int id) const {
  const HWND control = Control(id);
  return control != nullptr && (StyleOf(control) & WS_VISIBLE) != 0;
}

void Win32DialogHost::SetShown(int id, bool shown) {
  if (const HWND control = Control(id)) ::ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
}

void Win32DialogHost::SetFocus(int id) {
  const HWND control = Control(id);
  if (control == nullptr) return;
  ::SetFocus(control);
  if (initialising_) focus_set_while_initialising_ = true;
}

int Win32DialogHost::FocusedControl() const { return IdOf(::GetFocus()); }

bool Win32DialogHost::IsChecked(int id) const {
  const HWND control = Control(id);
  return control != nullptr && ::SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32DialogHost::SetChecked(int id, bool checked) {
  if (const HWND control = Control(id)) {
    ::SendMessageA(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void Win32DialogHost::SetSelection(int id, int start, int end) {
  const HWND control = Control(id);
  if (control == nullptr) return;
  const int length = ::GetWindowTextLengthA(control);
  const int from = std::clamp(start, 0, length);
  const int to = end < 0 ? length : std::clamp(end, from, length);
  ::SendMessageA(control, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
  ::SendMessageA(control, EM_SCROLLCARET, 0, 0);
}

void Win32DialogHost::AppendText(int id, std::string_view text) {
  const HWND control = Control(id);
  if (control == nullptr) return;
  const int length = ::GetWindowTextLengthA(control);
  const std::string copy(text);
  ::SendMessageA(control, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  ::SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(copy.c_str()));
  ::SendMessageA(control, EM_SCROLLCARET, 0, 0);
}

void Win32DialogHost::ClearList(int id) {
  if (const HWND control = Control(id)) ::SendMessageA(control, CB_RESETCONTENT, 0, 0);
}

int Win32DialogHost::AddListEntry(int id, std::string_view text) {
  const HWND control = Control(id);
  if (control == nullptr) return -1;
  const std::string copy(text);
  // A sorted list (CBS_SORT) puts the entry in its place, compared ignoring letter case.
  const LRESULT at = ::SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(copy.c_str()));
  return at < 0 ? -1 : static_cast<int>(at);
}

int Win32DialogHost::ListCount(int id) const {
  const HWND control = Control(id);
  if (control == nullptr) return 0;
  return std::max(0, static_cast<int>(::SendMessageA(control, CB_GETCOUNT, 0, 0)));
}

std::string Win32DialogHost::ListEntry(int id, int index) const {
  const HWND control = Control(id);
  if (control == nullptr || index < 0 || index >= ListCount(id)) return {};
  const LRESULT length = ::SendMessageA(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const LRESULT copied = ::SendMessageA(control, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
  return text;
}

int Win32DialogHost::SelectedIndex(int id) const {
  const HWND control = Control(id);
  if (control == nullptr) return -1;
  const LRESULT index = ::SendMessageA(control, CB_GETCURSEL, 0, 0);
  return index < 0 ? -1 : static_cast<int>(index);
}

void Win32DialogHost::SelectIndex(int id, int index) {
  const HWND control = Control(id);
  if (control == nullptr) return;
  // -1 (or any index outside the list) leaves the list without a selection.
  const int at = index >= 0 && index < ListCount(id) ? index : -1;
  ::SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void Win32DialogHost::SetSpinBuddy(int spin_id, int edit_id) {
  const HWND spin = Control(spin_id);
  const HWND edit = Control(edit_id);
  if (spin == nullptr || edit == nullptr) return;
  // At the buddy's right edge (the buddy gives up the room), stepped by the buddy's arrow
  // keys; the spin never writes its position into the buddy: the dialog writes the voltage.
  const LONG_PTR style = (StyleOf(spin) | UDS_ALIGNRIGHT | UDS_ARROWKEYS) & ~LONG_PTR{UDS_SETBUDDYINT};
  ::SetWindowLongPtrA(spin, GWL_STYLE, style);
  ::SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  ::SendMessageA(spin, UDM_SETBASE, 10, 0);
  // Holding an arrow steps by one all the time.
  UDACCEL acceleration{1, 1};
  ::SendMessageA(spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&acceleration));
}

void Win32DialogHost::SetSpinRange(int id, int low, int high) {
  if (const HWND spin = Control(id)) {
    ::SendMessageA(spin, UDM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
  }
}

void Win32DialogHost::SetSpinPosition(int id, int position) {
  if (const HWND spin = Control(id)) {
    ::SendMessageA(spin, UDM_SETPOS32, 0, static_cast<LPARAM>(position));
  }
}

int Win32DialogHost::SpinPosition(int id) const {
  const HWND spin = Control(id);
  if (spin == nullptr) return 0;
  BOOL error = FALSE;
  return static_cast<int>(::SendMessageA(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
}

void Win32DialogHost::AddTab(int id, std::string_view text) {
  const HWND tabs = Control(id);
  if (tabs == nullptr) return;
  std::string copy(text);
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = copy.data();
  const LRESULT count = ::SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0);
  ::SendMessageA(tabs, TCM_INSERTITEMA, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&item));
}

int Win32DialogHost::SelectedTab(int id) const {
  const HWND tabs = Control(id);
  return tabs != nullptr ? static_cast<int>(::SendMessageA(tabs, TCM_GETCURSEL, 0, 0)) : -1;
}

void Win32DialogHost::SelectTab(int id, int index) {
  // The system sends no selection notification for the program's own change.
  if (const HWND tabs = Control(id)) {
    ::SendMessageA(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void Win32DialogHost::SetProgress(int id, int percent) {
  if (const HWND bar = Control(id)) {
    ::SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
  }
}

int Win32DialogHost::TextWidth(int id, std::string_view text) const {
  // Measured in the control's own font, in which it draws the text.
  const HWND control = Control(id);
  if (control == nullptr) return 0;
  HDC context = ::GetDC(control);
  const auto font = reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = ::SelectObject(
      context, font != nullptr ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  ::GetTextExtentPoint32A(context, text.data(), static_cast<int>(text.size()), &size);
  ::SelectObject(context, previous);
  ::ReleaseDC(control, context);
  return size.cx;
}

int Win32DialogHost::ClientWidth(int id) const {
  const HWND control = Control(id);
  if (control == nullptr) return 0;
  RECT client{};
  ::GetClientRect(control, &client);
  return client.right - client.left;
}

// ---- the window ----

void Win32DialogHost::SetWindowShown(bool shown) {
  if (window_ == nullptr) return;
  // A hidden window keeps the keyboard focus of a control inside it, and the keys would go on
  // reaching what no one sees: Enter pressing a hidden page's button, mnemonics looked for among
  // the hidden page's controls instead of the shown one's. The focus goes to the control before
  // the window in its parent's keyboard order instead, for a page the tab control.
  const HWND focus = ::GetFocus();
  const bool focus_inside =
      !shown && focus != nullptr && (focus == window_ || ::IsChild(window_, focus));
  ::ShowWindow(window_, shown ? SW_SHOW : SW_HIDE);
  const HWND parent = ::GetParent(window_);
  if (focus_inside && parent != nullptr) {
    if (const HWND previous = ::GetNextDlgTabItem(parent, window_, TRUE)) {
      ::SendMessageA(parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(previous), TRUE);
    }
  }
}

void Win32DialogHost::SetWindowEnabled(bool enabled) {
  if (window_ != nullptr) ::EnableWindow(window_, enabled ? TRUE : FALSE);
}

void Win32DialogHost::SetWaitCursor(bool wait) {
  if (wait == wait_cursor_) return;
  wait_cursor_ = wait;
  wait_cursors += wait ? 1 : -1;
  ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(wait_cursors > 0 ? 32514 : 32512)));
}

void Win32DialogHost::SetIcon(HICON icon) {
  icon_ = icon;
  if (window_ == nullptr || icon == nullptr) return;
  ::SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void Win32DialogHost::AddSystemCommand(int command, std::string_view text) {
  const HMENU menu = window_ != nullptr ? ::GetSystemMenu(window_, FALSE) : nullptr;
  if (menu == nullptr) return;
  if (system_commands_.empty()) {
    // A window of fixed size offers neither sizing nor maximising.
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  }
  const std::string copy(text);
  const UINT state = system_commands_enabled_ ? UINT{MF_ENABLED} : UINT{MF_GRAYED};
  ::AppendMenuA(menu, MF_STRING | state, static_cast<UINT_PTR>(command), copy.c_str());
  system_commands_[command] = copy;
}

void Win32DialogHost::ShowCommandMenu(LPARAM where) {
  const HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return;
  const UINT state = system_commands_enabled_ ? UINT{MF_ENABLED} : UINT{MF_GRAYED};
  for (const auto& [command, text] : system_commands_) {
    ::AppendMenuA(menu, MF_STRING | state, static_cast<UINT_PTR>(command), text.c_str());
  }
  POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
  if (at.x == -1 && at.y == -1) {
    // From the keyboard (Shift+F10, the menu key): at the window's top-left corner.
    at = {0, 0};
    ::ClientToScreen(window_, &at);
  }
  const auto chosen = static_cast<int>(::TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
  ::DestroyMenu(menu);
  if (chosen != 0) HandleSystemCommand(chosen);
}

void Win32DialogHost::SetSystemCommandsEnabled(bool enabled) {
  system_commands_enabled_ = enabled;
  const HMENU menu = window_ != nullptr ? ::GetSystemMenu(window_, FALSE) : nullptr;
  if (menu == nullptr) return;
  const UINT state = UINT{MF_BYCOMMAND} | (enabled ? UINT{MF_ENABLED} : UINT{MF_GRAYED});
  for (const auto& [command, text] : system_commands_) {
    ::EnableMenuItem(menu, static_cast<UINT>(command), state);
  }
  // The title bar's close button follows the menu's close command.
  ::EnableMenuItem(menu, SC_CLOSE, state);
}

void Win32DialogHost::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}

HWND Win32DialogHost::Owner() const {
  if (window_ == nullptr) return nullptr;
  const HWND root = ::GetAncestor(window_, GA_ROOT);
  return root != nullptr && ::IsWindowVisible(root) ? root : nullptr;
}

MessageAnswer Win32DialogHost::ShowMessage(std::string_view text, MessageButtons buttons,
                                           MessageIcon icon) {
  UINT style = buttons == MessageButtons::kYesNo ? MB_YESNO : MB_OK;
  if (icon == MessageIcon::kStop) style |= MB_ICONSTOP;
  if (icon == MessageIcon::kQuestion) style |= MB_ICONQUESTION;
  const std::string copy(text);
  const std::string title(res::LoadString(res::kStrAppName));
  const int answer = ::MessageBoxA(Owner(), copy.c_str(), title.c_str(), style);
  if (buttons == MessageButtons::kOk) return MessageAnswer::kOk;
  return answer == IDYES ? MessageAnswer::kYes : MessageAnswer::kNo;
}

namespace {

// The file name buffer of a file dialog, holding the initial path when it fits.
std::vector<char> FileBuffer(const std::string& initial) {
  std::vector<char> buffer(kFileBuffer, '\0');
  if (initial.size() < kFileBuffer) std::copy(initial.begin(), initial.end(), buffer.begin());
  return buffer;
}

// The system's description of an open or save dialog, with the texts and the file name buffer
// it points into (hence neither copied nor moved). The request must outlive it.
class FileChooser {
 public:
  FileChooser(HWND owner, const FileDialogRequest& request, DWORD flags)
      : filter_(FileDialogFilter(request.filter)),
        title_(request.title),
        file_(FileBuffer(request.initial_path)) {
    chooser_.lStructSize = sizeof chooser_;
    chooser_.hwndOwner = owner;
    chooser_.lpstrFilter = filter_.c_str();
    chooser_.nFilterIndex = 1;
    chooser_.lpstrFile = file_.data();
    chooser_.nMaxFile = static_cast<DWORD>(file_.size());
    chooser_.lpstrInitialDir =
        request.initial_directory.empty() ? nullptr : request.initial_directory.c_str();
    chooser_.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
    chooser_.Flags = flags;
  }
  FileChooser(const FileChooser&) = delete;
  FileChooser& operator=(const FileChooser&) = delete;

  OPENFILENAMEA* get() { return &chooser_; }
  // The file the user chose, once the dialog ended with one.
  std::string File() const { return std::string(file_.data()); }
  int FilterNumber() const { return static_cast<int>(std::max<DWORD>(chooser_.nFilterIndex, 1)); }

 private:
  const std::string filter_;
  const std::string title_;
  std::vector<char> file_;
  OPENFILENAMEA chooser_{};
};

}  // namespace

std::optional<std::string> Win32DialogHost::ChooseFileToOpen(const FileDialogRequest& request) {
  FileChooser chooser(Owner(), request,
                      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                          OFN_NOCHANGEDIR);
  if (!::GetOpenFileNameA(chooser.get())) return std::nullopt;
  return chooser.File();
}

std::optional<FileChoice> Win32DialogHost::ChooseFileToSave(const FileDialogRequest& request) {
  // No default extension: a name is used as typed. A read-only file, or one on write-protected
  // media, is refused; an existing one is overwritten only after the user agreed.
  FileChooser chooser(Owner(), request,
                      OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                          OFN_NOREADONLYRETURN | OFN_NOCHANGEDIR);
  if (!::GetSaveFileNameA(chooser.get())) return std::nullopt;
  return FileChoice{chooser.File(), chooser.FilterNumber()};
}

}  // namespace veldor::frontend
