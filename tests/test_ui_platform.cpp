// The window-system stand-ins on their own: the string grid, the picture control, the error
// box, the number conversions of the settings fields, modal showing and the colour chooser.

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>

#include "platform/QtCanvas.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ColorDialog.h"
#include "platform/widgets/Conversion.h"
#include "platform/widgets/FormShow.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/StringGrid.h"
#include "tests/test_ui_util.h"
#include "ui/CursorMarker.h"

namespace {

// A grid of `cols` columns with `rows` rows, row 0 titled "h0", "h1", ... and data cells
// "r<row>c<col>"; row 0 is fixed once there are data rows.
void Fill(StringGrid& g, int rows) {
  // Rows come before the fixed count, because a grid refuses a fixed row that would leave it
  // without an ordinary one.
  g.setRowCount(rows);
  if (rows > 1) g.setFixedRows(1);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < g.ColCount(); ++c) {
      g.setCells(c, r,
                 r == 0 ? QStringLiteral("h%1").arg(c) : QStringLiteral("r%1c%2").arg(r).arg(c));
    }
  }
}

// Types as a user does: each key goes to whatever has the focus then (the first key opens
// the in-place editor, the next ones go to the editor).
void Type(QWidget* fallback, const QString& text) {
  // The fallback gets the key only when no widget of the application has the focus. The key goes
  // through Latin-1, so the text must be limited to characters of that set.
  for (const QChar ch : text) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : fallback, ch.toLatin1());
  }
}

// Takes a grid row but asks the model, which counts ordinary rows only: with one fixed row, grid
// row 3 is model row 2. A fixed row has no model index and so no centre here. The result is in
// viewport coordinates, as the simulated mouse events expect.
QPoint CellCentre(StringGrid& g, int col, int row) {
  const QModelIndex i = g.model()->index(row - g.FixedRows(), col);
  return g.visualRect(i).center();
}

// The tooltip that resting the mouse on a cell brings up; empty when none comes.
QString HoverToolTip(StringGrid& g, int col, int row) {
  // A tooltip left from an earlier hover would otherwise be taken for the answer of this one.
  QToolTip::hideText();
  // An old tooltip that will not go gives "?", not an empty string, so that it cannot pass for "no
  // tooltip".
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) return QStringLiteral("?");
  // The stop in the corner makes the next line a real movement even when the mouse already rested
  // on the wanted cell.
  QTest::mouseMove(g.viewport(), QPoint(1, 1));
  QTest::mouseMove(g.viewport(), CellCentre(g, col, row));
  // The empty answer costs the full 1.5 seconds, since only waiting can show that nothing comes.
  if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1500)) return {};
  return QToolTip::text();
}

// Seeded noise, so that a wrong span, sum or rounding of an average shows.
QImage Noise(QSize size, unsigned seed) {
  QImage out(size, QImage::Format_RGB32);
  // The standard fixes the sequence of this generator, so a seed gives the same picture on every
  // platform and a failure can be repeated.
  std::mt19937 rng(seed);
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    // One random number fills all three colour channels; the top byte is set because Format_RGB32
    // expects 0xFF there.
    for (int x = 0; x < size.width(); ++x) row[x] = 0xFF000000U | (rng() & 0xFFFFFFU);
  }
  return out;
}

// A shown picture control of 100 x 80 with a surface of `surface` filled with noise.
std::unique_ptr<PictureControl> ShownPicture(QSize surface) {
  // Gives null when the window is not exposed in time, which callers must check before using the
  // control. The caller owns the control.
  auto p = std::make_unique<PictureControl>();
  p->setObjectName(QStringLiteral("Image1"));
  p->resize(100, 80);
  p->show();
  if (!QTest::qWaitForWindowExposed(p.get())) return nullptr;
  p->setSurfaceSize(surface.width(), surface.height());
  p->Canvas().DrawImage(0, 0, Noise(surface, 11));
  p->Invalidate();
  return p;
}

// Flags the cells whose text is "bad".
class BadCells : public CellCheck {
 public:
  QString CellWarning(int, int, const QString& text) const override {
    // The whole text must match: "bad" with anything after it is not flagged. An empty result
    // means no warning.
    return text == QStringLiteral("bad") ? QStringLiteral("Фигура хранит 1") : QString();
  }
};

}  // namespace

class TestPlatform : public QObject {
  Q_OBJECT

 private slots:
  void gridRowZeroIsFixedOnlyWithDataRows();
  void gridShrinkingReleasesTheFixedRow();
  void gridRefusesBadIndexes();
  void gridProgrammaticSelectionFiresNothing();
  void gridEditNotifiesEveryKeystroke();
  void gridEscapePutsBackTheOldText();
  void gridSelectCellFiresBeforeTheMove_data();
  void gridSelectCellFiresBeforeTheMove();
  void gridRightClickKeepsSelectionAndShowsMenu();
  void gridHeaderRowIsEditableWhenAlone();
  void gridTextCutShortShowsAsTooltip();
  void pictureSurfaceIsIndependentOfTheControl();
  void pictureSurfaceKeepsToItsBudget();
  void pictureReportsMouseInControlPixels();
  void picturePointerCrossWhenReduced_data();
  void picturePointerCrossWhenReduced();
  void pictureReducedIsTheBoxAverage_data();
  void pictureReducedIsTheBoxAverage();
  void pictureReducedKeepsThinLines_data();
  void pictureReducedKeepsThinLines();
  void pictureReducedFollowsEachDrawing_data();
  void pictureReducedFollowsEachDrawing();
  void viewTakesThePlansAverageAgainOnlyWhenNothingChanged();
  void conversionsRefuseWithTheOldMessages_data();
  void conversionsRefuseWithTheOldMessages();
  void errorBoxShowsEscapedExceptionsAndGoesOn();
  void runHandlerShowsTheErrorAfterTheHandler();
  void showModalWaitsUntilClosed();
  void colourDialogRemembersLastConfirmedColour();
  void colourDialogOpensAtAGivenColour();
  void radioGroupSilentSetAndUserClick();
};

// The model holds only the rows that are not fixed, so its row count is RowCount() less
// FixedRows(): one row and none fixed gives 1, and two rows with one fixed gives 1 again.
void TestPlatform::gridRowZeroIsFixedOnlyWithDataRows() {
  StringGrid g(3);
  QCOMPARE(g.RowCount(), 1);
  QCOMPARE(g.FixedRows(), 0);
  QVERIFY(g.horizontalHeader()->isHidden());
  QCOMPARE(g.model()->rowCount(), 1);

  g.setCells(0, 0, QStringLiteral("title"));
  g.setRowCount(2);
  QCOMPARE(g.FixedRows(), 0);
  QCOMPARE(g.model()->rowCount(), 2);  // both rows ordinary until the fixed count is set
  g.setFixedRows(1);
  QCOMPARE(g.FixedRows(), 1);
  // Fixing row 0 moves it from the model into the horizontal header, while Cells() goes on
  // addressing it as row 0.
  QVERIFY(!g.horizontalHeader()->isHidden());
  QCOMPARE(g.model()->rowCount(), 1);
  QCOMPARE(g.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("title"));
  QCOMPARE(g.Cells(0, 0), QStringLiteral("title"));
  // The current cell is in the first data row, not in the fixed row.
  QCOMPARE(g.Row(), 1);
  // A GridRect is read as left, top, right, bottom, both ends included: this one is the single
  // cell in column 0, row 1.
  QCOMPARE(g.Selection(), (GridRect{0, 1, 0, 1}));

  g.setRowCount(5);
  g.setCells(2, 4, QStringLiteral("x"));
  QCOMPARE(g.Cells(2, 4), QStringLiteral("x"));
  // The model takes row before column and leaves out the fixed row, so cell (2, 4) of the grid is
  // model index (3, 2).
  QCOMPARE(g.model()->index(3, 2).data().toString(), QStringLiteral("x"));
  QCOMPARE(g.Cells(2, 5), QString());  // outside reads empty
}

void TestPlatform::gridShrinkingReleasesTheFixedRow() {
  StringGrid g(2);
  Fill(g, 4);
  // Two rows still leave one ordinary row below the fixed one, so the fixed row stays. Going down
  // to one row cannot keep it, and the grid then drops the fixed count by itself instead of
  // throwing.
  g.setRowCount(2);
  QCOMPARE(g.FixedRows(), 1);
  QCOMPARE(g.Cells(0, 1), QStringLiteral("r1c0"));
  QCOMPARE(g.Cells(0, 3), QString());
  g.setRowCount(1);
  QCOMPARE(g.FixedRows(), 0);
  QVERIFY(g.horizontalHeader()->isHidden());
  // The released title row keeps its text and comes back as row 0 of the model.
  QCOMPARE(g.Cells(1, 0), QStringLiteral("h1"));
  QCOMPARE(g.model()->index(0, 1).data().toString(), QStringLiteral("h1"));
  // Rows that grow back start empty.
  g.setRowCount(3);
  // This cell held "r1c0" before the shrinking, so a row cut off is discarded and not merely
  // hidden.
  QCOMPARE(g.Cells(0, 1), QString());
  QCOMPARE(g.Cells(0, 2), QString());
  // A request for no rows ends at one row, the smallest grid there is.
  g.setRowCount(0);
  QCOMPARE(g.RowCount(), 1);
}

void TestPlatform::gridRefusesBadIndexes() {
  StringGrid g(2);
  // Writing outside the grid throws, whereas reading outside gives an empty string. With two
  // columns and one row only (0, 0) and (1, 0) can be written.
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, g.setCells(2, 0, QStringLiteral("x")));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, g.setCells(0, 1, QStringLiteral("x")));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, g.setCells(-1, 0, QStringLiteral("x")));
  // A grid must keep one row that is not fixed.
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, g.setFixedRows(1));
  g.setRowCount(3);
  // Two fixed rows out of three would leave an ordinary one, yet they are refused as well. After a
  // refusal the count stays as it was.
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, g.setFixedRows(2));
  QCOMPARE(g.FixedRows(), 0);
}

void TestPlatform::gridProgrammaticSelectionFiresNothing() {
  StringGrid g(4);
  g.resize(300, 100);  // far too small to show row 40
  Fill(g, 50);
  g.show();
  // The grid has to be laid out on screen, or its scroll bar would have no meaningful position to
  // compare.
  QVERIFY(QTest::qWaitForWindowExposed(&g));
  QSignalSpy select(&g, &StringGrid::cellSelecting);
  const int scrolled = g.verticalScrollBar()->value();
  // The first four numbers are the range as left, top, right, bottom and the last two the current
  // cell, here column 2, row 41, which need not be a corner of the range.
  g.setSelection(0, 40, 2, 42, 2, 41);
  QCOMPARE(select.count(), 0);
  QCOMPARE(g.Selection(), (GridRect{0, 40, 2, 42}));
  QCOMPARE(g.Col(), 2);
  QCOMPARE(g.Row(), 41);
  QCOMPARE(g.verticalScrollBar()->value(), scrolled);  // no scrolling to the row
  // Rows of the fixed header are not selectable: a range reaching into it starts below.
  g.setSelection(0, 0, 0, 1, 0, 0);
  // Both the top of the range and the current row were asked for as 0 and are moved down to 1, the
  // first ordinary row.
  QCOMPARE(g.Selection(), (GridRect{0, 1, 0, 1}));
  QCOMPARE(g.Row(), 1);
}

void TestPlatform::gridEditNotifiesEveryKeystroke() {
  StringGrid g(3);
  Fill(g, 3);
  g.show();
  QVERIFY(QTest::qWaitForWindowExposed(&g));
  g.setSelection(1, 2, 1, 2, 1, 2);
  g.setFocus();
  QStringList seen;  // what the cell held at each notification
  // The handler also reads the cell itself, which shows that the new text is stored before the
  // signal goes out: a listener may rely on Cells() as much as on the argument.
  connect(&g, &StringGrid::cellTextEdited, &g, [&](int col, int row, const QString& text) {
    QCOMPARE(col, 1);
    QCOMPARE(row, 2);
    seen << text + QLatin1Char('|') + g.Cells(col, row);
  });
  Type(&g, QStringLiteral("12"));  // the first key opens the editor
  QVERIFY(g.Editing());
  // The cell held "r2c1", so the first key replaces the old text and does not add to it.
  QCOMPARE(seen, (QStringList{QStringLiteral("1|1"), QStringLiteral("12|12")}));
  // Typing in the middle keeps the text cursor where it is.
  auto* editor = g.findChild<QLineEdit*>();
  QVERIFY(editor != nullptr);
  editor->setCursorPosition(1);
  // A 5 typed between 1 and 2 gives "152" with the cursor at 2. If the grid wrote the text back
  // into the editor at each change, the cursor would jump to the end, at 3.
  QTest::keyClick(editor, Qt::Key_5);
  QCOMPARE(g.Cells(1, 2), QStringLiteral("152"));
  QCOMPARE(editor->cursorPosition(), 2);
  QTest::keyClick(editor, Qt::Key_Backspace);
  // The four notifications are "1", "12", "152" and "12" again: deleting a character counts like
  // typing one.
  QCOMPARE(seen.size(), 4);
  QCOMPARE(seen.last(), QStringLiteral("12|12"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor may close only once events are processed, hence the waiting check.
  QTRY_VERIFY(!g.Editing());
  QCOMPARE(g.Cells(1, 2), QStringLiteral("12"));
  QCOMPARE(seen.size(), 4);  // committing is no keystroke of its own
}

void TestPlatform::gridEscapePutsBackTheOldText() {
  StringGrid g(2);
  Fill(g, 2);
  g.show();
  QVERIFY(QTest::qWaitForWindowExposed(&g));
  g.setSelection(0, 1, 0, 1, 0, 1);
  g.setFocus();
  QSignalSpy edits(&g, &StringGrid::cellTextEdited);
  // Each key is written to the cell at once, so Escape cannot simply drop the editor: the grid
  // must put the old text back itself.
  Type(&g, QStringLiteral("77"));
  QCOMPARE(g.Cells(0, 1), QStringLiteral("77"));
  QTest::keyClick(g.findChild<QLineEdit*>(), Qt::Key_Escape);
  QVERIFY(!g.Editing());
  QCOMPARE(g.Cells(0, 1), QStringLiteral("r1c0"));
  // Two keys and the restoring make three notifications, so a listener that follows the edits also
  // learns of the return to the old text.
  QCOMPARE(edits.count(), 3);
  QCOMPARE(edits.last().at(2).toString(), QStringLiteral("r1c0"));
}

// The test starts from column 1, row 2, and each target is where the click or the arrow leads from
// there. The key is 0 and unused for the mouse row.
void TestPlatform::gridSelectCellFiresBeforeTheMove_data() {
  QTest::addColumn<bool>("byMouse");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("toCol");
  QTest::addColumn<int>("toRow");
  QTest::newRow("click") << true << 0 << 2 << 3;
  QTest::newRow("right arrow") << false << int(Qt::Key_Right) << 2 << 2;
  QTest::newRow("down arrow") << false << int(Qt::Key_Down) << 1 << 3;
  QTest::newRow("up arrow") << false << int(Qt::Key_Up) << 1 << 1;
}

void TestPlatform::gridSelectCellFiresBeforeTheMove() {
  QFETCH(bool, byMouse);
  QFETCH(int, key);
  QFETCH(int, toCol);
  QFETCH(int, toRow);
  StringGrid g(3);
  g.resize(400, 300);
  Fill(g, 5);
  g.show();
  QVERIFY(QTest::qWaitForWindowExposed(&g));
  g.setSelection(1, 2, 1, 2, 1, 2);
  g.setFocus();
  // Each entry holds the target column and row, then the current column and row as the handler
  // finds them.
  QList<QList<int>> seen;  // target and the current cell at the time
  connect(&g, &StringGrid::cellSelecting, &g, [&](int col, int row) {
    seen.append({col, row, g.Col(), g.Row()});
  });
  if (byMouse) {
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, CellCentre(g, toCol, toRow));
  } else {
    QTest::keyClick(&g, static_cast<Qt::Key>(key));
  }
  QCOMPARE(seen.size(), 1);
  // The last two numbers must still be the starting cell (1, 2): a handler of cellSelecting sees
  // the old position and can finish with the cell being left before the grid moves on.
  QCOMPARE(seen.first(), (QList<int>{toCol, toRow, 1, 2}));
  QCOMPARE(g.Col(), toCol);
  QCOMPARE(g.Row(), toRow);
  // A move that goes nowhere (up from the first data row) notifies nothing.
  seen.clear();
  // Setting the selection from code is silent, so whatever is recorded after this could come only
  // from the key. Above row 1 lies only the fixed row, which cannot be selected.
  g.setSelection(0, 1, 0, 1, 0, 1);
  QTest::keyClick(&g, Qt::Key_Up);
  QCOMPARE(seen.size(), 0);
  QCOMPARE(g.Row(), 1);
}

void TestPlatform::gridRightClickKeepsSelectionAndShowsMenu() {
  StringGrid g(3);
  g.resize(400, 300);
  Fill(g, 5);
  QMenu menu;
  menu.addAction(QStringLiteral("Удалить"));
  g.setPopupMenu(&menu);
  g.show();
  QVERIFY(QTest::qWaitForWindowExposed(&g));
  g.setSelection(0, 2, 2, 3, 0, 2);
  QSignalSpy select(&g, &StringGrid::cellSelecting);
  // Cell (1, 4) lies below the selected rows 2 and 3, so a press that moved the current cell or
  // the range would show.
  const QPoint at = CellCentre(g, 1, 4);
  QTest::mousePress(g.viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(g.viewport(), Qt::RightButton, {}, at);
  // The window system normally sends this event alongside the mouse events; here it is sent by
  // hand, with the position both in the viewport and on the screen.
  QContextMenuEvent context(QContextMenuEvent::Mouse, at, g.viewport()->mapToGlobal(at));
  QApplication::sendEvent(g.viewport(), &context);
  QTRY_VERIFY(menu.isVisible());
  // An open popup menu takes the mouse and keyboard input, so it is closed before the test goes
  // on.
  menu.close();
  QCOMPARE(select.count(), 0);
  QCOMPARE(g.Selection(), (GridRect{0, 2, 2, 3}));
}

// With a single row nothing is fixed, so row 0 is an ordinary cell with an editor, though it would
// serve as the title row once data rows are added.
void TestPlatform::gridHeaderRowIsEditableWhenAlone() {
  StringGrid g(2);
  g.setCells(0, 0, QStringLiteral("h"));
  g.show();
  QVERIFY(QTest::qWaitForWindowExposed(&g));
  g.setFocus();
  QSignalSpy edits(&g, &StringGrid::cellTextEdited);
  Type(&g, QStringLiteral("a"));
  QCOMPARE(edits.count(), 1);
  // Argument 1 of the signal is the row, after the column and before the text.
  QCOMPARE(edits.first().at(1).toInt(), 0);
  QCOMPARE(g.Cells(0, 0), QStringLiteral("a"));
}

void TestPlatform::gridTextCutShortShowsAsTooltip() {
  StringGrid g(3);
  g.setObjectName(QStringLiteral("StringGrid2"));
  // At 70 pixels the long number is cut short while "10" fits, so the two cells differ only in
  // whether the text can be read in full.
  g.setDefaultColWidth(70);
  Fill(g, 2);
  const QString longNumber = QStringLiteral("6.13024806547898E-5");
  g.setCells(0, 1, longNumber);
  g.setCells(1, 1, QStringLiteral("10"));
  g.setCells(2, 1, QStringLiteral("bad"));
  const BadCells check;
  g.setCellCheck(&check);
  g.resize(300, 120);
  g.show();
  QVERIFY(QTest::qWaitForWindowExposed(&g));

  QCOMPARE(HoverToolTip(g, 0, 1), longNumber);
  QCOMPARE(HoverToolTip(g, 1, 1), QString());
  // A warning stays the tooltip, also when the text does not fit.
  QCOMPARE(HoverToolTip(g, 2, 1), QStringLiteral("Фигура хранит 1"));
  g.setCells(2, 1, QStringLiteral("bad") + QString(40, QLatin1Char(' ')) + QStringLiteral("x"));
  // This cell had no tooltip a moment ago and its new text fits too, so what appears can only be
  // the warning.
  g.setCells(1, 1, QStringLiteral("bad"));
  QCOMPARE(HoverToolTip(g, 1, 1), QStringLiteral("Фигура хранит 1"));
  // A column wide enough for the text: no tooltip.
  g.setColWidth(0, 400);
  QCOMPARE(HoverToolTip(g, 0, 1), QString());
  QToolTip::hideText();
}

void TestPlatform::pictureSurfaceIsIndependentOfTheControl() {
  PictureControl p;
  p.resize(40, 30);
  // The reference is kept through all the resizing below, as a caller might keep it.
  QtCanvas& canvas = p.Canvas();  // the first use sizes the surface like the control
  QCOMPARE(p.SurfaceWidth(), 40);
  QCOMPARE(p.SurfaceHeight(), 30);
  canvas.SetFontColor(255);
  canvas.SetPenWidth(4);
  p.resize(100, 100);
  QCOMPARE(p.SurfaceWidth(), 40);

  // Resizing keeps the canvas object with its state and the pixels that still fit.
  canvas.SetBrushColor(0x0000FF);
  canvas.FillRect({0, 0, 10, 10});
  // From 40 x 30 to 20 x 50 the common part is 20 x 30, so the red pixel at (5, 5) must survive.
  p.setSurfaceSize(20, 50);
  QCOMPARE(&p.Canvas(), &canvas);
  QCOMPARE(canvas.FontColor(), 255);
  QCOMPARE(canvas.PenWidth(), 4);
  QCOMPARE(p.Surface().size(), QSize(20, 50));
  QCOMPARE(p.Surface().pixel(5, 5), qRgb(255, 0, 0));
  // The right and bottom edges of the rectangle are excluded, so this one ends at pixel (19, 49),
  // the last of the surface.
  canvas.FillRect({0, 0, 20, 50});
  QCOMPARE(p.Surface().pixel(19, 49), qRgb(255, 0, 0));

  // A side of 0 is kept as such while the other side keeps its size.
  p.setSurfaceWidth(0);
  QCOMPARE(p.SurfaceWidth(), 0);
  QCOMPARE(p.SurfaceHeight(), 50);
  QVERIFY(p.Surface().isNull());
  canvas.FillRect({0, 0, 20, 50});  // nothing to draw on, and no failure
  p.setSurfaceWidth(7);
  QCOMPARE(p.Surface().size(), QSize(7, 50));
}

void TestPlatform::pictureSurfaceKeepsToItsBudget() {
  // The largest side beside another: 32767 at most, and no more than 2^28 pixels in all.
  const int kMax = PictureControl::kMaxSurfaceSide;
  // The budget is 268435456 pixels. Beside 8192 it would allow 32768, which the side limit cuts to
  // 32767; beside 8193 the division rounds down to 32764; beside 32767 it leaves 8192. One more
  // than 2^28 leaves no room, hence 0. A side of 0 or less uses up no pixels, so only the side
  // limit holds.
  const std::pair<int, int> sides[] = {{0, kMax},          {-5, kMax},
                                       {1, kMax},          {8192, kMax},
                                       {8193, 32764},      {16384, 16384},
                                       {kMax, 8192},       {1 << 28, 1},
                                       {(1 << 28) + 1, 0}, {std::numeric_limits<int>::max(), 0}};
  for (const auto& [other, largest] : sides) {
    QCOMPARE(PictureControl::MaxSurfaceSide(other), largest);
  }

  // Sides beyond the budget, on surfaces with no pixels, so that nothing large is allocated.
  PictureControl p;
  p.resize(40, 30);
  p.setSurfaceSize(100000, 0);
  QCOMPARE(QSize(p.SurfaceWidth(), p.SurfaceHeight()), QSize(kMax, 0));
  // The width goes to 0 before the height is raised. In the other order a width of 32767 would
  // meet a height cut to 8192, and a surface of some 268 million pixels would really be made.
  p.setSurfaceWidth(0);
  p.setSurfaceHeight(std::numeric_limits<int>::max());
  QCOMPARE(QSize(p.SurfaceWidth(), p.SurfaceHeight()), QSize(0, kMax));
  QVERIFY(p.Surface().isNull());
  // Within the budget the sizes are taken as they are.
  p.setSurfaceSize(kMax, 3);
  QCOMPARE(p.Surface().size(), QSize(kMax, 3));
  p.setSurfaceHeight(5);
  QCOMPARE(p.Surface().size(), QSize(kMax, 5));
}

void TestPlatform::pictureReportsMouseInControlPixels() {
  PictureControl p;
  p.resize(200, 100);
  p.setSurfaceSize(20, 10);  // the mapping to the surface is the caller's business
  p.show();
  QVERIFY(QTest::qWaitForWindowExposed(&p));
  // Without tracking, Qt reports mouse movement only while a button is held.
  QVERIFY(p.hasMouseTracking());
  QStringList log;
  QObject::connect(&p, &PictureControl::mousePressed,
                   [&](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
                     log << QStringLiteral("down %1 %2 %3").arg(int(b)).arg(x).arg(y);
                   });
  QObject::connect(&p, &PictureControl::mouseMoved, [&](Qt::KeyboardModifiers, int x, int y) {
    log << QStringLiteral("move %1 %2").arg(x).arg(y);
  });
  QObject::connect(&p, &PictureControl::mouseReleased,
                   [&](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
                     log << QStringLiteral("up %1 %2 %3").arg(int(b)).arg(x).arg(y);
                   });
  QObject::connect(&p, &PictureControl::clicked, [&] { log << QStringLiteral("click"); });
  QTest::mouseMove(&p, QPoint(150, 60));
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(150, 60));
  QTest::mouseClick(&p, Qt::RightButton, {}, QPoint(3, 4));
  // The click is reported between press and release, and the right button gives none. The first
  // numbers 1 and 2 are Qt's values for the left and right button. Mapped to the surface, 150 60
  // would read 15 6.
  QCOMPARE(log, (QStringList{QStringLiteral("move 150 60"), QStringLiteral("down 1 150 60"),
                             QStringLiteral("click"), QStringLiteral("up 1 150 60"),
                             QStringLiteral("down 2 3 4"), QStringLiteral("up 2 3 4")}));
}

// The cross is expected when the pointer is blank and the surface is shown at less than half its
// size in at least one direction. At 200 x 160 both are exactly half, so none appears; one more
// pixel, 201 across or 161 down, brings it.
void TestPlatform::picturePointerCrossWhenReduced_data() {
  QTest::addColumn<QSize>("surface");
  QTest::addColumn<Qt::CursorShape>("pointer");
  QTest::addColumn<QPoint>("mouse");
  QTest::addColumn<bool>("cross");
  // The control is 100 x 80.
  const QPoint mid(40, 30);
  QTest::newRow("same size") << QSize(100, 80) << Qt::BlankCursor << mid << false;
  QTest::newRow("enlarged") << QSize(30, 20) << Qt::BlankCursor << mid << false;
  QTest::newRow("exactly half") << QSize(200, 160) << Qt::BlankCursor << mid << false;
  QTest::newRow("just below half across") << QSize(201, 80) << Qt::BlankCursor << mid << true;
  QTest::newRow("just below half down") << QSize(100, 161) << Qt::BlankCursor << mid << true;
  QTest::newRow("a tenth") << QSize(1000, 800) << Qt::BlankCursor << mid << true;
  // So near the left and bottom edges the cross has no full room around the mouse, which checks
  // how it is cut off at the border of the control.
  QTest::newRow("a tenth, in the corner")
      << QSize(1000, 800) << Qt::BlankCursor << QPoint(2, 78) << true;
  QTest::newRow("a tenth, hand") << QSize(1000, 800) << Qt::PointingHandCursor << mid << false;
  QTest::newRow("a tenth, arrow") << QSize(1000, 800) << Qt::ArrowCursor << mid << false;
}

void TestPlatform::picturePointerCrossWhenReduced() {
  QFETCH(QSize, surface);
  QFETCH(Qt::CursorShape, pointer);
  QFETCH(QPoint, mouse);
  QFETCH(bool, cross);
  // The control beside another widget, so that the mouse can leave it within the window.
  QWidget window;
  window.resize(200, 100);
  auto* p = new PictureControl(&window);
  p->setObjectName(QStringLiteral("Image1"));
  p->setGeometry(0, 0, 100, 80);
  auto* beside = new QWidget(&window);
  // The gap from 100 to 120 keeps the two widgets apart, so moving onto this one surely leaves the
  // control.
  beside->setGeometry(120, 0, 80, 100);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* control = window.findChild<PictureControl*>(QStringLiteral("Image1"));
  QVERIFY(control != nullptr);
  control->setSurfaceSize(surface.width(), surface.height());
  control->setCursor(pointer);
  // Stripes of black and white, so that a cross lost on either would show.
  QtCanvas& canvas = control->Canvas();
  // The last stripe may reach past the bottom: a height of 161 gives one from 160 to 170.
  for (int y = 0; y < surface.height(); y += 10) {
    canvas.SetBrushColor(y % 20 == 0 ? 0x000000 : 0xFFFFFF);
    canvas.FillRect({0, y, surface.width(), y + 10});
  }
  // A deep copy, which later painting into the surface cannot change.
  const QImage pixels = control->Surface().copy();

  QTest::mouseMove(control, mouse);
  QCOMPARE(control->PointerCrossShown(), cross);
  // The picture expected without a cross serves as the base for every comparison below, so a
  // difference can come only from the cross.
  const QImage plain = ShownSurface(control);
  QCOMPARE(Grabbed(control), cross ? WithPointerCross(plain, mouse) : plain);
  // The cross belongs to the display alone: had it been drawn into the surface, the user's picture
  // would now contain it.
  QCOMPARE(control->Surface(), pixels);

  // The cross follows the mouse and goes when the mouse leaves the control.
  const QPoint next = mouse + QPoint(20, -10);
  QTest::mouseMove(control, next);
  QCOMPARE(Grabbed(control), cross ? WithPointerCross(plain, next) : plain);
  QTest::mouseMove(beside, QPoint(10, 10));
  QVERIFY(!control->PointerCrossShown());
  QCOMPARE(Grabbed(control), plain);
  QCOMPARE(control->Surface(), pixels);
}

void TestPlatform::pictureReducedIsTheBoxAverage_data() {
  QTest::addColumn<QSize>("surface");
  QTest::addColumn<bool>("averaged");
  // The control is 100 x 80.
  QTest::newRow("a tenth") << QSize(1000, 800) << true;
  // 733 columns on 100 make 7.33 each, so the spans are 7 or 8 wide, and the 291 rows on 80 give
  // spans of 3 or 4: an average that divides by one fixed count would be wrong.
  QTest::newRow("uneven spans") << QSize(733, 291) << true;
  QTest::newRow("just below half across") << QSize(201, 80) << true;
  // One direction below half is enough to average both: 350 goes to 100 across, while 40 rows are
  // doubled to 80.
  QTest::newRow("reduced across, enlarged down") << QSize(350, 40) << true;
  QTest::newRow("reduced down only") << QSize(90, 500) << true;
  // From exactly half upwards the plain stretch is expected, the same limit as for the pointer
  // cross.
  QTest::newRow("exactly half") << QSize(200, 160) << false;
  QTest::newRow("same size") << QSize(100, 80) << false;
  QTest::newRow("enlarged") << QSize(30, 20) << false;
}

void TestPlatform::pictureReducedIsTheBoxAverage() {
  QFETCH(QSize, surface);
  QFETCH(bool, averaged);
  const auto control = ShownPicture(surface);
  QVERIFY(control != nullptr);
  const QImage pixels = control->Surface().copy();
  const QImage expected =
      averaged ? BoxAveraged(pixels, control->size()) : StretchedSurface(control.get());
  QCOMPARE(Grabbed(control.get()), expected);
  // The same again from the kept image, and the surface itself never averaged.
  control->repaint();
  QCOMPARE(Grabbed(control.get()), expected);
  QCOMPARE(control->Surface(), pixels);
}

void TestPlatform::pictureReducedKeepsThinLines_data() {
  QTest::addColumn<QSize>("surface");
  QTest::addColumn<int>("offset");
  // One-pixel black lines every 10 surface pixels each way, at `offset` from the edge; a
  // nearest-pixel stretch at 1:10 picks the same column of every ten, on a line or beside it.
  QTest::newRow("1:10, on the edge") << QSize(1000, 800) << 0;
  QTest::newRow("1:10, in the middle") << QSize(1000, 800) << 5;
  QTest::newRow("1:10, at the far end") << QSize(1000, 800) << 9;
  QTest::newRow("1:7.3") << QSize(730, 584) << 0;
  // Each span of 23 pixels holds at least two lines, so here no control pixel stays free of them.
  QTest::newRow("1:23") << QSize(2300, 1840) << 4;
}

void TestPlatform::pictureReducedKeepsThinLines() {
  QFETCH(QSize, surface);
  QFETCH(int, offset);
  const auto control = ShownPicture(surface);
  QVERIFY(control != nullptr);
  QtCanvas& canvas = control->Canvas();
  canvas.SetBrushColor(0xFFFFFF);
  canvas.FillRect({0, 0, surface.width(), surface.height()});
  canvas.SetBrushColor(0x000000);
  std::vector<bool> lineColumn(static_cast<std::size_t>(surface.width()));
  std::vector<bool> lineRow(static_cast<std::size_t>(surface.height()));
  for (int x = offset; x < surface.width(); x += 10) {
    // The right edge is excluded, so x to x + 1 is a line one pixel wide.
    canvas.FillRect({x, 0, x + 1, surface.height()});
    lineColumn[static_cast<std::size_t>(x)] = true;
  }
  for (int y = offset; y < surface.height(); y += 10) {
    canvas.FillRect({0, y, surface.width(), y + 1});
    lineRow[static_cast<std::size_t>(y)] = true;
  }
  control->Invalidate();
  const QImage shown = Grabbed(control.get());
  // The comparison with the average comes first; the count below then checks the visible result
  // without relying on that average.
  QCOMPARE(shown, BoxAveraged(control->Surface(), control->size()));
  // Every control column that covers a line column shows grey all the way down (and the same
  // for rows): no line vanishes.
  const auto covers = [](const std::vector<bool>& lines, int i, int n) {
    // Control column i covers surface columns from i * total / n up to, but not including, (i + 1)
    // * total / n. For 730 on 100, column 3 covers 21 to 28, eight columns, and column 0 covers 0
    // to 6, seven. The 64-bit type keeps the products from overflowing, and the maximum gives each
    // span at least one pixel.
    const auto total = static_cast<qint64>(lines.size());
    const qint64 from = i * total / n;
    const qint64 to = std::max((i + 1) * total / n, from + 1);
    for (qint64 k = from; k < to; ++k) {
      if (lines[static_cast<std::size_t>(k)]) return true;
    }
    return false;
  };
  int whiteWhereLine = 0;
  int lined = 0;
  for (int c = 0; c < shown.width(); ++c) {
    for (int r = 0; r < shown.height(); ++r) {
      if (!covers(lineColumn, c, shown.width()) && !covers(lineRow, r, shown.height())) continue;
      ++lined;
      // Even a single black row among 23 pulls the average down to about 244, so pure white here
      // means that a line was lost.
      if (shown.pixel(c, r) == qRgb(255, 255, 255)) ++whiteWhereLine;
    }
  }
  // A count of zero would also come from testing no pixels at all, so more than half of the
  // picture must really have lines under it.
  QVERIFY(lined > shown.width() * shown.height() / 2);
  QCOMPARE(whiteWhereLine, 0);
}

namespace {

// One value for each kind of change that can outdate the reduced image. The table carries it as an
// int and the test casts it back for its switch, so a new value needs both a row and a case.
enum class Step {
  kFill,
  kReversedFill,
  kThinLine,
  kWideLine,
  kEllipse,
  kRectangle,
  kText,
  kImage,
  kImageScaled,
  kPaste,
  kMarkerMoves,
  kSurfaceResized,
  kControlResized,
};

}  // namespace

void TestPlatform::pictureReducedFollowsEachDrawing_data() {
  QTest::addColumn<int>("step");
  QTest::newRow("fill") << int(Step::kFill);
  QTest::newRow("reversed fill") << int(Step::kReversedFill);
  QTest::newRow("thin line") << int(Step::kThinLine);
  QTest::newRow("wide line") << int(Step::kWideLine);
  QTest::newRow("ellipse") << int(Step::kEllipse);
  QTest::newRow("rectangle") << int(Step::kRectangle);
  QTest::newRow("text") << int(Step::kText);
  QTest::newRow("image") << int(Step::kImage);
  QTest::newRow("image scaled") << int(Step::kImageScaled);
  QTest::newRow("paste") << int(Step::kPaste);
  QTest::newRow("marker moves") << int(Step::kMarkerMoves);
  QTest::newRow("surface resized") << int(Step::kSurfaceResized);
  QTest::newRow("control resized") << int(Step::kControlResized);
}

void TestPlatform::pictureReducedFollowsEachDrawing() {
  QFETCH(int, step);
  const auto control = ShownPicture(QSize(1000, 800));
  QVERIFY(control != nullptr);
  PictureControl* p = control.get();
  // Shown once, so that the reduced image is made before the change.
  QCOMPARE(Grabbed(p), BoxAveraged(p->Surface(), p->size()));
  const QImage before = p->Surface().copy();
  QtCanvas& canvas = p->Canvas();
  canvas.SetBrushColor(0x00FF00);
  canvas.SetPenColor(0xFF00FF);
  // The expected picture is averaged anew from the whole surface each time. If the control renews
  // too small a part of its kept image, the rest stays old and the two differ.
  const auto shownAsAveraged = [&] {
    p->Invalidate();
    return Grabbed(p) == BoxAveraged(p->Surface(), p->size());
  };
  switch (static_cast<Step>(step)) {
    case Step::kFill:
      // At 1:10 this touches control columns 33 to 35 and rows 21 and 22. The edges lie off the
      // multiples of 10, so pixels covered only in part must be renewed too.
      canvas.FillRect({333, 217, 351, 229});
      break;
    case Step::kReversedFill:
      // The same area with its corners swapped must still be painted and renewed; a changed area
      // of negative width or height would be lost.
      canvas.FillRect({351, 229, 333, 217});
      break;
    case Step::kThinLine:
      canvas.SetPenWidth(1);
      canvas.MoveTo(10, 795);
      canvas.LineTo(990, 12);
      break;
    case Step::kWideLine:
      // A pen 31 wide paints about 15 pixels to each side of the line, far beyond the small box
      // between its two end points, so the renewed area must allow for the width.
      canvas.SetPenWidth(31);
      canvas.MoveTo(500, 400);
      canvas.LineTo(507, 405);
      break;
    case Step::kEllipse:
      canvas.Ellipse(101, 101, 119, 133);
      break;
    case Step::kRectangle:
      canvas.SetBrushClear();
      // The left and right sides are given in reverse, and with the clear brush the outline alone
      // changes.
      canvas.Rectangle(701, 602, 688, 671);
      break;
    case Step::kText:
      canvas.SetFontColor(0x0000FF);
      canvas.SetFontSize(36);
      // The text begins left of the surface, so the area to renew starts at a negative position
      // and has to be cut to the surface.
      canvas.TextOut(-7, 455, QStringLiteral("Ж_gy|"));
      break;
    case Step::kImage:
      // Of these 17 x 9 pixels only 5 x 5 lie on the surface; the rest hang over the right and
      // bottom edges.
      canvas.DrawImage(995, 795, Noise(QSize(17, 9), 3));
      break;
    case Step::kImageScaled:
      canvas.DrawImageScaled(203, 301, 3, Noise(QSize(11, 7), 4), {0, 0, 1000, 800});
      break;
    case Step::kPaste:
      canvas.PasteRect(0, 0, Noise(QSize(13, 13), 5));
      break;
    case Step::kMarkerMoves: {
      // Each move puts the saved square back and draws the marker elsewhere: both places
      // must show anew, far apart or close together.
      CursorMarker marker;
      // At 1:10 the first two points fall on the same control pixel (50, 40), the next ones jump
      // across the picture, and (990, 8) and (991, 9) lie close to its border.
      const QPoint path[] = {{500, 400}, {503, 404}, {20, 780}, {990, 8}, {991, 9}, {400, 300}};
      for (const QPoint at : path) {
        marker.Draw(at.x(), at.y(), 5, Tool::kLine, 0x0000FF, canvas);
        QVERIFY2(shownAsAveraged(),
                 qPrintable(QStringLiteral("marker at %1, %2").arg(at.x()).arg(at.y())));
      }
      // Restoring must leave no trace, so the surface is compared with the copy made at the start.
      marker.Restore(canvas, 5);
      QVERIFY(shownAsAveraged());
      QCOMPARE(p->Surface(), before);
      // Leaves the test here, since the check after the switch demands a change and a restored
      // marker has made none.
      return;
    }
    case Step::kSurfaceResized:
      // The scale changes unevenly, to 12 across and 8.75 down, so nothing of the old reduced
      // image can be reused.
      p->setSurfaceSize(1200, 700);
      break;
    case Step::kControlResized:
      p->resize(90, 70);
      break;
  }
  // Guards against a step that does nothing and would pass unnoticed. Resizing the control leaves
  // the surface alone, hence the second condition.
  QVERIFY(p->Surface() != before || p->size() != QSize(100, 80));
  QVERIFY(shownAsAveraged());
}

namespace {

// A view of 50 x 40 pixels standing for a surface of 500 x 400, filled with `ground` (the left
// half green when `marked`).
QImage Ground(TColor ground, bool marked) {
  QImage view(50, 40, QImage::Format_RGB32);
  QtCanvas canvas(&view);
  canvas.SetView(QSize(500, 400));
  canvas.SetBrushColor(ground);
  canvas.FillRect({0, 0, 500, 400});
  if (marked) {
    canvas.SetBrushColor(0x00FF00);
    canvas.FillRect({0, 0, 250, 400});
  }
  canvas.Flush();
  return view;
}

}  // namespace

void TestPlatform::viewTakesThePlansAverageAgainOnlyWhenNothingChanged() {
  // Drawing the same plan at the same place over the same ground again may take the average it
  // made before; anything else must be averaged anew. Each step is compared with the average
  // worked out directly, over a ground drawn the same way. The steps run in order, each after
  // the one before has drawn.
  QImage plan(400, 300, QImage::Format_RGB32);
  for (int y = 0; y < plan.height(); ++y) {
    for (int x = 0; x < plan.width(); ++x) {
      plan.setPixel(x, y, qRgb(x % 7 == 0 ? 0 : 240, (x * y) & 0xFF, y % 5 == 0 ? 30 : 200));
    }
  }
  struct Step {
    const char* what;
    QPoint at;
    TColor ground;
    bool marked;
    bool changePlan;
  };
  const Step steps[] = {
      {"first drawing", {0, 0}, 0x000000, false, false},
      {"the same again", {0, 0}, 0x000000, false, false},
      {"one plan pixel changed", {0, 0}, 0x000000, false, true},
      {"the same again after the change", {0, 0}, 0x000000, false, false},
      {"the plan moved", {35, 25}, 0x000000, false, false},
      {"another ground, the plan's edges over it", {35, 25}, 0x808080, false, false},
      {"a ground of two colours", {35, 25}, 0x808080, true, false},
      {"one colour again", {35, 25}, 0x808080, false, false},
      {"back where it began", {0, 0}, 0x000000, false, false},
  };
  for (const Step& step : steps) {
    if (step.changePlan) plan.setPixel(200, 150, qRgb(255, 0, 255));
    QImage shown = Ground(step.ground, step.marked);
    {
      QtCanvas canvas(&shown);
      canvas.SetView(QSize(500, 400));
      canvas.DrawImage(step.at.x(), step.at.y(), plan);
      canvas.Flush();
    }
    QImage expected = Ground(step.ground, step.marked);
    AveragePlanInto(expected, expected.rect(), plan, nullptr, step.at.x(), step.at.y(), 0.1, 0.1);
    QVERIFY2(shown == expected, step.what);
  }
}

void TestPlatform::conversionsRefuseWithTheOldMessages_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("real");
  QTest::addColumn<QString>("message");
  QTest::newRow("empty integer") << QString() << false
                                 << QStringLiteral("'' is not a valid integer value");
  QTest::newRow("real as integer")
      << QStringLiteral("2.5") << false << QStringLiteral("'2.5' is not a valid integer value");
  // Only the point separates decimals, as the accepted "1.5" below shows; "1,5" is refused and not
  // read as 1 or 15.
  QTest::newRow("decimal comma") << QStringLiteral("1,5") << true
                                 << QStringLiteral("'1,5' is not a valid floating point value");
  QTest::newRow("empty real") << QString() << true
                              << QStringLiteral("'' is not a valid floating point value");
}

void TestPlatform::conversionsRefuseWithTheOldMessages() {
  QFETCH(QString, text);
  QFETCH(bool, real);
  QFETCH(QString, message);
  try {
    if (real) {
      StrToFloat(text);
    } else {
      StrToInt(text);
    }
    // Reached only when the conversion accepted the text. An exception of another type is not
    // caught here and fails the test as well.
    QFAIL("no conversion error");
  } catch (const ConversionError& e) {
    QCOMPARE(QString::fromUtf8(e.what()), message);
  }
  // These run once for every row of the table and show that the refusals do not go too far: a sign
  // and an exponent are accepted.
  QCOMPARE(StrToInt(QStringLiteral("-17")), -17);
  QCOMPARE(StrToFloat(QStringLiteral("1.5")), 1.5);
  QCOMPARE(StrToFloat(QStringLiteral("1E-5")), 1e-5);
}

void TestPlatform::errorBoxShowsEscapedExceptionsAndGoesOn() {
  QString title;
  QString text;
  // The answer is arranged beforehand, because a modal box runs its own event loop and nothing
  // after it would get a turn to close it.
  auto answered = AnswerNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    QVERIFY(box != nullptr);
    title = box->windowTitle();
    text = box->text();
    box->accept();
  });
  bool after = false;
  // An exception out of a timer's handler reaches the application's notify.
  QTimer::singleShot(0, this, [] { throw ConversionError("'x' is not a valid integer value"); });
  // A second timer shows that events are still handled after the exception.
  QTimer::singleShot(50, this, [&] { after = true; });
  QTRY_VERIFY(*answered);
  QTRY_VERIFY(after);
  // The title comes from the name that main() sets on the application.
  QCOMPARE(title, QCoreApplication::applicationName());
  QCOMPARE(text, QStringLiteral("'x' is not a valid integer value"));
}

void TestPlatform::runHandlerShowsTheErrorAfterTheHandler() {
  QStringList order;
  auto answered = AnswerNextModal([&](QWidget* w) {
    order << QStringLiteral("box: ") + qobject_cast<QMessageBox*>(w)->text();
    w->close();
  });
  // StrToInt throws in the middle of the handler, so the last entry is never added; RunHandler
  // must keep the exception from reaching this test.
  RunHandler([&] {
    order << QStringLiteral("handler");
    StrToInt(QStringLiteral("abc"));
    order << QStringLiteral("not reached");
  });
  // "after" comes before the box in the expected order: RunHandler returns first and the box waits
  // for the event loop, which gets its turn in the waiting check below.
  order << QStringLiteral("after");
  QTRY_VERIFY(*answered);
  QCOMPARE(order, (QStringList{QStringLiteral("handler"), QStringLiteral("after"),
                               QStringLiteral("box: 'abc' is not a valid integer value")}));
}

void TestPlatform::showModalWaitsUntilClosed() {
  QWidget window(nullptr, Qt::Window);
  QWidget other(nullptr, Qt::Window);
  // With this second window open, closing the first does not close the last visible one, which by
  // default makes a Qt application quit.
  other.show();
  bool modalSeen = false;
  auto answered = AnswerNextModal([&](QWidget* w) {
    // Modality is read while the window is up, because it is expected to be gone again once
    // ShowModal returns.
    modalSeen = (w == &window) && window.isModal();
    window.close();
  });
  ShowModal(&window);
  // A plain check is enough: ShowModal returns only after the window was closed, and closing it is
  // what the answer does.
  QVERIFY(*answered);
  QVERIFY(modalSeen);
  QVERIFY(!window.isVisible());
  QVERIFY(!window.isModal());  // shown normally again later
  Show(&window);
  QVERIFY(window.isVisible());
  QVERIFY(!window.isModal());
  window.close();
}

void TestPlatform::colourDialogRemembersLastConfirmedColour() {
  QWidget owner;
  ColorDialog dialog(&owner);
  QCOMPARE(dialog.Color(), 0);
  QColor offered;
  // `choose` and `confirm` are captured by value, because the answer runs inside Execute(), after
  // this function has returned and its parameters are gone. `offered` lives in the test and is
  // taken by reference.
  auto pick = [&](const QColor& choose, bool confirm) {
    return AnswerNextModal([&offered, choose, confirm](QWidget* w) {
      auto* d = qobject_cast<QColorDialog*>(w);
      QVERIFY(d != nullptr);
      // Read before the new colour is set, so it holds what the dialog opened with.
      offered = d->currentColor();
      d->setCurrentColor(choose);
      if (confirm) {
        d->accept();
      } else {
        d->reject();
      }
    });
  };
  pick(QColor(255, 128, 0), true);
  // Red 255 and green 128 give 255 + 128 * 256 = 33023, red being the lowest byte.
  QCOMPARE(dialog.Execute(), std::optional<TColor>(33023));
  QCOMPARE(offered, QColor(Qt::black));
  pick(QColor(0, 0, 255), false);
  QCOMPARE(dialog.Execute(), std::nullopt);
  QCOMPARE(offered, QColor(255, 128, 0));
  pick(QColor(0, 0, 255), true);
  QCOMPARE(dialog.Execute(), std::optional<TColor>(0xFF0000));
  QCOMPARE(offered, QColor(255, 128, 0));  // the cancelled choice was not remembered
}

// Opened at a colour, the chooser shows that colour whatever it remembers, and confirming it
// unchanged gives back the very value it was opened at, also one beyond its 24 bits.
void TestPlatform::colourDialogOpensAtAGivenColour() {
  QWidget owner;
  ColorDialog dialog(&owner);
  // `start` is what Execute is given, `result` what it must return, and `remembered` what Color()
  // must hold afterwards.
  struct Case {
    TColor start;
    QColor choose;  // invalid: confirm what it shows
    std::optional<TColor> result;
    TColor remembered;
  };
  // Results and remembered colours part where the start has more than 24 bits: -1 comes back as -1
  // but is remembered as 0xFFFFFF, and 0x7F0000FF is remembered as 255. Once another colour is
  // chosen, the start value plays no part in the result.
  const Case cases[] = {
      {255, QColor(), 255, 255},
      {0x00FF00, QColor(0, 0, 255), 0xFF0000, 0xFF0000},
      {-1, QColor(), -1, 0xFFFFFF},
      {0x7F0000FF, QColor(), 0x7F0000FF, 255},
      {0x123456, QColor(255, 255, 255), 0xFFFFFF, 0xFFFFFF},
  };
  // The cases share one dialog, so each opens with the colour of the one before still remembered:
  // the second must show green, although 255 was confirmed last.
  for (const Case& c : cases) {
    QColor offered;
    // The loop variable may be captured by reference, since the answer runs inside Execute()
    // within the same round.
    auto answered = AnswerNextModal([&offered, &c](QWidget* w) {
      auto* d = qobject_cast<QColorDialog*>(w);
      QVERIFY(d != nullptr);
      offered = d->currentColor();
      if (c.choose.isValid()) d->setCurrentColor(c.choose);
      d->accept();
    });
    QCOMPARE(dialog.Execute(c.start), c.result);
    QVERIFY(*answered);
    QCOMPARE(offered, ToQColor(c.start));
    QCOMPARE(dialog.Color(), c.remembered);
  }
  // Cancelled: nothing, and the remembered colour stays for Execute().
  QColor offered;
  AnswerNextModal([&offered](QWidget* w) {
    offered = qobject_cast<QColorDialog*>(w)->currentColor();
    qobject_cast<QDialog*>(w)->reject();
  });
  QCOMPARE(dialog.Execute(0x00FF00), std::nullopt);
  QCOMPARE(offered, QColor(0, 255, 0));
  AnswerNextModal([&offered](QWidget* w) {
    offered = qobject_cast<QColorDialog*>(w)->currentColor();
    qobject_cast<QDialog*>(w)->reject();
  });
  QCOMPARE(dialog.Execute(), std::nullopt);
  // White is what the last case confirmed. Green, the start of the cancelled call, must not have
  // replaced it.
  QCOMPARE(offered, QColor(255, 255, 255));
}

void TestPlatform::radioGroupSilentSetAndUserClick() {
  RadioGroup group(QStringLiteral("g"), {QStringLiteral("a"), QStringLiteral("b")});
  group.resize(100, 80);
  group.show();
  QVERIFY(QTest::qWaitForWindowExposed(&group));
  QSignalSpy clicks(&group, &RadioGroup::itemChosen);
  group.setItemIndex(1);
  QCOMPARE(group.ItemIndex(), 1);
  // An index of -1 clears the choice, so the click below starts from a group with no button
  // checked.
  group.setItemIndex(-1);
  QCOMPARE(group.ItemIndex(), -1);
  QCOMPARE(clicks.count(), 0);
  // Six pixels in and halfway down lies on the round mark itself. A radio button ignores clicks
  // beyond its mark and label, so the middle of a wide button could miss.
  QTest::mouseClick(group.Button(0), Qt::LeftButton, {}, QPoint(6, group.Button(0)->height() / 2));
  QCOMPARE(clicks.count(), 1);
  QCOMPARE(group.ItemIndex(), 0);
}

int main(int argc, char** argv) {
  // This class, not a plain QApplication, must run the tests, because its notify turns an escaped
  // exception into the error box.
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  TestPlatform test;
  // The result is the number of failed tests, so the program ends with 0 only when all have
  // passed.
  return QTest::qExec(&test, argc, argv);
}

#include "test_ui_platform.moc"
