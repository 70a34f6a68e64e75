// The main window driven by real events: the five tools on the picture, the cursor marker,
// the wheel zoom and its routing by the focus, the layout on resize, the refusal to stay maximized,
// the selection tool and the table routines.

#include <QtTest/qtestspontaneevent.h>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/Cp1251.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/StringGrid.h"
#include "tests/test_ui_util.h"
#include "ui/UndoHistory.h"

namespace {

// The alpha byte is FF because QImage::pixel reports opaque pixels that way; with another alpha
// the comparisons would not match.
constexpr QRgb kPaint = 0xFF12AB34;  // a colour neither the scene nor the marker uses

PictureControl* Image() { return App().mainWindow->Image1; }

// The surface as it is now (a deep copy).
QImage SurfaceNow() { return Image()->Surface().copy(); }

// Paints a pixel that only a full redraw removes.
void Smudge(int x, int y) { const_cast<QImage&>(Image()->Surface()).setPixel(x, y, kPaint); }

// Whether a and b differ only inside [left, right) x [top, bottom).
bool SameOutside(const QImage& a, const QImage& b, int left, int top, int right, int bottom) {
  // Images of different sizes count as different, which also keeps the pixel reads below in range.
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      // The right and bottom bounds are excluded: a marker of size 5 at 120 may touch columns 115
      // to 124.
      const bool inside = x >= left && x < right && y >= top && y < bottom;
      if (!inside && a.pixel(x, y) != b.pixel(x, y)) return false;
    }
  }
  return true;
}

// Sets the control to w x h and the surface to ratio x that size.
void SetRatio(int w, int h, int surfaceW, int surfaceH) {
  // The ratio of a test is surface over control: 274 over 200 gives 1.37 surface pixels for one
  // control pixel.
  Image()->resize(w, h);
  Image()->setSurfaceSize(surfaceW, surfaceH);
}

// One wheel notch over `target`, delivered as the platform delivers it: spontaneous and through
// the application, so that a widget that does not use it passes it on to its parents.
void WheelOn(QWidget* target, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF at(5, 5);
  // The turn is given in the angle delta alone, with an empty pixel delta, as a plain mouse wheel
  // reports it; 120 is one notch.
  QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                Qt::NoScrollPhase, false);
  // sendEvent would clear the spontaneous mark, so the event is marked through the Qt Test helper
  // and handed straight to notify.
  QSpontaneKeyEvent::setSpontaneous(&e);
  QCoreApplication::instance()->notify(target, &e);
}

// The wheel over the picture zooms only while neither a table nor an edit box has the focus, which
// is why init() focuses OpenButton.
void Wheel(int delta) { WheelOn(Image(), delta); }

QSize SurfaceSize() { return {Image()->SurfaceWidth(), Image()->SurfaceHeight()}; }

// A plan whose every pixel differs from its neighbours, with figures of all three kinds on and
// beside it, shifted by offsets, so that any difference in a redraw shows.
void LoadPatternedPlan(QSize size, QPoint offset) {
  QImage plan(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x)
      plan.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
  }
  // Changes the scene and draws nothing; the surface shows the plan after the next redraw, which
  // the caller has to bring about.
  App().scene.picture->AssignBitmap(plan);
  App().scene.offsetX = offset.x();
  App().scene.offsetY = offset.y();
  App().scene.AddLine({5, 5, 180, 90, 3, 0x00FF00, kNotSet, kNotSet});
  App().scene.AddLine({-20, 150, 260, 10, 1, 0xFF00FF, kNotSet, kNotSet});
  // Scene colours hold red in the lowest byte, the reverse of QRgb: 0x0000FF is drawn as qRgb(255,
  // 0, 0).
  App().scene.AddCircle({120, 60, 9, 0x0000FF, kNotSet});
  App().scene.AddLabel({30, 100, "P1", 12, 0xFFFF00});
}

void Gesture(QPoint down, QPoint up, Qt::MouseButton button = Qt::LeftButton) {
  // The pointer arrives before the button goes down, as with a real mouse, so the marker is
  // already on the picture when the press comes. With down equal to up this is a plain click.
  QTest::mouseMove(Image(), down);
  QTest::mousePress(Image(), button, {}, down);
  QTest::mouseMove(Image(), up);
  QTest::mouseRelease(Image(), button, {}, up);
}

void ChooseTool(int index) {
  QRadioButton* item = App().mainWindow->RadioGroup1->Button(index);
  // A point 6 pixels from the left edge lies on the round indicator, whatever the length of the
  // caption.
  QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
  // A failed comparison here is recorded and leaves this helper, while the calling test runs on.
  QCOMPARE(App().scene.actionType, index);
}

}  // namespace

// The slots share one running program, started once and stopped at the end, and init() returns it
// to a known state before each test. A slot ending in _data fills the table whose rows the slot of
// the same name reads with QFETCH, one run for each row.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanupTestCase();

  void windowHasItsControlsAndTexts();
  void lineGesture_data();
  void lineGesture();
  void lineWidthIsTwiceTheMarker_data();
  void lineWidthIsTwiceTheMarker();
  void pointGesture_data();
  void pointGesture();
  void dragGesture_data();
  void dragGesture();
  void labelGesture();
  void labelDialogClosedByTheWindowManagerStillAddsTheLabel();
  void mouseUpWithoutMouseDownOnlyRedraws();
  void noToolChosenDoesNothing();
  void toolSetsPointer_data();
  void toolSetsPointer();
  void markerLeavesNoTrail_data();
  void markerLeavesNoTrail();
  void pointerCrossOnAReducedPlan_data();
  void pointerCrossOnAReducedPlan();
  void reducedViewIsDrawnAtTheControlsSize();
  void longDrawingLeavesTheWindowFree();
  void markerStaysInsideItsSquare_data();
  void markerStaysInsideItsSquare();
  void wheelZoom_data();
  void wheelZoom();
  void wheelFollowsTheFocus_data();
  void wheelFollowsTheFocus();
  void zoomOutStopsAtTheSideBudget();
  void wheelBurstRendersOnceAsSingleSteps_data();
  void wheelBurstRendersOnceAsSingleSteps();
  void ctrlWheelTakesTenSteps_data();
  void ctrlWheelTakesTenSteps();
  void viewMenu();
  void wholePlanSurface_data();
  void wholePlanSurface();
  void wholePlanShowsThePicture_data();
  void wholePlanShowsThePicture();
  void wholePlanAfterADragIsAStep();
  void actualSizeEndsZoom();
  void zeroWidthSurfaceMapsToOffset();
  void resizeLayout_data();
  void resizeLayout();
  void resizeEndsZoom();
  void maximizedWindowTurnsNormal();
  void clicksFocusOpenButton_data();
  void clicksFocusOpenButton();
  void selectionTool();
  void tableRoutines();
  void quitClosesTheWindow();
};

void TestMainWindow::initTestCase() { StartProgram(); }

void TestMainWindow::init() {
  // The design size leaves out the menu bar, so its height is added to keep the area below it as
  // designed.
  App().mainWindow->resize(App().mainWindow->Scaled(1096),
                           App().mainWindow->Scaled(1004) + App().mainWindow->MainMenu1->height());
  // Qt gives keyboard focus to a widget only in the active window; without this the focus and key
  // tests would depend on the desktop.
  App().mainWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(App().mainWindow));
  // The layout again, for tests that gave the picture a size of their own.
  App().mainWindow->OnResize();
  ResetProgram();
  // With the button focused, wheel turns zoom the picture; a table or an edit box left focused
  // would take them.
  App().mainWindow->OpenButton->setFocus();
}

void TestMainWindow::cleanupTestCase() { StopProgram(); }

void TestMainWindow::windowHasItsControlsAndTexts() {
  QCOMPARE(App().mainWindow->windowTitle(), QStringLiteral("Form1"));
  struct Expect {
    const char* name;
    QString text;
  };
  // The names are object names looked up at run time, so renaming a control in the program fails
  // here and not in the compiler.
  const Expect buttons[] = {{"OpenButton", QStringLiteral("Open Project")},
                            {"Button2", QStringLiteral("Save Project")},
                            {"Button3", QStringLiteral("Сохранить как картинку")}};
  for (const auto& e : buttons) {
    auto* b = App().mainWindow->findChild<QPushButton*>(QString::fromLatin1(e.name));
    QVERIFY2(b != nullptr, e.name);
    QCOMPARE(b->text(), e.text);
  }
  const char* names[] = {"ControlBar1", "ControlBar2", "ControlBar3", "Panel2",     "Image1",
                         "StatusBar1",  "RadioGroup1", "Edit3",       "Edit4",      "Label2",
                         "Label3",      "Label5",      "Label6",      "Label8",     "StringGrid1",
                         "StringGrid2", "StringGrid3", "MainMenu1",   "PopupMenu1", "PopupMenu2",
                         "PopupMenu3"};
  // Menus, bars and tables are looked up as plain QWidget, because only their presence under the
  // name matters here.
  for (const char* name : names) {
    QVERIFY2(App().mainWindow->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, name);
  }
  const Expect actions[] = {{"Open", QStringLiteral("Open Project")},
                            {"SaveProject1", QStringLiteral("Save Project")},
                            {"SaveAsPicture1", QStringLiteral("Save As Picture")},
                            {"FirstLineLengh1", QStringLiteral("First Line Lengh")},
                            {"Quit1", QStringLiteral("Quit")},
                            {"Settings1", QStringLiteral("Settings")},
                            {"Help1", QStringLiteral("Help")},
                            {"N1", QStringLiteral("Удалить")},
                            {"N2", QStringLiteral("Удалить")},
                            {"N3", QStringLiteral("Удалить")},
                            {"N4", QStringLiteral("Сделать единицей масштаба")},
                            {"Excel1", QStringLiteral("Отредактировать в Excel")},
                            {"Excel2", QStringLiteral("Отредактировать в Excel")},
                            {"Excel3", QStringLiteral("Отредактировать в Excel")}};
  for (const auto& e : actions) {
    auto* a = App().mainWindow->findChild<QAction*>(QString::fromLatin1(e.name));
    QVERIFY2(a != nullptr, e.name);
    QCOMPARE(a->text(), e.text);
  }
  QCOMPARE(App().mainWindow->File->title(), QStringLiteral("File"));
  QCOMPARE(App().mainWindow->RadioGroup1->title(), QStringLiteral("Тип действия"));
  // The group's items and the tool numbers share one index from 0, which ChooseTool relies on.
  QCOMPARE(App().mainWindow->RadioGroup1->Count(), 5);
  QCOMPARE(App().mainWindow->RadioGroup1->Button(2)->text(), QStringLiteral("перетаскиваем"));
  QCOMPARE(App().mainWindow->Edit3->text(), QStringLiteral("10"));
  QCOMPARE(App().mainWindow->Edit4->text(), QStringLiteral("10"));
  // Row 0 is the header and exists before there is a figure, so the figure with index i stands in
  // row i + 1.
  QCOMPARE(Row(App().mainWindow->StringGrid1, 0),
           (QStringList{QStringLiteral("номер"), QStringLiteral("R"), QStringLiteral("цвет"),
                        QStringLiteral("число")}));
  QCOMPARE(
      Row(App().mainWindow->StringGrid2, 0),
      (QStringList{QStringLiteral("толщина"), QStringLiteral("цвет"), QStringLiteral("Осадка 1 т."),
                   QStringLiteral("Осадка 2 т."), QStringLiteral("N")}));
  QCOMPARE(Row(App().mainWindow->StringGrid3, 0),
           (QStringList{QStringLiteral("размер"), QStringLiteral("цвет")}));
  QCOMPARE(App().mainWindow->StringGrid2->ColWidth(4), App().mainWindow->Scaled(75));
  QCOMPARE(App().mainWindow->StatusBar1->currentMessage(), QString());
  // Design places at 120 pixels per inch, scaled to this screen.
  QCOMPARE(App().mainWindow->Button2->geometry(),
           QRect(App().mainWindow->Scaled(453), 0, App().mainWindow->Scaled(464),
                 App().mainWindow->Scaled(31)));
  QCOMPARE(App().mainWindow->StringGrid1->geometry().topLeft(),
           QPoint(0, App().mainWindow->Scaled(272)));
  QCOMPARE(App().mainWindow->font().pointSize(), 8);
}

void TestMainWindow::lineGesture_data() {
  // Both buttons must draw the same line; the right one has no other meaning on the picture.
  QTest::addColumn<int>("button");
  QTest::newRow("left button") << int(Qt::LeftButton);
  QTest::newRow("right button") << int(Qt::RightButton);
}

void TestMainWindow::lineGesture() {
  QFETCH(int, button);
  ChooseTool(Tool::kLine);
  // At ratio 1 with zero offsets the control's coordinates are the plan's, so the ends can be
  // compared directly.
  Gesture({10, 20}, {110, 20}, static_cast<Qt::MouseButton>(button));
  QCOMPARE(App().scene.lines.size(), std::size_t{1});
  const TLine& l = App().scene.lines[0];
  // The width 10 is twice the default marker size of 5, and the colour 255 is red.
  QCOMPARE((QList<int>{l.x1, l.y1, l.x2, l.y2, l.width, l.color}),
           (QList<int>{10, 20, 110, 20, 10, 255}));
  QCOMPARE(l.settlement1, -1.0);
  QCOMPARE(l.settlement2, -1.0);
  QCOMPARE(App().mainWindow->StringGrid2->RowCount(), 2);
  // The header becomes a fixed row as soon as a row stands under it; with the header alone the
  // count is 0.
  QCOMPARE(App().mainWindow->StringGrid2->FixedRows(), 1);
  QCOMPARE(
      Row(App().mainWindow->StringGrid2, 1),
      (QStringList{QStringLiteral("10"), QStringLiteral("255"), QString(), QString(), QString()}));
  // Released where it was pressed: a line of zero length, with its row.
  Gesture({30, 30}, {30, 30});
  QCOMPARE(App().scene.lines.size(), std::size_t{2});
  QCOMPARE((QList<int>{App().scene.lines[1].x1, App().scene.lines[1].y1, App().scene.lines[1].x2,
                       App().scene.lines[1].y2}),
           (QList<int>{30, 30, 30, 30}));
  QCOMPARE(App().mainWindow->StringGrid2->RowCount(), 3);
  QCOMPARE(App().scene.circles.size(), std::size_t{0});
}

void TestMainWindow::lineWidthIsTwiceTheMarker_data() {
  QTest::addColumn<QString>("size");
  QTest::addColumn<int>("width");
  QTest::newRow("5") << QStringLiteral("5") << 10;
  QTest::newRow("-3") << QStringLiteral("-3") << -6;
  // Beyond 2^30 the product wraps as a 32-bit int does.
  QTest::newRow("2000000000") << QStringLiteral("2000000000") << -294967296;
  // -4000000000 lies below the range of int, and adding 2^32 = 4294967296 gives 294967296.
  QTest::newRow("-2000000000") << QStringLiteral("-2000000000") << 294967296;
  // 2147483647 x 2 = 4294967294, which is 2 short of 2^32 and so becomes -2. For the smallest int
  // the product is exactly -2^32, which becomes 0.
  QTest::newRow("int max") << QStringLiteral("2147483647") << -2;
  QTest::newRow("int min") << QStringLiteral("-2147483648") << 0;
}

void TestMainWindow::lineWidthIsTwiceTheMarker() {
  QFETCH(QString, size);
  QFETCH(int, width);
  App().settingsWindow->Edit1->setText(size);  // the settings field "Размер курсора"
  // The field acts while its text changes, without a confirmation, so the gesture below already
  // uses the new size.
  QCOMPARE(App().scene.cursorSize, size.toInt());
  ChooseTool(Tool::kLine);
  Gesture({10, 20}, {110, 20});
  QCOMPARE(App().scene.lines.size(), std::size_t{1});
  QCOMPARE(App().scene.lines[0].width, width);
  // The table shows the same wrapped number as the scene, with its sign.
  QCOMPARE(App().mainWindow->StringGrid2->Cells(0, 1), QString::number(width));
}

void TestMainWindow::pointGesture_data() {
  QTest::addColumn<QSize>("control");
  QTest::addColumn<QSize>("surface");
  QTest::addColumn<QPoint>("offset");
  QTest::addColumn<QPoint>("down");
  QTest::addColumn<QPoint>("up");
  QTest::addColumn<int>("button");
  QTest::addColumn<QPoint>("stored");
  // An invalid size tells the test to leave the control and the surface as init() laid them out.
  const QSize same(-1, -1);
  // The press and the release differ on purpose: the point is stored where the button went up.
  QTest::newRow("ratio 1") << same << same << QPoint(0, 0) << QPoint(5, 5) << QPoint(50, 60)
                           << int(Qt::LeftButton) << QPoint(50, 60);
  QTest::newRow("right button") << same << same << QPoint(0, 0) << QPoint(50, 60) << QPoint(50, 60)
                                << int(Qt::RightButton) << QPoint(50, 60);
  // The plan coordinate is the control coordinate times the ratio, less the offset: 10 x 1 + 200 =
  // 210 and 10 x 1 + 100 = 110.
  QTest::newRow("offsets") << same << same << QPoint(-200, -100) << QPoint(10, 10) << QPoint(10, 10)
                           << int(Qt::LeftButton) << QPoint(210, 110);
  // 3 x 1.37 = 4.11 and 7 x 1.37 = 9.59: truncated, not rounded.
  QTest::newRow("ratio 1.37") << QSize(200, 100) << QSize(274, 137) << QPoint(0, 0) << QPoint(3, 7)
                              << QPoint(3, 7) << int(Qt::LeftButton) << QPoint(4, 9);
  // 5 x 1.37 - 10 = -3.15 and 5 x 1.37 - 20 = -13.15: toward zero, not down.
  QTest::newRow("negative") << QSize(200, 100) << QSize(274, 137) << QPoint(10, 20) << QPoint(5, 5)
                            << QPoint(5, 5) << int(Qt::LeftButton) << QPoint(-3, -13);
}

void TestMainWindow::pointGesture() {
  QFETCH(QSize, control);
  QFETCH(QSize, surface);
  QFETCH(QPoint, offset);
  QFETCH(QPoint, down);
  QFETCH(QPoint, up);
  QFETCH(int, button);
  QFETCH(QPoint, stored);
  if (control.isValid())
    SetRatio(control.width(), control.height(), surface.width(), surface.height());
  App().scene.offsetX = offset.x();
  App().scene.offsetY = offset.y();
  // No tool is chosen first, because after the reset the point tool is already active; other tests
  // rely on this as well.
  Gesture(down, up, static_cast<Qt::MouseButton>(button));
  QCOMPARE(App().scene.circles.size(), std::size_t{1});
  const TCircle& c = App().scene.circles[0];
  QCOMPARE(QPoint(c.x, c.y), stored);
  QCOMPARE(c.radius, 5);
  QCOMPARE(c.color, 255);
  QCOMPARE(c.value, -1.0);
  QCOMPARE(
      Row(App().mainWindow->StringGrid1, 1),
      (QStringList{QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("255"), QString()}));
  // The flag is what lets a release make a figure, so it must be back at 0 when the gesture ends.
  QCOMPARE(App().gesture.mouseDownFlag, 0);
}

void TestMainWindow::dragGesture_data() {
  QTest::addColumn<bool>("zoomed");
  QTest::addColumn<QPoint>("start");
  QTest::addColumn<QPoint>("afterFirst");
  QTest::addColumn<QPoint>("afterSecond");
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  // The first drag goes from (100, 100) to (130, 90) and adds (30, -10); the second goes from (1,
  // 1) to (6, 6) and adds (5, 5), giving (35, -5).
  QTest::newRow("ratio 1") << false << QPoint(0, 0) << QPoint(30, -10) << QPoint(35, -5);
  // The same offsets as at ratio 1: a drag counts control pixels and is not multiplied by the
  // ratio.
  QTest::newRow("ratio 1.37") << true << QPoint(0, 0) << QPoint(30, -10) << QPoint(35, -5);
  // Offsets from a project file at the ends of int are held there, and move back inside.
  QTest::newRow("ends of int") << false << QPoint(kMax, kMin) << QPoint(kMax, kMin)
                               << QPoint(kMax, kMin + 5);
  // kMax - 20 + 30 would pass the top by 10 and is held at kMax; kMin + 4 - 10 would pass the
  // bottom by 6 and is held at kMin. Wrapping would throw the plan to the opposite end.
  QTest::newRow("near the ends") << false << QPoint(kMax - 20, kMin + 4) << QPoint(kMax, kMin)
                                 << QPoint(kMax, kMin + 5);
  QTest::newRow("back from the ends")
      << false << QPoint(kMin, kMax) << QPoint(kMin + 30, kMax - 10) << QPoint(kMin + 35, kMax - 5);
}

void TestMainWindow::dragGesture() {
  QFETCH(bool, zoomed);
  QFETCH(QPoint, start);
  QFETCH(QPoint, afterFirst);
  QFETCH(QPoint, afterSecond);
  // Placed before the ratio and the offsets change, so that it is stored at exactly (40, 40).
  Gesture({40, 40}, {40, 40});  // a point that must not move
  if (zoomed) SetRatio(200, 200, 274, 274);
  App().scene.offsetX = start.x();
  App().scene.offsetY = start.y();
  ChooseTool(Tool::kDrag);
  Gesture({100, 100}, {130, 90});
  QCOMPARE(QPoint(App().scene.offsetX, App().scene.offsetY), afterFirst);
  QCOMPARE(QPoint(App().scene.circles[0].x, App().scene.circles[0].y), QPoint(40, 40));
  QCOMPARE(App().gesture.dragStartX, 100);
  QCOMPARE(App().gesture.dragStartY, 100);
  // The drag start stays until the next mouse-down with the tool.
  Gesture({1, 1}, {6, 6});
  // The second drag must count from its own press. Counted from the old start of 100 it would move
  // the plan by 6 - 100 = -94.
  QCOMPARE(QPoint(App().scene.offsetX, App().scene.offsetY), afterSecond);
  QCOMPARE(App().scene.circles.size(), std::size_t{1});
}

void TestMainWindow::labelGesture() {
  ChooseTool(Tool::kLabel);
  bool dialogModal = false;
  // Prepared before the gesture, because the release opens a modal dialog and the answer has to
  // come while the dialog waits. The returned flag tells whether it did.
  auto answered = AnswerNextModal([&](QWidget* w) {
    dialogModal = (w == App().labelTextWindow);
    App().labelTextWindow->Edit1->setText(QStringLiteral("Скважина 7"));
    QTest::mouseClick(App().labelTextWindow->Button1, Qt::LeftButton);
  });
  Gesture({40, 40}, {40, 40});
  QVERIFY(*answered);
  QVERIFY(dialogModal);
  QCOMPARE(App().scene.labels.size(), std::size_t{1});
  const TOurLabel& l = App().scene.labels[0];
  // The label is stored 5 above the release point: 40 - 5 = 35. In the second gesture offsetY is
  // 3, so 20 - 3 - 5 = 12.
  QCOMPARE(QPoint(l.x, l.y), QPoint(40, 35));
  QCOMPARE(l.text, QStringToCp1251(QStringLiteral("Скважина 7")));
  QCOMPARE(l.text.size(), std::size_t{10});  // one byte a character
  QCOMPARE(l.size, 8);
  QCOMPARE(l.color, 255);
  QCOMPARE(Row(App().mainWindow->StringGrid3, 1),
           (QStringList{QStringLiteral("8"), QStringLiteral("255")}));

  // The dialog shows the previous text; Enter takes the text as the button does, from the
  // field and from the button alike, also an empty one.
  QString shown;
  answered = AnswerNextModal([&](QWidget*) {
    shown = App().labelTextWindow->Edit1->text();
    App().labelTextWindow->Edit1->clear();
    // Return is sent to the field, not to the button, to show that the field passes it on to the
    // dialog.
    QTest::keyClick(App().labelTextWindow->Edit1, Qt::Key_Return);
  });
  App().scene.offsetY = 3;
  Gesture({10, 20}, {10, 20});
  QVERIFY(*answered);
  QCOMPARE(shown, QStringLiteral("Скважина 7"));
  QCOMPARE(App().scene.labels.size(), std::size_t{2});
  QCOMPARE(QPoint(App().scene.labels[1].x, App().scene.labels[1].y), QPoint(10, 12));
  // An empty text does not cancel: the label is added with its table row, and the text is an empty
  // string.
  QCOMPARE(App().scene.labels[1].text, std::string());
  QCOMPARE(App().mainWindow->StringGrid3->RowCount(), 3);
  answered = AnswerNextModal([&](QWidget*) {
    App().labelTextWindow->Edit1->setText(QStringLiteral("Марка 3"));
    App().labelTextWindow->Button1->setFocus();
    // The keypad Enter is a key of its own in Qt, apart from Return, so it is tried separately,
    // here on the button.
    QTest::keyClick(App().labelTextWindow->Button1, Qt::Key_Enter, Qt::KeypadModifier);
  });
  Gesture({30, 20}, {30, 20});
  QVERIFY(*answered);
  QCOMPARE(App().scene.labels.size(), std::size_t{3});
  QCOMPARE(App().scene.labels[2].text, QStringToCp1251(QStringLiteral("Марка 3")));
}

void TestMainWindow::labelDialogClosedByTheWindowManagerStillAddsTheLabel() {
  // The window asks for no caption buttons at all.
  const Qt::WindowFlags flags = App().labelTextWindow->windowFlags();
  // CustomizeWindowHint switches off the default set of caption buttons; without it the absence of
  // the other flags would not mean that the buttons are unwanted.
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  for (const Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint,
                                      Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
    QVERIFY2(!flags.testFlag(button), qPrintable(QString::number(int(button), 16)));
  }
  // A window manager may show a close box anyway; its close, or Alt+F4, reaches the window as
  // a close request of the window system. Every close places the label, and one undo step
  // takes it back.
  ChooseTool(Tool::kLabel);
  App().labelTextWindow->Edit1->setText(QStringLiteral("Скважина 7"));
  // The count is taken before the gesture, so the check below holds whatever the history
  // contained.
  const int steps = App().mainWindow->History().Stack().count();
  bool shown = false;
  auto answered = AnswerNextModal([&](QWidget* w) {
    shown = (w == App().labelTextWindow) && App().labelTextWindow->windowHandle() != nullptr;
    // The typed digit lands after the text set above, which gives "Скважина 71" and proves that
    // the label takes the field as it was at the closing.
    QTest::keyClicks(App().labelTextWindow->Edit1, QStringLiteral("1"));
    // Closing the native window takes the path of a window manager's request, whereas
    // QWidget::close() would start one level higher.
    if (shown) App().labelTextWindow->windowHandle()->close();
  });
  Gesture({40, 40}, {40, 40});
  QVERIFY(*answered);
  QVERIFY(shown);
  QVERIFY(!App().labelTextWindow->isVisible());
  QCOMPARE(App().scene.labels.size(), std::size_t{1});
  QCOMPARE(App().scene.labels[0].text, QStringToCp1251(QStringLiteral("Скважина 71")));
  QCOMPARE(App().mainWindow->StringGrid3->RowCount(), 2);
  QCOMPARE(App().mainWindow->History().Stack().count(), steps + 1);
  App().mainWindow->History().Undo1->trigger();
  QCOMPARE(App().scene.labels.size(), std::size_t{0});
  QCOMPARE(App().mainWindow->StringGrid3->RowCount(), 1);
}

void TestMainWindow::mouseUpWithoutMouseDownOnlyRedraws() {
  // The smudge is not part of the scene, so its disappearance is the sign that the surface was
  // drawn anew.
  Smudge(200, 200);
  // The event is built by hand to deliver a release that had no press before it, as when the
  // button went down outside the picture.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 50),
                      Image()->mapToGlobal(QPointF(50, 50)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(Image(), &release);
  QCOMPARE(App().scene.circles.size(), std::size_t{0});
  QCOMPARE(App().mainWindow->StringGrid1->RowCount(), 1);
  QVERIFY(SurfaceNow().pixel(200, 200) != kPaint);
}

void TestMainWindow::noToolChosenDoesNothing() {
  // kNone is -1, the index of a radio group with no item chosen, so the group and the scene must
  // both report -1.
  App().mainWindow->SelectTool(Tool::kNone);
  QCOMPARE(App().mainWindow->RadioGroup1->ItemIndex(), -1);
  QCOMPARE(App().scene.actionType, -1);
  const QImage before = SurfaceNow();
  QTest::mouseMove(Image(), {60, 60});
  QTest::mouseMove(Image(), {80, 70});
  // Without a tool the moves must not touch the surface, so it is compared pixel for pixel.
  QCOMPARE(SurfaceNow(), before);  // no marker
  Smudge(200, 200);
  Gesture({100, 100}, {120, 130});
  QVERIFY(App().scene.lines.empty() && App().scene.circles.empty() && App().scene.labels.empty());
  QCOMPARE(App().scene.offsetX, 0);
  QCOMPARE(App().scene.offsetY, 0);
  QVERIFY(SurfaceNow().pixel(200, 200) != kPaint);  // but the mouse-up still redraws
}

void TestMainWindow::toolSetsPointer_data() {
  QTest::addColumn<int>("tool");
  QTest::addColumn<int>("shape");
  // The tools that draw their own marker hide the system pointer; drag and selection draw none and
  // show a pointer instead. markerLeavesNoTrail checks the other half of this rule.
  QTest::newRow("lines") << Tool::kLine << int(Qt::BlankCursor);
  QTest::newRow("points") << Tool::kPoint << int(Qt::BlankCursor);
  QTest::newRow("drag") << Tool::kDrag << int(Qt::PointingHandCursor);
  QTest::newRow("label") << Tool::kLabel << int(Qt::BlankCursor);
  QTest::newRow("selection") << Tool::kSelect << int(Qt::ArrowCursor);
}

void TestMainWindow::toolSetsPointer() {
  QFETCH(int, tool);
  QFETCH(int, shape);
  QCOMPARE(Image()->cursor().shape(), Qt::BlankCursor);  // the start: no pointer
  ChooseTool(tool);
  QCOMPARE(int(Image()->cursor().shape()), shape);
}

void TestMainWindow::markerLeavesNoTrail_data() {
  QTest::addColumn<int>("tool");
  // Runs over the whole range from kLine to kSelect, so a tool added between them is tested
  // without a change here.
  for (int tool = Tool::kLine; tool <= Tool::kSelect; ++tool)
    QTest::newRow(qPrintable(QString::number(tool))) << tool;
}

void TestMainWindow::markerLeavesNoTrail() {
  QFETCH(int, tool);
  Gesture({60, 60}, {60, 60});  // a figure under the path
  // SelectTool is called directly, since a click on the radio button would move the mouse and
  // could disturb the marker.
  App().mainWindow->SelectTool(tool);
  const QImage clean = SurfaceNow();
  // Choosing the tool changed nothing at once.
  const QPoint path[] = {{50, 50}, {53, 52}, {58, 60}, {70, 60}, {71, 61}, {120, 90}};
  for (const QPoint& p : path) QTest::mouseMove(Image(), p);
  const QImage shown = SurfaceNow();
  const int s = App().scene.cursorSize;
  // After six moves only the square round the last point may differ; a trace of an earlier stop
  // would lie outside it.
  QVERIFY(SameOutside(shown, clean, 120 - s, 90 - s, 120 + s, 90 + s));
  if (tool == Tool::kLine || tool == Tool::kPoint || tool == Tool::kLabel) {
    QVERIFY(shown != clean);                              // the marker is there
    QCOMPARE(shown.pixel(120, 90 - s), qRgb(255, 0, 0));  // top of the vertical bar, in cursorColor
  } else {
    QCOMPARE(shown, clean);  // square saved and restored, nothing drawn
  }
  // A mouse-down takes the marker off the picture.
  QTest::mousePress(Image(), Qt::LeftButton, {}, QPoint(120, 90));
  QCOMPARE(SurfaceNow(), clean);
  // With nothing saved, the next move has no square to put back. An old square painted over a
  // fresh redraw would bring outdated pixels with it.
  QVERIFY(!App().cursorMarker.HasSaved());
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(120, 90),
                      Image()->mapToGlobal(QPointF(120, 90)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // The tool is dropped before the release, so that the release redraws without adding a figure
  // that would change the picture.
  App().mainWindow->SelectTool(Tool::kNone);  // release without making a figure
  QApplication::sendEvent(Image(), &release);
  // After the redraw the next move paints nothing back, and draws afresh.
  App().mainWindow->SelectTool(tool);
  // Taken after the release has redrawn the surface, so the difference below is the new marker
  // alone.
  const QImage redrawn = SurfaceNow();
  QTest::mouseMove(Image(), {30, 30});
  QVERIFY(SameOutside(SurfaceNow(), redrawn, 30 - s, 30 - s, 30 + s, 30 + s));
}

void TestMainWindow::pointerCrossOnAReducedPlan_data() {
  QTest::addColumn<int>("tool");
  QTest::addColumn<bool>("wholePlan");
  QTest::addColumn<bool>("cross");
  // The cross is expected where two conditions meet: the tool has a marker, and the view is
  // reduced so that the marker becomes too small to see.
  QTest::newRow("points, whole plan") << Tool::kPoint << true << true;
  QTest::newRow("lines, whole plan") << Tool::kLine << true << true;
  QTest::newRow("labels, whole plan") << Tool::kLabel << true << true;
  QTest::newRow("drag, whole plan") << Tool::kDrag << true << false;
  QTest::newRow("select, whole plan") << Tool::kSelect << true << false;
  QTest::newRow("points, 1:1") << Tool::kPoint << false << false;
}

void TestMainWindow::pointerCrossOnAReducedPlan() {
  QFETCH(int, tool);
  QFETCH(bool, wholePlan);
  QFETCH(bool, cross);
  auto* image = App().mainWindow->findChild<PictureControl*>(QStringLiteral("Image1"));
  QVERIFY(image != nullptr);
  // Three times the control each way: the whole plan is shown at about 1:3, the marker of
  // size 5 at about three screen pixels.
  LoadPatternedPlan(image->size() * 3, QPoint());
  ChooseTool(tool);
  // The key goes to the main window, so this also covers the shortcuts of the two view items.
  QTest::keyClick(App().mainWindow, wholePlan ? Qt::Key_0 : Qt::Key_1, Qt::ControlModifier);
  QCoreApplication::processEvents();
  if (wholePlan) {
    // Makes sure the view is really reduced; otherwise the check for the cross would compare the
    // wrong case.
    QVERIFY(image->SurfaceWidth() > 2 * image->width());
  } else {
    QCOMPARE(SurfaceSize(), image->size());
  }
  const QImage before = SurfaceNow();

  const QPoint at(60, 50);
  QTest::mouseMove(image, at);
  const QImage pixels = SurfaceNow();
  // On the surface only the marker moved in; the cross is not there.
  const int s = App().scene.cursorSize;
  // The marker's place is in surface pixels, not control pixels: at about 1:3 the mouse at 60 puts
  // it near 180. Hence the saved centre is used and not `at`.
  const int x = App().cursorMarker.SavedX();
  const int y = App().cursorMarker.SavedY();
  QVERIFY(SameOutside(pixels, before, x - s, y - s, x + s, y + s));
  const QImage plain = ShownSurface(image);
  // A reduced view is an average of several surface pixels and is compared with a tolerance; at
  // 1:1 the pixels must agree exactly.
  if (wholePlan) {
    QVERIFY(LooksAveraged(Grabbed(image), cross ? WithPointerCross(plain, at) : plain));
  } else {
    QCOMPARE(Grabbed(image), cross ? WithPointerCross(plain, at) : plain);
  }
  // The cross is painted over the view alone, so grabbing the control must leave the surface as it
  // was.
  QCOMPARE(SurfaceNow(), pixels);

  // The mouse on the bar beside the picture: the picture shows the surface alone.
  QTest::mouseMove(App().mainWindow->findChild<QWidget*>(QStringLiteral("ControlBar2")),
                   QPoint(5, 5));
  if (wholePlan) {
    QVERIFY(LooksAveraged(Grabbed(image), ShownSurface(image)));
  } else {
    QCOMPARE(Grabbed(image), ShownSurface(image));
  }
  // The marker itself stays on the surface after the mouse has left; only the cross goes.
  QCOMPARE(SurfaceNow(), pixels);
}

void TestMainWindow::reducedViewIsDrawnAtTheControlsSize() {
  // Paper with thin lines every 100 plan pixels and small squares between them, shown whole
  // at about 1:6.
  const QSize size = Image()->size() * 6;
  QImage plan(size, QImage::Format_RGB32);
  plan.fill(qRgb(250, 250, 245));
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      // The lines stand at 50, 150, 250 and so on, the squares at 0, 100, 200, so that a screen
      // pixel at 1:6 does not mix the two.
      if (x % 100 == 50 || y % 100 == 50) plan.setPixel(x, y, qRgb(20, 20, 20));
      if (x % 100 < 2 && y % 100 < 2) plan.setPixel(x, y, qRgb(200, 0, 0));
    }
  }
  App().scene.picture->AssignBitmap(plan);
  App().scene.AddLine({100, 100, 900, 700, 1, 0x0000FF, kNotSet, kNotSet});
  App().scene.AddCircle({400, 300, 2, 0x00A000, kNotSet});
  App().scene.AddLabel({600, 200, "P1", 10, 0x000000});
  QTest::keyClick(App().mainWindow, Qt::Key_0, Qt::ControlModifier);
  QCoreApplication::processEvents();
  QVERIFY(Image()->ShownReduced());
  QVERIFY(Image()->SurfaceWidth() > 5 * Image()->width());
  // What the view draws on is as large as the control, not as the surface.
  QCOMPARE(Image()->Canvas().Surface()->size(), Image()->size());
  const QImage shown = Grabbed(Image());
  // The reference is the mean of the surface pixels under each screen pixel; picking single pixels
  // would lose most of the thin lines.
  QVERIFY(LooksAveraged(shown, BoxAveraged(Image()->Surface(), Image()->size())));
  // Every thin line of the plan and every small square stays visible: the screen column over
  // it is darker than the paper beside it.
  const double ratio = static_cast<double>(Image()->width()) / Image()->SurfaceWidth();
  for (int x = 50; x < size.width() - 50; x += 100) {
    const int c = static_cast<int>(x * ratio);
    const int paper = static_cast<int>((x + 25) * ratio);
    // A one-pixel line within a cell six wide darkens it by about (249 - 20) / 6 = 38 levels, well
    // over the margin of 20. Screen row 5 lies near plan row 30, clear of the horizontal lines and
    // the squares.
    QVERIFY2(qGray(shown.pixel(c, 5)) + 20 < qGray(shown.pixel(paper, 5)),
             qPrintable(QStringLiteral("line at plan column %1").arg(x)));
  }
  for (int x = 100; x < size.width() - 100; x += 100) {
    const QRgb square = shown.pixel(static_cast<int>(x * ratio), static_cast<int>(100 * ratio));
    // A square fills about 4 of the 36 plan pixels under a screen pixel: green drops by some 28
    // levels and red by about 6, so red leads by more than 8.
    QVERIFY2(qRed(square) > qGreen(square) + 8,
             qPrintable(QStringLiteral("square at plan column %1").arg(x)));
  }
}

void TestMainWindow::longDrawingLeavesTheWindowFree() {
  // Labels by the ten thousand, each in its own place: far longer to draw than the control
  // waits for a drawing.
  for (int i = 0; i < 60000; ++i) {
    App().scene.AddLabel({(i * 37) % 400, (i * 53) % 400,
                          "\xcc\xe0\xf0\xea\xe0 " + std::to_string(i), 40,
                          static_cast<TColor>(i * 2654435761U & 0xFFFFFF)});
  }
  App().mainWindow->Redraw();
  // Redraw has returned while the drawing still runs, which is the state the rest of this test
  // needs.
  QVERIFY(Image()->DrawingUnderWay());
  // The control says so along its top edge, over the view it showed before.
  const QImage shown = Image()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb band = Image()->palette().color(QPalette::Highlight).rgb();
  // The band covers rows 0 to kDrawingBand - 1; its first and last rows are checked, then the row
  // just below it.
  QCOMPARE(shown.pixel(Image()->width() / 2, 0), band);
  QCOMPARE(shown.pixel(Image()->width() / 2, PictureControl::kDrawingBand - 1), band);
  QVERIFY(shown.pixel(Image()->width() / 2, PictureControl::kDrawingBand) != band);

  // The window answers meanwhile: a tool is chosen, the event loop turns.
  ChooseTool(Tool::kLine);
  bool turned = false;
  bool drawingThen = false;
  // A timer of 0 fires when the event loop next turns. It notes the drawing state at that moment,
  // since by the time the test looks the drawing may have ended.
  QTimer::singleShot(0, App().mainWindow, [&] {
    turned = true;
    drawingThen = Image()->DrawingUnderWay();
  });
  QTRY_VERIFY(turned);
  // Without this the loop might have turned only after the drawing was over, and the window would
  // not have been free.
  QVERIFY(drawingThen);

  // A redraw of the plan as it is now replaces the one still running.
  App().scene.labels.clear();
  App().scene.AddCircle({30, 30, 10, 0x0000FF, kNotSet});
  App().mainWindow->Redraw();
  // The reference canvas starts from the view's own pen, brush and font state, so that a
  // difference can come only from the drawing.
  const QtCanvas::State state = Image()->Canvas().CurrentState();
  QImage expected(Image()->SurfaceWidth(), Image()->SurfaceHeight(), QImage::Format_RGB32);
  QtCanvas canvas(&expected);
  canvas.SetState(state);
  App().scene.Render(canvas, 1);
  // Flushed before the comparison, so that the drawing has reached `expected`.
  canvas.Flush();
  // Reading the surface must yield the latest redraw, finished, without a label of the abandoned
  // one; the next line shows that nothing is left running.
  QCOMPARE(SurfaceNow(), expected);
  QVERIFY(!Image()->DrawingUnderWay());
  QCOMPARE(Grabbed(Image()).pixel(30, 30), qRgb(255, 0, 0));
}

void TestMainWindow::markerStaysInsideItsSquare_data() {
  QTest::addColumn<int>("tool");
  QTest::addColumn<int>("size");
  for (int tool : {Tool::kLine, Tool::kPoint, Tool::kLabel}) {
    // Odd and even sizes, with 1 as the smallest, where rounding of a half could push a bar one
    // pixel out of the square.
    for (int size : {1, 2, 5, 13}) {
      QTest::newRow(qPrintable(QStringLiteral("tool %1 size %2").arg(tool).arg(size)))
          << tool << size;
    }
  }
}

void TestMainWindow::markerStaysInsideItsSquare() {
  QFETCH(int, tool);
  QFETCH(int, size);
  QImage surface(80, 80, QImage::Format_RGB32);
  surface.fill(Qt::white);
  QtCanvas canvas(&surface);
  CursorMarker marker;
  // The marker is driven without the window here, on a plain image, so a stray pixel can come from
  // nothing else.
  marker.Draw(40, 40, size, tool, 0x000000, canvas);
  canvas.Flush();
  QImage white(80, 80, QImage::Format_RGB32);
  white.fill(Qt::white);
  // Guards the next check, which a marker that draws nothing would pass as well.
  QVERIFY(surface != white);
  QVERIFY(SameOutside(surface, white, 40 - size, 40 - size, 40 + size, 40 + size));
  // Near the edge only the part on the surface is saved, and it goes back exactly.
  marker.Draw(1, 78, size, tool, 0x000000, canvas);
  // Restore gets the size the marker was drawn with, so that the square put back is the one that
  // was saved.
  marker.Restore(canvas, size);
  canvas.Flush();
  QCOMPARE(surface, white);
}

void TestMainWindow::wheelZoom_data() {
  QTest::addColumn<QSize>("start");
  QTest::addColumn<QSize>("afterIn");
  QTest::addColumn<QSize>("afterOut");
  // A step in multiplies by 0.99 and cuts down, a step out multiplies by 1.01 and rounds up: 100
  // gives 99, and 99 x 1.01 = 99.99 gives 100.
  QTest::newRow("100") << QSize(100, 100) << QSize(99, 99) << QSize(100, 100);
  // 101 x 0.99 = 99.99 is cut to 99, and the way back ends at 100: a step in and a step out do not
  // always cancel.
  QTest::newRow("101") << QSize(101, 101) << QSize(99, 99) << QSize(100, 100);
  // 1 x 0.99 is cut to 0, and 0 multiplied stays 0, so a side that has vanished does not return by
  // the wheel.
  QTest::newRow("1") << QSize(1, 1) << QSize(0, 0) << QSize(0, 0);
  // Each side is rounded by itself: 250 gives 247.5 and so 247, then 249.47 and so 250, while 101
  // ends at 100.
  QTest::newRow("sides apart") << QSize(250, 101) << QSize(247, 99) << QSize(250, 100);
}

void TestMainWindow::wheelZoom() {
  QFETCH(QSize, start);
  QFETCH(QSize, afterIn);
  QFETCH(QSize, afterOut);
  Image()->setSurfaceSize(start.width(), start.height());
  Smudge(0, 0);
  App().mainWindow->OpenButton->setFocus();
  Wheel(120);  // away from the user: zoom in
  QCOMPARE(QSize(Image()->SurfaceWidth(), Image()->SurfaceHeight()), afterIn);
  // A surface with no pixels cannot be read, so the redraw is checked only where something is
  // left.
  if (!afterIn.isEmpty()) QVERIFY(SurfaceNow().pixel(0, 0) != kPaint);  // redrawn
  Wheel(-120);
  QCOMPARE(QSize(Image()->SurfaceWidth(), Image()->SurfaceHeight()), afterOut);
}

void TestMainWindow::wheelFollowsTheFocus_data() {
  QTest::addColumn<QString>("focus");  // "" for no focus, "editor" for a cell editor of StringGrid1
  QTest::addColumn<QString>("target");  // the widget under the mouse
  QTest::addColumn<int>("delta");
  QTest::addColumn<bool>("tableAtEnd");  // StringGrid1 scrolled as far as the turn goes
  QTest::addColumn<QString>("outcome");  // "in", "out", "scroll" (StringGrid1) or "nothing"
  const QString button = QStringLiteral("OpenButton");
  const QString table = QStringLiteral("StringGrid1");
  const QString rows = QStringLiteral("StringGrid1 rows");
  const QString bar = QStringLiteral("StringGrid1 scroll bar");
  const QString picture = QStringLiteral("Image1");
  const QString in = QStringLiteral("in");
  const QString out = QStringLiteral("out");
  const QString scroll = QStringLiteral("scroll");
  const QString nothing = QStringLiteral("nothing");
  // Anything but a table or an edit box focused: one zoom step, wherever the mouse is.
  QTest::newRow("button, over the picture, away") << button << picture << 120 << false << in;
  QTest::newRow("button, over the picture, towards") << button << picture << -120 << false << out;
  QTest::newRow("button, over a table") << button << rows << -120 << false << out;
  QTest::newRow("button, over a table's scroll bar") << button << bar << 120 << false << in;
  QTest::newRow("button, over a caption")
      << button << QStringLiteral("Label2") << 120 << false << in;
  QTest::newRow("button, over an edit box")
      << button << QStringLiteral("Edit4") << -120 << false << out;
  QTest::newRow("button, over the status bar")
      << button << QStringLiteral("StatusBar1") << 120 << false << in;
  QTest::newRow("picture focused")
      << picture << QStringLiteral("ControlBar1") << 120 << false << in;
  QTest::newRow("no focus, over the window")
      << QString() << QStringLiteral("Form1") << -120 << false << out;
  QTest::newRow("no focus, over the bare client area")
      << QString() << QStringLiteral("ClientArea") << 120 << false << in;
  // A focused table scrolls, wherever the mouse is; what it cannot scroll is lost.
  QTest::newRow("table, over the picture") << table << picture << -120 << false << scroll;
  QTest::newRow("table, over itself") << table << rows << -120 << false << scroll;
  QTest::newRow("table, over another table")
      << table << QStringLiteral("StringGrid3") << -120 << false << scroll;
  QTest::newRow("table at its top, away") << table << picture << 120 << false << nothing;
  QTest::newRow("table at its top, over itself") << table << rows << 120 << false << nothing;
  QTest::newRow("table at its end, over its scroll bar") << table << bar << -120 << true << nothing;
  QTest::newRow("table at its end, towards") << table << picture << -120 << true << nothing;
  // StringGrid2 has just its header in this test, so it has no range to scroll; the turn must
  // still not reach the zoom.
  QTest::newRow("table that cannot scroll")
      << QStringLiteral("StringGrid2") << picture << -120 << false << nothing;
  QTest::newRow("cell editor") << QStringLiteral("editor") << picture << -120 << false << scroll;
  // A focused edit box keeps the turn.
  QTest::newRow("edit box, over the picture")
      << QStringLiteral("Edit3") << picture << 120 << false << nothing;
  QTest::newRow("edit box, over a table")
      << QStringLiteral("Edit3") << rows << -120 << false << nothing;
}

void TestMainWindow::wheelFollowsTheFocus() {
  QFETCH(QString, focus);
  QFETCH(QString, target);
  QFETCH(int, delta);
  QFETCH(bool, tableAtEnd);
  QFETCH(QString, outcome);
  StringGrid* grid = App().mainWindow->StringGrid1;
  // Forty rows are more than the table can show, which gives its scroll bar a range.
  for (int i = 0; i < 40; ++i) App().mainWindow->AddCircleRow(grid, TCircle{});
  QScrollBar* scrollBar = grid->verticalScrollBar();
  QTRY_VERIFY(scrollBar->maximum() > 0);  // the view lays out its rows later
  scrollBar->setValue(tableAtEnd ? scrollBar->maximum() : 0);
  const int scrolledBefore = scrollBar->value();
  // From 100 a step in gives 99 and a step out 101, so the size alone tells which way the zoom
  // went and how often.
  Image()->setSurfaceSize(100, 100);

  if (focus.isEmpty()) {
    QApplication::focusWidget()->clearFocus();
    // Confirms that the focus has not passed to another widget, which would turn this into a
    // different case.
    QCOMPARE(App().mainWindow->focusWidget(), nullptr);
  } else if (focus == QLatin1String("editor")) {
    grid->setFocus();
    // An open cell editor is a line edit of its own inside the table. It has the focus instead of
    // the table, yet the turn must scroll the table and not be kept as an edit box keeps it.
    grid->edit(grid->model()->index(1, 1));
    QVERIFY(grid->Editing());
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr);
    QVERIFY(grid->isAncestorOf(QApplication::focusWidget()));
  } else {
    App().mainWindow->findChild<QWidget*>(focus)->setFocus();
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
  }
  QWidget* under = nullptr;
  if (target == QLatin1String("StringGrid1 rows")) {
    // The rows are drawn on the viewport, the widget that really lies under the mouse there and
    // receives the wheel first.
    under = grid->viewport();
  } else if (target == QLatin1String("StringGrid1 scroll bar")) {
    under = scrollBar;
  } else if (target == QLatin1String("Form1")) {
    under = App().mainWindow;
  } else {
    under = App().mainWindow->findChild<QWidget*>(target);
  }
  QVERIFY2(under != nullptr, qPrintable(target));
  QTRY_VERIFY2(under->isVisible(), qPrintable(target));  // a scroll bar shows with its range

  WheelOn(under, delta);

  const QSize surface(Image()->SurfaceWidth(), Image()->SurfaceHeight());
  const int scrolled = scrollBar->value();
  if (outcome == QLatin1String("in")) {
    QCOMPARE(surface, QSize(99, 99));  // one step, not one for each parent
  } else if (outcome == QLatin1String("out")) {
    QCOMPARE(surface, QSize(101, 101));
  } else {
    // For "scroll" and "nothing" alike the picture must keep its size; the two differ in the
    // scroll bar alone.
    QCOMPARE(surface, QSize(100, 100));
  }
  if (outcome == QLatin1String("scroll")) {
    QVERIFY(scrolled > scrolledBefore);
  } else {
    // Also checked when the picture zooms, so that one turn cannot do both.
    QCOMPARE(scrolled, scrolledBefore);
  }
}

void TestMainWindow::zoomOutStopsAtTheSideBudget() {
  // A surface of no height allocates nothing, however wide it grows.
  Image()->setSurfaceSize(100, 0);
  int steps = 0;
  // The limit on the steps ends the loop if the zoom gets stuck below the bound; the comparison
  // after it then fails instead of hanging.
  while (Image()->SurfaceWidth() < PictureControl::kMaxSurfaceSide && steps < 2000) {
    Wheel(-120);
    ++steps;
  }
  QCOMPARE(Image()->SurfaceWidth(), PictureControl::kMaxSurfaceSide);
  // About one per cent a step, not a jump to the bound.
  QVERIFY2(steps > 500, qPrintable(QString::number(steps)));
  // Further turns at the bound must neither pass it nor disturb the other side.
  for (int i = 0; i < 100; ++i) Wheel(-120);
  QCOMPARE(QSize(Image()->SurfaceWidth(), Image()->SurfaceHeight()),
           QSize(PictureControl::kMaxSurfaceSide, 0));
  Wheel(120);  // and back in from the bound: 32767 x 0.99 = 32439.33
  QCOMPARE(Image()->SurfaceWidth(), 32439);
}

void TestMainWindow::wheelBurstRendersOnceAsSingleSteps_data() {
  QTest::addColumn<QSize>("start");
  QTest::addColumn<QList<int>>("deltas");
  QTest::addColumn<bool>("ctrl");
  // Parentheses make a list of seven times 120; braces would make a list of the two numbers 7 and
  // 120.
  QTest::newRow("in 7") << QSize(300, 200) << QList<int>(7, 120) << false;
  QTest::newRow("out 12") << QSize(300, 200) << QList<int>(12, -120) << false;
  QTest::newRow("in and out") << QSize(301, 199) << QList<int>{120, -120, 120, 120, -120, 120}
                              << false;
  QTest::newRow("ctrl out and in") << QSize(120, 90) << QList<int>{-120, -120, 120} << true;
  // 2 goes to 1 and then 0, and 3 goes to 2, 1 and 0, so the turns back start from an empty
  // surface and leave it empty.
  QTest::newRow("through nothing") << QSize(2, 3) << QList<int>{120, 120, 120, -120, -120} << false;
}

void TestMainWindow::wheelBurstRendersOnceAsSingleSteps() {
  QFETCH(QSize, start);
  QFETCH(QList<int>, deltas);
  QFETCH(bool, ctrl);
  const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
  LoadPatternedPlan(QSize(260, 170), QPoint(13, -7));
  // Both passes begin from the same size and a finished drawing, or their final pictures could
  // differ for reasons outside the wheel.
  auto restart = [&] {
    Image()->setSurfaceSize(start.width(), start.height());
    App().mainWindow->Redraw();
    QVERIFY(!Image()->Surface().isNull());
  };

  // One notch at a time, each drawn before the next arrives.
  restart();
  for (int delta : deltas) {
    WheelOn(Image(), delta, modifiers);
    QCoreApplication::processEvents();
    // A surface with an empty side must have no image at all; an old image left in place would
    // show a picture of another size.
    QVERIFY(!SurfaceSize().isEmpty() || Image()->Surface().isNull());
  }
  const QSize stepSize = SurfaceSize();
  const QImage stepped = SurfaceNow();

  // The same notches arriving together, before the event loop turns.
  restart();
  // The spy is created after the restart, so that the redraw of the restart is not counted.
  QSignalSpy renders(Image(), &PictureControl::redrawNeeded);
  for (int delta : deltas) WheelOn(Image(), delta, modifiers);
  QCOMPARE(SurfaceSize(), stepSize);  // the size follows every notch at once
  // During the burst the drawing is only put off; rendering at each notch would make a fast wheel
  // wait for pictures nobody sees.
  QCOMPARE(renders.count(), 0);
  QTRY_COMPARE(renders.count(), 1);
  QCOMPARE(SurfaceSize(), stepSize);
  // A single rendering at the final size must equal the one reached step by step, pixel for pixel.
  QCOMPARE(SurfaceNow(), stepped);
  // Another turn of the event loop would reveal a second drawing still queued.
  QCoreApplication::processEvents();
  QCOMPARE(renders.count(), 1);
}

void TestMainWindow::ctrlWheelTakesTenSteps_data() {
  QTest::addColumn<QSize>("start");
  QTest::addColumn<int>("delta");
  QTest::addColumn<QSize>("after");
  QTest::newRow("in") << QSize(100, 1000) << 120 << QSize(90, 900);
  // Ten single steps, each rounded up: 100 goes to 101, 103, 105 and on to 119. One multiplication
  // by 1.01 to the tenth would give about 110.
  QTest::newRow("out") << QSize(100, 1000) << -120 << QSize(119, 1109);
  QTest::newRow("in, uneven") << QSize(437, 1) << 120 << QSize(389, 0);
  // Rounding up lets a small side grow by one pixel a step, so 1 becomes 11 after ten.
  QTest::newRow("out from one pixel") << QSize(1, 437) << -120 << QSize(11, 487);
}

void TestMainWindow::ctrlWheelTakesTenSteps() {
  QFETCH(QSize, start);
  QFETCH(int, delta);
  QFETCH(QSize, after);
  Image()->setSurfaceSize(start.width(), start.height());
  WheelOn(Image(), delta, Qt::ControlModifier);
  QCOMPARE(SurfaceSize(), after);
  Image()->setSurfaceSize(start.width(), start.height());
  // The same ten steps by hand must end at the same size, which pins the rounding after each step
  // and not just at the end.
  for (int i = 0; i < 10; ++i) Wheel(delta);
  QCOMPARE(SurfaceSize(), after);
  // Shift and Alt change nothing: one step.
  Image()->setSurfaceSize(start.width(), start.height());
  Wheel(delta);
  const QSize oneStep = SurfaceSize();
  // If a single step left the size alone, the comparisons with Shift and Alt would pass without
  // proving anything.
  QVERIFY(oneStep != start);
  for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::AltModifier}) {
    Image()->setSurfaceSize(start.width(), start.height());
    WheelOn(Image(), delta, m);
    QCOMPARE(SurfaceSize(), oneStep);
  }
}

void TestMainWindow::viewMenu() {
  QStringList titles;
  for (QAction* a : App().mainWindow->MainMenu1->actions()) titles << a->text();
  QCOMPARE(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Правка"),
                                QStringLiteral("Вид"), QStringLiteral("Циклы"),
                                QStringLiteral("Settings"), QStringLiteral("Help")}));
  auto* view = App().mainWindow->MainMenu1->findChild<QMenu*>(QStringLiteral("View1"));
  QVERIFY(view != nullptr);
  QCOMPARE(view->title(), QStringLiteral("Вид"));
  QStringList items;
  for (QAction* a : view->actions()) {
    // Joins name, text and shortcut in one string, so an item without a shortcut ends in a blank,
    // as the third expected string does.
    items << a->objectName() + " " + a->text() + " " + a->shortcut().toString();
  }
  QCOMPARE(items, (QStringList{QStringLiteral("WholePlan1 Весь план Ctrl+0"),
                               QStringLiteral("ActualSize1 1:1 Ctrl+1"),
                               QStringLiteral("PointNumbers1 Номера точек ")}));
}

void TestMainWindow::wholePlanSurface_data() {
  QTest::addColumn<QSize>("control");
  QTest::addColumn<QPoint>("offset");
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QSize>("surface");
  // The surface is the smallest of the control's shape that holds the picture: the width needs 300
  // / 200 = 1.5 times the control, the height 1, so 1.5 is used and 100 becomes 150.
  QTest::newRow("wide picture") << QSize(200, 100) << QPoint() << QSize(300, 100)
                                << QSize(300, 150);
  // The offset counts towards the extent: 20 + 300 = 320 is 3.2 times the height of 100, and 3.2 x
  // 200 = 640.
  QTest::newRow("tall picture, offsets")
      << QSize(200, 100) << QPoint(10, 20) << QSize(100, 300) << QSize(640, 320);
  // 200 x 301 / 300 = 200.67 is rounded up to 201; rounded down, the last row of a picture could
  // fall outside.
  QTest::newRow("rounded up") << QSize(300, 200) << QPoint() << QSize(301, 1) << QSize(301, 201);
  QTest::newRow("small picture") << QSize(400, 300) << QPoint() << QSize(40, 30) << QSize(40, 30);
  // What lies left of and above the surface does not count: 300 - 100 = 200 and 100 - 50 = 50 fit
  // the control as it is.
  QTest::newRow("negative offsets")
      << QSize(200, 100) << QPoint(-100, -50) << QSize(300, 100) << QSize(200, 100);
  // With no part of the picture in sight an extent of one pixel is taken, so the result keeps the
  // shape 2:1 and is not empty.
  QTest::newRow("picture out of sight")
      << QSize(200, 100) << QPoint(-500, -500) << QSize(300, 100) << QSize(2, 1);
  // Beyond the surface budget: the largest surface of the control's shape within it.
  QTest::newRow("A0 scan") << QSize(1000, 700) << QPoint() << QSize(20000, 14000)
                           << QSize(19582, 13707);
  // The offset plus the width of 1 is one more than an int can hold, so the extent needs a wider
  // type; the answer is then the largest square allowed.
  QTest::newRow("far offset") << QSize(100, 100) << QPoint(std::numeric_limits<int>::max(), 0)
                              << QSize(1, 1) << QSize(16384, 16384);
}

void TestMainWindow::wholePlanSurface() {
  QFETCH(QSize, control);
  QFETCH(QPoint, offset);
  QFETCH(QSize, picture);
  QFETCH(QSize, surface);
  const QSize got = WholePlanSurface(control, offset, picture);
  QCOMPARE(got, surface);
  QVERIFY(got.width() <= PictureControl::kMaxSurfaceSide);
  // The product is formed in 64 bits, so that an answer far too large fails the check instead of
  // overflowing.
  QVERIFY(std::int64_t{got.width()} * got.height() <= PictureControl::kMaxSurfacePixels);
}

void TestMainWindow::wholePlanShowsThePicture_data() {
  QTest::addColumn<QSize>("control");
  QTest::addColumn<QPoint>("offset");
  QTest::addColumn<QSize>("picture");
  QTest::newRow("larger than the control") << QSize(300, 200) << QPoint(0, 0) << QSize(700, 310);
  QTest::newRow("tall, offsets") << QSize(300, 200) << QPoint(25, 40) << QSize(200, 500);
  QTest::newRow("smaller than the control") << QSize(300, 200) << QPoint(3, 2) << QSize(60, 50);
  QTest::newRow("dragged up and left") << QSize(300, 200) << QPoint(-90, -60) << QSize(400, 250);
}

void TestMainWindow::wholePlanShowsThePicture() {
  QFETCH(QSize, control);
  QFETCH(QPoint, offset);
  QFETCH(QSize, picture);
  LoadPatternedPlan(picture, offset);
  Image()->resize(control);
  // Zooms first, so that the shortcut has to replace a size that was changed by the wheel.
  Wheel(120);
  QTest::keyClick(App().mainWindow, Qt::Key_0, Qt::ControlModifier);
  // The plan is back where no drag has moved it, and all of it is in view.
  QCOMPARE(QPoint(App().scene.offsetX, App().scene.offsetY), QPoint(0, 0));
  const QSize surface = SurfaceSize();
  // The empty offset is passed because the shortcut has put the plan back, whatever offset the row
  // started with.
  QCOMPARE(surface, WholePlanSurface(control, QPoint(), picture));
  // Both far corners of the picture are on the surface, and the surface keeps the control's
  // shape up to the rounding of one side.
  const QImage shown = SurfaceNow();
  const QPoint corner(picture.width() - 1, picture.height() - 1);
  QVERIFY(shown.rect().contains(corner));
  // With zero offsets a surface pixel is a plan pixel, so the colours can be compared at the same
  // coordinates; the figures do not reach these corners.
  QCOMPARE(shown.pixel(corner), App().scene.picture->image().pixel(corner));
  QCOMPARE(shown.pixel(0, 0), App().scene.picture->image().pixel(0, 0));
  const double shape = static_cast<double>(control.width()) / control.height();
  // One side is rounded, and which one depends on the shape of the picture, so either side may be
  // off by up to one pixel.
  QVERIFY(std::abs(surface.width() - surface.height() * shape) <= 1.0 ||
          std::abs(surface.height() - surface.width() / shape) <= 1.0);
  // From the menu item the same.
  Image()->setSurfaceSize(5, 5);
  App().mainWindow->WholePlan1->trigger();
  QCOMPARE(SurfaceSize(), surface);
  QCOMPARE(SurfaceNow(), shown);
}

void TestMainWindow::wholePlanAfterADragIsAStep() {
  const QSize picture(400, 250);
  LoadPatternedPlan(picture, QPoint());
  Image()->resize(300, 200);
  // Returns to one surface pixel for each control pixel at the new size of the control before the
  // history is emptied.
  App().mainWindow->ActualSize1->trigger();
  QCoreApplication::processEvents();
  UndoHistory& history = App().mainWindow->History();
  history.Clear();
  const int before = 0;
  // The plan dragged up and left: its top-left part leaves the surface.
  ChooseTool(Tool::kDrag);
  // Adds 80 - 150 = -70 and 70 - 120 = -50 to the offsets, enough to push the plan's corner out of
  // view.
  Gesture({150, 120}, {80, 70});
  const QPoint dragged(App().scene.offsetX, App().scene.offsetY);
  QVERIFY(dragged.x() < 0 && dragged.y() < 0);
  QCOMPARE(history.Stack().count(), before + 1);

  QTest::keyClick(App().mainWindow, Qt::Key_0, Qt::ControlModifier);
  QCoreApplication::processEvents();
  QCOMPARE(QPoint(App().scene.offsetX, App().scene.offsetY), QPoint(0, 0));
  // Putting the plan back changes the offsets, which belong to the project, and so it is a step of
  // its own after the drag.
  QCOMPARE(history.Stack().count(), before + 2);
  QCOMPARE(history.Undo1->text(), QStringLiteral("Отменить: весь план"));
  // Every pixel of the plan is on the surface, none covered by the black fill.
  const QImage whole = SurfaceNow();
  QCOMPARE(whole.size(), WholePlanSurface(Image()->size(), QPoint(), picture));
  for (const QPoint p : {QPoint(0, 0), QPoint(picture.width() - 1, 0), QPoint(0, 20),
                         QPoint(picture.width() - 1, picture.height() - 1)}) {
    QCOMPARE(whole.pixel(p), App().scene.picture->image().pixel(p));
  }

  // Undone, the plan is where the drag left it; redone, back at its place.
  QTest::keyClick(App().mainWindow, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(QPoint(App().scene.offsetX, App().scene.offsetY), dragged);
  QTest::keyClick(App().mainWindow, Qt::Key_Y, Qt::ControlModifier);
  QCOMPARE(QPoint(App().scene.offsetX, App().scene.offsetY), QPoint(0, 0));
  // With the plan at its place there is nothing to take back.
  Wheel(120);
  QTest::keyClick(App().mainWindow, Qt::Key_0, Qt::ControlModifier);
  QCoreApplication::processEvents();
  // The zoom and the return to the whole plan left the offsets at zero, and a change of view alone
  // adds no step.
  QCOMPARE(history.Stack().count(), before + 2);
  QCOMPARE(SurfaceNow(), whole);
}

void TestMainWindow::actualSizeEndsZoom() {
  LoadPatternedPlan(QSize(200, 100), QPoint(4, 4));
  // The new plan is in the scene but not yet drawn, so this still shows the empty picture.
  const QImage before = SurfaceNow();
  Wheel(-120);
  // Mixes a single step and a tenfold one, so the size is far from the control's before the
  // shortcut.
  WheelOn(Image(), -120, Qt::ControlModifier);
  QVERIFY(SurfaceSize() != Image()->size());
  QTest::keyClick(App().mainWindow, Qt::Key_1, Qt::ControlModifier);
  QCOMPARE(SurfaceSize(), Image()->size());
  const QImage shown = SurfaceNow();
  QVERIFY(shown != before);  // redrawn, with the plan that was loaded since
  App().mainWindow->Redraw();
  // A second redraw that changes nothing proves that the shortcut had already drawn the scene
  // completely.
  QCOMPARE(SurfaceNow(), shown);
  Wheel(120);
  QTest::keyClick(App().mainWindow, Qt::Key_1, Qt::ControlModifier);
  // The zoom leaves the offsets alone, so going in and back to 1:1 gives the same picture.
  QCOMPARE(SurfaceNow(), shown);
  // Without a picture the whole plan is the control's size too.
  App().scene.picture->Clear();
  Wheel(120);
  QTest::keyClick(App().mainWindow, Qt::Key_0, Qt::ControlModifier);
  QCOMPARE(SurfaceSize(), Image()->size());
}

void TestMainWindow::zeroWidthSurfaceMapsToOffset() {
  Image()->setSurfaceSize(1, 1);
  // Takes the surface from 1 x 1 to 0 x 0, which makes the ratio 0.
  Wheel(120);
  App().scene.offsetX = 7;
  App().scene.offsetY = 9;
  Gesture({90, 50}, {90, 50});
  QCOMPARE(App().scene.circles.size(), std::size_t{1});
  // 90 x 0 - 7 = -7 and 50 x 0 - 9 = -9: with nothing on the surface the place of the click drops
  // out and the offset remains.
  QCOMPARE(QPoint(App().scene.circles[0].x, App().scene.circles[0].y), QPoint(-7, -9));
}

void TestMainWindow::resizeLayout_data() {
  QTest::addColumn<QSize>("client");
  QTest::newRow("wide") << QSize(1000, 700);
  QTest::newRow("small") << QSize(700, 400);
  QTest::newRow("too narrow for the picture") << QSize(420, 500);
}

void TestMainWindow::resizeLayout() {
  QFETCH(QSize, client);
  QWidget* area = App().mainWindow->ClientArea();
  // The window is larger than its client area by the menu bar and whatever else surrounds it; the
  // difference is added so that the area gets the size of the row.
  const int extraW = App().mainWindow->width() - area->width();
  const int extraH = App().mainWindow->height() - area->height();
  const QSize imageBefore = Image()->size();
  App().mainWindow->resize(client.width() + extraW, client.height() + extraH);
  // Waits, because the window system may deliver the new size later.
  QTRY_COMPARE(area->size(), client);
  const int CW = client.width();
  const int CH = client.height();
  // The height left between the two rows of buttons at the top and the status bar; the picture and
  // its side bars share it.
  const int bands = CH - App().mainWindow->OpenButton->height() -
                    App().mainWindow->Button3->height() - App().mainWindow->StatusBar1->height();
  const int W = CW - App().mainWindow->ControlBar1->width() -
                App().mainWindow->ControlBar2->width() - App().mainWindow->ControlBar3->width() -
                App().mainWindow->Panel2->width() + 3;
  QCOMPARE(App().mainWindow->ControlBar2->x(), CW - App().mainWindow->ControlBar2->width());
  QCOMPARE(App().mainWindow->ControlBar2->height(), bands);
  // When the bars leave no room, the computed width is zero or less and the picture keeps the
  // width it had.
  QCOMPARE(Image()->width(), W > 0 ? W : imageBefore.width());
  // The picture is set from the right, against ControlBar2, so in a narrow window it runs under
  // the bars on its left.
  QCOMPARE(Image()->x(), CW - App().mainWindow->ControlBar2->width() - Image()->width());
  for (QWidget* w :
       {static_cast<QWidget*>(Image()), static_cast<QWidget*>(App().mainWindow->ControlBar1),
        static_cast<QWidget*>(App().mainWindow->ControlBar3),
        static_cast<QWidget*>(App().mainWindow->Panel2)}) {
    QCOMPARE(w->height(), bands);
  }
  // Tops never change; the status bar keeps to the bottom.
  QCOMPARE(Image()->y(), App().mainWindow->Scaled(61));
  QCOMPARE(App().mainWindow->StatusBar1->geometry().bottom(), CH - 1);
  QCOMPARE(App().mainWindow->StatusBar1->width(), CW);
  // The surface took the control's size from before the last resize.
  QVERIFY(Image()->SurfaceWidth() <= std::max(imageBefore.width(), Image()->width()));
  QVERIFY(Image()->SurfaceWidth() >= std::min(imageBefore.width(), Image()->width()));
  if (W <= 0)
    QCOMPARE(Image()->x() + Image()->width(), CW - App().mainWindow->ControlBar2->width());
}

void TestMainWindow::resizeEndsZoom() {
  QWidget* area = App().mainWindow->ClientArea();
  Wheel(120);
  Wheel(120);
  const QSize before = Image()->size();
  QVERIFY(Image()->SurfaceWidth() < before.width());
  // One resize of the client area, delivered at once.
  area->resize(area->width() + 40, area->height() + 20);
  QCOMPARE(Image()->size(), QSize(before.width() + 40, before.height() + 20));
  // The layout sets the surface from the control's size before giving the control its new one, so
  // the surface lags by one resize.
  QCOMPARE(QSize(Image()->SurfaceWidth(), Image()->SurfaceHeight()), before);
  // Laying out again without a change of size returns to one surface pixel per control pixel.
  App().mainWindow->OnResize();
  QCOMPARE(QSize(Image()->SurfaceWidth(), Image()->SurfaceHeight()), Image()->size());
}

void TestMainWindow::maximizedWindowTurnsNormal() {
  QWidget* area = App().mainWindow->ClientArea();
  // The client size while the window is maximized, as the layout saw it.
  struct Watch : QObject {
    QSize maximized;
    bool eventFilter(QObject* o, QEvent* e) override {
      // The size is noted only while the window is maximized, so the later return to normal does
      // not overwrite it.
      if (e->type() == QEvent::Resize && (App().mainWindow->windowState() & Qt::WindowMaximized)) {
        maximized = static_cast<QWidget*>(o)->size();
      }
      // Returning false lets the event through, as the layout under test has to see it.
      return false;
    }
  } watch;
  area->installEventFilter(&watch);
  // Moves the window off the corner first, so that the final position (0, 0) is seen to be set by
  // the program.
  App().mainWindow->move(50, 40);
  App().mainWindow->showMaximized();
  QTRY_VERIFY(watch.maximized.isValid());
  QTRY_VERIFY(!(App().mainWindow->windowState() & Qt::WindowMaximized));
  // Gives resize events still on their way time to arrive before the final geometry is read.
  QTest::qWait(50);
  area->removeEventFilter(&watch);
  // The normal window takes the maximized size less 15 pixels each way, so it nearly fills the
  // screen without being maximized.
  QCOMPARE(area->size(), watch.maximized - QSize(15, 15));
  QCOMPARE(App().mainWindow->pos(), QPoint(0, 0));
  // The surface ends at the control's size (one to one).
  QCOMPARE(QSize(Image()->SurfaceWidth(), Image()->SurfaceHeight()), Image()->size());
}

void TestMainWindow::clicksFocusOpenButton_data() {
  QTest::addColumn<QString>("clicked");
  QTest::addColumn<bool>("focusesButton");
  QTest::newRow("picture") << QStringLiteral("Image1") << true;
  QTest::newRow("bare window") << QStringLiteral("ClientArea") << true;
  // Controls that pass the click on to the window are not the bare window.
  QTest::newRow("caption") << QStringLiteral("Label2") << false;
  QTest::newRow("panel") << QStringLiteral("Panel2") << false;
  QTest::newRow("band") << QStringLiteral("ControlBar1") << false;
  QTest::newRow("status bar") << QStringLiteral("StatusBar1") << false;
  QTest::newRow("group frame") << QStringLiteral("RadioGroup1") << false;
}

void TestMainWindow::clicksFocusOpenButton() {
  QFETCH(QString, clicked);
  QFETCH(bool, focusesButton);
  auto* w = App().mainWindow->findChild<QWidget*>(clicked);
  QVERIFY(w != nullptr);
  // A point of the widget itself, not of a child of it.
  QPoint at(-1, -1);
  // Searches from the lower right corner in steps of 4 for a spot no child covers, and stops at
  // the first one found.
  for (int y = w->height() - 3; y > 0 && at.x() < 0; y -= 4) {
    for (int x = w->width() - 3; x > 0 && at.x() < 0; x -= 4) {
      if (w->childAt(x, y) == nullptr) at = QPoint(x, y);
    }
  }
  QVERIFY(at.x() >= 0);
  // Tried from a table and from an edit box, so that a click which leaves the focus alone is seen
  // to do so for both.
  for (QWidget* focused : {static_cast<QWidget*>(App().mainWindow->StringGrid1),
                           static_cast<QWidget*>(App().mainWindow->Edit3)}) {
    focused->setFocus();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QVERIFY(focusesButton ? App().mainWindow->OpenButton->hasFocus() : focused->hasFocus());
  }
}

void TestMainWindow::selectionTool() {
  // The point tool is active after the reset, so these three clicks make circles 1 to 3.
  for (const QPoint p : {QPoint(20, 200), QPoint(60, 200), QPoint(100, 200)}) Gesture(p, p);
  ChooseTool(Tool::kLine);
  Gesture({150, 40}, {250, 40});  // a line of width 10 ...
  ChooseTool(Tool::kPoint);
  // The line lies at y = 40 with a width of 10 and so covers 35 to 45, which includes 44. Both
  // figures are under the later click, and the line wins although the circle was added last.
  Gesture({200, 44}, {200, 44});  // ... over a circle: the line is found
  ChooseTool(Tool::kSelect);
  // The spies show that the tool sets the selection without the signal a user's own choice of a
  // cell sends.
  QSignalSpy select1(App().mainWindow->StringGrid1, &StringGrid::cellSelecting);
  QSignalSpy select2(App().mainWindow->StringGrid2, &StringGrid::cellSelecting);

  // 3 to the right of the centre and 4 above it is a distance of 5, exactly the radius, so the
  // edge still belongs to the circle.
  QTest::mouseClick(Image(), Qt::LeftButton, {}, {103, 196});  // the third circle
  // Columns 0 to 1 of row 3, the row of the third circle under the header; the current cell is at
  // the right end of the range.
  QCOMPARE(App().mainWindow->StringGrid1->Selection(), (GridRect{0, 3, 1, 3}));
  QCOMPARE(App().mainWindow->StringGrid1->Col(), 1);
  QCOMPARE(App().mainWindow->StringGrid1->Row(), 3);
  QVERIFY(App().mainWindow->StringGrid1->hasFocus());

  QTest::mouseClick(Image(), Qt::LeftButton, {}, {200, 44});
  QCOMPARE(App().mainWindow->StringGrid2->Selection(), (GridRect{0, 1, 2, 1}));
  QCOMPARE(App().mainWindow->StringGrid2->Col(), 2);
  QVERIFY(App().mainWindow->StringGrid2->hasFocus());

  // Nothing there: no table changes, the click left the focus on the button.
  QTest::mouseClick(Image(), Qt::LeftButton, {}, {300, 300});
  QVERIFY(App().mainWindow->OpenButton->hasFocus());
  QCOMPARE(App().mainWindow->StringGrid1->Selection(), (GridRect{0, 3, 1, 3}));
  QCOMPARE(select1.count() + select2.count(), 0);
  // The clicks with the selection tool added nothing: three circles and the one on the line are
  // still all there are.
  QCOMPARE(App().scene.circles.size(), std::size_t{4});
  QCOMPARE(App().scene.lines.size(), std::size_t{1});
}

void TestMainWindow::tableRoutines() {
  StringGrid* g1 = App().mainWindow->StringGrid1;
  StringGrid* g2 = App().mainWindow->StringGrid2;
  StringGrid* g3 = App().mainWindow->StringGrid3;
  // The value is written with an exponent, 1E-5, while 0.0001 further down stays a plain decimal;
  // the two lie on either side of the change of notation.
  App().mainWindow->AddCircleRow(g1, TCircle{1, 2, 5, 33023, 0.00001});
  QCOMPARE(g1->RowCount(), 2);
  QCOMPARE(g1->FixedRows(), 1);
  App().mainWindow->AddCircleRow(g1, TCircle{1, 2, 7, -1, 1.0 / 3});
  App().mainWindow->AddCircleRow(g1, TCircle{1, 2, 7, 255, -1.0});
  QCOMPARE(Row(g1, 1), (QStringList{QStringLiteral("1"), QStringLiteral("5"),
                                    QStringLiteral("33023"), QStringLiteral("1E-5")}));
  // Numbers are cut to 15 significant digits, and a colour of -1 is shown as a signed number.
  QCOMPARE(Row(g1, 2), (QStringList{QStringLiteral("2"), QStringLiteral("7"), QStringLiteral("-1"),
                                    QStringLiteral("0.333333333333333")}));
  // A value of -1 means that none was set, and the cell stays empty instead of showing -1.
  QCOMPARE(g1->Cells(3, 3), QString());

  App().mainWindow->AddLineRow(g2, TLine{0, 0, 1, 1, 4, 32768, 0.0001, 20.0});
  App().mainWindow->AddLineRow(g2, TLine{0, 0, 1, 1, 4, 32768, 3.0, -1.0});
  QCOMPARE(Row(g2, 1), (QStringList{QStringLiteral("4"), QStringLiteral("32768"),
                                    QStringLiteral("0.0001"), QStringLiteral("20"), QString()}));
  // One settlement of the two is missing, and both cells stay empty, also the one that has the
  // value 3.
  QCOMPARE(Row(g2, 2), (QStringList{QStringLiteral("4"), QStringLiteral("32768"), QString(),
                                    QString(), QString()}));
  App().mainWindow->AddLabelRow(g3, TOurLabel{3, 4, "x", 12, 65535});
  QCOMPARE(Row(g3, 1), (QStringList{QStringLiteral("12"), QStringLiteral("65535")}));

  // Cleared down to the header; rows appended later show nothing of the old ones.
  g2->setCells(4, 1, QStringLiteral("0.5"));
  App().mainWindow->ClearTables();
  for (StringGrid* g : {g1, g2, g3}) {
    QCOMPARE(g->RowCount(), 1);
    // With the header alone no row is fixed; the next row added makes the header fixed again.
    QCOMPARE(g->FixedRows(), 0);
  }
  QCOMPARE(g2->Cells(2, 0), QStringLiteral("Осадка 1 т."));
  App().mainWindow->AddLineRow(g2, TLine{0, 0, 1, 1, 6, 1, -1.0, -1.0});
  // The fifth cell is empty, which proves that the 0.5 put there earlier went with its row.
  QCOMPARE(Row(g2, 1), (QStringList{QStringLiteral("6"), QStringLiteral("1"), QString(), QString(),
                                    QString()}));
  App().mainWindow->AddCircleRow(g1, TCircle{});
  // The number comes from the row's place in the table, so after clearing the count starts at 1
  // again.
  QCOMPARE(g1->Cells(0, 1), QStringLiteral("1"));
}

void TestMainWindow::quitClosesTheWindow() {
  // The spy catches the window's own signal, so the test sees a real close and not just a hidden
  // window.
  QSignalSpy closed(App().mainWindow, &MainWindow::closed);
  App().mainWindow->Quit1->trigger();
  QCOMPARE(closed.count(), 1);
  QVERIFY(!App().mainWindow->isVisible());
  // The window is shown again because it is shared: cleanup and a test added after this one expect
  // it on the screen.
  App().mainWindow->show();
  QVERIFY(QTest::qWaitForWindowExposed(App().mainWindow));
}

int main(int argc, char** argv) {
  // Widgets need the application object, and the program is started later, in initTestCase, so
  // both this and the name are in place by then.
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  TestMainWindow test;
  // The program is stopped in cleanupTestCase and not here, so it is gone before `test` and `app`
  // are destroyed.
  return QTest::qExec(&test, argc, argv);
}

#include "test_ui_main.moc"
