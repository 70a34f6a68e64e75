// The aids to finding one's way on the plan: the points' numbers beside them ("Вид → Номера
// точек"), the selection tool bringing its row into view, the status bar's position, line
// length and zoom, and edit boxes narrower than the numbers they show.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpontaneKeyEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUndoStack>
#include <QWheelEvent>
#include <optional>
#include <vector>

#include "core/Checks.h"
#include "core/NumberText.h"
#include "core/Tools.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/NarrowBox.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/StringGrid.h"
#include "tests/test_ui_util.h"
#include "ui/FirstLineLengthWindow.h"
#include "ui/MainWindow.h"
#include "ui/ProgramSettings.h"
#include "ui/SettingsWindow.h"

namespace {

MainWindow* Main() { return App().mainWindow; }
PictureControl* Image() { return Main()->Image1; }

// One wheel notch over the picture, delivered as the platform delivers it.
void Wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF at(5, 5);
  QWheelEvent e(at, Image()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  QCoreApplication::instance()->notify(Image(), &e);
  // The steps end in one redraw once the event loop turns.
  Image()->FinishPendingRedraw();
}

void ChooseTool(int index) {
  QRadioButton* item = Main()->RadioGroup1->Button(index);
  QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
  QCOMPARE(App().scene.actionType, index);
}

void Gesture(QPoint down, QPoint up) {
  QTest::mouseMove(Image(), down);
  QTest::mousePress(Image(), Qt::LeftButton, {}, down);
  QTest::mouseMove(Image(), up);
  QTest::mouseRelease(Image(), Qt::LeftButton, {}, up);
}

// A point placed with the point tool at control pixel `at`.
void PlacePoint(QPoint at) {
  ChooseTool(Tool::kPoint);
  Gesture(at, at);
}

// Opens the main menu `menu` from the menu bar and clicks `item` in it.
void ChooseFromMenuBar(QMenu* menu, QAction* item) {
  QMenuBar* bar = Main()->MainMenu1;
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  QTRY_VERIFY(!menu->isVisible());
}

// The mouse off the picture, so that no marker or pointer cross shows on it.
void MouseAway() {
  QTest::mouseMove(Main()->OpenButton);
  QTRY_VERIFY(!Image()->Pointer());
}

// The keyboard taken away from an edit box by a click elsewhere: on the tool already chosen.
void LeaveTheBox() {
  QRadioButton* tool = Main()->RadioGroup1->Button(App().scene.actionType);
  QTest::mouseClick(tool, Qt::LeftButton, {}, QPoint(6, tool->height() / 2));
  QVERIFY(tool->hasFocus());
}

void SetPointNumbers(bool on) {
  if (Main()->PointNumbers1->isChecked() != on)
    ChooseFromMenuBar(Main()->View1, Main()->PointNumbers1);
  QCOMPARE(Main()->PointNumbers1->isChecked(), on);
}

// The white boxes the numbers stand in: on a plan without a picture (black) and with figures
// of other colours, the bounding box of the pure white pixels of `shown` inside `area`.
QRect WhiteBox(const QImage& shown, const QRect& area) {
  QRect box;
  const QRect inside = area.intersected(shown.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (shown.pixel(x, y) == 0xFFFFFFFF) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// The control pixel where surface pixel (x, y) starts.
QPointF OnScreen(double x, double y) {
  return {x * Image()->width() / Image()->SurfaceWidth(),
          y * Image()->height() / Image()->SurfaceHeight()};
}

// Whether grid row `row` shows in the table's viewport.
bool RowInView(StringGrid* grid, int row) {
  const QRect cell = grid->visualRect(grid->model()->index(row - grid->FixedRows(), 0));
  return cell.isValid() && grid->viewport()->rect().contains(cell);
}

QPoint CellCentre(StringGrid* grid, int col, int row) {
  return grid->visualRect(grid->model()->index(row - grid->FixedRows(), col)).center();
}

// The tooltip that resting the mouse on `w` brings up; empty when none comes.
QString HoverToolTip(QWidget* w) {
  QToolTip::hideText();
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) return QStringLiteral("?");
  QTest::mouseMove(w->window(), QPoint(1, 1));
  QTest::mouseMove(w, w->rect().center());
  if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1500)) return {};
  return QToolTip::text();
}

// The file a save command writes when its dialog is answered with `path` and Enter.
void SaveThrough(QPushButton* button, const QString& path) {
  auto answered = AnswerNextModal([path](QWidget* w) {
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr || !TypeInto(name, path)) {
      ModalScript::Dismiss(w);
      return;
    }
    QTest::keyClick(name, Qt::Key_Return);
  });
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY(*answered);
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestView : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanupTestCase() { StopProgram(); }

  void pointNumbersAreAViewChoiceRememberedAndOffAtFirst();
  void numbersStandBesideThePointsAtOneScreenSize();
  void numbersFollowTheTableRows();
  void crowdedNumbersGiveWayUntilZoomedIn();
  void numbersLeaveTheExportAndTheProjectAlone();
  void selectionBringsTheRowIntoView();
  void statusBarShowsThePlanPointUnderTheMouse();
  void statusBarShowsTheLengthOfTheLineBeingDrawn();
  void statusBarShowsTheZoom();
  void narrowBoxesShowTheStartOfTheirNumbers();
};

void TestView::initTestCase() { StartProgram(); }

void TestView::init() {
  Main()->resize(Main()->Scaled(1096), Main()->Scaled(1004) + Main()->MainMenu1->height());
  Main()->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Main()));
  Main()->OnResize();
  ResetProgram();
  Main()->OpenButton->setFocus();
  SetPointNumbers(false);
}

void TestView::pointNumbersAreAViewChoiceRememberedAndOffAtFirst() {
  // The program's first run (the settings of this test start empty): off.
  QCOMPARE(ProgramSettings()->value(QStringLiteral("view/pointNumbers")), QVariant());
  MakeProgram();
  StartProgram();
  QCOMPARE(Main()->View1->findChild<QAction*>(QStringLiteral("PointNumbers1")),
           Main()->PointNumbers1);
  QVERIFY(Main()->View1->actions().contains(Main()->PointNumbers1));
  QCOMPARE(Main()->PointNumbers1->text(), QStringLiteral("Номера точек"));
  QVERIFY(Main()->PointNumbers1->isCheckable());
  QVERIFY(!Main()->PointNumbers1->isChecked());

  PlacePoint({60, 80});
  const int steps = Main()->History().Stack().count();
  ChooseFromMenuBar(Main()->View1, Main()->PointNumbers1);
  QVERIFY(Main()->PointNumbers1->isChecked());
  QCOMPARE(Image()->Marks().size(), std::size_t{1});
  // A way of looking, not a change of the plan.
  QCOMPARE(Main()->History().Stack().count(), steps);

  // The next run starts with the numbers shown, the one after that without.
  MakeProgram();
  StartProgram();
  QVERIFY(Main()->PointNumbers1->isChecked());
  PlacePoint({60, 80});
  QCOMPARE(Image()->Marks().size(), std::size_t{1});
  ChooseFromMenuBar(Main()->View1, Main()->PointNumbers1);
  QVERIFY(Image()->Marks().empty());
  MakeProgram();
  StartProgram();
  QVERIFY(!Main()->PointNumbers1->isChecked());
}

void TestView::numbersStandBesideThePointsAtOneScreenSize() {
  App().scene.cursorColor = 0x00FF00;  // green points and scale bar: white is the numbers' alone
  const QPoint centre(120, 150);
  PlacePoint(centre);
  MouseAway();
  const int r = App().scene.cursorSize;
  QCOMPARE(WhiteBox(Grabbed(Image()), Image()->rect()), QRect());

  SetPointNumbers(true);
  const QRect atOne = WhiteBox(Grabbed(Image()), Image()->rect());
  QVERIFY(!atOne.isEmpty());
  // Its bottom-left corner just right of the top-right corner of the disc's square.
  QVERIFY2(std::abs(atOne.left() - (centre.x() + r + 1)) <= 1,
           qPrintable(QString::number(atOne.left())));
  QVERIFY2(std::abs(atOne.bottom() - (centre.y() - r - 1)) <= 1,
           qPrintable(QString::number(atOne.bottom())));
  // Taller and wider than a digit of a few pixels: a number in the window's font.
  QVERIFY(atOne.height() >= 8);
  QVERIFY(atOne.width() >= 6);

  // Zoomed out (the view then reduced) and zoomed in: the same box, beside the point as shown.
  for (int i = 0; i < 11; ++i) Wheel(-120, Qt::ControlModifier);
  QVERIFY(Image()->ShownReduced());
  const QRect reduced = WhiteBox(Grabbed(Image()), Image()->rect());
  QCOMPARE(reduced.size(), atOne.size());
  const QPointF corner = OnScreen(centre.x() + r, centre.y() - r);
  QVERIFY2(std::abs(reduced.left() - (corner.x() + 1)) <= 1.5,
           qPrintable(QString::number(reduced.left())));
  QVERIFY2(std::abs(reduced.bottom() + 1 - corner.y()) <= 1.5,
           qPrintable(QString::number(reduced.bottom())));

  Main()->ActualSize1->trigger();
  Image()->FinishPendingRedraw();
  for (int i = 0; i < 3; ++i) Wheel(120, Qt::ControlModifier);
  QVERIFY(Image()->SurfaceWidth() < Image()->width() * 3 / 4);
  const QRect closer = WhiteBox(Grabbed(Image()), Image()->rect());
  QCOMPARE(closer.size(), atOne.size());
  const QPointF near = OnScreen(centre.x() + r, centre.y() - r);
  QVERIFY2(std::abs(closer.left() - (near.x() + 1)) <= 1.5,
           qPrintable(QString::number(closer.left())));

  // The surface never holds them.
  SetPointNumbers(false);
  const QImage without = Image()->Surface().copy();
  SetPointNumbers(true);
  QCOMPARE(Image()->Surface(), without);
}

void TestView::numbersFollowTheTableRows() {
  SetPointNumbers(true);
  for (const QPoint p : {QPoint(40, 60), QPoint(100, 60), QPoint(160, 60)}) PlacePoint(p);
  StringGrid* grid = Main()->StringGrid1;
  const auto expectTableNumbers = [&] {
    const std::vector<PointMark>& marks = Image()->Marks();
    QCOMPARE(marks.size(), App().scene.circles.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      QCOMPARE(marks[i].number, grid->Cells(0, row));
      QCOMPARE(marks[i].x, App().scene.circles[i].x + App().scene.offsetX);
      QCOMPARE(marks[i].y, App().scene.circles[i].y + App().scene.offsetY);
    }
  };
  expectTableNumbers();

  // The first row deleted: the others move up, and their numbers with them.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(grid, 1, 1));
  ChooseContextItem(grid, CellCentre(grid, 1, 1), Main()->N1);
  QCOMPARE(App().scene.circles.size(), std::size_t{2});
  expectTableNumbers();
  QCOMPARE(Image()->Marks().front().number, QStringLiteral("1"));
  QCOMPARE(Image()->Marks().front().x, 100.0);

  // The plan dragged: the numbers go with their points.
  ChooseTool(Tool::kDrag);
  Gesture({200, 200}, {230, 180});
  QCOMPARE(App().scene.offsetX, 30);
  expectTableNumbers();
}

void TestView::crowdedNumbersGiveWayUntilZoomedIn() {
  App().scene.cursorColor = 0x00FF00;
  SetPointNumbers(true);
  PlacePoint({100, 150});
  PlacePoint({100 + 20, 150});
  MouseAway();
  Grabbed(Image());
  QCOMPARE(Image()->MarksShown(), 2);
  // Zoomed out until the two points' numbers would overlap: the first point keeps its number.
  for (int i = 0; i < 20 && Image()->MarksShown() == 2; ++i) {
    Wheel(-120, Qt::ControlModifier);
    Grabbed(Image());
  }
  QCOMPARE(Image()->MarksShown(), 1);
  const QRect kept = WhiteBox(Grabbed(Image()), Image()->rect());
  const QPointF first = OnScreen(100 + App().scene.cursorSize, 150);
  QVERIFY(std::abs(kept.left() - first.x()) <= 2);
  // Back at 1:1 both show again.
  Main()->ActualSize1->trigger();
  Grabbed(Image());
  QCOMPARE(Image()->MarksShown(), 2);
}

void TestView::numbersLeaveTheExportAndTheProjectAlone() {
  QImage plan(120, 90, QImage::Format_RGB32);
  for (int y = 0; y < plan.height(); ++y) {
    for (int x = 0; x < plan.width(); ++x) plan.setPixel(x, y, qRgb(x * 2, y * 2, (x ^ y) & 255));
  }
  App().scene.picture->AssignBitmap(plan);
  for (const QPoint p : {QPoint(30, 30), QPoint(80, 50)}) PlacePoint(p);
  QTemporaryDir dir;
  const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
  SaveThrough(Main()->Button3, path("without.bmp"));
  SaveThrough(Main()->Button2, path("without-project.bmp"));
  SetPointNumbers(true);
  Grabbed(Image());
  QCOMPARE(Image()->MarksShown(), 2);
  SaveThrough(Main()->Button3, path("with.bmp"));
  SaveThrough(Main()->Button2, path("with-project.bmp"));
  const QByteArray exported = Bytes(path("without.bmp"));
  QVERIFY(exported.size() > 120 * 90 * 3);
  QCOMPARE(Bytes(path("with.bmp")), exported);
  const QByteArray project = Bytes(path("without-project.bmp"));
  QVERIFY(!project.isEmpty());
  QCOMPARE(Bytes(path("with-project.bmp")), project);
}

void TestView::selectionBringsTheRowIntoView() {
  // More points and lines than their tables show at once.
  constexpr int kCount = 30;
  for (int i = 0; i < kCount; ++i) {
    TCircle c{20 + 8 * i, 40, 3, 255, kNotSet};
    App().scene.AddCircle(c);
    Main()->AddCircleRow(c);
    TLine l{20 + 8 * i, 120, 20 + 8 * i, 200, 2, 255, kNotSet, kNotSet};
    App().scene.AddLine(l);
    Main()->AddLineRow(l);
  }
  Main()->Redraw();
  StringGrid* circles = Main()->StringGrid1;
  StringGrid* lines = Main()->StringGrid2;
  QVERIFY(RowInView(circles, 1));
  QVERIFY(!RowInView(circles, kCount));
  QVERIFY(!RowInView(lines, kCount));

  ChooseTool(Tool::kSelect);
  const int last = 20 + 8 * (kCount - 1);
  QTest::mouseClick(Image(), Qt::LeftButton, {}, {last, 40});
  QCOMPARE(circles->Row(), kCount);
  QVERIFY(RowInView(circles, kCount));
  QTest::mouseClick(Image(), Qt::LeftButton, {}, {last, 160});
  QCOMPARE(lines->Row(), kCount);
  QVERIFY(RowInView(lines, kCount));
  // And back up to the first.
  QTest::mouseClick(Image(), Qt::LeftButton, {}, {20, 40});
  QCOMPARE(circles->Row(), 1);
  QVERIFY(RowInView(circles, 1));
}

void TestView::statusBarShowsThePlanPointUnderTheMouse() {
  QLabel* position = Main()->StatusBar1->findChild<QLabel*>(QStringLiteral("PositionLabel"));
  QVERIFY(position != nullptr);
  QVERIFY(position->isVisible());
  // The cycle's label is still there, beside it.
  QVERIFY(Main()->StatusBar1->findChild<QLabel*>(QStringLiteral("CycleLabel")) != nullptr);

  QTest::mouseMove(Image(), {37, 54});
  QCOMPARE(position->text(), QStringLiteral("X: 37  Y: 54"));

  // Dragged by (20, 40) and zoomed out: the point under the mouse is where the point tool puts
  // its point.
  ChooseTool(Tool::kDrag);
  Gesture({10, 10}, {30, 50});
  QTest::mouseMove(Image(), {37, 54});
  QCOMPARE(position->text(), QStringLiteral("X: 17  Y: 14"));
  Wheel(-120, Qt::ControlModifier);
  Wheel(-120);
  ChooseTool(Tool::kPoint);
  const QPoint at(151, 97);
  QTest::mouseMove(Image(), at);
  const QString before = position->text();
  Gesture(at, at);
  const TCircle& placed = App().scene.circles.back();
  QCOMPARE(before, QStringLiteral("X: %1  Y: %2").arg(placed.x).arg(placed.y));
  QVERIFY(placed.x != at.x() - 20);  // the zoom counted

  // Leaving the picture leaves no stale position.
  QTest::mouseMove(Main()->OpenButton);
  QTRY_COMPARE(position->text(), QString());
}

void TestView::statusBarShowsTheLengthOfTheLineBeingDrawn() {
  QLabel* length = Main()->StatusBar1->findChild<QLabel*>(QStringLiteral("LineLengthLabel"));
  QVERIFY(length != nullptr);
  App().settingsWindow->Edit5->setText(QStringLiteral("0.5"));
  QCOMPARE(App().scene.unitLength, 0.5);
  ChooseTool(Tool::kLine);
  QTest::mouseMove(Image(), {20, 30});
  QCOMPARE(length->text(), QString());  // no line under way
  QTest::mousePress(Image(), Qt::LeftButton, {}, {20, 30});
  QTest::mouseMove(Image(), {50, 70});
  QCOMPARE(length->text(), QStringLiteral("Длина: 50 пикс. = 25"));
  QTest::mouseMove(Image(), {21, 31});
  QCOMPARE(length->text(), QStringLiteral("Длина: 1.414 пикс. = 0.707"));
  QTest::mouseRelease(Image(), Qt::LeftButton, {}, {21, 31});
  QCOMPARE(length->text(), QString());

  // Zoomed out: what the bar says is the line that the release makes.
  for (int i = 0; i < 3; ++i) Wheel(-120, Qt::ControlModifier);
  QTest::mouseMove(Image(), {40, 40});
  QTest::mousePress(Image(), Qt::LeftButton, {}, {40, 40});
  QTest::mouseMove(Image(), {173, 111});
  const QString during = length->text();
  QTest::mouseRelease(Image(), Qt::LeftButton, {}, {173, 111});
  const double pixels = LinePixelLength(App().scene.lines.back());
  QCOMPARE(during, QStringLiteral("Длина: %1 пикс. = %2")
                       .arg(ThousandthsQText(pixels), ThousandthsQText(pixels * 0.5)));
  QVERIFY(pixels > 160.0);  // more plan pixels than the mouse crossed: the zoom counted
}

void TestView::statusBarShowsTheZoom() {
  QLabel* zoom = Main()->StatusBar1->findChild<QLabel*>(QStringLiteral("ZoomLabel"));
  QVERIFY(zoom != nullptr);
  QCOMPARE(zoom->text(), QStringLiteral("Масштаб: 100%"));
  // A plan twice the picture area each way: "Весь план" shows it at half size.
  const QSize control = Image()->size();
  QImage plan(control * 2, QImage::Format_RGB32);
  plan.fill(Qt::gray);
  App().scene.picture->AssignBitmap(plan);
  Main()->Redraw();
  ChooseFromMenuBar(Main()->View1, Main()->WholePlan1);
  Image()->FinishPendingRedraw();
  QCOMPARE(zoom->text(), QStringLiteral("Масштаб: 50%"));
  ChooseFromMenuBar(Main()->View1, Main()->ActualSize1);
  Image()->FinishPendingRedraw();
  QCOMPARE(zoom->text(), QStringLiteral("Масштаб: 100%"));
  Wheel(120);
  QCOMPARE(zoom->text(), QStringLiteral("Масштаб: 101%"));

  // Far out, small zooms keep two digits.
  Main()->ActualSize1->trigger();
  for (int i = 0; i < 25; ++i) Wheel(-120, Qt::ControlModifier);
  // Each side is rounded up on its own at each step, so that after many steps the two may part.
  const double across = 100.0 * Image()->width() / Image()->SurfaceWidth();
  const double down = 100.0 * Image()->height() / Image()->SurfaceHeight();
  QVERIFY(across < 10 && down < 10);
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^Масштаб: (\\d\\.\\d)%(?: × (\\d\\.\\d)%)?$"))
          .match(zoom->text());
  QVERIFY2(m.hasMatch(), qPrintable(zoom->text()));
  QVERIFY(std::abs(m.captured(1).toDouble() - across) <= 0.05);
  QVERIFY(std::abs((m.hasCaptured(2) ? m.captured(2) : m.captured(1)).toDouble() - down) <= 0.05);

  // A resize ends the zoom at the control's old size: while the window is wider than before,
  // the plan is stretched across and not down, and the bar says so.
  Main()->ActualSize1->trigger();
  Image()->FinishPendingRedraw();
  const int wider = control.width() + 100;
  Main()->resize(Main()->width() + 100, Main()->height());
  QTRY_COMPARE(Image()->width(), wider);
  const QSize surface(Image()->SurfaceWidth(), Image()->SurfaceHeight());
  QCOMPARE(surface.height(), Image()->height());
  QCOMPARE(zoom->text(), surface.width() == Image()->width()
                             ? QStringLiteral("Масштаб: 100%")
                             : QStringLiteral("Масштаб: %1% × 100%")
                                   .arg(std::llround(100.0 * Image()->width() / surface.width())));
}

void TestView::narrowBoxesShowTheStartOfTheirNumbers() {
  QLineEdit* limit = Main()->Edit3;
  // Typed into: the box follows the typing as any box does.
  QTest::mouseClick(limit, Qt::LeftButton);
  QTest::keyClick(limit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(limit, QStringLiteral("0.002"));
  QCOMPARE(App().scene.maxSettlement, 0.002);
  QVERIFY(!NarrowBoxTextFits(limit));  // wider than the box, as in the window it was seen in
  QCOMPARE(limit->cursorPosition(), 5);
  // Left: it shows its start, and its whole text when the mouse rests on it.
  LeaveTheBox();
  QVERIFY(!limit->hasFocus());
  QCOMPARE(limit->cursorPosition(), 0);
  QCOMPARE(HoverToolTip(limit), QStringLiteral("0.002"));
  // Set from outside to the same text (an open of a project with the same limit), which puts a
  // line edit's cursor at the end: the start again once the change is over.
  limit->setText(limit->text());
  QTRY_COMPARE(limit->cursorPosition(), 0);
  // A number that fits needs no tooltip.
  Main()->Edit4->setText(QStringLiteral("1"));
  QVERIFY(NarrowBoxTextFits(Main()->Edit4));
  QCOMPARE(HoverToolTip(Main()->Edit4), QString());
  // A text that is not a number keeps its warning, below the whole text.
  QTest::mouseClick(limit, Qt::LeftButton);
  QTest::keyClick(limit, Qt::Key_End);
  QTest::keyClicks(limit, QStringLiteral("5x"));
  LeaveTheBox();
  const QString warning = limit->toolTip();
  QVERIFY(!warning.isEmpty());
  QCOMPARE(limit->cursorPosition(), 0);
  QCOMPARE(HoverToolTip(limit), QStringLiteral("0.0025x\n") + warning);

  // The unit length set by a calibration while the settings window is open in the background:
  // 1 / 3 has fifteen digits, and its box shows "0.33…", not "…333".
  Main()->Settings1->trigger();
  SettingsWindow* settings = App().settingsWindow;
  QVERIFY(QTest::qWaitForWindowExposed(settings));
  Main()->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Main()));
  ChooseTool(Tool::kLine);
  Gesture({10, 10}, {13, 10});
  auto answered = AnswerNextModal([](QWidget* w) {
    FirstLineLengthWindow* window = App().firstLineLengthWindow;
    if (w != window || !TypeInto(window->Edit1, QStringLiteral("1"))) {
      ModalScript::Dismiss(w);
      return;
    }
    QTest::mouseClick(window->Button1, Qt::LeftButton);
  });
  ChooseFromMenuBar(Main()->File, Main()->FirstLineLengh1);
  QTRY_VERIFY(*answered);
  QCOMPARE(settings->Edit5->text(), QStringLiteral("0.333333333333333"));
  QVERIFY(!NarrowBoxTextFits(settings->Edit5));
  QTRY_COMPARE(settings->Edit5->cursorPosition(), 0);
  // The offscreen platform hands the mouse to the main window wherever the two overlap.
  Main()->hide();
  settings->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(settings));
  QCOMPARE(HoverToolTip(settings->Edit5), QStringLiteral("0.333333333333333"));
  // Every field of the settings window is such a box; the rate limit keeps its own hint below.
  QTest::mouseClick(settings->RateLimitEdit, Qt::LeftButton);
  QTest::keyClicks(settings->RateLimitEdit, QStringLiteral("0.0123456"));
  QTest::mouseClick(settings->Button1, Qt::LeftButton);
  QTRY_COMPARE(settings->RateLimitEdit->cursorPosition(), 0);
  settings->show();
  settings->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(settings));
  QCOMPARE(HoverToolTip(settings->RateLimitEdit), QStringLiteral("0.0123456\nПусто — без предела"));
  settings->close();
  Main()->show();
  QVERIFY(QTest::qWaitForWindowExposed(Main()));
}

int main(int argc, char** argv) {
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  Application::setQuitOnLastWindowClosed(false);
  int rc = 0;
  {
    TestView test;
    rc = QTest::qExec(&test, argc, argv);
  }
  StopProgram();
  return rc;
}

#include "test_ui_view.moc"
