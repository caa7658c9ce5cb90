// Window messages on Windows are the system's own: a VeldorWindowHandle is an HWND, so the
// library sends its notifications to whatever window a Windows caller names, and a window made
// here is a real message-only window whose procedure is the caller's.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "veldor/platform/messages.h"

namespace {

// The procedure behind a window made by VeldorCreateWindow.
struct WindowProcedure {
  VeldorWindowProc proc;
  void* user;
};

HWND ToHwnd(VeldorWindowHandle window) { return reinterpret_cast<HWND>(window); }
VeldorWindowHandle ToHandle(HWND window) { return reinterpret_cast<VeldorWindowHandle>(window); }

LRESULT CALLBACK Dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* procedure = reinterpret_cast<WindowProcedure*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    delete procedure;
    return ::DefWindowProcA(hwnd, message, wparam, lparam);
  }
  // The caller's procedure sees the messages that callers send and post (WM_USER and up, the
  // registered ones among them); the system's own housekeeping of the window stays the
  // system's.
  if (procedure != nullptr && message >= WM_USER) {
    return procedure->proc(ToHandle(hwnd), message, wparam, lparam, procedure->user);
  }
  return ::DefWindowProcA(hwnd, message, wparam, lparam);
}

// The module that holds this code: the DLL or the program, whichever linked this copy.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&Dispatch), &module);
  return module;
}

constexpr char kWindowClass[] = "VeldorMessageWindow";

// The class is registered once per module (classes belong to the module that registers them,
// so the DLL's and the program's copies each have their own).
ATOM WindowClass() {
  static const ATOM atom = [] {
    WNDCLASSA c{};
    c.lpfnWndProc = &Dispatch;
    c.hInstance = ThisModule();
    c.lpszClassName = kWindowClass;
    return ::RegisterClassA(&c);
  }();
  return atom;
}

struct ThreadPump {
  VeldorMessagePump pump = nullptr;
  void* user = nullptr;
};

ThreadPump& ThisThreadPump() {
  thread_local ThreadPump pump;
  return pump;
}

int PumpQueue() {
  MSG msg{};
  if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return 0;
  if (msg.message == WM_QUIT) {
    // The program's own loop ends on it: put it back rather than swallow it in a wait.
    ::PostQuitMessage(static_cast<int>(msg.wParam));
    return 0;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
  return 1;
}

}  // namespace

extern "C" unsigned int VeldorRegisterWindowMessage(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  return ::RegisterWindowMessageA(name);
}

extern "C" VeldorWindowHandle VeldorCreateWindow(VeldorWindowProc proc, void* user) {
  if (proc == nullptr || WindowClass() == 0) return nullptr;
  auto procedure = std::unique_ptr<WindowProcedure>(new (std::nothrow) WindowProcedure{proc, user});
  if (!procedure) return nullptr;
  const HWND hwnd = ::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      ThisModule(), procedure.get());
  if (hwnd == nullptr) return nullptr;
  procedure.release();  // the window owns it now and frees it when destroyed
  return ToHandle(hwnd);
}

extern "C" void VeldorDestroyWindow(VeldorWindowHandle window) {
  if (window == nullptr) return;
  const HWND hwnd = ToHwnd(window);
  // What was posted to it and not yet dispatched goes with it.
  MSG msg{};
  while (::PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE | PM_NOYIELD)) {
  }
  ::DestroyWindow(hwnd);
}

extern "C" intptr_t VeldorSendMessage(VeldorWindowHandle window, unsigned int message,
                                      uintptr_t wparam, intptr_t lparam) {
  if (window == nullptr) return 0;
  return ::SendMessageA(ToHwnd(window), message, wparam, lparam);
}

extern "C" int VeldorPostMessage(VeldorWindowHandle window, unsigned int message,
                                 uintptr_t wparam, intptr_t lparam) {
  if (window == nullptr) return 0;
  return ::PostMessageA(ToHwnd(window), message, wparam, lparam) ? 1 : 0;
}

extern "C" void VeldorSetMessagePump(VeldorMessagePump pump, void* user) {
  ThreadPump& thread = ThisThreadPump();
  thread.pump = pump;
  thread.user = pump != nullptr ? user : nullptr;
}

extern "C" int VeldorPumpOne(void) {
  ThreadPump& thread = ThisThreadPump();
  if (thread.pump != nullptr) return thread.pump(thread.user);
  return PumpQueue();
}
