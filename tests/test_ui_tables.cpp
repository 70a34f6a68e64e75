// The figure tables of the main window driven as a user drives them: keys typed into the cell
// editors and the limit boxes, clicks on cells, the context menus, and the dialogs they open
// answered from here.

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <vector>

#include "core/Canvas.h"
#include "core/Checks.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FormShow.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/StringGrid.h"
#include "platform/widgets/WarningStyle.h"
#include "tests/program_under_test.h"
#include "tests/test_ui_util.h"
#include "ui/FirstLineLengthWindow.h"
#include "ui/LabelTextWindow.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"

namespace {

constexpr TColor kStart = 123;  // the colour every figure is created with here
constexpr TColor kMark = 0x00FF00FF;
constexpr int kMarkX = 260;  // a corner of the picture no figure and no scale bar covers
constexpr int kMarkY = 150;
const char kZeroLengthText[] = "Линия нулевой длины не может быть единицей длины.";

// The scale bar's text and the rest of what a render writes as text.
class TextRecorder : public Canvas {
 public:
  QStringList texts;
  TRect ClipRect() const override { return {0, 0, 400, 400}; }
  void SetBrushColor(TColor) override {}
  void SetBrushClear() override {}
  void FillRect(const TRect&) override {}
  void DrawImage(int, int, const QImage&) override {}
  void DrawImageScaled(int, int, int, const QImage&, const TRect&) override {}
  void SetPenWidth(int) override {}
  void SetPenColor(TColor) override {}
  void SetFontColor(TColor) override {}
  void SetFontSize(int) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
  void Ellipse(int, int, int, int) override {}
  void Rectangle(int, int, int, int) override {}
  void TextOut(int, int, const QString& text) override { texts << text; }
};

QString ScaleBarText() {
  TextRecorder recorder;
  App().scene.Render(recorder, 1);
  return recorder.texts.value(0);
}

// Where the grid's keys go: its open cell editor, or the grid itself (the first key of an
// edit opens the editor).
QWidget* KeyTarget(StringGrid* grid) {
  QWidget* editor = grid->Editing() ? grid->indexWidget(grid->currentIndex()) : nullptr;
  return editor != nullptr ? editor : grid;
}

void TypeKeys(StringGrid* grid, const QString& text) {
  for (QChar ch : text) QTest::keyClick(KeyTarget(grid), ch.toLatin1());
}

QPoint CellCentre(StringGrid* grid, int col, int row) {
  return grid->visualRect(grid->model()->index(row - grid->FixedRows(), col)).center();
}

// A click that moves into the cell. When the cell is already the current one, the grid first
// forgets its current cell, as if the user came from elsewhere: a click on the selected current
// cell would instead open its editor after the double-click interval.
void ClickCell(StringGrid* grid, int col, int row, Qt::KeyboardModifiers mods = {}) {
  if (!(mods & Qt::ShiftModifier) && grid->Col() == col && grid->Row() == row) {
    grid->selectionModel()->clear();
  }
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, CellCentre(grid, col, row));
}

// Clicks the cell, types the text into its editor and closes the editor with Return.
// `beforeTyping` runs between the click (which redraws) and the first key.
void TypeIntoCell(StringGrid* grid, int col, int row, const QString& text,
                  const std::function<void()>& beforeTyping = {}) {
  ClickCell(grid, col, row);
  if (beforeTyping) beforeTyping();
  TypeKeys(grid, text);
  QTest::keyClick(KeyTarget(grid), Qt::Key_Return);
  // The editor closes through a queued call.
  QTRY_VERIFY(!grid->Editing());
}

// Replaces the whole text of an edit box as a user does: select all, then type. Every key is
// one change of the box.
void RetypeEdit(QLineEdit* edit, const QString& text) {
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(edit, text);
  }
}

// Opens the menu and clicks the item.
void ChooseMenuItem(QMenu* menu, QAction* item) {
  menu->popup(App().mainWindow->mapToGlobal(QPoint(100, 100)));
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// Right-clicks the grid (the context-menu key where the platform sends no menu event for the
// click) and chooses the item of its context menu.
void ChooseContextItem(StringGrid* grid, QAction* item) {
  ChooseContextItem(grid, CellCentre(grid, 0, grid->RowCount() - 1), item);
}

// Steps for the usual dialogs.
// Answers the colour dialog: picks `colour` and confirms it, or cancels when it is invalid.
// `shown` receives the colour the dialog opened with.
ModalScript::Step AnswerColour(ModalScript& script, const QColor& colour, QColor* shown = nullptr) {
  return [&script, colour, shown](QWidget* w) {
    auto* dialog = qobject_cast<QColorDialog*>(w);
    script.Expect(dialog != nullptr && dialog->objectName() == QStringLiteral("ColorDialog1"),
                  QStringLiteral("colour dialog expected, got '%1'").arg(w->objectName()));
    if (dialog == nullptr) {
      w->close();
      return;
    }
    if (shown != nullptr) *shown = dialog->currentColor();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (colour.isValid()) {
      dialog->setCurrentColor(colour);
      QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    } else {
      QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }
  };
}

ModalScript::Step PickColour(ModalScript& script, const QColor& colour, QColor* shown = nullptr) {
  return AnswerColour(script, colour, shown);
}

ModalScript::Step CancelColour(ModalScript& script, QColor* shown = nullptr) {
  return AnswerColour(script, QColor(), shown);
}

ModalScript::Step EnterLength(ModalScript& script, const QString& text) {
  return [&script, text](QWidget* w) {
    script.Expect(w == App().firstLineLengthWindow,
                  QStringLiteral("Form3 expected, got '%1'").arg(w->objectName()));
    if (w != App().firstLineLengthWindow) {
      w->close();
      return;
    }
    script.Expect(w->windowTitle() == QStringLiteral("ВВедите"), QStringLiteral("Form3 caption"));
    RetypeEdit(App().firstLineLengthWindow->Edit1, text);
    QTest::mouseClick(App().firstLineLengthWindow->Button1, Qt::LeftButton);
  };
}

ModalScript::Step ExpectMessage(ModalScript& script, const QString& text) {
  return [&script, text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    script.Expect(box != nullptr, QStringLiteral("message box expected"));
    if (box == nullptr) {
      w->close();
      return;
    }
    script.Expect(box->text() == text, QStringLiteral("message '%1'").arg(box->text()));
    script.Expect(box->windowTitle() == QCoreApplication::applicationName(),
                  QStringLiteral("message title '%1'").arg(box->windowTitle()));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  };
}

// Figures, appended as the picture tools append them: the list first, then the row.
void AddCircle(int x, int y, double value, TColor colour = kStart) {
  TCircle c;
  c.x = x;
  c.y = y;
  c.radius = 5;
  c.color = colour;
  c.value = value;
  App().scene.AddCircle(c);
  App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, c);
}

void AddLine(int x1, int y1, int x2, int y2, double s1 = kNotSet, double s2 = kNotSet) {
  TLine l;
  l.x1 = x1;
  l.y1 = y1;
  l.x2 = x2;
  l.y2 = y2;
  l.width = 2;
  l.color = kStart;
  l.settlement1 = s1;
  l.settlement2 = s2;
  App().scene.AddLine(l);
  App().mainWindow->AddLineRow(App().mainWindow->StringGrid2, l);
}

void AddLabel() {
  TOurLabel b;
  b.x = 40;
  b.y = 70;
  b.text = "a";
  b.size = 8;
  b.color = kStart;
  App().scene.AddLabel(b);
  App().mainWindow->AddLabelRow(App().mainWindow->StringGrid3, b);
}

// Paints a mark into the picture that only a redraw removes.
void MarkPicture() {
  QtCanvas& canvas = App().mainWindow->Image1->Canvas();
  canvas.SetBrushColor(kMark);
  canvas.FillRect({kMarkX, kMarkY, kMarkX + 4, kMarkY + 4});
}

bool Redrawn() {
  return App().mainWindow->Image1->Surface().pixelColor(kMarkX + 1, kMarkY + 1) != ToQColor(kMark);
}

QColor PictureAt(int x, int y) { return App().mainWindow->Image1->Surface().pixelColor(x, y); }

// Text columns of the case tables.
QString S(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class TestTables : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void enterInTheColourDialogKeepsTheColour_data();
  void enterInTheColourDialogKeepsTheColour();

  void bandEdges_data();
  void bandEdges();
  void twelveTypedIntoEmptyLimit();
  void lineEvaluation_data();
  void lineEvaluation();
  void emptyLimitKeepsLastParsedLimit();
  void circleEditStopsAtFirstFailure_data();
  void circleEditStopsAtFirstFailure();
  void lineEditStopsAtFirstFailure_data();
  void lineEditStopsAtFirstFailure();
  void labelEditStopsAtFailure_data();
  void labelEditStopsAtFailure();
  void headerRowEditDoesNothing();
  void minusOneTypedIntoSettlement();

  void colourChoice_data();
  void colourChoice();
  void colourDialogOpensAtEachCellsColour();
  void arrowKeyIntoColourCellOpensDialog();
  void headerRowSelectionDoesNothing();

  void deleteRows_data();
  void deleteRows();
  void deleteEmptiesNCells();
  void deleteLabel();

  void firstLineLength_data();
  void firstLineLength();
  void firstLineLengthRefusesComma();
  void firstLineLengthUsesOldestLine();
  void firstLineLengthWithoutLines();
  void lineAsUnit_data();
  void lineAsUnit();
  void lineAsUnitWhenTextUnchanged();
  void zeroLengthReferenceLine_data();
  void zeroLengthReferenceLine();
  void unitLengthTypedInSettings();

  void wrongNumbersAreMarked();
  void wrongFieldsAreMarked();
};

void TestTables::initTestCase() {
  App().mainWindow->show();
  QVERIFY(QTest::qWaitForWindowExposed(App().mainWindow));
  App().mainWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(App().mainWindow));
  QVERIFY(App().mainWindow->Image1->SurfaceWidth() > kMarkX + 4);
  QVERIFY(App().mainWindow->Image1->SurfaceHeight() > kMarkY + 4);
}

void TestTables::init() {
  ResetProgram();
  App().firstLineLengthWindow->Edit1->clear();
  App().mainWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(App().mainWindow));
}

void TestTables::enterInTheColourDialogKeepsTheColour_data() {
  QTest::addColumn<int>("table");  // 1 circles, 2 lines, 3 labels
  QTest::addColumn<int>("colour");
  QTest::newRow("red point") << 1 << int{kBandRed};
  QTest::newRow("green line") << 2 << 0x00FF00;
  QTest::newRow("label") << 3 << int{kStart};
  // From a file: more than the chooser's 24 bits, kept as it is all the same.
  QTest::newRow("point of a colour beyond 24 bits") << 1 << -1;
}

// Runs first, before any colour was confirmed in the chooser: moving into a colour cell opens it
// at the cell's colour, so that Enter keeps the colour rather than making the figure black.
void TestTables::enterInTheColourDialogKeepsTheColour() {
  QFETCH(int, table);
  QFETCH(int, colour);
  AddCircle(20, 60, kNotSet, colour);
  AddLine(10, 90, 200, 90);
  AddLabel();
  StringGrid* grid = table == 1   ? App().mainWindow->StringGrid1
                     : table == 2 ? App().mainWindow->StringGrid2
                                  : App().mainWindow->StringGrid3;
  if (table == 2) App().scene.lines[0].color = colour;
  if (table == 3) App().scene.labels[0].color = colour;
  const int col = table == 1 ? 2 : 1;
  grid->setCells(col, 1, QString::number(colour));
  QColor shown;
  auto answered = AnswerNextModal([&shown](QWidget* w) {
    shown = qobject_cast<QColorDialog*>(w) != nullptr
                ? qobject_cast<QColorDialog*>(w)->currentColor()
                : QColor();
    // Enter where the dialog has the keyboard, as the user pressed it.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr && focus->window() == w ? focus : w, Qt::Key_Return);
  });
  ClickCell(grid, col, 1);
  QTRY_VERIFY(*answered);
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  QCOMPARE(shown, ToQColor(colour));
  const int figureColour = table == 1   ? App().scene.circles[0].color
                           : table == 2 ? App().scene.lines[0].color
                                        : App().scene.labels[0].color;
  QCOMPARE(figureColour, colour);
  QCOMPARE(grid->Cells(col, 1), QString::number(colour));
}

// --- Limits and evaluation ------------------------------------------------------------------

void TestTables::bandEdges_data() {
  QTest::addColumn<QString>("limit");
  QTest::addColumn<QString>("value");
  QTest::addColumn<int>("colour");  // kStart: unchanged
  QTest::newRow("2 against 10 is green") << S("10") << S("2") << int{kBandGreen};
  QTest::newRow("5 against 10 is yellow") << S("10") << S("5") << int{kBandYellow};
  QTest::newRow("7 against 10 is orange") << S("10") << S("7") << int{kBandOrange};
  QTest::newRow("10 against 10 is red") << S("10") << S("10") << int{kBandRed};
  QTest::newRow("12 against 10 is red") << S("10") << S("12") << int{kBandRed};
  QTest::newRow("0 keeps its colour") << S("10") << S("0") << int{kStart};
  QTest::newRow("-1 keeps its colour") << S("10") << S("-1") << int{kStart};
  QTest::newRow("3.3 is below 0.33 x 10") << S("10") << S("3.3") << int{kBandGreen};
  QTest::newRow("6.6 is below 0.66 x 10") << S("10") << S("6.6") << int{kBandYellow};
  QTest::newRow("limit 0 makes 5 red") << S("0") << S("5") << int{kBandRed};
  QTest::newRow("limit 0 leaves 0") << S("0") << S("0") << int{kStart};
  QTest::newRow("negative limit makes 0.5 red") << S("-3") << S("0.5") << int{kBandRed};
}

// The same value reaches its band both ways: typed into a row's "число" cell, and present in
// a row when the limit is typed.
void TestTables::bandEdges() {
  QFETCH(QString, limit);
  QFETCH(QString, value);
  QFETCH(int, colour);
  AddCircle(20, 60, kNotSet);
  AddCircle(60, 60, value.toDouble());
  StringGrid* grid = App().mainWindow->StringGrid1;
  // -1 is "not set": its cell stays empty and the limit pass skips the row.
  QCOMPARE(grid->Cells(3, 2), value == QStringLiteral("-1") ? QString() : value);

  RetypeEdit(App().mainWindow->Edit3, limit);
  QCOMPARE(App().scene.maxSettlement, limit.toDouble());
  QCOMPARE(App().scene.circles[1].color, colour);
  QCOMPARE(grid->Cells(2, 2), QString::number(colour));

  TypeIntoCell(grid, 3, 1, value, MarkPicture);
  QCOMPARE(App().scene.circles[0].value, value.toDouble());
  QCOMPARE(App().scene.circles[0].color, colour);
  QCOMPARE(grid->Cells(2, 1), QString::number(colour));
  QCOMPARE(grid->Cells(3, 1), value);
  QVERIFY(Redrawn());
  QCOMPARE(PictureAt(20, 60), ToQColor(colour));
  QCOMPARE(PictureAt(60, 60), ToQColor(colour));
}

void TestTables::twelveTypedIntoEmptyLimit() {
  AddCircle(20, 60, 7);
  AddCircle(60, 60, 11);
  AddCircle(100, 60, kNotSet);  // skipped by every pass
  auto colours = [] {
    return QList<int>{App().scene.circles[0].color, App().scene.circles[1].color,
                      App().scene.circles[2].color};
  };

  RetypeEdit(App().mainWindow->Edit3, QString());
  QCOMPARE(App().mainWindow->Edit3->text(), QString());
  QCOMPARE(App().scene.maxSettlement, 10.0);  // the empty box leaves the last limit ...
  QCOMPARE(colours(), (QList<int>{kBandOrange, kBandRed, kStart}));  // ... and the pass uses it

  QTest::keyClick(App().mainWindow->Edit3, '1');  // first pass: limit 1
  QCOMPARE(App().scene.maxSettlement, 1.0);
  QCOMPARE(colours(), (QList<int>{kBandRed, kBandRed, kStart}));

  MarkPicture();
  QTest::keyClick(App().mainWindow->Edit3, '2');  // second pass: limit 12, as if typed at once
  QCOMPARE(App().scene.maxSettlement, 12.0);
  QCOMPARE(colours(), (QList<int>{kBandYellow, kBandOrange, kStart}));
  QCOMPARE(App().mainWindow->StringGrid1->Cells(2, 1), QString::number(kBandYellow));
  QCOMPARE(App().mainWindow->StringGrid1->Cells(2, 2), QString::number(kBandOrange));
  QCOMPARE(App().mainWindow->StringGrid1->Cells(2, 3), QString::number(kStart));
  QVERIFY(Redrawn());
  // The pass reads the cells, not the figures' values.
  QCOMPARE(App().scene.circles[2].value, kNotSet);
}

void TestTables::lineEvaluation_data() {
  QTest::addColumn<QList<int>>("ends");
  QTest::addColumn<QString>("limit");
  QTest::addColumn<QString>("s1");
  QTest::addColumn<QString>("s2");
  QTest::addColumn<QString>("n");
  QTest::addColumn<int>("colour");
  const QList<int> line{0, 0, 30, 40};
  QTest::newRow("N 0.01 against 10 is green")
      << line << S("10") << S("12") << S("2") << S("0.01") << int{kBandGreen};
  QTest::newRow("N 0.01 against 0.02 is yellow")
      << line << S("0.02") << S("12") << S("2") << S("0.01") << int{kBandYellow};
  QTest::newRow("N 0.01 against 0.01 is red")
      << line << S("0.01") << S("2") << S("12") << S("0.01") << int{kBandRed};
  QTest::newRow("equal settlements: N 0, colour kept")
      << line << S("10") << S("5") << S("5") << S("0") << int{kStart};
  QTest::newRow("ends on one pixel: nothing written")
      << QList<int>{7, 7, 7, 7} << S("10") << S("12") << S("2") << S("") << int{kStart};
}

// Typed settlements evaluate the row once both ends are set; a change of the limit evaluates
// the whole table the same way.
void TestTables::lineEvaluation() {
  QFETCH(QList<int>, ends);
  QFETCH(QString, limit);
  QFETCH(QString, s1);
  QFETCH(QString, s2);
  QFETCH(QString, n);
  QFETCH(int, colour);
  AddLine(ends[0], ends[1], ends[2], ends[3]);
  AddLine(ends[0], ends[1], ends[2], ends[3], s1.toDouble(), s2.toDouble());
  StringGrid* grid = App().mainWindow->StringGrid2;

  RetypeEdit(App().mainWindow->Edit4, limit);
  QCOMPARE(App().scene.maxSettlementDiff, limit.toDouble());
  QCOMPARE(grid->Cells(4, 2), n);
  QCOMPARE(App().scene.lines[1].color, colour);

  TypeIntoCell(grid, 2, 1, s1);
  // The other end is not set yet: stored, not evaluated.
  QCOMPARE(App().scene.lines[0].settlement1, s1.toDouble());
  QCOMPARE(grid->Cells(4, 1), QString());
  QCOMPARE(App().scene.lines[0].color, kStart);

  TypeIntoCell(grid, 3, 1, s2, MarkPicture);
  QCOMPARE(App().scene.lines[0].settlement2, s2.toDouble());
  QCOMPARE(grid->Cells(4, 1), n);
  QCOMPARE(grid->Cells(1, 1), QString::number(colour));
  QCOMPARE(App().scene.lines[0].color, colour);
  QVERIFY(Redrawn());
}

void TestTables::emptyLimitKeepsLastParsedLimit() {
  AddLine(0, 0, 30, 40, 12, 2);
  AddLine(0, 0, 30, 40);  // no settlements: skipped
  RetypeEdit(App().mainWindow->Edit4, QStringLiteral("0.02"));
  QCOMPARE(App().scene.lines[0].color, kBandYellow);
  MarkPicture();
  RetypeEdit(App().mainWindow->Edit4, QString());
  QCOMPARE(App().scene.maxSettlementDiff, 0.02);
  QCOMPARE(App().scene.lines[0].color, kBandYellow);
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), QStringLiteral("0.01"));
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 2), QString());
  QCOMPARE(App().scene.lines[1].color, kStart);
  QVERIFY(Redrawn());  // the pass redraws even without a limit in the box
}

void TestTables::circleEditStopsAtFirstFailure_data() {
  QTest::addColumn<QString>("limit");       // Edit3
  QTest::addColumn<QString>("colourCell");  // typed into "цвет" first, when not empty
  QTest::addColumn<int>("col");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<double>("value");
  QTest::addColumn<int>("colour");
  QTest::addColumn<int>("radius");
  QTest::addColumn<bool>("redrawn");
  QTest::newRow("число with an empty limit box")
      << S("") << S("") << 3 << S("7") << kNotSet << int{kStart} << 5 << false;
  QTest::newRow("число not a number")
      << S("10") << S("") << 3 << S("x") << kNotSet << int{kStart} << 5 << false;
  QTest::newRow("число without band, colour cell not a number")
      << S("10") << S("x") << 3 << S("-3") << kNotSet << int{kStart} << 5 << false;
  QTest::newRow("число with a band mends the colour cell")
      << S("10") << S("x") << 3 << S("5") << 5.0 << int{kBandYellow} << 5 << true;
  QTest::newRow("R not a number") << S("10") << S("") << 1 << S("x") << kNotSet << int{kStart} << 5
                                  << false;
  QTest::newRow("R") << S("10") << S("") << 1 << S("9") << kNotSet << int{kStart} << 9 << true;
  QTest::newRow("цвет") << S("10") << S("") << 2 << S("255") << kNotSet << int{kBandRed} << 5
                        << true;
  QTest::newRow("номер changes no figure")
      << S("10") << S("") << 0 << S("77") << kNotSet << int{kStart} << 5 << true;
}

void TestTables::circleEditStopsAtFirstFailure() {
  QFETCH(QString, limit);
  QFETCH(QString, colourCell);
  QFETCH(int, col);
  QFETCH(QString, typed);
  QFETCH(double, value);
  QFETCH(int, colour);
  QFETCH(int, radius);
  QFETCH(bool, redrawn);
  AddCircle(20, 60, kNotSet);
  StringGrid* grid = App().mainWindow->StringGrid1;
  RetypeEdit(App().mainWindow->Edit3, limit);
  if (!colourCell.isEmpty()) {
    // Moving into the colour cell asks for a colour first; the user cancels and types.
    ModalScript script({CancelColour(script)});
    TypeIntoCell(grid, 2, 1, colourCell);
    VERIFY_SCRIPT(script);
    QCOMPARE(App().scene.circles[0].color, kStart);
  }
  {
    ModalScript script(col == 2 ? std::vector<ModalScript::Step>{CancelColour(script)}
                                : std::vector<ModalScript::Step>{});
    TypeIntoCell(grid, col, 1, typed, MarkPicture);
    VERIFY_SCRIPT(script);
  }
  QCOMPARE(grid->Cells(col, 1), typed);
  QCOMPARE(App().scene.circles[0].value, value);
  QCOMPARE(App().scene.circles[0].color, colour);
  QCOMPARE(App().scene.circles[0].radius, radius);
  QCOMPARE(Redrawn(), redrawn);
}

void TestTables::lineEditStopsAtFirstFailure_data() {
  QTest::addColumn<QString>("limit");       // Edit4
  QTest::addColumn<QString>("colourCell");  // typed into "цвет" first, when not empty
  QTest::addColumn<double>("s1");           // the line's settlements before the edit
  QTest::addColumn<double>("s2");
  QTest::addColumn<int>("col");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<double>("settlement1");
  QTest::addColumn<QString>("n");
  QTest::addColumn<int>("colour");
  QTest::addColumn<int>("width");
  QTest::addColumn<bool>("redrawn");
  QTest::newRow("settlement stored although the limit box is empty")
      << S("") << S("") << 1.0 << 3.0 << 2 << S("7") << 7.0 << S("") << int{kStart} << 2 << false;
  QTest::newRow("settlement not a number")
      << S("10") << S("") << 1.0 << 3.0 << 2 << S("x") << 1.0 << S("") << int{kStart} << 2 << false;
  QTest::newRow("other end not set: stored, not evaluated")
      << S("10") << S("") << kNotSet << kNotSet << 2 << S("7") << 7.0 << S("") << int{kStart} << 2
      << true;
  QTest::newRow("N 0 written, colour cell not a number")
      << S("10") << S("x") << 1.0 << 5.0 << 2 << S("5") << 5.0 << S("0") << int{kStart} << 2
      << false;
  QTest::newRow("a band mends the colour cell")
      << S("10") << S("x") << 1.0 << 5.0 << 2 << S("15") << 15.0 << S("0.01") << int{kBandGreen}
      << 2 << true;
  QTest::newRow("толщина not a number")
      << S("10") << S("") << 1.0 << 3.0 << 0 << S("x") << 1.0 << S("") << int{kStart} << 2 << false;
  QTest::newRow("толщина") << S("10") << S("") << 1.0 << 3.0 << 0 << S("4") << 1.0 << S("")
                           << int{kStart} << 4 << true;
  QTest::newRow("N changes no figure")
      << S("10") << S("") << 1.0 << 3.0 << 4 << S("9") << 1.0 << S("9") << int{kStart} << 2 << true;
}

void TestTables::lineEditStopsAtFirstFailure() {
  QFETCH(QString, limit);
  QFETCH(QString, colourCell);
  QFETCH(double, s1);
  QFETCH(double, s2);
  QFETCH(int, col);
  QFETCH(QString, typed);
  QFETCH(double, settlement1);
  QFETCH(QString, n);
  QFETCH(int, colour);
  QFETCH(int, width);
  QFETCH(bool, redrawn);
  RetypeEdit(App().mainWindow->Edit4, limit);
  AddLine(0, 0, 30, 40, s1, s2);  // after the limit: not evaluated yet
  StringGrid* grid = App().mainWindow->StringGrid2;
  if (!colourCell.isEmpty()) {
    ModalScript script({CancelColour(script)});
    TypeIntoCell(grid, 1, 1, colourCell);
    VERIFY_SCRIPT(script);
    QCOMPARE(App().scene.lines[0].color, kStart);
  }
  TypeIntoCell(grid, col, 1, typed, MarkPicture);
  QCOMPARE(grid->Cells(col, 1), typed);
  QCOMPARE(App().scene.lines[0].settlement1, settlement1);
  QCOMPARE(App().scene.lines[0].settlement2, s2);
  QCOMPARE(grid->Cells(4, 1), n);
  QCOMPARE(App().scene.lines[0].color, colour);
  QCOMPARE(App().scene.lines[0].width, width);
  QCOMPARE(Redrawn(), redrawn);
}

void TestTables::labelEditStopsAtFailure_data() {
  QTest::addColumn<int>("col");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("colour");
  QTest::addColumn<bool>("redrawn");
  QTest::newRow("размер") << 0 << S("12") << 12 << int{kStart} << true;
  QTest::newRow("размер not a number") << 0 << S("x") << 8 << int{kStart} << false;
  QTest::newRow("цвет") << 1 << S("255") << 8 << int{kBandRed} << true;
  QTest::newRow("цвет not a number") << 1 << S("x") << 8 << int{kStart} << false;
}

void TestTables::labelEditStopsAtFailure() {
  QFETCH(int, col);
  QFETCH(QString, typed);
  QFETCH(int, size);
  QFETCH(int, colour);
  QFETCH(bool, redrawn);
  AddLabel();
  StringGrid* grid = App().mainWindow->StringGrid3;
  // The colour dialog opens on the way into the colour cell; the user cancels and types.
  ModalScript script(col == 1 ? std::vector<ModalScript::Step>{CancelColour(script)}
                              : std::vector<ModalScript::Step>{});
  TypeIntoCell(grid, col, 1, typed, MarkPicture);
  VERIFY_SCRIPT(script);
  QCOMPARE(grid->Cells(col, 1), typed);
  QCOMPARE(App().scene.labels[0].size, size);
  QCOMPARE(App().scene.labels[0].color, colour);
  QCOMPARE(Redrawn(), redrawn);
}

void TestTables::headerRowEditDoesNothing() {
  // A table without data rows: row 0 is an ordinary row that can be edited.
  StringGrid* grid = App().mainWindow->StringGrid1;
  QCOMPARE(grid->RowCount(), 1);
  MarkPicture();
  TypeIntoCell(grid, 1, 0, QStringLiteral("5"), MarkPicture);
  QCOMPARE(grid->Cells(1, 0), QStringLiteral("5"));
  QVERIFY(!Redrawn());
  grid->setCells(1, 0, QStringLiteral("R"));
}

void TestTables::minusOneTypedIntoSettlement() {
  AddCircle(20, 60, 4);
  AddCircle(60, 60, 8);
  AddLine(0, 0, 30, 40, 12, 2);
  AddLine(0, 0, 30, 40, 1, 2);
  App().mainWindow->Edit4Change();
  QCOMPARE(App().scene.lines[0].color, kBandGreen);

  TypeIntoCell(App().mainWindow->StringGrid1, 3, 1, QStringLiteral("-1"));
  QCOMPARE(App().scene.circles[0].value, kNotSet);
  QCOMPARE(App().mainWindow->StringGrid1->Cells(3, 1),
           QStringLiteral("-1"));  // until the next rebuild

  TypeIntoCell(App().mainWindow->StringGrid2, 2, 1, QStringLiteral("-1"));
  QCOMPARE(App().scene.lines[0].settlement1, kNotSet);
  // While a settlement is not set, edits of the other one store without evaluating.
  RetypeEdit(App().mainWindow->Edit4,
             QStringLiteral("0.001"));  // the pass reads the cells: -1 and 2
  QCOMPARE(App().scene.lines[0].color, kBandRed);
  TypeIntoCell(App().mainWindow->StringGrid2, 3, 1, QStringLiteral("9"));
  QCOMPARE(App().scene.lines[0].settlement2, 9.0);
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), QStringLiteral("0.003"));
  QCOMPARE(App().scene.lines[0].color, kBandRed);

  // Deleting the second figure of each table rebuilds them from the figures.
  ClickCell(App().mainWindow->StringGrid1, 0, 2);
  ChooseContextItem(App().mainWindow->StringGrid1, App().mainWindow->N1);
  QCOMPARE(App().mainWindow->StringGrid1->Cells(3, 1), QString());
  ClickCell(App().mainWindow->StringGrid2, 0, 2);
  ChooseContextItem(App().mainWindow->StringGrid2, App().mainWindow->N2);
  QCOMPARE(App().mainWindow->StringGrid2->Cells(2, 1), QString());
  QCOMPARE(App().mainWindow->StringGrid2->Cells(3, 1), QString());
  QCOMPARE(App().scene.lines[0].settlement2, 9.0);
}

// --- Colour choice --------------------------------------------------------------------------

void TestTables::colourChoice_data() {
  QTest::addColumn<int>("table");  // 1 circles, 2 lines, 3 labels
  QTest::addColumn<int>("col");
  QTest::addColumn<int>("row");
  QTest::addColumn<bool>("confirm");
  QTest::addColumn<int>("colour");  // of the figure afterwards
  QTest::newRow("circle row 3 pure red") << 1 << 2 << 3 << true << 255;
  QTest::newRow("circle cancelled") << 1 << 2 << 3 << false << int{kStart};
  QTest::newRow("circle, other column: no dialog") << 1 << 1 << 3 << false << int{kStart};
  QTest::newRow("line pure green") << 2 << 1 << 2 << true << 0x00FF00;
  QTest::newRow("line, other column: no dialog") << 2 << 2 << 2 << false << int{kStart};
  QTest::newRow("label blue") << 3 << 1 << 1 << true << 0xFF0000;
}

void TestTables::colourChoice() {
  QFETCH(int, table);
  QFETCH(int, col);
  QFETCH(int, row);
  QFETCH(bool, confirm);
  QFETCH(int, colour);
  for (int i = 0; i < 3; ++i) AddCircle(20 + 40 * i, 60, kNotSet);
  AddLine(10, 90, 200, 90);
  AddLine(10, 120, 200, 120);
  AddLabel();
  StringGrid* grid = table == 1   ? App().mainWindow->StringGrid1
                     : table == 2 ? App().mainWindow->StringGrid2
                                  : App().mainWindow->StringGrid3;
  const bool colourColumn = col == (table == 1 ? 2 : 1);
  const QString before = grid->Cells(col, row);
  QSignalSpy edits(grid, &StringGrid::cellTextEdited);
  MarkPicture();
  ModalScript script(!colourColumn ? std::vector<ModalScript::Step>{}
                     : confirm
                         ? std::vector<ModalScript::Step>{PickColour(script, ToQColor(colour))}
                         : std::vector<ModalScript::Step>{CancelColour(script)});
  ClickCell(grid, col, row);
  VERIFY_SCRIPT(script);
  QCOMPARE(script.Answered(), colourColumn ? 1 : 0);
  const int figureColour = table == 1   ? App().scene.circles[row - 1].color
                           : table == 2 ? App().scene.lines[row - 1].color
                                        : App().scene.labels[row - 1].color;
  QCOMPARE(figureColour, colour);
  QCOMPARE(grid->Cells(col, row), confirm ? QString::number(colour) : before);
  QCOMPARE(edits.count(), 0);  // writing the cell is not an edit
  QVERIFY(Redrawn());          // every move into a data cell redraws
  if (table == 1) QCOMPARE(PictureAt(20 + 40 * (row - 1), 60), ToQColor(colour));
}

// Each colour cell opens the chooser at its own figure's colour, not at the colour confirmed
// last for another figure; a cancelled choice changes nothing.
void TestTables::colourDialogOpensAtEachCellsColour() {
  AddCircle(20, 60, kNotSet);
  AddLabel();
  QColor circleFirst;
  QColor labelFirst;
  QColor circleAgain;
  {
    ModalScript script({PickColour(script, QColor(0, 0, 255), &circleFirst),
                        PickColour(script, QColor(0, 255, 0), &labelFirst),
                        CancelColour(script, &circleAgain)});
    ClickCell(App().mainWindow->StringGrid1, 2, 1);
    ClickCell(App().mainWindow->StringGrid3, 1, 1);
    ClickCell(App().mainWindow->StringGrid1, 0, 1);
    ClickCell(App().mainWindow->StringGrid1, 2, 1);
    VERIFY_SCRIPT(script);
  }
  QCOMPARE(circleFirst, ToQColor(kStart));
  QCOMPARE(labelFirst, ToQColor(kStart));  // not the blue confirmed for the circle
  QCOMPARE(circleAgain, QColor(0, 0, 255));
  QCOMPARE(App().scene.labels[0].color, 0x00FF00);
  QCOMPARE(App().scene.circles[0].color, 0xFF0000);
  QColor labelAgain;
  ModalScript again({PickColour(again, QColor(255, 0, 0), &labelAgain)});
  ClickCell(App().mainWindow->StringGrid3, 0, 1);
  ClickCell(App().mainWindow->StringGrid3, 1, 1);
  VERIFY_SCRIPT(again);
  QCOMPARE(labelAgain, QColor(0, 255, 0));
  QCOMPARE(App().scene.labels[0].color, int{kBandRed});
}

void TestTables::arrowKeyIntoColourCellOpensDialog() {
  AddCircle(20, 60, kNotSet);
  AddCircle(60, 60, kNotSet);
  ClickCell(App().mainWindow->StringGrid1, 1, 2);
  ModalScript script({PickColour(script, QColor(255, 0, 0))});
  QTest::keyClick(App().mainWindow->StringGrid1, Qt::Key_Right);
  VERIFY_SCRIPT(script);
  QCOMPARE(App().scene.circles[1].color, kBandRed);
  QCOMPARE(App().scene.circles[0].color, kStart);
  QCOMPARE(App().mainWindow->StringGrid1->Cells(2, 2), QStringLiteral("255"));
  QCOMPARE(App().mainWindow->StringGrid1->Col(), 2);
}

void TestTables::headerRowSelectionDoesNothing() {
  StringGrid* grid = App().mainWindow->StringGrid1;
  QCOMPARE(grid->RowCount(), 1);
  MarkPicture();
  ModalScript script;
  ClickCell(grid, 2, 0);  // the colour column of row 0: no dialog, no redraw
  ClickCell(grid, 1, 0);
  VERIFY_SCRIPT(script);
  QVERIFY(!Redrawn());
}

// --- Deleting -------------------------------------------------------------------------------

void TestTables::deleteRows_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<int>("top");
  QTest::addColumn<int>("bottom");
  QTest::addColumn<QList<double>>("left");
  QTest::newRow("rows 2-4 of four") << 4 << 2 << 4 << QList<double>{10};
  QTest::newRow("rows 2-4 of five") << 5 << 2 << 4 << QList<double>{10, 50};
  QTest::newRow("row 3 of five") << 5 << 3 << 3 << QList<double>{10, 20, 40, 50};
  QTest::newRow("the only row") << 1 << 1 << 1 << QList<double>{};
  QTest::newRow("no data rows") << 0 << 0 << 0 << QList<double>{};
}

void TestTables::deleteRows() {
  QFETCH(int, count);
  QFETCH(int, top);
  QFETCH(int, bottom);
  QFETCH(QList<double>, left);
  for (int i = 0; i < count; ++i) AddCircle(20 + 30 * i, 60, 10.0 * (i + 1), 1000 + i);
  StringGrid* grid = App().mainWindow->StringGrid1;
  if (count > 0) {
    ClickCell(grid, 0, top);
    ClickCell(grid, 1, bottom, Qt::ShiftModifier);
    QCOMPARE(grid->Selection().top, top);
    QCOMPARE(grid->Selection().bottom, bottom);
  }
  MarkPicture();
  ChooseContextItem(grid, App().mainWindow->N1);

  QCOMPARE(static_cast<int>(App().scene.circles.size()), left.size());
  QCOMPARE(grid->RowCount(), left.size() + 1);
  QCOMPARE(grid->FixedRows(), left.isEmpty() ? 0 : 1);
  QCOMPARE(grid->Cells(0, 0), QStringLiteral("номер"));
  for (int i = 0; i < left.size(); ++i) {
    const TCircle& c = App().scene.circles[static_cast<std::size_t>(i)];
    QCOMPARE(c.value, left[i]);
    QCOMPARE(c.color, 1000 + static_cast<int>(left[i] / 10) - 1);  // kept with its circle
    QCOMPARE(grid->Cells(0, i + 1), QString::number(i + 1));       // numbered afresh
    QCOMPARE(grid->Cells(2, i + 1), QString::number(c.color));
    QCOMPARE(grid->Cells(3, i + 1), QString::number(left[i]));
  }
  // The rows that went leave no text behind for rows that grow back.
  grid->setRowCount(count + 1);
  for (int r = left.size() + 1; r <= count; ++r) {
    for (int c = 0; c < grid->ColCount(); ++c) QCOMPARE(grid->Cells(c, r), QString());
  }
  grid->setRowCount(left.size() + 1);
  QCOMPARE(Redrawn(), count > 0);  // an empty table: nothing at all happens
}

void TestTables::deleteEmptiesNCells() {
  AddLine(0, 0, 30, 40, 12, 2);
  AddLine(0, 0, 30, 40, 2, 4);
  AddLine(0, 0, 30, 40, 5, 5);
  App().mainWindow->Edit4Change();
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), QStringLiteral("0.01"));
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 3), QStringLiteral("0"));
  ClickCell(App().mainWindow->StringGrid2, 0, 2);
  MarkPicture();
  ChooseContextItem(App().mainWindow->StringGrid2, App().mainWindow->N2);
  QCOMPARE(static_cast<int>(App().scene.lines.size()), 2);
  QCOMPARE(App().scene.lines[1].settlement1, 5.0);
  for (int r = 1; r <= 2; ++r) {
    QCOMPARE(App().mainWindow->StringGrid2->Cells(4, r), QString());
    QCOMPARE(App().mainWindow->StringGrid2->Cells(1, r),
             QString::number(App().scene.lines[r - 1].color));
  }
  QCOMPARE(App().mainWindow->StringGrid2->Cells(2, 1), QStringLiteral("12"));
  QVERIFY(Redrawn());
}

void TestTables::deleteLabel() {
  AddLabel();
  AddLabel();
  App().scene.labels[1].size = 20;
  ClickCell(App().mainWindow->StringGrid3, 0, 1);
  ChooseContextItem(App().mainWindow->StringGrid3, App().mainWindow->N3);
  QCOMPARE(static_cast<int>(App().scene.labels.size()), 1);
  QCOMPARE(App().scene.labels[0].size, 20);
  QCOMPARE(App().mainWindow->StringGrid3->RowCount(), 2);
  QCOMPARE(App().mainWindow->StringGrid3->Cells(0, 1), QStringLiteral("20"));
}

// --- Scale calibration ----------------------------------------------------------------------

void TestTables::firstLineLength_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("unitText");
  QTest::addColumn<double>("unit");
  QTest::addColumn<QString>("scaleBar");
  QTest::addColumn<QString>("n");  // of the evaluated line: 0.001 and green before
  QTest::addColumn<int>("colour");
  QTest::newRow("500 pixels are 250")
      << S("250") << S("0.5") << 0.5 << S("50") << S("0.04") << int{kBandGreen};
  QTest::newRow("1.5 accepted") << S("1.5") << S("0.003") << 0.003 << S("0.3")
                                << S("6.66666666666667") << int{kBandOrange};
  // Taken as typed. A unit of 0 gives no real length: the lines keep their N and colour. A
  // negative unit gives a negative N, shown as it is, which has no band.
  QTest::newRow("0") << S("0") << S("0") << 0.0 << S("0") << S("0.001") << int{kBandGreen};
  QTest::newRow("negative") << S("-250") << S("-0.5") << -0.5 << S("-50") << S("-0.04")
                            << int{kBandGreen};
}

void TestTables::firstLineLength() {
  QFETCH(QString, typed);
  QFETCH(QString, unitText);
  QFETCH(double, unit);
  QFETCH(QString, scaleBar);
  QFETCH(QString, n);
  QFETCH(int, colour);
  AddLine(0, 0, 300, 400, 12, 2);
  App().mainWindow->Edit4Change();
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), QStringLiteral("0.001"));
  QCOMPARE(App().scene.lines[0].color, kBandGreen);
  ModalScript script({EnterLength(script, typed)});
  ChooseMenuItem(App().mainWindow->File, App().mainWindow->FirstLineLengh1);
  VERIFY_SCRIPT(script);
  QCOMPARE(App().settingsWindow->Edit5->text(), unitText);
  QCOMPARE(App().scene.unitLength, unit);
  QCOMPARE(ScaleBarText(), scaleBar);
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), n);
  QCOMPARE(App().scene.lines[0].color, colour);
  QCOMPARE(App().firstLineLengthWindow->Edit1->text(), typed);  // kept for the next use
}

void TestTables::firstLineLengthRefusesComma() {
  AddLine(0, 0, 300, 400);
  ModalScript script(
      {EnterLength(script, QStringLiteral("1,5")),
       ExpectMessage(script, QStringLiteral("'1,5' is not a valid floating point value"))});
  ChooseMenuItem(App().mainWindow->File, App().mainWindow->FirstLineLengh1);
  VERIFY_SCRIPT(script);
  QCOMPARE(App().scene.unitLength, 20.0);
  QCOMPARE(App().settingsWindow->Edit5->text(), QStringLiteral("20"));
}

void TestTables::firstLineLengthUsesOldestLine() {
  AddLine(0, 0, 7, 0);
  AddLine(0, 0, 0, 8);
  ClickCell(App().mainWindow->StringGrid2, 0, 1);
  ChooseContextItem(App().mainWindow->StringGrid2, App().mainWindow->N2);
  ModalScript script({EnterLength(script, QStringLiteral("1"))});
  ChooseMenuItem(App().mainWindow->File, App().mainWindow->FirstLineLengh1);
  VERIFY_SCRIPT(script);
  QCOMPARE(App().settingsWindow->Edit5->text(), QStringLiteral("0.125"));
}

void TestTables::firstLineLengthWithoutLines() {
  AddCircle(20, 60, kNotSet);
  ModalScript script;  // no dialog at all
  ChooseMenuItem(App().mainWindow->File, App().mainWindow->FirstLineLengh1);
  QTest::qWait(50);
  VERIFY_SCRIPT(script);
  QCOMPARE(App().scene.unitLength, 20.0);
}

void TestTables::lineAsUnit_data() {
  QTest::addColumn<QList<int>>("lengths");  // lines from (0, 0) down to (0, length)
  QTest::addColumn<int>("top");
  QTest::addColumn<int>("bottom");
  QTest::addColumn<QString>("unitText");
  QTest::addColumn<double>("unit");
  QTest::addColumn<QString>("n");  // of line 0, settlements 12 and 2
  QTest::newRow("length 8") << QList<int>{8} << 1 << 1 << S("0.125") << 0.125 << S("10");
  QTest::newRow("length 3: 15 digits")
      << QList<int>{3} << 1 << 1 << S("0.333333333333333") << 0.333333333333333 << S("10");
  QTest::newRow("rows 2-4: line 1 wins")
      << QList<int>{5, 10, 20, 40} << 2 << 4 << S("0.1") << 0.1 << S("20");
}

void TestTables::lineAsUnit() {
  QFETCH(QList<int>, lengths);
  QFETCH(int, top);
  QFETCH(int, bottom);
  QFETCH(QString, unitText);
  QFETCH(double, unit);
  QFETCH(QString, n);
  for (int len : lengths) AddLine(0, 0, 0, len, 12, 2);
  StringGrid* grid = App().mainWindow->StringGrid2;
  ClickCell(grid, 0, top);
  ClickCell(grid, 0, bottom, Qt::ShiftModifier);
  ChooseContextItem(grid, App().mainWindow->N4);
  QCOMPARE(App().settingsWindow->Edit5->text(), unitText);
  QCOMPARE(App().scene.unitLength, unit);
  if (lengths.size() == 1 && lengths[0] == 3) QVERIFY(App().scene.unitLength != 1.0 / 3);
  QCOMPARE(grid->Cells(4, 1), n);  // the lines were evaluated with the new unit
}

void TestTables::lineAsUnitWhenTextUnchanged() {
  AddLine(0, 0, 0, 8, 12, 2);
  ClickCell(App().mainWindow->StringGrid2, 0, 1);
  ChooseContextItem(App().mainWindow->StringGrid2, App().mainWindow->N4);
  QCOMPARE(App().settingsWindow->Edit5->text(), QStringLiteral("0.125"));
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), QStringLiteral("10"));
  // The field already shows the value: the line is evaluated all the same.
  TypeIntoCell(App().mainWindow->StringGrid2, 4, 1, QStringLiteral("stale"));
  ChooseContextItem(App().mainWindow->StringGrid2, App().mainWindow->N4);
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), QStringLiteral("10"));
  QCOMPARE(App().scene.unitLength, 0.125);
}

void TestTables::zeroLengthReferenceLine_data() {
  QTest::addColumn<bool>("firstLine");  // the "File" command, or the lines table's menu
  QTest::addColumn<QList<int>>("lengths");
  QTest::addColumn<int>("bottom");  // rows 1..bottom selected
  QTest::addColumn<QString>("unitText");
  QTest::addColumn<QString>("scaleBar");
  QTest::newRow("first line") << true << QList<int>{0} << 1 << S("20") << S("2000");
  QTest::newRow("line as unit") << false << QList<int>{0} << 1 << S("20") << S("2000");
  // The zero-length line is passed over; the next one up that has a length wins.
  QTest::newRow("line as unit, top row of zero length")
      << false << QList<int>{0, 4} << 2 << S("0.25") << S("25");
}

void TestTables::zeroLengthReferenceLine() {
  QFETCH(bool, firstLine);
  QFETCH(QList<int>, lengths);
  QFETCH(int, bottom);
  QFETCH(QString, unitText);
  QFETCH(QString, scaleBar);
  for (int len : lengths) AddLine(9, 9, 9, 9 + len, 12, 2);
  ModalScript script({ExpectMessage(script, QString::fromUtf8(kZeroLengthText))});
  if (firstLine) {
    ChooseMenuItem(App().mainWindow->File, App().mainWindow->FirstLineLengh1);
  } else {
    ClickCell(App().mainWindow->StringGrid2, 0, 1);
    ClickCell(App().mainWindow->StringGrid2, 0, bottom, Qt::ShiftModifier);
    ChooseContextItem(App().mainWindow->StringGrid2, App().mainWindow->N4);
  }
  VERIFY_SCRIPT(script);
  QCOMPARE(App().settingsWindow->Edit5->text(), unitText);
  QCOMPARE(App().scene.unitLength, unitText.toDouble());
  QVERIFY(std::isfinite(App().scene.unitLength));
  QCOMPARE(ScaleBarText(), scaleBar);
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), QString());  // the zero-length line has no N
}

void TestTables::unitLengthTypedInSettings() {
  AddLine(0, 0, 30, 40, 12, 2);
  Show(App().settingsWindow);
  QVERIFY(QTest::qWaitForWindowActive(App().settingsWindow));
  RetypeEdit(App().settingsWindow->Edit5, QStringLiteral("0.5"));
  QCOMPARE(App().scene.unitLength, 0.5);
  QCOMPARE(App().mainWindow->StringGrid2->Cells(4, 1), QStringLiteral("0.4"));
  // Clearing the field to type anew reports the conversion error once and keeps the value.
  ModalScript script(
      {ExpectMessage(script, QStringLiteral("'' is not a valid floating point value"))});
  RetypeEdit(App().settingsWindow->Edit5, QString());
  VERIFY_SCRIPT(script);
  QCOMPARE(App().scene.unitLength, 0.5);
  App().settingsWindow->close();
}

namespace {

// Whether the cell is drawn in the warning style, with a tooltip naming `held`.
bool CellMarked(StringGrid* grid, int col, int row, const QString& held) {
  const QModelIndex index = grid->model()->index(row - grid->FixedRows(), col);
  const QString tip = index.data(Qt::ToolTipRole).toString();
  const bool styled = index.data(Qt::BackgroundRole).value<QColor>() == kWarningGround &&
                      index.data(Qt::ForegroundRole).value<QColor>() == kWarningText;
  return styled && tip == grid->CellWarning(col, row) && tip.contains(held);
}

bool CellPlain(StringGrid* grid, int col, int row) {
  const QModelIndex index = grid->model()->index(row - grid->FixedRows(), col);
  return !index.data(Qt::BackgroundRole).isValid() && !index.data(Qt::ToolTipRole).isValid() &&
         grid->CellWarning(col, row).isEmpty();
}

bool FieldMarked(const QLineEdit* edit, const QString& held) {
  return edit->palette().color(QPalette::Base) == kWarningGround &&
         edit->palette().color(QPalette::Text) == kWarningText && edit->toolTip().contains(held);
}

bool FieldPlain(const QLineEdit* edit) {
  return edit->toolTip().isEmpty() && edit->palette().color(QPalette::Base) != kWarningGround;
}

}  // namespace

// "5,9" stores 5 (the last prefix that parsed): the cell says so until it parses again. So do a
// cell emptied, a line's settlement shown empty while its figure holds one, and the open editor.
void TestTables::wrongNumbersAreMarked() {
  AddCircle(20, 60, 7);
  StringGrid* grid = App().mainWindow->StringGrid1;
  QVERIFY(CellPlain(grid, 3, 1));
  TypeIntoCell(grid, 3, 1, QStringLiteral("5,9"));
  QCOMPARE(App().scene.circles[0].value, 5.0);
  QCOMPARE(App().scene.circles[0].color, kBandYellow);
  QVERIFY(CellMarked(grid, 3, 1, QStringLiteral("5")));
  QVERIFY(grid->CellWarning(3, 1).contains(QStringLiteral("не читается")));
  QVERIFY(CellPlain(grid, 2, 1));
  QVERIFY(CellPlain(grid, 0, 1));  // "номер" is no field of the figure

  // While the editor is open it shows the state of its text, keystroke by keystroke.
  ClickCell(grid, 1, 1);
  TypeKeys(grid, QStringLiteral("7x"));
  auto* editor = qobject_cast<QLineEdit*>(KeyTarget(grid));
  QVERIFY(editor != nullptr);
  QVERIFY(FieldMarked(editor, QStringLiteral("7")));
  QTest::keyClick(editor, Qt::Key_Backspace);
  QVERIFY(FieldPlain(editor));
  QTest::keyClick(editor, Qt::Key_Return);
  QTRY_VERIFY(!grid->Editing());
  QCOMPARE(App().scene.circles[0].radius, 7);

  TypeIntoCell(grid, 3, 1, QStringLiteral("5.9"));
  QVERIFY(CellPlain(grid, 3, 1));
  QCOMPARE(App().scene.circles[0].value, 5.9);

  // A line whose second settlement is not set shows both cells empty; the first one says what
  // the figure holds.
  AddLine(0, 0, 30, 40, 12, kNotSet);
  QVERIFY(CellMarked(App().mainWindow->StringGrid2, 2, 1, QStringLiteral("12")));
  QVERIFY(CellPlain(App().mainWindow->StringGrid2, 3, 1));
}

// The limit boxes and the settings fields: a text that does not parse keeps the last limit,
// and the box says which.
void TestTables::wrongFieldsAreMarked() {
  QVERIFY(FieldPlain(App().mainWindow->Edit3));
  RetypeEdit(App().mainWindow->Edit3, QStringLiteral("1,5"));
  QCOMPARE(App().scene.maxSettlement, 1.0);
  QVERIFY(FieldMarked(App().mainWindow->Edit3, QStringLiteral("1")));
  RetypeEdit(App().mainWindow->Edit3, QStringLiteral("12"));
  QVERIFY(FieldPlain(App().mainWindow->Edit3));
  RetypeEdit(App().mainWindow->Edit4, QString());
  QVERIFY(FieldMarked(App().mainWindow->Edit4, QStringLiteral("10")));
  RetypeEdit(App().mainWindow->Edit4, QStringLiteral("10"));
  QVERIFY(FieldPlain(App().mainWindow->Edit4));

  Show(App().settingsWindow);
  QVERIFY(QTest::qWaitForWindowActive(App().settingsWindow));
  ModalScript script(
      {ExpectMessage(script, QStringLiteral("'' is not a valid floating point value"))});
  RetypeEdit(App().settingsWindow->Edit5, QString());
  VERIFY_SCRIPT(script);
  QVERIFY(FieldMarked(App().settingsWindow->Edit5, QStringLiteral("20")));
  RetypeEdit(App().settingsWindow->Edit5, QStringLiteral("0.5"));
  QVERIFY(FieldPlain(App().settingsWindow->Edit5));
  App().settingsWindow->close();
}

int main(int argc, char** argv) {
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  Application::setQuitOnLastWindowClosed(false);
  MakeProgram();
  int rc = 0;
  {
    TestTables test;
    rc = QTest::qExec(&test, argc, argv);
  }
  StopProgram();
  return rc;
}

#include "test_ui_tables.moc"
