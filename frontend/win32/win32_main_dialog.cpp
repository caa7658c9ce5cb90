#include "win32/win32_main_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <utility>

#include "dialogs/about_dialog.h"
#include "dialogs/command_window.h"
#include "dialogs/erase_verify_page.h"
#include "dialogs/manual_file.h"
#include "dialogs/program_page.h"
#include "dialogs/read_out_page.h"
#include "res/main_dialog_template.h"
#include "res/page_templates.h"
#include "res/small_window_templates.h"
#include "res/string_table.h"
#include "veldor/platform/stop_signals.h"

namespace veldor::frontend {
namespace {

// The program's icon among its resources.
constexpr int kProgramIcon = 128;

// How often the main dialog looks for a caught stop signal.
constexpr UINT kStopWatchMilliseconds = 200;

// Where a page lies: over the whole of the tab control's display area, in the dialog's client
// coordinates, directly after the tab control in the z-order, so that the keyboard goes from the
// tabs into the visible page. The page is drawn narrower than that area; filled out to it, its
// background covers the area instead of leaving a strip of the tab control's own colour (the
// layout test finds a page control that the filled-out page would no longer hold).
void PlaceInTabs(HWND page, HWND tabs) {
  if (page == nullptr || tabs == nullptr) return;
  RECT area{};
  ::GetWindowRect(tabs, &area);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(tabs), reinterpret_cast<POINT*>(&area), 2);
  ::SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  ::SetWindowPos(page, tabs, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOACTIVATE);
}

// A page in its window: the page's window class over a host made as a child of the main
// dialog and laid into its tab control.
template <typename Page>
class HostedPage final : public DialogPage {
 public:
  HostedPage(const res::DialogTemplate& page_template, HWND main, HWND tabs,
             DialogContext& context, bool shown)
      : host_(page_template.id), page_(host_, context) {
    host_.Attach(&page_);
    host_.Create(main);  // the page's own initialisation runs meanwhile
    PlaceInTabs(host_.window(), tabs);
    host_.SetWindowShown(shown);
  }
  ~HostedPage() override { host_.Destroy(); }
  HostedPage(const HostedPage&) = delete;
  HostedPage& operator=(const HostedPage&) = delete;

  DialogHost& host() override { return host_; }
  Win32DialogHost& win32_host() { return host_; }
  void ShowSettings() override { page_.ShowSettings(); }

 private:
  Win32DialogHost host_;
  Page page_;
};

// Runs a modal window of the main dialog.
template <typename Window>
void RunModal(const res::DialogTemplate& window_template, HWND owner, DialogContext& context) {
  Win32DialogHost host(window_template.id);
  Window window(host, context);
  host.Attach(&window);
  host.Exec(owner);
}

}  // namespace

std::string OpenProgramHelp(const std::string& program_directory) {
  return ShowManual(
      {std::filesystem::path(program_directory + "docs\\manual.md"),
       std::filesystem::path(program_directory + "manual.md")},
      program_directory + "docs\\", [&](const std::filesystem::path& manual) {
        // ShellExecute answers a value above 32 when it started the program for the file. A
        // Windows machine has, as it comes, no program for .md files: the manual is plain text
        // then, and Notepad is on every machine.
        const std::string path = manual.string();
        auto started = reinterpret_cast<INT_PTR>(::ShellExecuteA(
            nullptr, "open", path.c_str(), nullptr, program_directory.c_str(), SW_SHOWNORMAL));
        if (started == SE_ERR_NOASSOC || started == SE_ERR_ASSOCINCOMPLETE) {
          const std::string quoted = "\"" + path + "\"";
          started = reinterpret_cast<INT_PTR>(::ShellExecuteA(nullptr, "open", "notepad.exe",
                                                              quoted.c_str(),
                                                              program_directory.c_str(),
                                                              SW_SHOWNORMAL));
        }
        return started > 32;
      });
}

// ---- the main dialog ----

class Win32MainDialog::Windows final : public MainDialogWindows {
 public:
  Windows(Win32DialogHost& main, std::function<void()> open_help)
      : main_(main), open_help_(std::move(open_help)) {}

  std::unique_ptr<DialogPage> CreatePage(PageKind kind, DialogContext& context,
                                         bool shown) override {
    const HWND tabs = main_.Control(res::kMainTabs);
    std::unique_ptr<DialogPage> page;
    Win32DialogHost* host = nullptr;
    switch (kind) {
      case PageKind::kProgram: {
        auto made = std::make_unique<HostedPage<ProgramPage>>(res::ProgramPageTemplate(),
                                                             main_.window(), tabs, context, shown);
        host = &made->win32_host();
        page = std::move(made);
        break;
      }
      case PageKind::kEraseVerify: {
        auto made = std::make_unique<HostedPage<EraseVerifyPage>>(
            res::EraseVerifyPageTemplate(), main_.window(), tabs, context, shown);
        host = &made->win32_host();
        page = std::move(made);
        break;
      }
      case PageKind::kReadOut: {
        auto made = std::make_unique<HostedPage<ReadOutPage>>(res::ReadOutPageTemplate(),
                                                             main_.window(), tabs, context, shown);
        host = &made->win32_host();
        page = std::move(made);
        break;
      }
    }
    hosts_[static_cast<std::size_t>(kind)] = host;
    return page;
  }
  void RunCommandWindow(DialogContext& context) override {
    RunModal<CommandWindow>(res::CommandWindowTemplate(), main_.window(), context);
  }
  void RunAboutDialog(DialogContext& context) override {
    RunModal<AboutDialog>(res::AboutDialogTemplate(), main_.window(), context);
  }
  void OpenHelp() override {
    if (open_help_) open_help_();
  }

  // The tab control's display area is known once its tabs are in (the row of tabs takes its
  // height from them): the pages go into it again then.
  void PlacePages() {
    const HWND tabs = main_.Control(res::kMainTabs);
    for (Win32DialogHost* host : hosts_) {
      if (host != nullptr) PlaceInTabs(host->window(), tabs);
    }
  }
  void ForgetPages() { hosts_ = {}; }
  Win32DialogHost* page_host(PageKind kind) const { return hosts_[static_cast<std::size_t>(kind)]; }

 private:
  Win32DialogHost& main_;
  std::function<void()> open_help_;
  std::array<Win32DialogHost*, kPageCount> hosts_{};
};

Win32MainDialog::Win32MainDialog(Application& application, std::function<void()> open_help,
                                 MainDialog::SerialDeviceSource serial_devices)
    : context_{application.state(), application.runners(), application.library()},
      host_(res::MainDialogTemplate().id),
      windows_(std::make_unique<Windows>(host_, std::move(open_help))),
      main_dialog_(std::make_unique<MainDialog>(host_, context_, *windows_,
                                                std::move(serial_devices))) {
  icon_ = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kProgramIcon));
  host_.Attach(main_dialog_.get());
  host_.on_paint = [this] { main_dialog_->OnPaint(); };
}

Win32MainDialog::~Win32MainDialog() { Destroy(); }

bool Win32MainDialog::Show() {
  if (host_.window() == nullptr) {
    if (!host_.Create(nullptr)) return false;
    host_.SetIcon(icon_);
    windows_->PlacePages();
  }
  host_.SetWindowShown(true);
  ::SetForegroundWindow(host_.window());
  return true;
}

int Win32MainDialog::Exec() {
  if (!Show()) return -1;
  // A stop signal (Ctrl-C, Ctrl-Break or the closing of the console the program is attached
  // to) closes the dialog once no operation runs; a thread timer wakes this loop to look. A
  // window in front of the dialog runs a loop of its own: the dialog closes after it.
  const UINT_PTR stop_watch = ::SetTimer(nullptr, 0, kStopWatchMilliseconds, nullptr);
  bool stopping = false;
  while (!host_.ended() && host_.window() != nullptr) {
    if (!PumpDialogMessage(true)) break;  // WM_QUIT: the program ends
    if (!stopping && platform::CaughtStopSignal() != platform::StopSignal::kNone) {
      stopping = main_dialog_->OnStopSignal();
    }
  }
  if (stop_watch != 0) ::KillTimer(nullptr, stop_watch);
  const int result = host_.result();
  Destroy();
  return result;
}

void Win32MainDialog::Destroy() {
  host_.Destroy();
  windows_->ForgetPages();
}

Win32DialogHost* Win32MainDialog::page_host(PageKind kind) const {
  return windows_->page_host(kind);
}

bool RunWin32MainDialog(Application& application, const std::string& program_directory) {
  Win32MainDialog dialog(application, [program_directory] {
    const std::string problem = OpenProgramHelp(program_directory);
    if (problem.empty()) return;
    const std::string title(res::LoadString(res::kStrAppName));
    ::MessageBoxA(::GetActiveWindow(), problem.c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
  });
  if (dialog.Exec() < 0) {
    const std::string title(res::LoadString(res::kStrAppName));
    ::MessageBoxA(nullptr, "The main window could not be opened.", title.c_str(), MB_ICONSTOP);
    return false;
  }
  return true;
}

}  // namespace veldor::frontend
