#include "dialogs/qt_dialog_host.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cctype>

namespace veldor::frontend {
namespace {

// The dialog commands that Enter and Escape give, as the window system numbers them.
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;
// The object property that marks a host's dialog, so that nested dialogs (the pages) keep
// their own controls and keys.
constexpr const char* kHostProperty = "veldor_dialog_host";
// The menu button in the window's top-right corner, in dialog units.
constexpr int kMenuButtonUnits = 10;

QString ToQString(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStd(const QString& text) { return text.toLocal8Bit().toStdString(); }

// Multi-line edits keep lines as the window system writes them, "\r\n"; Qt's are "\n".
QString ToEditText(std::string_view text) {
  return ToQString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
std::string FromEditText(const QString& text) {
  QString lines = text;
  return ToStd(lines.replace(QLatin1Char('\n'), QLatin1String("\r\n")));
}

int CompareIgnoringCase(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive);
}

bool OffscreenPlatform() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Where the text is written without its "\tF1" part, the shortcut.
QKeySequence ShortcutOf(const QString& text) {
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  return tab < 0 ? QKeySequence() : QKeySequence::fromString(text.mid(tab + 1));
}

// Keys go to the widget with the focus, or to the window when nothing in it has the focus.
bool FirstReceiverOfKey(const QWidget* widget) {
  const QWidget* focus = widget->window()->focusWidget();
  return focus != nullptr ? focus == widget : widget->isWindow();
}

KeyPress ToKeyPress(const QKeyEvent& event) {
  KeyPress key;
  key.alt = (event.modifiers() & Qt::AltModifier) != 0;
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key.key = KeyPress::kEnter;
      break;
    case Qt::Key_Escape:
      key.key = KeyPress::kEscape;
      break;
    default:
      if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9) {
        key.key = KeyPress::kDigit;
        key.digit = event.key() - Qt::Key_0;
      }
      break;
  }
  return key;
}

}  // namespace

QStringList QtNameFilters(std::string_view filter) {
  QStringList filters;
  const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    if (description.isEmpty()) break;  // the "||" at the end
    // Qt reads the patterns from the last parentheses of the name: the template's own list of
    // patterns there ("*.hex; *.z16") gives way to the pattern part, blank-separated.
    if (description.endsWith(QLatin1Char(')'))) {
      const qsizetype open = description.lastIndexOf(QLatin1Char('('));
      if (open > 0) description = description.left(open).trimmed();
    }
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
  }
  return filters;
}

// ---- the dialog window ----

class QtDialogHost::Window final : public QDialog {
 public:
  Window(QtDialogHost& host, QWidget* parent, Qt::WindowFlags flags)
      : QDialog(parent, flags), host_(host) {
    setProperty(kHostProperty, true);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    host_.Close();
  }
  void reject() override { host_.HandleCancel(); }
  void accept() override { host_.HandleOk(); }
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    if ((enter || escape) && event->modifiers() == Qt::NoModifier && !isWindow()) {
      // A page is a control of the dialog that holds it: Enter and Escape are that dialog's,
      // which gives its OK or Cancel command, or clicks a focused button of its own. A page's
      // focused button has had its Enter from the page's key handling (OnKey) already.
      event->ignore();
      return;
    }
    if (enter && event->modifiers() == Qt::NoModifier) {
      // A focused push button of this window or its default button takes Enter; otherwise it
      // is the OK command.
      auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
      QPushButton* target = focused != nullptr && host_.Owns(focused) ? focused : nullptr;
      if (target == nullptr) {
        for (QPushButton* button : findChildren<QPushButton*>()) {
          if (button->isDefault() && button->isVisible() && host_.Owns(button)) target = button;
        }
      }
      if (target != nullptr && target->isVisible()) {
        if (target->isEnabled()) target->click();
      } else {
        host_.HandleOk();
      }
      event->accept();
      return;
    }
    if (escape && event->modifiers() == Qt::NoModifier) {
      host_.HandleCancel();
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    host_.AfterPaint();
  }

 private:
  QtDialogHost& host_;
};

// Keys go to the window class before any widget sees them.
class QtDialogHost::KeyFilter final : public QObject {
 public:
  explicit KeyFilter(QtDialogHost& host) : host_(host) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return host_.HandleKey(watched, event);
  }

 private:
  QtDialogHost& host_;
};

// An edit's focus changes become its focus events.
class QtDialogHost::FocusFilter final : public QObject {
 public:
  explicit FocusFilter(QtDialogHost& host) : host_(host) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // A menu or a list opening over the edit takes no focus from it.
      if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        const int id = host_.IdOf(static_cast<QWidget*>(watched));
        if (id != kNoControl) {
          host_.Raise(id, event->type() == QEvent::FocusIn ? ControlEvent::kFocusIn
                                                           : ControlEvent::kFocusOut);
        }
      }
    }
    return false;
  }

 private:
  QtDialogHost& host_;
};

QtDialogHost::QtDialogHost(const res::DialogTemplate& dialog_template, QWidget* parent)
    : style_(dialog_template.style),
      child_(parent != nullptr && (dialog_template.style & res::kDialogChild) != 0) {
  Qt::WindowFlags flags = Qt::Widget;
  if (!child_) {
    // A window without a parent is a window of its own, with its own taskbar button.
    flags = parent == nullptr ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if ((style_ & res::kDialogCaption) != 0) flags |= Qt::WindowTitleHint;
    if ((style_ & res::kDialogSystemMenu) != 0) {
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((style_ & res::kDialogMinimiseBox) != 0) flags |= Qt::WindowMinimizeButtonHint;
  }
  dialog_ = new Window(*this, parent, flags);
  // A QDialog makes itself a window whatever its parent; a page is a child widget.
  if (child_) dialog_->setWindowFlags(Qt::Widget);
  built_ = BuildDialog(dialog_template, *dialog_);
  if (child_) dialog_->setAttribute(Qt::WA_StyledBackground, false);
  Bind();
  key_filter_ = std::make_unique<KeyFilter>(*this);
  qApp->installEventFilter(key_filter_.get());
}

QtDialogHost::~QtDialogHost() {
  Destroy();
  qApp->removeEventFilter(key_filter_.get());
  // A child dialog whose parent went first is gone already.
  delete dialog_.data();
}

void QtDialogHost::Bind() {
  focus_filter_ = std::make_unique<FocusFilter>(*this);
  for (const auto& [id, widget] : built_.controls()) {
    const int control = id;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      QObject::connect(button, &QAbstractButton::clicked, dialog_,
                       [this, control] { Raise(control, ControlEvent::kClicked); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      QObject::connect(edit, &QLineEdit::textChanged, dialog_,
                       [this, control] { Raise(control, ControlEvent::kTextChanged); });
      edit->installEventFilter(focus_filter_.get());
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
      QObject::connect(text, &QPlainTextEdit::textChanged, dialog_,
                       [this, control] { Raise(control, ControlEvent::kTextChanged); });
      text->installEventFilter(focus_filter_.get());
    } else if (auto* list = dynamic_cast<DropDownList*>(widget)) {
      list->on_drop_down = [this, control] { Raise(control, ControlEvent::kDropDown); };
      QObject::connect(list, &QComboBox::activated, dialog_,
                       [this, control] { Raise(control, ControlEvent::kSelectionChanged); });
    } else if (auto* tabs = dynamic_cast<TabControl*>(widget)) {
      QObject::connect(tabs->bar(), &QTabBar::currentChanged, dialog_, [this, control] {
        if (!programmatic_) Raise(control, ControlEvent::kSelectionChanged);
      });
    } else if (auto* spin = dynamic_cast<UpDownControl*>(widget)) {
      spin->on_step = [this, control](int position, int step) {
        return events_ == nullptr || events_->OnSpinStep(control, position, step);
      };
    }
  }
}

void QtDialogHost::Raise(int id, ControlEvent event) {
  if (events_ != nullptr && !destroyed_) events_->OnControl(id, event);
}

QWidget* QtDialogHost::Find(int id) const { return built_.Control(id); }

int QtDialogHost::IdOf(const QWidget* widget) const {
  for (; widget != nullptr && widget != dialog_.data(); widget = widget->parentWidget()) {
    for (const auto& [id, control] : built_.controls()) {
      if (control == widget) return id;
    }
  }
  return kNoControl;
}

bool QtDialogHost::Owns(const QObject* object) const {
  for (; object != nullptr; object = object->parent()) {
    if (object == dialog_.data()) return true;
    if (object->property(kHostProperty).isValid()) return false;  // another host's dialog
    // A window of its own over this one (a message box, a list's popup) keeps its keys.
    if (object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow()) return false;
  }
  return false;
}

// ---- lifetime ----

QDialog& QtDialogHost::dialog() const { return *dialog_; }

void QtDialogHost::Initialise() {
  if (events_ != nullptr) events_->OnInitDialog();
}

void QtDialogHost::CentreOnScreen() {
  if (centred_ || child_) return;
  centred_ = true;
  if ((style_ & res::kDialogCentred) == 0 || dialog_->parentWidget() != nullptr) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = dialog_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog_->move(frame.topLeft());
  }
}

void QtDialogHost::Show() {
  CentreOnScreen();
  dialog_->show();
  if (!child_ && !OffscreenPlatform()) {
    dialog_->raise();
    dialog_->activateWindow();
  }
}

int QtDialogHost::Exec() {
  CentreOnScreen();
  if (!ended_) dialog_->exec();
  Destroy();
  return result_;
}

void QtDialogHost::Destroy() {
  if (destroyed_) return;
  // From here on the controls raise no events: the window class reads them while it saves.
  destroyed_ = true;
  if (events_ != nullptr) events_->OnDestroy();
  SetWaitCursor(false);
  if (dialog_ != nullptr) dialog_->hide();
}

void QtDialogHost::Close() {
  if (!system_commands_enabled_ || destroyed_) return;  // busy: the close is greyed
  if (events_ != nullptr) events_->OnSystemCommand(kSystemCommandClose);
  // A window class that leaves the close command to the window system gets it as Cancel.
  if (!ended_) HandleCancel();
}

void QtDialogHost::HandleOk() {
  if (events_ == nullptr || events_->OnOk()) EndDialog(kResultOk);
}

void QtDialogHost::HandleCancel() {
  if (events_ == nullptr || events_->OnCancel()) EndDialog(kResultCancel);
}

void QtDialogHost::AfterPaint() {
  if (paint_pending_ || !on_paint) return;
  paint_pending_ = true;
  QTimer::singleShot(0, dialog_, [this] {
    paint_pending_ = false;
    if (on_paint && !destroyed_) on_paint();
  });
}

bool QtDialogHost::HandleKey(QObject* receiver, QEvent* event) {
  if (destroyed_ || events_ == nullptr) return false;
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  if (!receiver->isWidgetType() || !Owns(receiver)) return false;
  // A key that a widget leaves unused travels on to its parents, and the filter sees each of
  // those deliveries: the window class takes a key once, at its first one.
  if (!FirstReceiverOfKey(static_cast<QWidget*>(receiver))) return false;
  auto* key_event = static_cast<QKeyEvent*>(event);
  const KeyPress key = ToKeyPress(*key_event);
  if (event->type() == QEvent::ShortcutOverride) {
    // Alt with a digit is the window class's, never a mnemonic of some control: the key press
    // that follows goes to the window class.
    if (key.key == KeyPress::kDigit && key.alt) event->accept();
    return false;
  }
  if (events_->OnKey(key)) return true;
  // Enter in a multi-line edit is the dialog's Enter, as in a dialog's edits without their own
  // use for it.
  if (key.key == KeyPress::kEnter && qobject_cast<QPlainTextEdit*>(receiver) != nullptr &&
      key_event->modifiers() == Qt::NoModifier) {
    QKeyEvent copy(QEvent::KeyPress, key_event->key(), Qt::NoModifier);
    QCoreApplication::sendEvent(dialog_, &copy);
    return true;
  }
  return false;
}

// ---- controls ----

std::string QtDialogHost::Text(int id) const {
  QWidget* widget = Find(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return ToStd(edit->text());
  if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) return FromEditText(text->toPlainText());
  if (auto* label = qobject_cast<QLabel*>(widget)) return ToStd(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return ToStd(button->text());
  if (auto* list = qobject_cast<QComboBox*>(widget)) return ToStd(list->currentText());
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return ToStd(group->title());
  return {};
}

void QtDialogHost::SetText(int id, std::string_view text) {
  QWidget* widget = Find(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(ToQString(text));
    edit->setCursorPosition(0);
  } else if (auto* lines = qobject_cast<QPlainTextEdit*>(widget)) {
    lines->setPlainText(ToEditText(text));
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(ToQString(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(ToQString(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(ToQString(text));
  }
}

bool QtDialogHost::IsEnabled(int id) const {
  const QWidget* widget = Find(id);
  return widget != nullptr && !widget->testAttribute(Qt::WA_Disabled);
}

void QtDialogHost::SetEnabled(int id, bool enabled) {
  if (QWidget* widget = Find(id)) widget->setEnabled(enabled);
}

bool QtDialogHost::IsShown(int id) const {
  const QWidget* widget = Find(id);
  return widget != nullptr && !widget->isHidden();
}

void QtDialogHost::SetShown(int id, bool shown) {
  if (QWidget* widget = Find(id)) widget->setVisible(shown);
}

void QtDialogHost::SetFocus(int id) {
  if (QWidget* widget = Find(id)) widget->setFocus(Qt::OtherFocusReason);
}

int QtDialogHost::FocusedControl() const {
  const QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) focus = dialog_->window()->focusWidget();
  if (focus == nullptr || !Owns(focus)) return kNoControl;
  return IdOf(focus);
}

bool QtDialogHost::IsChecked(int id) const {
  const auto* button = qobject_cast<QAbstractButton*>(Find(id));
  return button != nullptr && button->isChecked();
}

void QtDialogHost::SetChecked(int id, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(Find(id));
  if (button == nullptr) return;
  // The window system lets the program uncheck every button of a group; Qt's exclusive groups
  // do not, for the moment of the change.
  QButtonGroup* group = button->group();
  const bool exclusive = group != nullptr && group->exclusive();
  if (exclusive && !checked) group->setExclusive(false);
  button->setChecked(checked);
  if (exclusive && !checked) group->setExclusive(true);
}

void QtDialogHost::SetSelection(int id, int start, int end) {
  QWidget* widget = Find(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    const int length = static_cast<int>(edit->text().size());
    const int from = std::clamp(start, 0, length);
    const int to = end < 0 ? length : std::clamp(end, from, length);
    edit->setSelection(from, to - from);
  } else if (auto* lines = qobject_cast<QPlainTextEdit*>(widget)) {
    QTextCursor cursor = lines->textCursor();
    const int length = static_cast<int>(lines->toPlainText().size());
    cursor.setPosition(std::clamp(start, 0, length));
    cursor.setPosition(end < 0 ? length : std::clamp(end, 0, length), QTextCursor::KeepAnchor);
    lines->setTextCursor(cursor);
    lines->ensureCursorVisible();
  }
}

void QtDialogHost::AppendText(int id, std::string_view text) {
  QWidget* widget = Find(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(edit->text() + ToQString(text));
    edit->end(false);
  } else if (auto* lines = qobject_cast<QPlainTextEdit*>(widget)) {
    lines->moveCursor(QTextCursor::End);
    lines->insertPlainText(ToEditText(text));
    lines->ensureCursorVisible();
  }
}

void QtDialogHost::ClearList(int id) {
  if (auto* list = qobject_cast<QComboBox*>(Find(id))) list->clear();
}

int QtDialogHost::AddListEntry(int id, std::string_view text) {
  auto* list = qobject_cast<QComboBox*>(Find(id));
  if (list == nullptr) return -1;
  const QString entry = ToQString(text);
  int at = list->count();
  const auto* sortable = dynamic_cast<DropDownList*>(list);
  if (sortable != nullptr && sortable->sorted()) {
    for (int i = 0; i < list->count(); ++i) {
      if (CompareIgnoringCase(list->itemText(i), entry) > 0) {
        at = i;
        break;
      }
    }
  }
  const bool was_empty = list->count() == 0;
  list->insertItem(at, entry);
  // A new entry selects nothing: the first one added to an empty list leaves it without a
  // selection until the program or the user makes one.
  if (was_empty) list->setCurrentIndex(-1);
  return at;
}

int QtDialogHost::ListCount(int id) const {
  const auto* list = qobject_cast<QComboBox*>(Find(id));
  return list != nullptr ? list->count() : 0;
}

std::string QtDialogHost::ListEntry(int id, int index) const {
  const auto* list = qobject_cast<QComboBox*>(Find(id));
  if (list == nullptr || index < 0 || index >= list->count()) return {};
  return ToStd(list->itemText(index));
}

int QtDialogHost::SelectedIndex(int id) const {
  const auto* list = qobject_cast<QComboBox*>(Find(id));
  return list != nullptr ? list->currentIndex() : -1;
}

void QtDialogHost::SelectIndex(int id, int index) {
  auto* list = qobject_cast<QComboBox*>(Find(id));
  if (list == nullptr) return;
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

void QtDialogHost::SetSpinBuddy(int spin_id, int edit_id) {
  if (auto* spin = dynamic_cast<UpDownControl*>(Find(spin_id))) spin->SetBuddy(Find(edit_id));
}

void QtDialogHost::SetSpinRange(int id, int low, int high) {
  if (auto* spin = dynamic_cast<UpDownControl*>(Find(id))) spin->SetRange(low, high);
}

void QtDialogHost::SetSpinPosition(int id, int position) {
  if (auto* spin = dynamic_cast<UpDownControl*>(Find(id))) spin->SetPosition(position);
}

int QtDialogHost::SpinPosition(int id) const {
  const auto* spin = dynamic_cast<UpDownControl*>(Find(id));
  return spin != nullptr ? spin->position() : 0;
}

void QtDialogHost::AddTab(int id, std::string_view text) {
  auto* tabs = dynamic_cast<TabControl*>(Find(id));
  if (tabs == nullptr) return;
  programmatic_ = true;
  tabs->bar()->addTab(ToQString(text));
  programmatic_ = false;
}

int QtDialogHost::SelectedTab(int id) const {
  const auto* tabs = dynamic_cast<TabControl*>(Find(id));
  return tabs != nullptr ? tabs->bar()->currentIndex() : -1;
}

void QtDialogHost::SelectTab(int id, int index) {
  auto* tabs = dynamic_cast<TabControl*>(Find(id));
  if (tabs == nullptr) return;
  programmatic_ = true;
  tabs->bar()->setCurrentIndex(index);
  programmatic_ = false;
}

void QtDialogHost::SetProgress(int id, int percent) {
  if (auto* bar = qobject_cast<QProgressBar*>(Find(id))) {
    bar->setValue(std::clamp(percent, bar->minimum(), bar->maximum()));
  }
}

int QtDialogHost::TextWidth(int id, std::string_view text) const {
  // The control's own font, in which the text is drawn, is the desktop's variable-pitch font.
  const QWidget* widget = Find(id);
  const QFontMetrics metrics(widget != nullptr ? widget->font() : QApplication::font());
  return metrics.horizontalAdvance(ToQString(text));
}

int QtDialogHost::ClientWidth(int id) const {
  const QWidget* widget = Find(id);
  return widget != nullptr ? widget->contentsRect().width() : 0;
}

// ---- the window ----

void QtDialogHost::SetWindowShown(bool shown) { dialog_->setVisible(shown); }

void QtDialogHost::SetWindowEnabled(bool enabled) { dialog_->setEnabled(enabled); }

void QtDialogHost::SetWaitCursor(bool wait) {
  wait_cursor_.Show(wait);
}

void QtDialogHost::AddSystemCommand(int command, std::string_view text) {
  if (system_menu_ == nullptr) {
    // The window system's menu of the window is no business of a Qt program; the commands go
    // into a menu of the dialog itself: a small button in the top-right corner and the
    // dialog's context menu.
    system_menu_ = new QMenu(dialog_);
    menu_button_ = new QToolButton(dialog_);
    menu_button_->setText(QStringLiteral("?"));
    menu_button_->setToolTip(QStringLiteral("Menu"));
    menu_button_->setMenu(system_menu_);
    menu_button_->setPopupMode(QToolButton::InstantPopup);
    menu_button_->setFocusPolicy(Qt::NoFocus);
    menu_button_->setObjectName(QStringLiteral("system_menu"));
    const DialogUnits units(dialog_->font());
    const QRect corner = units.ToPixels(0, 0, kMenuButtonUnits, kMenuButtonUnits);
    const int width = std::max(corner.width(), menu_button_->sizeHint().width());
    menu_button_->setGeometry(dialog_->width() - width - 1, 1, width, corner.height());
    dialog_->setContextMenuPolicy(Qt::ActionsContextMenu);
  }
  const QString label = ToQString(text);
  auto* action = new QAction(label, dialog_);
  action->setShortcut(ShortcutOf(label));
  action->setShortcutContext(Qt::WindowShortcut);
  action->setEnabled(system_commands_enabled_);
  QObject::connect(action, &QAction::triggered, dialog_, [this, command] {
    if (events_ != nullptr && system_commands_enabled_ && !destroyed_) {
      events_->OnSystemCommand(command);
    }
  });
  system_menu_->addAction(action);
  dialog_->addAction(action);
  system_actions_[command] = action;
}

void QtDialogHost::SetSystemCommandsEnabled(bool enabled) {
  system_commands_enabled_ = enabled;
  for (const auto& [command, action] : system_actions_) action->setEnabled(enabled);
}

void QtDialogHost::EndDialog(int result) {
  ended_ = true;
  result_ = result;
  dialog_->done(result);
}

MessageAnswer QtDialogHost::ShowMessage(std::string_view text, MessageButtons buttons,
                                        MessageIcon icon) {
  const QMessageBox::Icon shown = icon == MessageIcon::kStop       ? QMessageBox::Critical
                                  : icon == MessageIcon::kQuestion ? QMessageBox::Question
                                                                   : QMessageBox::NoIcon;
  const QMessageBox::StandardButtons offered =
      buttons == MessageButtons::kYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
  QMessageBox box(shown, QGuiApplication::applicationDisplayName(), ToQString(text), offered,
                  dialog_->isVisible() ? dialog_->window() : nullptr);
  box.setTextFormat(Qt::PlainText);
  const int answer = box.exec();
  if (buttons == MessageButtons::kOk) return MessageAnswer::kOk;
  return answer == QMessageBox::Yes ? MessageAnswer::kYes : MessageAnswer::kNo;
}

void QtDialogHost::PrepareFileDialog(QFileDialog& chooser, const FileDialogRequest& request,
                                     bool save) const {
  // Without a title of its own the dialog keeps the toolkit's ("Open", "Save As").
  if (!request.title.empty()) chooser.setWindowTitle(ToQString(request.title));
  chooser.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  chooser.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (OffscreenPlatform()) chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setNameFilters(QtNameFilters(request.filter));
  const QFileInfo initial(ToQString(request.initial_path));
  if (!request.initial_directory.empty()) {
    chooser.setDirectory(ToQString(request.initial_directory));
  } else if (!request.initial_path.empty()) {
    chooser.setDirectory(initial.absolutePath());
  }
  if (!request.initial_path.empty()) chooser.selectFile(initial.fileName());
}

std::optional<std::string> QtDialogHost::ChooseFileToOpen(const FileDialogRequest& request) {
  QFileDialog chooser(dialog_->window());
  PrepareFileDialog(chooser, request, false);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return ToStd(chooser.selectedFiles().front());
}

std::optional<FileChoice> QtDialogHost::ChooseFileToSave(const FileDialogRequest& request) {
  QFileDialog chooser(dialog_->window());
  PrepareFileDialog(chooser, request, true);
  const QStringList filters = chooser.nameFilters();
  for (;;) {
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
      return std::nullopt;
    }
    const QString path = chooser.selectedFiles().front();
    const QFileInfo chosen(path);
    const QFileInfo folder(chosen.absolutePath());
    const bool writable = chosen.exists() ? chosen.isWritable() : folder.isWritable();
    if (writable) {
      const int filter = static_cast<int>(filters.indexOf(chooser.selectedNameFilter()));
      return FileChoice{ToStd(path), std::max(filter, 0) + 1};
    }
    // As the window system's save dialog refuses a file it cannot write: asked again.
    QMessageBox::warning(&chooser, QGuiApplication::applicationDisplayName(),
                         QStringLiteral("%1\nThe file cannot be written.").arg(path));
  }
}

}  // namespace veldor::frontend
