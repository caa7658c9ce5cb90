#include "qt_host.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "batch/terminal_host.h"
#include "dialogs/about_dialog.h"
#include "dialogs/command_window.h"
#include "dialogs/erase_verify_page.h"
#include "dialogs/manual_file.h"
#include "dialogs/program_page.h"
#include "dialogs/qt_status_window.h"
#include "dialogs/read_out_page.h"
#include "dialogs/template_builder.h"
#include "res/main_dialog_template.h"
#include "res/page_templates.h"
#include "res/small_window_templates.h"
#include "veldor/platform/display.h"
#include "veldor/platform/messages.h"
#include "veldor/platform/stop_signals.h"

namespace veldor::frontend {
namespace {

// How long a display server may take to answer before the program takes it for gone. A live
// server answers within milliseconds, one behind an ssh link within a round trip.
constexpr std::chrono::seconds kDisplayPatience{3};

// How often the main dialog looks for a caught stop signal: soon enough for a user who pressed
// Ctrl-C, rare enough to cost nothing.
constexpr std::chrono::milliseconds kStopWatchInterval{200};

// Set when the program named the platforms itself, the offscreen one as the last resort.
bool platform_fallbacks_chosen = false;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The toolkit could not connect to the session's display and took the offscreen platform that
// the program offered it as the last resort: its windows would never be seen.
bool OnFallbackPlatform() {
  const QString platform = QGuiApplication::platformName();
  return platform_fallbacks_chosen && platform == QLatin1String("offscreen");
}

// The library pumps one message at a time until none is left; Qt hands out all pending events
// at once, so one call empties the queue and the pump then reports it empty.
int PumpQtEvents(void*) {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return 0;
}

// The manual's places: beside the program after installation, in the build's docs folder,
// and the source tree this program was built from.
std::vector<std::filesystem::path> ManualCandidates(const std::string& program_directory) {
  namespace fs = std::filesystem;
  const fs::path program(program_directory);
  const fs::path sources = fs::path(__FILE__).parent_path().parent_path();
  return {program / "manual.md", program / "docs" / "manual.md",
          program / ".." / "share" / "doc" / "veldor" / "manual.md", sources / "docs" / "manual.md"};
}

// A page in its window: the page's window class over a host laid into the tab control.
template <typename Page>
class HostedPage final : public DialogPage {
 public:
  HostedPage(const res::DialogTemplate& page_template, QWidget& display_area,
             DialogContext& context, bool shown)
      : host_(page_template, &display_area), page_(host_, context) {
    host_.dialog().move(0, 0);
    host_.Attach(&page_);
    host_.Initialise();
    host_.SetWindowShown(shown);
  }
  ~HostedPage() override { host_.Destroy(); }
  DialogHost& host() override { return host_; }
  QtDialogHost& qt_host() { return host_; }
  void ShowSettings() override { page_.ShowSettings(); }

 private:
  QtDialogHost host_;
  Page page_;
};

// Runs a modal window of the main dialog.
template <typename Window>
void RunModal(const res::DialogTemplate& window_template, QWidget& owner, DialogContext& context) {
  QtDialogHost host(window_template, &owner);
  Window window(host, context);
  host.Attach(&window);
  host.Initialise();
  host.Exec();
}

}  // namespace

std::string OpenProgramHelp(const std::string& program_directory) {
  // A machine without a desktop (a bare window manager, a production PC) has nothing that
  // opens a file by its type.
  return ShowManual(
      ManualCandidates(program_directory), program_directory + "docs/",
      [](const std::filesystem::path& manual) {
        return QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromLocal8Bit(manual.string().c_str())));
      },
      " (xdg-open, of the package xdg-utils)");
}

// ---- the main dialog ----

class QtMainDialog::Windows final : public MainDialogWindows {
 public:
  Windows(QtDialogHost& main, std::function<std::string()> open_help)
      : main_(main), open_help_(std::move(open_help)) {}

  std::unique_ptr<DialogPage> CreatePage(PageKind kind, DialogContext& context,
                                         bool shown) override {
    auto* tabs = dynamic_cast<TabControl*>(main_.Control(res::kMainTabs));
    QWidget& area = tabs != nullptr ? static_cast<QWidget&>(*tabs->display_area()) : main_.dialog();
    std::unique_ptr<DialogPage> page;
    switch (kind) {
      case PageKind::kProgram:
        page = std::make_unique<HostedPage<ProgramPage>>(res::ProgramPageTemplate(), area,
                                                         context, shown);
        break;
      case PageKind::kEraseVerify:
        page = std::make_unique<HostedPage<EraseVerifyPage>>(res::EraseVerifyPageTemplate(), area,
                                                             context, shown);
        break;
      case PageKind::kReadOut:
        page = std::make_unique<HostedPage<ReadOutPage>>(res::ReadOutPageTemplate(), area,
                                                         context, shown);
        break;
    }
    auto* host = dynamic_cast<QtDialogHost*>(&page->host());
    hosts_[static_cast<std::size_t>(kind)] = host;
    if (tabs != nullptr && host != nullptr) tabs->PlaceAfterTabs(host->dialog());
    return page;
  }
  void RunCommandWindow(DialogContext& context) override {
    RunModal<CommandWindow>(res::CommandWindowTemplate(), main_.dialog(), context);
  }
  void RunAboutDialog(DialogContext& context) override {
    RunModal<AboutDialog>(res::AboutDialogTemplate(), main_.dialog(), context);
  }
  void OpenHelp() override {
    if (!open_help_) return;
    const std::string problem = open_help_();
    if (!problem.empty()) main_.ShowMessage(problem, MessageButtons::kOk, MessageIcon::kStop);
  }

  void ForgetPages() { hosts_ = {}; }
  QtDialogHost* page_host(PageKind kind) const { return hosts_[static_cast<std::size_t>(kind)]; }

 private:
  QtDialogHost& main_;
  std::function<std::string()> open_help_;
  std::array<QtDialogHost*, kPageCount> hosts_{};
};

QtMainDialog::QtMainDialog(Application& application, std::function<std::string()> open_help,
                           MainDialog::SerialDeviceSource serial_devices)
    : context_{application.state(), application.runners(), application.library()},
      host_(res::MainDialogTemplate()),
      windows_(std::make_unique<Windows>(host_, std::move(open_help))),
      main_dialog_(std::make_unique<MainDialog>(host_, context_, *windows_,
                                                std::move(serial_devices))) {
  host_.dialog().setWindowIcon(ProgramIcon());
  host_.dialog().setObjectName(QStringLiteral("main_dialog"));
  host_.Attach(main_dialog_.get());
  host_.on_paint = [this] { main_dialog_->OnPaint(); };
}

QtMainDialog::~QtMainDialog() { Destroy(); }

void QtMainDialog::Show() {
  if (!initialised_) host_.Initialise();
  initialised_ = true;
  host_.Show();
}

int QtMainDialog::Exec() {
  if (!initialised_) host_.Initialise();
  initialised_ = true;
  // A stop signal closes the windows in front of the dialog first (a question, a file
  // dialog, a menu), one at each look, and then the dialog, once no operation runs.
  QTimer stop_watch;
  QObject::connect(&stop_watch, &QTimer::timeout, [this, &stop_watch] {
    if (platform::CaughtStopSignal() == platform::StopSignal::kNone) return;
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != &host_.dialog()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
      return;
    }
    if (main_dialog_->OnStopSignal()) stop_watch.stop();
  });
  stop_watch.start(kStopWatchInterval);
  const int result = host_.Exec();
  windows_->ForgetPages();
  return result;
}

void QtMainDialog::Destroy() {
  host_.Destroy();
  windows_->ForgetPages();
}

QtDialogHost* QtMainDialog::page_host(PageKind kind) const { return windows_->page_host(kind); }

// ---- the host ----

bool DisplayAvailable(std::string& problem) {
  // A platform named by the user is taken as it is (the tests name the offscreen one), but for
  // the two that show the windows on the session's display, which must answer first.
  const QString named = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!named.isEmpty() && !named.startsWith(QLatin1String("xcb")) &&
      !named.startsWith(QLatin1String("wayland"))) {
    return true;
  }
  const platform::DisplayCheck check = platform::CheckDisplay(kDisplayPatience);
  problem = check.reason;
  return check.usable;
}

void ChoosePlatformFallbacks() {
  if (IsSet("QT_QPA_PLATFORM")) return;
  const char* platforms = IsSet("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen";
  qputenv("QT_QPA_PLATFORM", platforms);
  platform_fallbacks_chosen = true;
}

QtHost::QtHost(std::FILE* terminal) : terminal_(terminal) {
  VeldorSetMessagePump(&PumpQtEvents, nullptr);
}

QtHost::~QtHost() { VeldorSetMessagePump(nullptr, nullptr); }

void QtHost::SetApplicationName(std::string_view name) {
  name_ = QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size()));
  QApplication::setApplicationDisplayName(name_);
}

std::unique_ptr<StatusDisplay> QtHost::CreateStatusWindowDisplay() {
  return std::make_unique<QtStatusWindowDisplay>();
}

void QtHost::ShowStopMessage(std::string_view text) {
  // On the terminal too: a message box on a platform without a screen would wait for a click
  // that never comes, so there the terminal is all.
  PrintStopMessage(terminal_, name_.toLocal8Bit().toStdString(), text);
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
  const QString message = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  QMessageBox box(QMessageBox::Critical, name_, message, QMessageBox::Ok);
  box.exec();
}

bool QtHost::RunMainDialog(Application& application) {
  if (OnFallbackPlatform()) {
    std::string names;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
      if (!IsSet(name)) continue;
      names += (names.empty() ? "" : ", ") + std::string(name) + "=" + std::getenv(name);
    }
    PrintNoMainDialogNotice(terminal_, "the display refused the connection (" + names + ")");
    return false;
  }
  const std::string program_directory = application.state().program_directory.str();
  QtMainDialog dialog(application, [program_directory] { return OpenProgramHelp(program_directory); });
  dialog.Exec();
  return true;
}

}  // namespace veldor::frontend
