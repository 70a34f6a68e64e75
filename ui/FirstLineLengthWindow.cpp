/*
 * Builds a small fixed-size window with one edit field, whose Ok button just closes it; the text
 * is neither checked nor passed on here.
 */
#include "ui/FirstLineLengthWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/widgets/Application.h"
#include "ui/DesignScale.h"

// Qt::Dialog makes this a window of its own even when it has a parent.
FirstLineLengthWindow::FirstLineLengthWindow(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  // Comes first because it sets the font that the label inherits and adjustSize measures.
  SetUpWindow(this, "Form3", QStringLiteral("ВВедите"), 240, 120);
  const DesignScale s(this);
  Label1 = Named(new QLabel(QStringLiteral("Длина первой линии"), this), "Label1");
  Label1->move(s(16), s(12));
  Label1->adjustSize();
  Edit1 = Named(new QLineEdit(this), "Edit1");
  Edit1->setGeometry(s.Rect(16, 36, 208, 24));
  Button1 = Named(new QPushButton(QStringLiteral("Ok"), this), "Button1");
  Button1->setGeometry(s.Rect(82, 78, 75, 25));
  setTabOrder(Edit1, Button1);
  Edit1->setFocus();

  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
}

void FirstLineLengthWindow::Button1Click() { close(); }
