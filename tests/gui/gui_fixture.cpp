#include "gui_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/settings_file.h"
#include "files.h"
#include "dialogs/template_builder.h"
#include "library_binding.h"
#include "qt_host.h"
#include "res/main_dialog_template.h"
#include "veldor/platform/profile.h"

namespace veldor::frontend::gui_testing {
namespace {

namespace fs = std::filesystem;

// How often the watcher looks for a modal window.
constexpr int kWatchIntervalMs = 10;
// A modal window still open this long after its handler ran is stuck.
constexpr qint64 kStuckModalMs = 5000;
// The main dialog's window is known by this name.
constexpr const char* kMainWindowName = "main_dialog";

// Uses the local 8-bit encoding, the same one ChooseInFileDialog uses to turn paths into QString.
std::string ToStd(const QString& text) { return text.toLocal8Bit().toStdString(); }

// A file that is missing or cannot be opened gives an empty string, not a failure.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Hidden windows are skipped, so a main dialog that has closed but still exists is not found; the
// result is null then.
QWidget* MainWindowAmongTopLevels() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(kMainWindowName) && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

}  // namespace

// Looks for modal windows while the test's actions run (also inside their modal loops).
class GuiFixture::ModalWatcher {
 public:
  // The timer calls back into the fixture by reference, so the watcher must not outlive it.
  explicit ModalWatcher(GuiFixture& fixture) {
    timer_.setInterval(kWatchIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [&fixture] { fixture.WatchModals(); });
    timer_.start();
  }
  // A QPointer turns null when its window is deleted, so a later window at the same address is not
  // taken for one already handled.
  QPointer<QWidget> handled;
  QElapsedTimer since;  // since the handled window came up
  QPointer<QDialog> running_main;  // the main dialog of RunProgram
  // Set by RunProgram and emptied when its action is scheduled; still being set after the run
  // means that the dialog never got that far.
  std::function<void(QDialog&)> while_open;

 private:
  QTimer timer_;
};

// Constructor and destructor are defined here because the unique_ptr members need the complete
// types of QtHost, QtMainDialog and ModalWatcher, which the header only declares.
GuiFixture::GuiFixture() = default;
GuiFixture::~GuiFixture() = default;

void GuiFixture::SetUpTestSuite() {
  // Must come before the QApplication is constructed, as that is when Qt chooses its platform
  // plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they are static and live as long as it
  // does.
  static int argc = 1;
  static char name[] = "veldor_gui_test";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: Qt's input devices must not outlive the application
  // object in the exit handlers.
  static QApplication* const application = new QApplication(argc, argv);
  (void)application;
  QApplication::setApplicationDisplayName(QStringLiteral("ZORA16 Programmer"));
}

void GuiFixture::SetUp() {
  scratch_ = std::make_unique<veldor::testing::TempDir>("gui");
  folder_ = scratch_->directory();
  StartSimulator();
  WriteSetting(kMainSection, "Port", "COM1");
  WriteSetting(kMainSection, "LastDevice", chip_);
  WriteSetting(kMainSection, "SupplyVoltage", "3.0");
  host_ = std::make_unique<QtHost>(nullptr);
  application_ = std::make_unique<Application>(VeldorLibrary(), *host_, nullptr);
  watcher_ = std::make_unique<ModalWatcher>(*this);
}

void GuiFixture::TearDown() {
  // Applies when the test left the dialog open. CloseMainDialog resets dialog_ and shuts the
  // application down itself, so the shutdown is not done twice. The settings file is not written
  // on this path.
  if (dialog_) {
    dialog_.reset();
    application_->Shutdown();
  }
  // The timer callback dereferences application_ and sim_, so it has to stop before either is
  // released.
  watcher_.reset();
  EXPECT_TRUE(modal_handlers_.empty())
      << modal_handlers_.size() << " modal window(s) the test waited for did not come up";
  modal_handlers_.clear();
  application_.reset();
  host_.reset();
  if (sim_) sim_->Stop();
  sim_.reset();
  scratch_.reset();
}

void GuiFixture::StartSimulator() {
  // The old simulator is stopped first because the new one takes the same link path.
  if (sim_) sim_->Stop();
  zora::sim::Options options;
  options.chip = chip_;
  options.link_path = folder_ + "adapter";
  std::string error;
  sim_ = zora::sim::Simulator::Start(options, &error);
  ASSERT_NE(sim_, nullptr) << error;
  // The final 1 overwrites the variable, so a restart or the next test replaces the port path of
  // the previous simulator.
  setenv("VELDOR_COM1", sim_->PortPath().c_str(), 1);
}

void GuiFixture::UseChip(const std::string& chip) {
  chip_ = chip;
  StartSimulator();
  // Keeps the stored device equal to the simulated chip, so that the program starts with the
  // device that is on the cable.
  WriteSetting(kMainSection, "LastDevice", chip_);
}

void GuiFixture::WriteSetting(const std::string& section, const std::string& key,
                              const std::string& value) {
  platform::WriteProfileString(folder_ + kSettingsFileName, section, key, value);
}

std::string GuiFixture::WriteFile(const std::string& name, const std::string& contents) const {
  const std::string path = folder_ + name;
  veldor::testing::WriteFile(path, contents);
  return path;
}

// ---- the program ----

void GuiFixture::OpenMainDialog() {
  application_->StartUp(folder_);
  dialog_ = std::make_unique<QtMainDialog>(
      *application_,
      [this] {
        ++help_requests_;
        return std::string();
      },
      [] { return std::vector<std::string>{}; });
  bool painted = false;
  const std::function<void()> paint = dialog_->host().on_paint;
  dialog_->host().on_paint = [paint, &painted] {
    paint();
    painted = true;
  };
  dialog_->Show();
  QDialog& window = dialog_->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window)) << "the dialog never became active";
  // The first paint connects the adapter, from the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return painted; })) << "the dialog was never painted";
  dialog_->host().on_paint = paint;
  ProcessEvents();
}

bool GuiFixture::CloseMainDialog() {
  if (!dialog_) return false;
  RequestClose(dialog_->window());
  ProcessEvents();
  // A window that is still visible has refused to close; dialog_ and the application are left as
  // they were, and the test can go on using them.
  if (dialog_->window().isVisible()) return false;
  // The order matters: the controls are saved while the dialog is destroyed, the state is written
  // to the file after that, and the application shuts down last.
  dialog_->Destroy();
  StoreSettingsFile(state());
  dialog_.reset();
  application_->Shutdown();
  return true;
}

int GuiFixture::RunProgram(const std::function<void(QDialog&)>& while_open,
                           const std::vector<std::string>& arguments) {
  watcher_->while_open = while_open;
  // Blocks until the program ends. Meanwhile the watcher's timer, running in the modal loop, finds
  // the main dialog and starts while_open.
  const int exit_code = application_->Run(folder_, arguments);
  watcher_->running_main = nullptr;
  EXPECT_FALSE(watcher_->while_open) << "the main dialog did not come up";
  watcher_->while_open = nullptr;
  return exit_code;
}

void GuiFixture::RequestClose(QDialog& dialog) {
  // The title bar's button asks the window to close.
  QCloseEvent event;
  // sendEvent delivers at once, so the dialog has already accepted or refused when this returns.
  QCoreApplication::sendEvent(&dialog, &event);
}

// ---- the widgets ----

QDialog& GuiFixture::main_dialog() {
  if (dialog_) return dialog_->window();
  if (watcher_->running_main) return *watcher_->running_main;
  QWidget* found = MainWindowAmongTopLevels();
  if (auto* dialog = qobject_cast<QDialog*>(found)) return *dialog;
  ADD_FAILURE() << "no main dialog";
  // Callers get a valid, empty dialog to search, so the test is reported as failed and does not
  // dereference null.
  static QDialog none;
  return none;
}

QWidget* GuiFixture::Control(int id) {
  // Controls carry their decimal id as object name, for example "1003" for the status line. The
  // search stops at direct children, so a control on a page with the same id is not returned.
  return main_dialog().findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QWidget* GuiFixture::Page(int index) {
  auto* tabs = dynamic_cast<TabControl*>(Control(res::kMainTabs));
  if (tabs == nullptr) return nullptr;
  // The index counts the dialogs directly inside the display area in child order; an index outside
  // the list gives null.
  const QList<QDialog*> pages =
      tabs->display_area()->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
  return index >= 0 && index < pages.size() ? pages[index] : nullptr;
}

QWidget* GuiFixture::PageControl(int index, int id) {
  QWidget* page = Page(index);
  return page != nullptr
             ? page->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly)
             : nullptr;
}

// ---- the user ----

void GuiFixture::Click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
  ProcessEvents();
}

void GuiFixture::TypeInto(QWidget* edit, const QString& text) {
  ASSERT_NE(edit, nullptr);
  edit->setFocus(Qt::MouseFocusReason);
  ProcessEvents();
  // Focus given with the mouse reason does not select the text, so it is selected here for the
  // typed keys to replace it.
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
  QTest::keyClicks(edit, text);
  // On to the next control, as a user who presses Tab.
  QTest::keyClick(edit, Qt::Key_Tab);
  ProcessEvents();
}

void GuiFixture::ChooseEntry(QComboBox* list, const QString& text) {
  ASSERT_NE(list, nullptr);
  list->setFocus(Qt::MouseFocusReason);
  list->showPopup();  // the list drops down (and may be refilled)
  ProcessEvents();
  // Looked up after the popup has opened, since a refill can move entries. The match is exact and
  // case-sensitive.
  const int index = list->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  ASSERT_GE(index, 0) << "no entry " << ToStd(text);
  // The entry picked in the open list with the keyboard.
  QAbstractItemView* view = list->view();
  view->setCurrentIndex(view->model()->index(index, list->modelColumn()));
  QTest::keyClick(view, Qt::Key_Return);
  ProcessEvents();
  if (view->isVisible()) list->hidePopup();
  // Confirms that the key press really committed the entry and did not just highlight it.
  ASSERT_EQ(list->currentIndex(), index);
}

void GuiFixture::ChooseTab(int index) {
  auto* tabs = dynamic_cast<TabControl*>(Control(res::kMainTabs));
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs->bar(), Qt::LeftButton, Qt::NoModifier,
                    tabs->bar()->tabRect(index).center());
  ProcessEvents();
}

void GuiFixture::PressKey(int key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) target = QApplication::activeWindow();
  ASSERT_NE(target, nullptr) << "nothing has the focus";
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  ProcessEvents();
}

void GuiFixture::ProcessEvents() {
  // Handles what is pending without waiting for timers that are not yet due. The further passes
  // pick up events posted by the handlers of the first.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- modal windows ----

void GuiFixture::OnNextModal(std::function<void(QWidget&)> handler) {
  modal_handlers_.push_back(std::move(handler));
}

void GuiFixture::AnswerNextMessage(QMessageBox::StandardButton button) {
  OnNextModal([this, button](QWidget& window) {
    auto* box = qobject_cast<QMessageBox*>(&window);
    if (box == nullptr) {
      ADD_FAILURE() << "a message box was expected, not " << ToStd(window.windowTitle());
      window.close();
      return;
    }
    // Recorded before the click, because the click closes the box.
    message_texts_.push_back(ToStd(box->text()));
    message_titles_.push_back(ToStd(box->windowTitle()));
    message_icons_.push_back(box->icon());
    QAbstractButton* answer = box->button(button);
    if (answer == nullptr) {
      ADD_FAILURE() << "the box has no such button: " << ToStd(box->text());
      box->reject();
      return;
    }
    answer->click();
  });
}

void GuiFixture::AnswerNextFileDialog(const std::string& path, int filter_number) {
  OnNextModal([path, filter_number](QWidget& window) {
    auto* chooser = qobject_cast<QFileDialog*>(&window);
    if (chooser == nullptr) {
      ADD_FAILURE() << "a file dialog was expected, not " << ToStd(window.windowTitle());
      window.close();
      return;
    }
    const QStringList filters = chooser->nameFilters();
    // The number counts from 1, so 2 selects filters[1]; a number outside the list leaves the
    // dialog's own filter in place.
    if (filter_number >= 1 && filter_number <= filters.size()) {
      chooser->selectNameFilter(filters[filter_number - 1]);
    }
    ChooseInFileDialog(*chooser, path);
  });
}

void GuiFixture::ChooseInFileDialog(QFileDialog& chooser, const std::string& path) {
  // Typed into the name field, as the folder view loads in the background.
  const QString chosen = QString::fromLocal8Bit(path.c_str());
  chooser.setDirectory(QFileInfo(chosen).absolutePath());
  if (auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    name->setText(chosen);
  } else {
    chooser.selectFile(chosen);
  }
  // QFileDialog makes accept() protected; the call through QDialog, where it is public, still
  // reaches the override because it is virtual.
  static_cast<QDialog&>(chooser).accept();  // the dialog's OK
  // The dialog stays visible when it refuses the path. Rejecting it ends its modal loop, so the
  // test fails without hanging.
  if (chooser.isVisible()) {
    ADD_FAILURE() << "the file dialog did not take " << path;
    chooser.reject();
  }
}

void GuiFixture::CancelNextFileDialog() {
  OnNextModal([](QWidget& window) {
    auto* chooser = qobject_cast<QFileDialog*>(&window);
    // An EXPECT rather than an ASSERT, so that a window of the wrong kind is still closed below.
    EXPECT_NE(chooser, nullptr) << "a file dialog was expected";
    if (auto* dialog = qobject_cast<QDialog*>(&window)) {
      dialog->reject();
    } else {
      window.close();
    }
  });
}

void GuiFixture::WatchModals() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  // Just the latest window is remembered. If a second modal window opens over it and closes again,
  // the first counts as new once a tick finds it active, and needs a handler of its own.
  if (modal == watcher_->handled.data()) {
    // A handler that left its window open would hang the test: it fails instead.
    if (modal->objectName() != QLatin1String(kMainWindowName) &&
        watcher_->since.elapsed() > kStuckModalMs) {
      ADD_FAILURE() << "a modal window stayed open: " << ToStd(modal->windowTitle());
      watcher_->handled = nullptr;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(0);
    }
    return;
  }
  watcher_->since.restart();
  if (modal->objectName() == QLatin1String(kMainWindowName)) {
    // The main dialog of RunProgram, once it is on the screen.
    // Once the first paint has connected the adapter and no operation runs: the test's
    // actions never run inside the library's wait.
    const bool settled = !application_->runners().busy() && sim_->Stats().frames_received > 0;
    if (watcher_->while_open && modal->isVisible() && settled) {
      watcher_->running_main = qobject_cast<QDialog*>(modal);
      auto run = std::move(watcher_->while_open);
      // A moved-from std::function has an unspecified value. Clearing it keeps later ticks from
      // starting the action again and lets RunProgram see that it was taken.
      watcher_->while_open = nullptr;
      // Outside the watcher's own timer, so that the watcher goes on answering the modal
      // windows that the test's actions bring up.
      QPointer<QDialog> main = watcher_->running_main;
      QTimer::singleShot(0, modal, [main, run] {
        if (main == nullptr) return;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main));
        run(*main);
      });
    }
    return;
  }
  // Not on the screen yet; a later tick looks again, and no handler is used up.
  if (!modal->isVisible()) return;
  // Marked before the handler runs, so the ticks in between do not spend the next handler on the
  // same window.
  watcher_->handled = modal;
  if (modal_handlers_.empty()) {
    const auto* box = qobject_cast<QMessageBox*>(modal);
    ADD_FAILURE() << "a modal window came up unexpectedly: " << ToStd(modal->windowTitle())
                  << (box != nullptr ? ": " + ToStd(box->text()) : std::string());
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
      // A dialog can override reject() and stay open; done(0) then ends its loop.
      if (dialog->isVisible()) dialog->done(0);
    } else {
      modal->close();
    }
    return;
  }
  std::function<void(QWidget&)> handler = std::move(modal_handlers_.front());
  // Removed before it runs, so a window that this handler brings up gets the next one in the
  // queue.
  modal_handlers_.pop_front();
  QPointer<QWidget> window = modal;
  QTimer::singleShot(0, modal, [window, handler] {
    if (window != nullptr) handler(*window);
  });
}

// ---- what the program left ----

std::string GuiFixture::StatusText() {
  auto* status = qobject_cast<QLabel*>(Control(res::kMainStatusLine));
  return status != nullptr ? ToStd(status->text()) : std::string();
}

std::string GuiFixture::LogText() const {
  // Without an application, or with no log path in its state, the default name in the test's
  // folder is used.
  const std::string path = application_ && !application_->state().log_file_path.empty()
                               ? application_->state().log_file_path.str()
                               : folder_ + kDefaultLogFileName;
  return ReadWholeFile(path);
}

std::string GuiFixture::ReadSetting(const std::string& section, const std::string& key) const {
  // Reads the file itself, so a value the program holds in memory does not show until the settings
  // are stored.
  return platform::ReadProfileString(folder_ + kSettingsFileName, section, key, "");
}

}  // namespace veldor::frontend::gui_testing
