#include "dialogs/template_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <algorithm>

namespace veldor::frontend {
namespace {

using res::ControlKind;
using res::ControlTemplate;

constexpr int kUnitsPerCharacter = 4;
constexpr int kUnitsPerLine = 8;
// The average character width of a dialog font is that of the 52 letters, rounded.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;

QString ToQString(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The templates write "&x" for a mnemonic and "&&" for an ampersand, as Qt's buttons and boxes
// read them; labels show their text as it is.
QWidget* CreateControl(const ControlTemplate& control, QWidget& parent) {
  const QString text = ToQString(control.text);
  const bool centred = (control.style & res::kStyleCentred) != 0;
  const bool right = (control.style & res::kStyleRightAligned) != 0;
  switch (control.kind) {
    case ControlKind::kLabel:
    case ControlKind::kStatic: {
      auto* label = new QLabel(text, &parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment((centred ? Qt::AlignHCenter
                           : right ? Qt::AlignRight
                                   : Qt::AlignLeft) |
                          Qt::AlignTop);
      label->setWordWrap((control.style & res::kStyleNoWordWrap) == 0 &&
                         control.kind == ControlKind::kLabel);
      if ((control.style & res::kStyleSunken) != 0) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      }
      return label;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(text, &parent);
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, &parent);
      button->setDefault((control.style & res::kStyleDefaultButton) != 0);
      return button;
    }
    case ControlKind::kCheckBox:
      return new QCheckBox(text, &parent);
    case ControlKind::kRadioButton:
      return new QRadioButton(text, &parent);
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, &parent);
      edit->setReadOnly((control.style & res::kStyleReadOnly) != 0);
      if (right) edit->setAlignment(Qt::AlignRight);
      return edit;
    }
    case ControlKind::kDropDownList:
      return new QComboBox(&parent);
    case ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(&parent);
      bar->setRange(0, 100);
      bar->setTextVisible(false);  // a bar, without a percentage written over it
      bar->reset();
      return bar;
    }
    case ControlKind::kTabControl:
    case ControlKind::kSpin:
    case ControlKind::kIcon:
      return new QWidget(&parent);
  }
  return new QWidget(&parent);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
  base_x_ = std::max(1, (alphabet / (kAlphabetLength / 2) + 1) / 2);
  base_y_ = std::max(1, metrics.height());
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return QRect(x * base_x_ / kUnitsPerCharacter, y * base_y_ / kUnitsPerLine,
               width * base_x_ / kUnitsPerCharacter, height * base_y_ / kUnitsPerLine);
}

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
  for (const ControlTemplate& control : dialog_template.controls) {
    QWidget* widget = CreateControl(control, dialog);
    widget->setGeometry(units.ToPixels(control.x, control.y, control.width, control.height));
    if (control.id != res::kNoControlId) {
      widget->setObjectName(QString::number(control.id));
      built.Add(control.id, widget);
    }
  }
  return built;
}

}  // namespace veldor::frontend
