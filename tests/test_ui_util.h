#pragma once
// Helpers of the window tests: the program's windows, a clean scene, and answers to modal
// windows given from a timer while the code under test waits in its nested loop.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "Cursor.h"
#include "NumberText.h"
#include "PictureControl.h"
#include "ProgramWindows.h"
#include "Scene.h"
#include "Tools.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

// Hands the next modal window that shows up to `answer`, once. Returns a flag that turns
// true when it has been answered.
inline std::shared_ptr<bool> AnswerNextModal(std::function<void(QWidget*)> answer) {
  auto answered = std::make_shared<bool>(false);
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, answered] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    *answered = true;
    answer(w);
  });
  timer->start(10);
  return answered;
}

// Types `text` into an empty name field as the user would, and closes the completion list
// that typing opens (it would take Enter for itself). False when the field does not show the
// text typed.
inline bool TypeInto(QLineEdit* name, const QString& text) {
  // The field has the keyboard, as when the user types into it.
  QApplication::setActiveWindow(name->window());
  name->setFocus(Qt::OtherFocusReason);
  name->selectAll();
  QTest::keyClick(name, Qt::Key_Delete);
  QTest::keyClicks(name, text);
  if (QCompleter* c = name->completer(); c != nullptr && c->popup()->isVisible()) {
    QTest::keyClick(c->popup(), Qt::Key_Escape);
  }
  return name->text() == text;
}

// The scene with its defaults and no figures, the tables and fields to match, the point
// tool, no gesture under way, and a surface of the control's size (ratios 1).
inline void ResetProgram() {
  scene.lines.clear();
  scene.circles.clear();
  scene.labels.clear();
  scene.picture->Clear();
  scene.offsetX = kDefaultSettings.offsetX;
  scene.offsetY = kDefaultSettings.offsetY;
  Form4->Edit1->setText(IntToQText(kDefaultSettings.cursorSize));
  Form4->Edit2->setText(IntToQText(kDefaultSettings.cursorColor));
  Form4->Edit5->setText(RealToQText(kDefaultSettings.unitLength));
  scene.cursorSize = kDefaultSettings.cursorSize;
  scene.cursorColor = kDefaultSettings.cursorColor;
  scene.unitLength = kDefaultSettings.unitLength;
  Form1->ClearTables();
  Form1->SelectTool(kDefaultSettings.actionType);
  mouseDownFlag = 0;
  Form1->Image1->setSurfaceSize(Form1->Image1->width(), Form1->Image1->height());
  Form1->Redraw();
}
