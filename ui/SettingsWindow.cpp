#include "ui/SettingsWindow.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "core/Figures.h"
#include "core/NumberText.h"
#include "core/SceneSettings.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ColorDialog.h"
#include "platform/widgets/Conversion.h"
#include "platform/widgets/NarrowBox.h"
#include "ui/DesignScale.h"

SettingsWindow::SettingsWindow(SettingsHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host) {
  // The rate limit of the measurement cycles sits below the button, so that nothing above moves.
  SetUpWindow(this, "Form4", QStringLiteral("Form4"), 208, 189);
  const DesignScale s(this);

  auto field = [&](const char* name, const QString& text, int top) {
    auto* edit = Named(new QLineEdit(text, this), name);
    edit->setGeometry(s.Rect(8, top, 33, 24));
    MakeNarrowBox(edit);
    return edit;
  };
  auto caption = [&](const char* name, const QString& text, int top) {
    auto* label = Named(new QLabel(text, this), name);
    label->move(s(48), s(top + 4));
    label->adjustSize();
    return label;
  };

  Button1 = Named(new QPushButton(QStringLiteral("OK"), this), "Button1");
  Button1->setGeometry(s.Rect(24, 115, 161, 25));
  Edit1 = field("Edit1", IntToQText(kDefaultSettings.cursorSize), 8);
  Label1 = caption("Label1", QStringLiteral("Размер курсора"), 8);
  Edit2 = field("Edit2", IntToQText(kDefaultSettings.cursorColor), 42);
  Label4 = caption("Label4", QStringLiteral("Цвет курсора"), 42);
  Edit5 = field("Edit5", RealToQText(kDefaultSettings.unitLength), 76);
  Label7 = caption("Label7", QStringLiteral("Длинна одной единцы"), 76);
  RateLimitEdit = field("RateLimitEdit", QString(), 150);
  RateLimitLabel =
      caption("RateLimitLabel", QStringLiteral("Предел скорости осадки, в сутки"), 150);
  RateLimitEdit->setToolTip(QStringLiteral("Пусто — без предела"));
  setTabOrder(Button1, Edit1);
  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Edit5);
  setTabOrder(Edit5, RateLimitEdit);
  Button1->setFocus();

  ColorDialog1 = new ColorDialog(this);
  ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));

  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
  connect(Edit1, &QLineEdit::textChanged, this, [this] { RunHandler([this] { Edit1Change(); }); });
  connect(Edit2, &QLineEdit::textChanged, this, [this] { RunHandler([this] { Edit2Change(); }); });
  connect(Edit5, &QLineEdit::textChanged, this, [this] { RunHandler([this] { Edit5Change(); }); });
  connect(RateLimitEdit, &QLineEdit::textChanged, this,
          [this] { RunHandler([this] { RateLimitEditChange(); }); });
  // After each handler, also one that failed: the field shows whether the program took it.
  for (QLineEdit* edit : {Edit1, Edit2, Edit5, RateLimitEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { host_.SettingsFieldEdited(); });
  Edit2->installEventFilter(this);
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit2 && event->type() == QEvent::FocusIn) {
    // Entering the field from another control, not the window coming back to the front.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
        reason != Qt::MenuBarFocusReason) {
      // The chooser opens once the focus change is complete.
      QTimer::singleShot(0, this, [this] { RunHandler([this] { Edit2Enter(); }); });
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The window opens with the focus on its button, every time.
void SettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Button1->setFocus();
}

void SettingsWindow::Button1Click() { close(); }

void SettingsWindow::Edit1Change() {
  // The marker of the old size comes off the picture before the size changes.
  host_.TakeMarkerOff();
  host_.SetCursorSize(StrToInt(Edit1->text()));
}

void SettingsWindow::Edit2Change() { host_.SetCursorColor(StrToInt(Edit2->text())); }

void SettingsWindow::Edit2Enter() {
  if (focusWidget() != Edit2) return;
  const auto colour = ColorDialog1->Execute();
  if (!colour) return;
  Edit2->setText(IntToQText(*colour));
  // Leave the field, so that entering it again opens the chooser again, and go to the main
  // window.
  Button1->setFocus();
  host_.ReturnFromSettings();
}

void SettingsWindow::Edit5Change() { host_.SetUnitLength(StrToFloat(Edit5->text())); }

void SettingsWindow::RateLimitEditChange() {
  const QString text = RateLimitEdit->text().trimmed();
  if (text.isEmpty()) {
    host_.SetRateLimit(kNotSet);
    return;
  }
  if (const std::optional<double> limit = QTextToReal(text)) host_.SetRateLimit(*limit);
}
