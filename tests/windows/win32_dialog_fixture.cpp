#include "win32_dialog_fixture.h"

#include <commctrl.h>

#include <set>
#include <vector>

#include "batch/settings_file.h"
#include "files.h"
#include "library_binding.h"
#include "res/main_dialog_template.h"
// <windows.h> names its own 8-bit WriteProfileStringA so.
#undef WriteProfileString
#include "veldor/platform/profile.h"

namespace veldor::frontend::win32_testing {
namespace {

// Posted to the watcher's window with a modal window that has come up.
constexpr UINT kModalCameUp = WM_APP + 1;
// The controls of the system's message box and file dialogs.
constexpr int kMessageBoxText = 0xFFFF;
constexpr int kFileNameCombo = 0x047C;  // cmb13
constexpr int kFileNameEdit = 0x0480;   // edt1
constexpr int kFileTypeCombo = 0x0470;  // cmb1

// The lParam of a key message: one press, the key's scan code, and for a system key the
// context bit that says Alt is held.
LPARAM KeyData(UINT key, bool alt) {
  const UINT scan = ::MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
  return static_cast<LPARAM>(1 | (scan << 16) | (alt ? (1u << 29) : 0u));
}

}  // namespace

// ---- the front end around the dialog ----

class Win32DialogTest::Host final : public FrontEndHost {
 public:
  void SetApplicationName(std::string_view) override {}
  std::unique_ptr<StatusDisplay> CreateStatusWindowDisplay() override { return nullptr; }
  void ShowStopMessage(std::string_view text) override {
    ADD_FAILURE() << "stop message: " << text;
  }
  bool RunMainDialog(Application&) override { return false; }
};

// Sees each window that becomes active while the test's actions run (also inside their modal
// loops) and hands the ones over the main dialog to the test's handlers, from the queue.
class Win32DialogTest::ModalWatcher {
 public:
  explicit ModalWatcher(Win32DialogTest& test) : test_(test) {
    current_ = this;
    WNDCLASSA kind{};
    kind.lpfnWndProc = &ModalWatcher::Procedure;
    kind.hInstance = ::GetModuleHandleA(nullptr);
    kind.lpszClassName = "VeldorTestModalWatcher";
    ::RegisterClassA(&kind);
    window_ = ::CreateWindowExA(0, kind.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                kind.hInstance, nullptr);
    hook_ = ::SetWindowsHookExA(WH_CBT, &ModalWatcher::Hook, nullptr, ::GetCurrentThreadId());
    menu_hook_ = ::SetWindowsHookExA(WH_CALLWNDPROC, &ModalWatcher::MenuHook, nullptr,
                                     ::GetCurrentThreadId());
  }
  ~ModalWatcher() {
    ::UnhookWindowsHookEx(menu_hook_);
    ::UnhookWindowsHookEx(hook_);
    ::DestroyWindow(window_);
    current_ = nullptr;
  }
  ModalWatcher(const ModalWatcher&) = delete;
  ModalWatcher& operator=(const ModalWatcher&) = delete;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE && current_ != nullptr) {
      const auto window = reinterpret_cast<HWND>(wparam);
      // Windows owned by another (the main dialog's modal windows, message boxes, file
      // dialogs), each once.
      if (::GetWindow(window, GW_OWNER) != nullptr && current_->seen_.insert(window).second) {
        ::PostMessageA(current_->window_, kModalCameUp, wparam, 0);
      }
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }

  // A window's menu that opens (with the keyboard, the system menu too) is counted and closed
  // again at once: its loop would wait for input that no test gives.
  static LRESULT CALLBACK MenuHook(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && call->message == WM_ENTERMENULOOP && current_ != nullptr) {
      ++current_->test_.menus_opened_;
      ::EndMenu();
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kModalCameUp && current_ != nullptr) {
      current_->Handle(reinterpret_cast<HWND>(wparam));
      return 0;
    }
    return ::DefWindowProcA(window, message, wparam, lparam);
  }

  void Handle(HWND modal) {
    if (!::IsWindow(modal)) return;
    if (test_.modal_handlers_.empty()) {
      ADD_FAILURE() << "a window came up that the test did not wait for: '" << TextOf(modal)
                    << "' " << TextOf(::GetDlgItem(modal, kMessageBoxText));
      ::PostMessageA(modal, WM_COMMAND, IDCANCEL, 0);
      ::PostMessageA(modal, WM_COMMAND, IDNO, 0);
      return;
    }
    const std::function<void(HWND)> handler = std::move(test_.modal_handlers_.front());
    test_.modal_handlers_.pop_front();
    handler(modal);
  }

  static inline ModalWatcher* current_ = nullptr;
  Win32DialogTest& test_;
  HWND window_ = nullptr;
  HHOOK hook_ = nullptr;
  HHOOK menu_hook_ = nullptr;
  std::set<HWND> seen_;
};

// ---- set-up ----

Win32DialogTest::Win32DialogTest() = default;
Win32DialogTest::~Win32DialogTest() = default;

void Win32DialogTest::SetUp() {
  // A desktop of the test program's own: the tests running beside it in the same Wine make
  // their windows active on theirs, and the focus here stays where this test put it.
  static const bool own_desktop = [] {
    const std::string name = "veldor-test-" + std::to_string(::GetCurrentProcessId());
    HDESK desktop = ::CreateDesktopA(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desktop != nullptr && ::SetThreadDesktop(desktop) != FALSE;
  }();
  ASSERT_TRUE(own_desktop) << "no desktop of the test's own: " << ::GetLastError();
  scratch_ = std::make_unique<veldor::testing::TempDir>("win32-dialogs");
  folder_ = scratch_->path().string() + "\\";
  WriteSetting(kMainSection, "Port", "COM1");
  WriteSetting(kMainSection, "LastDevice", kDefaultDevice);
  WriteSetting(kMainSection, "SupplyVoltage", "3.0");
  // Every call goes to the fake, but for the device descriptions, which VELDOR.DLL reads.
  calls_ = testing::FakeLibrary::Calls();
  calls_.GetDeviceCfgInfo = VeldorLibrary().GetDeviceCfgInfo;
  host_ = std::make_unique<Host>();
  application_ = std::make_unique<Application>(calls_, *host_, nullptr);
  watcher_ = std::make_unique<ModalWatcher>(*this);
}

void Win32DialogTest::TearDown() {
  if (dialog_) {
    dialog_.reset();
    application_->Shutdown();
  }
  ProcessMessages();
  watcher_.reset();
  EXPECT_TRUE(modal_handlers_.empty())
      << modal_handlers_.size() << " window(s) the test waited for did not come up";
  modal_handlers_.clear();
  application_.reset();
  host_.reset();
  scratch_.reset();
}

void Win32DialogTest::WriteSetting(const std::string& section, const std::string& key,
                                   const std::string& value) {
  platform::WriteProfileString(folder_ + kSettingsFileName, section, key, value);
}

std::string Win32DialogTest::WriteFile(const std::string& name,
                                       const std::string& contents) const {
  const std::string path = folder_ + name;
  veldor::testing::WriteFile(path, contents);
  return path;
}

void Win32DialogTest::OpenMainDialog() {
  application_->StartUp(folder_);
  dialog_ = std::make_unique<Win32MainDialog>(
      *application_, [this] { ++help_requests_; },
      [] { return std::vector<std::string>{}; });
  bool painted = false;
  const std::function<void()> paint = dialog_->host().on_paint;
  dialog_->host().on_paint = [paint, &painted] {
    paint();
    painted = true;
  };
  ASSERT_TRUE(dialog_->Show()) << "the system did not make the main dialog";
  // The first paint connects the adapter, from the queue.
  ::UpdateWindow(main_window());
  ProcessMessages();
  EXPECT_TRUE(painted) << "the dialog was never painted";
  dialog_->host().on_paint = paint;
  library().ClearCalls();
}

bool Win32DialogTest::CloseMainDialog() {
  if (!dialog_) return false;
  ::SendMessageA(main_window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ProcessMessages();
  if (!dialog_->host().ended()) return false;
  dialog_->Destroy();
  StoreSettingsFile(state());
  dialog_.reset();
  application_->Shutdown();
  return true;
}

// ---- the user ----

void Win32DialogTest::Click(HWND control) {
  ASSERT_NE(control, nullptr);
  ::SendMessageA(control, BM_CLICK, 0, 0);
  ProcessMessages();
}

void Win32DialogTest::PostKey(UINT key, bool alt) {
  const HWND focus = ::GetFocus();
  ASSERT_NE(focus, nullptr) << "no window has the focus";
  constexpr LPARAM kReleased = (LPARAM{1} << 30) | (LPARAM{1} << 31);
  if (!alt) {
    ::PostMessageA(focus, WM_KEYDOWN, key, KeyData(key, false));
    ::PostMessageA(focus, WM_KEYUP, key, KeyData(key, false) | kReleased);
    return;
  }
  // Alt goes down first and up last, each a system key while Alt is held (VK_MENU: Alt alone).
  ::PostMessageA(focus, WM_SYSKEYDOWN, VK_MENU, KeyData(VK_MENU, true));
  if (key != VK_MENU) {
    ::PostMessageA(focus, WM_SYSKEYDOWN, key, KeyData(key, true));
    ::PostMessageA(focus, WM_SYSKEYUP, key, KeyData(key, true) | kReleased);
  }
  ::PostMessageA(focus, WM_SYSKEYUP, VK_MENU, KeyData(VK_MENU, true) | kReleased);
}

void Win32DialogTest::PressKey(UINT key, bool alt) {
  PostKey(key, alt);
  ProcessMessages();
}

void Win32DialogTest::TypeInto(HWND edit, const std::string& text) {
  ASSERT_NE(edit, nullptr);
  ::SetFocus(edit);
  ProcessMessages();
  ::SendMessageA(edit, EM_SETSEL, 0, -1);
  for (const char c : text) {
    ::PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
  }
  ProcessMessages();
}

void Win32DialogTest::ChooseEntry(HWND list, const std::string& text) {
  ASSERT_NE(list, nullptr);
  ::SetFocus(list);
  ::SendMessageA(list, CB_SHOWDROPDOWN, TRUE, 0);  // the list drops down (and says so)
  ProcessMessages();
  const LRESULT index =
      ::SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(text.c_str()));
  ASSERT_GE(index, 0) << "no entry " << text;
  // What the list does when the user picks an entry: the selection, then its notifications.
  ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  for (const int notification : {CBN_SELCHANGE, CBN_SELENDOK}) {
    ::SendMessageA(::GetParent(list), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(list), notification),
                   reinterpret_cast<LPARAM>(list));
  }
  ::SendMessageA(list, CB_SHOWDROPDOWN, FALSE, 0);
  ProcessMessages();
}

void Win32DialogTest::ChooseTab(int index) {
  const HWND tabs = Control(res::kMainTabs);
  RECT item{};
  ASSERT_TRUE(::SendMessageA(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(&item)));
  const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  ::SendMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageA(tabs, WM_LBUTTONUP, 0, at);
  ProcessMessages();
}

void Win32DialogTest::ProcessMessages() {
  while (PumpDialogMessage(false)) {
  }
}

std::string TextOf(HWND window) {
  if (window == nullptr) return {};
  char text[1024] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

// ---- modal windows ----

void Win32DialogTest::OnNextModal(std::function<void(HWND)> handler) {
  modal_handlers_.push_back(std::move(handler));
}

void Win32DialogTest::AnswerNextMessage(int button) {
  OnNextModal([this, button](HWND box) {
    SeenMessage seen;
    seen.text = TextOf(::GetDlgItem(box, kMessageBoxText));
    seen.title = TextOf(box);
    seen.yes_no = ::GetDlgItem(box, IDYES) != nullptr && ::GetDlgItem(box, IDNO) != nullptr;
    messages_.push_back(seen);
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, button)));
  });
}

void Win32DialogTest::AnswerNextFileDialog(const std::string& path, int filter_number) {
  OnNextModal([path, filter_number](HWND chooser) {
    HWND name = ::GetDlgItem(chooser, kFileNameCombo);
    if (name == nullptr) name = ::GetDlgItem(chooser, kFileNameEdit);
    ASSERT_NE(name, nullptr) << "a file dialog without a file name field";
    if (const HWND types = ::GetDlgItem(chooser, kFileTypeCombo)) {
      ::SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(filter_number - 1), 0);
      for (const int notification : {CBN_SELCHANGE, CBN_SELENDOK}) {
        ::SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(kFileTypeCombo, notification),
                       reinterpret_cast<LPARAM>(types));
      }
    }
    ::SetWindowTextA(name, path.c_str());
    ::PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(chooser, IDOK)));
  });
}

}  // namespace veldor::frontend::win32_testing
