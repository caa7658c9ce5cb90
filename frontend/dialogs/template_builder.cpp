#include "dialogs/template_builder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <qdrawutil.h>
#include <vector>

namespace veldor::frontend {
namespace {

using res::ControlKind;
using res::ControlTemplate;

constexpr int kUnitsPerCharacter = 4;
constexpr int kUnitsPerLine = 8;
// The average character width of a dialog font is that of the 52 letters, rounded.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;
// The window system's icon sizes.
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
// The height in dialog units from which a label holds two lines of text.
constexpr int kTwoLines = 16;

QString ToQString(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Group boxes as the templates were drawn for: the frame's top line runs through the middle of
// the title, which stands in a gap of the line near its left end, so that the box frames the
// controls from just below its title. The toolkit's own styles draw the title above the frame,
// which then starts lower and cuts through the first row of controls.
class GroupBoxStyle final : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl part, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const QRect rect = box->rect;
    const int title = box->text.isEmpty() ? 0 : box->fontMetrics.height();
    switch (part) {
      case SC_GroupBoxFrame:
        return rect.adjusted(0, title / 2, 0, 0);
      case SC_GroupBoxLabel: {
        const int indent = box->fontMetrics.averageCharWidth();
        const int width = box->fontMetrics.horizontalAdvance(VisibleTitle(box->text)) + indent;
        return QRect(rect.left() + indent, rect.top(),
                     std::min(width, std::max(0, rect.width() - 2 * indent)), title);
      }
      case SC_GroupBoxContents:
        return rect.adjusted(1, std::max(title, 1), -1, -1);
      default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // An etched line, as dialogs frame their groups (the styles' own group frames keep room
    // for a title above them).
    qDrawShadeRect(painter, subControlRect(control, option, SC_GroupBoxFrame, widget),
                   box->palette, true, 1, 0);
    if (box->text.isEmpty()) return;
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    painter->fillRect(label, box->palette.window());
    proxy()->drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
                          (box->state & State_Enabled) != 0, box->text, QPalette::WindowText);
  }

 private:
  static QString VisibleTitle(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
  }
};

// One for all group boxes, gone with the application.
QStyle* GroupBoxStyleInstance() {
  static QPointer<GroupBoxStyle> style;
  if (style.isNull()) {
    style = new GroupBoxStyle;
    style->setParent(QCoreApplication::instance());
  }
  return style.data();
}

bool Has(const ControlTemplate& control, unsigned style) { return (control.style & style) != 0; }

// Controls that the keyboard reaches, to which a label's mnemonic leads.
bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
    case ControlKind::kEdit:
    case ControlKind::kDropDownList:
    case ControlKind::kTabControl:
      return true;
    default:
      return false;
  }
}

QWidget* CreateEdit(const ControlTemplate& control, QWidget& parent) {
  const bool read_only = Has(control, res::kStyleReadOnly);
  if (Has(control, res::kStyleMultiLine)) {
    auto* edit = new QPlainTextEdit(ToQString(control.text), &parent);
    edit->setReadOnly(read_only);
    if (read_only) edit->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                                 Qt::TextSelectableByMouse);
    edit->setTabChangesFocus(true);  // Tab leaves the edit, as in every dialog
    return edit;
  }
  auto* edit = new QLineEdit(ToQString(control.text), &parent);
  edit->setReadOnly(read_only);
  if (Has(control, res::kStyleRightAligned)) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (Has(control, res::kStyleCentred)) edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  return edit;
}

// The templates write "&x" for a mnemonic and "&&" for an ampersand, as Qt's buttons and boxes
// read them; statics that the program writes into show their text as it is.
QWidget* CreateControl(const ControlTemplate& control, QWidget& parent) {
  const QString text = ToQString(control.text);
  const bool centred = Has(control, res::kStyleCentred);
  const bool right = Has(control, res::kStyleRightAligned);
  switch (control.kind) {
    case ControlKind::kLabel:
    case ControlKind::kStatic: {
      auto* label = new QLabel(text, &parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment((centred ? Qt::AlignHCenter
                           : right ? Qt::AlignRight
                                   : Qt::AlignLeft) |
                          Qt::AlignTop);
      // A label of more than one line wraps its words; a one-line label keeps its text on its
      // line (BuildDialog gives it the room the desktop's font needs).
      label->setWordWrap(!Has(control, res::kStyleNoWordWrap) &&
                         control.kind == ControlKind::kLabel && control.height >= kTwoLines);
      if (Has(control, res::kStyleSunken)) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment((label->alignment() & ~Qt::AlignTop) | Qt::AlignVCenter);
        label->setMargin(1);
      }
      return label;
    }
    case ControlKind::kGroupBox: {
      auto* group = new QGroupBox(text, &parent);
      group->setStyle(GroupBoxStyleInstance());
      return group;
    }
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, &parent);
      // Only the template's default button is one; Enter on another focused button is the
      // dialog's to pass on (QtDialogHost), not a button that Qt promotes to the default.
      button->setAutoDefault(false);
      button->setDefault(Has(control, res::kStyleDefaultButton));
      return button;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(text, &parent);
    case ControlKind::kRadioButton: {
      auto* radio = new QRadioButton(text, &parent);
      radio->setAutoExclusive(false);  // the template's groups decide (BuildDialog)
      return radio;
    }
    case ControlKind::kEdit:
      return CreateEdit(control, parent);
    case ControlKind::kDropDownList: {
      auto* list = new DropDownList(Has(control, res::kStyleSorted), &parent);
      list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      return list;
    }
    case ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(&parent);
      bar->setRange(0, 100);
      bar->setTextVisible(false);  // a bar, without a percentage written over it
      bar->setValue(0);
      return bar;
    }
    case ControlKind::kTabControl:
      return new TabControl(&parent);
    case ControlKind::kSpin:
      return new UpDownControl(&parent);
    case ControlKind::kIcon: {
      auto* icon = new QLabel(&parent);
      icon->setPixmap(ProgramIcon().pixmap(kLargeIcon, kLargeIcon));
      icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return icon;
    }
  }
  return new QWidget(&parent);
}

// The height of a drop-down list in a template is that of the list when open; the closed box
// has the height of one line.
QRect ControlRect(const ControlTemplate& control, const DialogUnits& units, const QWidget& widget) {
  QRect rect = units.ToPixels(control.x, control.y, control.width, control.height);
  if (control.kind == ControlKind::kDropDownList) {
    rect.setHeight(std::max(widget.sizeHint().height(), units.ToPixels(0, 0, 0, 12).height()));
  }
  // The templates' labels are as wide as their texts in the font they were drawn for; in a
  // wider desktop font a one-line label grows to the right rather than lose its end.
  if (control.kind == ControlKind::kLabel && control.height < kTwoLines) {
    rect.setWidth(std::max(rect.width(), widget.sizeHint().width()));
  }
  return rect;
}

void DrawChip(QPixmap& pixmap) {
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const int size = pixmap.width();
  const double pin = size / 8.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xB0, 0xB0, 0xB0));
  for (int i = 0; i < 3; ++i) {
    const double at = size * (0.28 + 0.22 * i) - pin / 2;
    painter.drawRect(QRectF(at, 0, pin, size));
    painter.drawRect(QRectF(0, at, size, pin));
  }
  painter.setBrush(QColor(0x20, 0x30, 0x60));
  painter.drawRoundedRect(QRectF(size * 0.15, size * 0.15, size * 0.7, size * 0.7), size * 0.08,
                          size * 0.08);
  painter.setBrush(QColor(0xF0, 0xC0, 0x30));
  painter.drawEllipse(QRectF(size * 0.22, size * 0.22, size * 0.12, size * 0.12));
}

// The text a control shows: a mnemonic's "&" is not drawn, "&&" is one ampersand.
QString VisibleText(const ControlTemplate& control) {
  QString text = ToQString(control.text);
  if (control.kind == ControlKind::kLabel && Has(control, res::kStyleNoPrefix)) return text;
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The width in pixels that the control's template text needs in the widget's font, with the
// widget's own parts (a check mark, a button's margins); 0 for a control without a text of one
// line to fit.
int NeededWidth(const ControlTemplate& control, QWidget& widget) {
  if (control.text.empty()) return 0;
  const QFontMetrics metrics(widget.font());
  const int text = metrics.horizontalAdvance(VisibleText(control));
  switch (control.kind) {
    case ControlKind::kLabel:
    case ControlKind::kStatic: {
      if (control.kind == ControlKind::kLabel && control.height >= kTwoLines) return 0;
      const auto& label = static_cast<QLabel&>(widget);
      return text + 2 * (label.frameWidth() + label.margin());
    }
    case ControlKind::kPushButton:
      return text + 2 * widget.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &widget);
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
      return widget.sizeHint().width();
    case ControlKind::kGroupBox:
      return text + 2 * metrics.averageCharWidth();
    default:
      return 0;
  }
}

// The templates were drawn for a narrow bitmap font. How much wider than the font's own base
// the x unit must be so that every text of every window of the program fits its control; the
// same for all windows, so that the pages still fill the main dialog's tab control.
double TextFitScale(const QFont& font, int font_base_x) {
  static std::map<QString, double> known;
  const QString key = font.toString();
  if (const auto found = known.find(key); found != known.end()) return found->second;
  QWidget scratch;
  scratch.setFont(font);
  double scale = 1.0;
  for (const res::DialogTemplate* dialog_template : res::ProgramTemplates()) {
    for (const ControlTemplate& control : dialog_template->controls) {
      if (control.text.empty() || control.width <= 0) continue;
      const std::unique_ptr<QWidget> widget(CreateControl(control, scratch));
      const int needed = NeededWidth(control, *widget);
      const double room = static_cast<double>(control.width * font_base_x) / kUnitsPerCharacter;
      scale = std::max(scale, needed / room);
    }
  }
  known.emplace(key, scale);
  return scale;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
  const int font_base_x = std::max(1, (alphabet / (kAlphabetLength / 2) + 1) / 2);
  base_x_ = font_base_x * TextFitScale(font, font_base_x);
  base_y_ = std::max(1, metrics.height());
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  const double per_unit = base_x_ / kUnitsPerCharacter;
  const auto pixels = [per_unit](int units) {
    return static_cast<int>(std::lround(units * per_unit));
  };
  return QRect(pixels(x), y * base_y_ / kUnitsPerLine, pixels(width),
               height * base_y_ / kUnitsPerLine);
}

// ---- the drop-down list ----

void DropDownList::showPopup() {
  if (on_drop_down) on_drop_down();
  QComboBox::showPopup();
}

// ---- the tab control ----

TabControl::TabControl(QWidget* parent)
    : QWidget(parent), bar_(new QTabBar(this)), display_area_(new QFrame(this)) {
  bar_->setExpanding(false);  // tabs as wide as their texts, the row ragged on the right
  bar_->setDrawBase(false);
  bar_->setFocusPolicy(Qt::TabFocus);
  display_area_->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  display_area_->setAutoFillBackground(false);
}

void TabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int tabs = bar_->sizeHint().height();
  bar_->setGeometry(0, 0, width(), tabs);
  display_area_->setGeometry(0, tabs - 1, width(), std::max(0, height() - tabs + 1));
}

void TabControl::PlaceAfterTabs(QWidget& page) {
  // The window's keyboard order is one ring of all its widgets, in the order they were made:
  // the page's controls, made after all of the dialog's, stand at its end.
  std::vector<QWidget*> controls;
  for (QWidget* widget = page.nextInFocusChain(); widget != &page;
       widget = widget->nextInFocusChain()) {
    if (page.isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) != 0) {
      controls.push_back(widget);
    }
  }
  QWidget* previous = bar_;
  for (QWidget* control : controls) {
    QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

// ---- the up-down control ----

UpDownControl::UpDownControl(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (QToolButton* button : {up_, down_}) {
    button->setArrowType(button == up_ ? Qt::UpArrow : Qt::DownArrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
  }
  QObject::connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  QObject::connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  setFocusPolicy(Qt::NoFocus);
}

void UpDownControl::SetRange(int low, int high) {
  low_ = low;
  high_ = high;
  SetPosition(position_);
}

void UpDownControl::SetPosition(int position) {
  position_ = std::clamp(position, std::min(low_, high_), std::max(low_, high_));
}

void UpDownControl::Step(int step) {
  if (!isEnabled()) return;
  if (on_step && !on_step(position_, step)) return;
  SetPosition(position_ + step);
}

void UpDownControl::SetBuddy(QWidget* buddy) {
  if (buddy_ != nullptr) buddy_->removeEventFilter(this);
  buddy_ = buddy;
  if (buddy_ == nullptr) return;
  buddy_->installEventFilter(this);
  // At the buddy's right edge, as high as the buddy; the buddy gives up the room.
  const QRect edit = buddy_->geometry();
  const int own = width();
  setGeometry(edit.right() - own + 1, edit.top(), own, edit.height());
  buddy_->setGeometry(edit.left(), edit.top(), edit.width() - own, edit.height());
  raise();
}

bool UpDownControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        Step(key->key() == Qt::Key_Up ? +1 : -1);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void UpDownControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

void UpDownControl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A disabled up-down control makes no steps, with the mouse or with its buddy's keys.
  if (event->type() == QEvent::EnabledChange) {
    up_->setEnabled(isEnabled());
    down_->setEnabled(isEnabled());
  }
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {kSmallIcon, kLargeIcon}) {
    QPixmap pixmap(size, size);
    DrawChip(pixmap);
    icon.addPixmap(pixmap);
  }
  return icon;
}

// ---- building ----

QWidget* BuiltDialog::Control(int id) const {
  const auto found = controls_.find(id);
  return found != controls_.end() ? found->second : nullptr;
}

BuiltDialog BuildDialog(const res::DialogTemplate& dialog_template, QWidget& dialog) {
  // The templates name a Windows bitmap font; the desktop's own dialog font takes its place,
  // and every position follows from its metrics.
  const DialogUnits units(dialog.font());
  BuiltDialog built;
  dialog.setWindowTitle(ToQString(dialog_template.caption));
  const QRect size = units.ToPixels(0, 0, dialog_template.width, dialog_template.height);
  dialog.setFixedSize(size.width(), size.height());

  std::vector<QWidget*> widgets;
  QButtonGroup* radio_group = nullptr;
  for (const ControlTemplate& control : dialog_template.controls) {
    QWidget* widget = CreateControl(control, dialog);
    widget->setGeometry(ControlRect(control, units, *widget));
    widgets.push_back(widget);
    if (control.id != res::kNoControlId) {
      widget->setObjectName(QString::number(control.id));
      built.Add(control.id, widget);
    }
    if (Has(control, res::kStyleHidden)) widget->hide();
    // A group of radio buttons runs from a group start (or the first of a run of radio
    // buttons) to the next group start; one of a group is checked at a time.
    if (control.kind == ControlKind::kRadioButton) {
      if (radio_group == nullptr || Has(control, res::kStyleGroupStart)) {
        radio_group = new QButtonGroup(&dialog);
        radio_group->setExclusive(true);
      }
      radio_group->addButton(static_cast<QRadioButton*>(widget));
    } else if (control.kind != ControlKind::kLabel && control.kind != ControlKind::kGroupBox) {
      radio_group = nullptr;
    }
  }

  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const ControlTemplate& control = dialog_template.controls[i];
    // A group box frames controls that follow it or come before it in the keyboard's order:
    // it lies under all of them.
    if (control.kind == ControlKind::kGroupBox) widgets[i]->lower();
    // A label's mnemonic moves the focus to the next control that takes it.
    if (control.kind == ControlKind::kLabel && !Has(control, res::kStyleNoPrefix) &&
        control.text.find('&') != std::string_view::npos) {
      for (std::size_t j = i + 1; j < widgets.size(); ++j) {
        if (TakesFocus(dialog_template.controls[j].kind)) {
          static_cast<QLabel*>(widgets[i])->setBuddy(widgets[j]);
          break;
        }
      }
    }
  }
  return built;
}

}  // namespace veldor::frontend
