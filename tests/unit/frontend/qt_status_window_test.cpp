// The status window on the screen (the offscreen platform): built from its template, showing
// texts and progress, and kept painting by the message pump while the library waits.
#include "dialogs/qt_status_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "qt_host.h"
#include "res/dialog_templates.h"
#include "veldor/platform/messages.h"

namespace veldor::frontend {
namespace {

// Builds the status window's widgets without a screen and checks them from outside, finding the
// text and the progress bar by object name. Values arrive by two paths: messages sent to the
// StatusWindow's notification window end up in the display's widgets, and zero timers show whether
// VeldorPumpOne reaches Qt's event queue. The tests share one application object, while displays
// and hosts live inside a single test.
class QtStatusWindow : public ::testing::Test {
 protected:
  // The platform variable must be set before QApplication is constructed, which reads it then.
  // argc and argv are static because QApplication keeps referring to them for as long as it lives.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qt_status_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
  }
};

TEST_F(QtStatusWindow, IsBuiltFromItsTemplateInDialogUnits) {
  QtStatusWindowDisplay display;
  QDialog& dialog = display.dialog();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowTitleHint) << "no caption";

  // Taken from the dialog's own font, so the expected pixels follow whatever font the machine
  // offers.
  const DialogUnits units(dialog.font());
  ASSERT_GT(units.base_x(), 0);
  EXPECT_EQ(dialog.size(), units.ToPixels(0, 0, 260, 78).size());
  auto* text = dialog.findChild<QLabel*>("1046");
  auto* bar = dialog.findChild<QProgressBar*>("1045");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(text->geometry(), units.ToPixels(7, 35, 246, 8));
  EXPECT_EQ(bar->geometry(), units.ToPixels(7, 49, 246, 14));
  EXPECT_EQ(text->text(), "Status");
  EXPECT_TRUE(text->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);

  const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
  const bool titled = std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
    return label->text() == "ZORA16 Programmer";
  });
  EXPECT_TRUE(titled);
}

TEST_F(QtStatusWindow, ShowsWhatTheStatusWindowGivesIt) {
  QtStatusWindowDisplay display;
  int last_code = 0;
  const unsigned notify = VeldorRegisterWindowMessage("VELDORNOTIFY");
  StatusWindow window(notify, last_code, {&display});
  auto* text = display.dialog().findChild<QLabel*>("1046");
  auto* bar = display.dialog().findChild<QProgressBar*>("1045");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(bar, nullptr);

  // The code 21 picks the text and 42 goes to the bar; both are checked right after the send,
  // without pumping.
  VeldorSendMessage(window.NotificationWindow(), notify, 21, 42);
  EXPECT_EQ(text->text(), "Reading target...");
  EXPECT_EQ(bar->value(), 42);
  // With a minimum of 0 the bar's value becomes -1, which is how QProgressBar stands after a
  // reset.
  VeldorSendMessage(window.NotificationWindow(), notify, 21, -1);
  EXPECT_EQ(bar->value(), bar->minimum() - 1) << "-1 empties the bar";
  window.SetText("Readout successful.");
  EXPECT_EQ(text->text(), "Readout successful.");

  window.SetWaitCursor(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  window.SetWaitCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtStatusWindow, ThePumpDeliversQtEventsWhileTheLibraryWaits) {
  // The zero timer fires when Qt events are processed, so its flag shows that the pump reaches
  // them.
  QtHost host(stderr);
  bool delivered = false;
  QTimer::singleShot(0, [&delivered] { delivered = true; });
  // What the library does while it waits for the adapter: pump until nothing is pending.
  for (int round = 0; round < 100 && !delivered; ++round) VeldorPumpOne();
  EXPECT_TRUE(delivered);
}

TEST_F(QtStatusWindow, WithoutTheHostThePumpServesPostedMessagesOnly) {
  { QtHost host(stderr); }
  bool delivered = false;
  QTimer::singleShot(0, [&delivered] { delivered = true; });
  for (int round = 0; round < 100; ++round) VeldorPumpOne();
  EXPECT_FALSE(delivered) << "the host took its pump away when it ended";
  // Proves that the timer was pending all along, and fires it while the captured flag still
  // exists.
  QCoreApplication::processEvents();
  EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace veldor::frontend
