#include "ui/LabelTextWindow.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "platform/widgets/Application.h"
#include "ui/DesignScale.h"

// A caption and nothing else on it: no system menu, no close box, no minimize or maximize.
LabelTextWindow::LabelTextWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  SetUpWindow(this, "Form2", QStringLiteral("Надпись"), 552, 101);
  const DesignScale s(this);
  Edit1 = Named(new QLineEdit(this), "Edit1");
  Edit1->setGeometry(s.Rect(8, 16, 529, 24));
  Button1 = Named(new QPushButton(QStringLiteral("Ок"), this), "Button1");
  Button1->setGeometry(s.Rect(224, 56, 75, 25));
  setTabOrder(Edit1, Button1);
  Edit1->setFocus();

  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
}

void LabelTextWindow::Button1Click() { close(); }

void LabelTextWindow::keyPressEvent(QKeyEvent* event) {
  // The edit field and the button pass Enter on (a button outside a dialog class takes only
  // the space bar); here it does what the button does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    RunHandler([this] { Button1Click(); });
    return;
  }
  QWidget::keyPressEvent(event);
}
