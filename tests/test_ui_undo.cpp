// Undo and redo of the changes to the plan, driven as a user drives them: every kind of step is
// made with real mouse and key events, then undone and redone with the keys, and the scene as a
// project stores it, every table text and every field text are compared at each point.

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <algorithm>
#include <functional>
#include <vector>

#include "core/ProjectFormat.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FormShow.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/StringGrid.h"
#include "tests/test_ui_util.h"
#include "ui/UndoHistory.h"

namespace {

// The plan as the project file and the windows show it.
struct Look {
  // The scene serialised to bytes, settings included, so a difference in a stored figure, an
  // offset, a limit or the current tool shows up here.
  QByteArray block;
  // For each of the three tables, a line with its row counts and then one line per row, the cells
  // joined with '|'.
  QStringList tables;
  QStringList fields;
  bool operator==(const Look&) const = default;
};

// Reads the live scene and widgets and keeps its own copies, so a look taken before a step can be
// compared with one taken long after it.
Look Now() {
  Look l;
  // The values are matched to the members by position, so this order must follow SceneSettings;
  // note that offsetY comes before offsetX.
  const SceneSettings s{App().scene.cursorSize,        App().scene.actionType,
                        App().scene.cursorColor,       App().scene.offsetY,
                        App().scene.offsetX,           App().scene.maxSettlement,
                        App().scene.maxSettlementDiff, App().scene.unitLength};
  AppendSceneBlock(l.block, {App().scene.lines, App().scene.circles, App().scene.labels}, s);
  for (const StringGrid* grid : {App().mainWindow->StringGrid1, App().mainWindow->StringGrid2,
                                 App().mainWindow->StringGrid3}) {
    // The counts go in ahead of the cells, so a lost or extra row is reported as a changed count
    // and not as a shifted cell.
    l.tables << QStringLiteral("%1: %2 rows, %3 fixed")
                    .arg(grid->objectName())
                    .arg(grid->RowCount())
                    .arg(grid->FixedRows());
    for (int r = 0; r < grid->RowCount(); ++r) {
      QStringList row;
      for (int c = 0; c < grid->ColCount(); ++c) row << grid->Cells(c, r);
      l.tables << row.join(QLatin1Char('|'));
    }
  }
  for (const QLineEdit* field :
       {App().mainWindow->Edit3, App().mainWindow->Edit4, App().settingsWindow->Edit1,
        App().settingsWindow->Edit2, App().settingsWindow->Edit5}) {
    l.fields << field->text();
  }
  return l;
}

// Where two looks part, for the failure message; empty when they are the same.
QString Parting(const Look& got, const Look& want) {
  // The bytes are compared first and reported without detail, as they would mean nothing in a
  // message.
  if (got.block != want.block) return QStringLiteral("the App().scene block differs");
  // Running to the longer list catches surplus lines on either side; value() gives an empty string
  // past the end of the shorter one.
  for (qsizetype i = 0; i < std::max(got.tables.size(), want.tables.size()); ++i) {
    if (got.tables.value(i) != want.tables.value(i)) {
      return QStringLiteral("table line %1: '%2', expected '%3'")
          .arg(i)
          .arg(got.tables.value(i), want.tables.value(i));
    }
  }
  if (got.fields != want.fields) {
    return QStringLiteral("fields '%1', expected '%2'")
        .arg(got.fields.join(QLatin1Char(' ')), want.fields.join(QLatin1Char(' ')));
  }
  return {};
}

// A macro and not a function, so that QVERIFY2 returns from the test itself and names the line of
// the comparison. The named string keeps the text alive while qPrintable points into it.
#define COMPARE_LOOK(got, want)                       \
  do {                                                \
    const QString parting = Parting(got, want);       \
    QVERIFY2(parting.isEmpty(), qPrintable(parting)); \
  } while (false)

UndoHistory& History() { return App().mainWindow->History(); }
QUndoStack& Steps() { return History().Stack(); }

// A pixel in a corner of the picture that no figure of these tests covers: only a full redraw
// paints it over.
constexpr int kMarkX = 260;
constexpr int kMarkY = 150;
constexpr QRgb kMark = 0xFF12AB34;

void MarkPicture() {
  // The cast writes straight into the picture's own image. Nothing is repainted by this, so the
  // mark stays until the program next draws over that spot.
  const_cast<QImage&>(App().mainWindow->Image1->Surface()).setPixel(kMarkX, kMarkY, kMark);
}

// Means something only after MarkPicture(): true once the marked pixel has any other colour.
bool Redrawn() { return App().mainWindow->Image1->Surface().pixel(kMarkX, kMarkY) != kMark; }

// A plan with evaluated points and lines and two labels, the history empty.
void MakePlan() {
  // Starts from a reset program, so nothing of the test before is carried over. The figures are
  // then added directly to the scene and the tables, without gestures.
  ResetProgram();
  App().mainWindow->Edit3->setText(QStringLiteral("10"));
  App().mainWindow->Edit4->setText(QStringLiteral("0.02"));
  // The settlements 2, 7 and 12 lie on both sides of the limit 10 set above; a limit of 4.5, which
  // later tests type, moves the 7 to the other side as well.
  const TCircle circles[] = {{20, 60, 5, 123, 2.0}, {80, 60, 5, 123, 7.0}, {140, 60, 5, 123, 12.0}};
  for (const TCircle& c : circles) {
    // Scene and table are filled side by side, in the same order: row 0 is the heading, so table
    // row r stands for circles[r - 1]. The tests rely on this when they pick rows.
    App().scene.AddCircle(c);
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, c);
  }
  const TLine lines[] = {{0, 0, 30, 40, 2, 123, 12.0, 2.0}, {100, 100, 100, 200, 2, 123, 1.0, 3.0}};
  for (const TLine& l : lines) {
    App().scene.AddLine(l);
    App().mainWindow->AddLineRow(App().mainWindow->StringGrid2, l);
  }
  App().scene.AddLabel({40, 90, "a", 8, 123});
  App().mainWindow->AddLabelRow(App().mainWindow->StringGrid3, App().scene.labels.back());
  // The handlers are called by hand once the figures exist, so that both limits are applied to
  // them and not just to an empty plan.
  App().mainWindow->Edit3Change();
  App().mainWindow->Edit4Change();
  // Must come last, so that nothing done while building the plan can be undone by a test.
  History().Clear();
}

// Puts the focus on a button, which has no text undo of its own, so Ctrl+Z then acts on the plan.
// Leaving a field this way also ends the visit to it, and later typing there becomes a new step.
void FocusMainWindow() {
  App().mainWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(App().mainWindow));
  App().mainWindow->OpenButton->setFocus();
}

// A key as the user presses it, to whatever has the keyboard focus.
void Press(int key, Qt::KeyboardModifiers mods) {
  // The key goes to the focused widget, not to the main window, because a text field may claim
  // Ctrl+Z for its own text before the shortcut sees it. The main window is the fallback when
  // nothing has the focus.
  QWidget* target = QApplication::focusWidget();
  QTest::keyClick(target != nullptr ? target : App().mainWindow, static_cast<Qt::Key>(key), mods);
}
void PressUndo() { Press(Qt::Key_Z, Qt::ControlModifier); }
void PressRedo() { Press(Qt::Key_Y, Qt::ControlModifier); }
void PressShiftRedo() { Press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

// Drives the current tool with the left button, in coordinates of the picture. Equal points make a
// plain click, which places a point or label; different ones draw a line or drag the plan.
void Gesture(QPoint down, QPoint up) {
  QTest::mouseMove(App().mainWindow->Image1, down);
  QTest::mousePress(App().mainWindow->Image1, Qt::LeftButton, {}, down);
  QTest::mouseMove(App().mainWindow->Image1, up);
  QTest::mouseRelease(App().mainWindow->Image1, Qt::LeftButton, {}, up);
}

void ChooseTool(int index) {
  QRadioButton* item = App().mainWindow->RadioGroup1->Button(index);
  // Clicks near the left edge, on the round mark: a radio button may be wider than its text, and a
  // click on the empty part beyond it is not taken.
  QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
}

// Makes (col, row) the current cell without moving into it, then types into it: the first key
// opens the editor. Return closes it.
void TypeIntoCell(StringGrid* grid, int col, int row, const QString& text, bool close = true) {
  // Selects a single cell: both corners of the selection and the current cell are the same.
  grid->setSelection(col, row, col, row, col, row);
  grid->setFocus();
  for (QChar ch : text) {
    // Looked up again for each key, since the editor does not exist until the first one. Of
    // "12.5", the '1' goes to the grid and '2', '.' and '5' to the editor. The characters must be
    // in Latin-1.
    QWidget* editor = grid->Editing() ? grid->indexWidget(grid->currentIndex()) : grid;
    QTest::keyClick(editor, ch.toLatin1());
  }
  // With close false the editor stays open, for tests that go on while the cell is being edited.
  if (!close) return;
  // Needs an open editor, so text must hold at least one character.
  QTest::keyClick(grid->indexWidget(grid->currentIndex()), Qt::Key_Return);
  // The editor may close only when control is back in the event loop, so this waits for it.
  QTRY_VERIFY(!grid->Editing());
}

// Select all and type, as a user replaces a field's text; every key is one change.
void Retype(QLineEdit* field, const QString& text) {
  QTest::mouseClick(field, Qt::LeftButton);
  // With the whole text selected, the first key replaces it: "4.5" passes through "4" and "4." on
  // the way, and the field's handler sees those values too.
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(field, text);
}

void Choose(QMenu* menu, QAction* item) {
  // popup() returns at once, where exec() would block until the menu closed and leave no chance to
  // click.
  menu->popup(App().mainWindow->mapToGlobal(QPoint(200, 200)));
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// Answers the next colour dialog with `colour`.
std::shared_ptr<bool> PickColour(const QColor& colour) {
  // Call this before the action that opens the dialog, since a modal dialog holds up its opener
  // until it is closed. The returned flag tells the caller whether a dialog was answered. The
  // colour is captured by copy because the answer runs later.
  return AnswerNextModal([colour](QWidget* w) {
    auto* dialog = qobject_cast<QColorDialog*>(w);
    // An unexpected dialog is closed, so the run fails at a later check and does not hang in it.
    if (dialog == nullptr) {
      w->close();
      return;
    }
    dialog->setCurrentColor(colour);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
  });
}

// Answers the next dialog by typing `text` into `field` and clicking `button`.
std::shared_ptr<bool> AnswerDialog(QLineEdit* field, QPushButton* button, const QString& text) {
  // The field and button belong to windows that already exist, so the dialog passed in is not
  // needed. setText() replaces whatever the field held.
  return AnswerNextModal([=](QWidget*) {
    field->setText(text);
    QTest::mouseClick(button, Qt::LeftButton);
  });
}

void ShowSettingsWindow() {
  Show(App().settingsWindow);
  // Waits until the window is active; before that, keys and focus changes might not reach its
  // fields.
  QVERIFY(QTest::qWaitForWindowActive(App().settingsWindow));
}

// One kind of undoable step, as a row of the data-driven test.
struct StepCase {
  const char* name;
  // What the menu shows after "Отменить: " and "Повторить: " for this step, in UTF-8.
  const char* step;
  int tool;  // chosen before the step
  // Must leave exactly one step on the history. A failed check inside it returns from act alone,
  // so the caller has to ask whether the test failed.
  std::function<void()> act;
};

// Built once, at the first call. The actions capture nothing and look up App() when they run, so
// they work on the plan of the current test.
const std::vector<StepCase>& StepCases() {
  static const std::vector<StepCase> cases{
      {"line drawn", "линия", 0,
       [] {
         Gesture({10, 20}, {110, 20});
       }},
      {"point placed", "точка", 1,
       [] {
         Gesture({50, 160}, {50, 160});
       }},
      {"label placed", "надпись", 3,
       [] {
         // The answer is set up before the click, because the click itself opens the text dialog.
         const auto answered =
             AnswerDialog(App().labelTextWindow->Edit1, App().labelTextWindow->Button1,
                          QStringLiteral("Скв. 7"));
         Gesture({60, 120}, {60, 120});
         QVERIFY(*answered);
       }},
      {"plan dragged", "перемещение плана", 2,
       [] {
         // Moves the plan by +30 across and -10 down, so both offsets change.
         Gesture({100, 100}, {130, 90});
       }},
      {"circle rows deleted", "удаление строк", 1,
       [] {
         // Rows 1 to 2 with row 1 current: two of the three circles go in a single step.
         App().mainWindow->StringGrid1->setSelection(0, 1, 0, 2, 0, 1);
         Choose(App().mainWindow->PopupMenu1, App().mainWindow->N1);
       }},
      {"middle line deleted", "удаление строк", 1,
       [] {
         // Row 1 is lines[0], the row below the heading.
         App().mainWindow->StringGrid2->setSelection(0, 1, 0, 1, 0, 1);
         Choose(App().mainWindow->PopupMenu2, App().mainWindow->N2);
       }},
      {"label deleted", "удаление строк", 1,
       [] {
         App().mainWindow->StringGrid3->setSelection(0, 1, 0, 1, 0, 1);
         Choose(App().mainWindow->PopupMenu3, App().mainWindow->N3);
       }},
      {"point settlement typed", "правка ячейки", 1,
       [] { TypeIntoCell(App().mainWindow->StringGrid1, 3, 2, QStringLiteral("12.5")); }},
      {"line settlement typed", "правка ячейки", 1,
       [] { TypeIntoCell(App().mainWindow->StringGrid2, 3, 1, QStringLiteral("30")); }},
      {"label size typed", "правка ячейки", 1,
       [] { TypeIntoCell(App().mainWindow->StringGrid3, 0, 1, QStringLiteral("14")); }},
      {"colour chosen", "выбор цвета", 1,
       [] {
         const auto answered = PickColour(Qt::blue);
         App().mainWindow->StringGrid2->setSelection(0, 2, 0, 2, 0, 2);
         App().mainWindow->StringGrid2->setFocus();
         // Moving right from column 0 into the next cell is what asks for the colour; setting the
         // selection above does not count as such a move.
         QTest::keyClick(App().mainWindow->StringGrid2, Qt::Key_Right);
         QTRY_VERIFY(*answered);
       }},
      {"point limit retyped", "максимальные осадки", 1,
       [] { Retype(App().mainWindow->Edit3, QStringLiteral("4.5")); }},
      {"difference limit retyped", "максимальная разность осадок", 1,
       [] { Retype(App().mainWindow->Edit4, QStringLiteral("0.001")); }},
      {"first line length", "длина первой линии", 1,
       [] {
         // Set up first, since choosing the menu item opens the dialog.
         const auto answered =
             AnswerDialog(App().firstLineLengthWindow->Edit1, App().firstLineLengthWindow->Button1,
                          QStringLiteral("250"));
         Choose(App().mainWindow->File, App().mainWindow->FirstLineLengh1);
         QTRY_VERIFY(*answered);
       }},
      {"line made the unit", "единица масштаба", 1,
       [] {
         // Row 2 is the second line of the plan.
         App().mainWindow->StringGrid2->setSelection(0, 2, 0, 2, 0, 2);
         Choose(App().mainWindow->PopupMenu2, App().mainWindow->N4);
       }},
      {"unit length typed", "длина единицы", 1,
       [] {
         ShowSettingsWindow();
         Retype(App().settingsWindow->Edit5, QStringLiteral("0.25"));
       }},
      {"marker size typed", "размер курсора", 1,
       [] {
         ShowSettingsWindow();
         Retype(App().settingsWindow->Edit1, QStringLiteral("8"));
       }},
      {"marker colour chosen", "цвет курсора", 1,
       [] {
         ShowSettingsWindow();
         // Set up after the window is shown and before the keys, as it is the focus moving on by
         // Tab, from the button and then from the size field, that brings up the colour dialog.
         const auto answered = PickColour(Qt::green);
         QTest::keyClick(App().settingsWindow->Button1, Qt::Key_Tab);
         QTest::keyClick(App().settingsWindow->Edit1, Qt::Key_Tab);
         QTRY_VERIFY(*answered);
       }},
  };
  return cases;
}

QString UndoText(const char* step) {
  // Gives "Отменить: линия" for "линия".
  return QStringLiteral("Отменить: ") + QString::fromUtf8(step);
}
QString RedoText(const char* step) {
  return QStringLiteral("Повторить: ") + QString::fromUtf8(step);
}

}  // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each test and each data row,
// so a test always starts from the plan of MakePlan() and an empty history.
class TestUndo : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void menuAfterFile();
  void everyKindOfStep_data();
  void everyKindOfStep();
  void keystrokesOfOneCellVisitAreOneStep();
  void escapeInCellLeavesNoStep();
  void limitBoxVisitsAreStepsOfTheirOwn();
  void keysInsideFieldsActOnText();
  void undoFromMenuClosesCellEditor();
  void keysFromTableAndSettingsWindow();
  void newStepDropsRedo();
  void openingProjectClearsHistory();
  void historyKeepsLastSteps();
};

void TestUndo::initTestCase() {
  App().mainWindow->show();
  QVERIFY(QTest::qWaitForWindowExposed(App().mainWindow));
  // The marked pixel must lie inside the picture, or setting and reading it would have no valid
  // result and Redrawn() would prove nothing.
  QVERIFY(App().mainWindow->Image1->width() > kMarkX &&
          App().mainWindow->Image1->height() > kMarkY);
  FocusMainWindow();
}

void TestUndo::init() {
  MakePlan();
  FocusMainWindow();
}

void TestUndo::cleanup() {
  // A settings window left open could keep the focus and take the keys of the next test.
  App().settingsWindow->close();
  App().mainWindow->SelectTool(1);
}

void TestUndo::menuAfterFile() {
  const QList<QAction*> top = App().mainWindow->MainMenu1->actions();
  // The menu bar lists menus by their actions, so File is looked up by its menuAction().
  const qsizetype file = top.indexOf(App().mainWindow->File->menuAction());
  QVERIFY(file >= 0);
  // value() gives null when File is the last menu, which the next check then reports.
  QAction* next = top.value(file + 1);
  QVERIFY(next != nullptr);
  QCOMPARE(next->menu(), History().EditMenu);
  QCOMPARE(next->text(), QStringLiteral("Правка"));
  QCOMPARE(History().EditMenu->actions(), (QList<QAction*>{History().Undo1, History().Redo1}));
  QCOMPARE(History().Undo1->text(), QStringLiteral("Отменить"));
  QCOMPARE(History().Redo1->text(), QStringLiteral("Повторить"));
  QVERIFY(!History().Undo1->isEnabled());
  QVERIFY(!History().Redo1->isEnabled());
  QCOMPARE(History().Undo1->shortcuts(),
           QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Z"))});
  QCOMPARE(History().Redo1->shortcuts(),
           (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Y")),
                                QKeySequence(QStringLiteral("Ctrl+Shift+Z"))}));
  // Nothing to undo: the keys change nothing.
  const Look before = Now();
  PressUndo();
  PressRedo();
  COMPARE_LOOK(Now(), before);
}

void TestUndo::everyKindOfStep_data() {
  // The rows carry an index into StepCases(), as a plain int needs no registration with Qt's meta
  // types.
  QTest::addColumn<int>("index");
  for (int i = 0; i < static_cast<int>(StepCases().size()); ++i) {
    QTest::newRow(StepCases()[static_cast<std::size_t>(i)].name) << i;
  }
}

void TestUndo::everyKindOfStep() {
  QFETCH(int, index);
  const StepCase& c = StepCases()[static_cast<std::size_t>(index)];
  // The tool is chosen before the history is cleared and the first look taken: it is part of the
  // stored scene, and must not appear as a difference made by the step.
  ChooseTool(c.tool);
  QCOMPARE(App().scene.actionType, c.tool);
  FocusMainWindow();
  History().Clear();
  const Look before = Now();

  c.act();
  // A check that failed inside act() has returned only from there; without this the test would go
  // on and report misleading errors.
  if (QTest::currentTestFailed()) return;
  // Typing "12.5" changes a cell several times, yet one step is expected, as for a single click.
  QCOMPARE(Steps().count(), 1);
  QCOMPARE(History().Undo1->text(), UndoText(c.step));
  QVERIFY(History().Undo1->isEnabled());
  QVERIFY(!History().Redo1->isEnabled());
  const Look after = Now();
  // Guards the test itself: if nothing had changed, the comparisons after undo and redo would pass
  // whatever they did.
  QVERIFY2(!(after == before), "the step changed nothing");

  // Steps that end in a field or in the settings window leave the focus there; it is moved so that
  // Ctrl+Z reaches the history.
  FocusMainWindow();
  MarkPicture();
  PressUndo();
  COMPARE_LOOK(Now(), before);
  QVERIFY(Redrawn());
  QVERIFY(!History().Undo1->isEnabled());
  QCOMPARE(History().Redo1->text(), RedoText(c.step));

  // The undo has painted over the first mark, so the redo needs a fresh one.
  MarkPicture();
  PressRedo();
  COMPARE_LOOK(Now(), after);
  QVERIFY(Redrawn());
  QCOMPARE(History().Undo1->text(), UndoText(c.step));
  QVERIFY(!History().Redo1->isEnabled());

  // Twice over, with the other redo key: the step goes and comes back the same way.
  PressUndo();
  COMPARE_LOOK(Now(), before);
  PressShiftRedo();
  COMPARE_LOOK(Now(), after);
  // Undo and redo move along the history and add nothing to it.
  QCOMPARE(Steps().count(), 1);
  QCOMPARE(App().scene.actionType, c.tool);
}

void TestUndo::keystrokesOfOneCellVisitAreOneStep() {
  const Look start = Now();
  // Four keys and Return make one step, taking circles[0] from 2 to 12.5.
  TypeIntoCell(App().mainWindow->StringGrid1, 3, 1, QStringLiteral("12.5"));
  QCOMPARE(App().scene.circles[0].value, 12.5);
  const Look first = Now();
  // The same cell again: the editor was closed in between, so this visit is not merged with the
  // one before.
  TypeIntoCell(App().mainWindow->StringGrid1, 3, 1, QStringLiteral("3"));
  QCOMPARE(App().scene.circles[0].value, 3.0);
  // Another cell's keystrokes are another step.
  TypeIntoCell(App().mainWindow->StringGrid1, 1, 1, QStringLiteral("9"));
  QCOMPARE(Steps().count(), 3);
  FocusMainWindow();
  // The first undo takes back the 9 in column 1, the second the 3, which leaves 12.5. The third,
  // below, restores the 2 of the plan.
  PressUndo();
  PressUndo();
  COMPARE_LOOK(Now(), first);
  QCOMPARE(App().scene.circles[0].value, 12.5);
  PressUndo();
  COMPARE_LOOK(Now(), start);
  QCOMPARE(App().scene.circles[0].value, 2.0);
}

void TestUndo::escapeInCellLeavesNoStep() {
  const Look start = Now();
  TypeIntoCell(App().mainWindow->StringGrid2, 2, 1, QStringLiteral("99"), false);
  // The step is there while the editor is still open: it starts with the typing, not with Return.
  QCOMPARE(Steps().count(), 1);
  QTest::keyClick(
      App().mainWindow->StringGrid2->indexWidget(App().mainWindow->StringGrid2->currentIndex()),
      Qt::Key_Escape);
  QTRY_VERIFY(!App().mainWindow->StringGrid2->Editing());
  // The cell went back to its text by the same handler; a step that changes nothing is none.
  QCOMPARE(Steps().count(), 0);
  QVERIFY(!History().Undo1->isEnabled());
  QCOMPARE(Now().tables, start.tables);
}

void TestUndo::limitBoxVisitsAreStepsOfTheirOwn() {
  const Look start = Now();
  Retype(App().mainWindow->Edit3, QStringLiteral("4.5"));
  const Look first = Now();
  // Leaving the box ends the first visit. The limit goes 10, 4.5, 7, and the two undos lead back
  // through 4.5 to 10.
  FocusMainWindow();
  Retype(App().mainWindow->Edit3, QStringLiteral("7"));
  QCOMPARE(Steps().count(), 2);
  FocusMainWindow();
  PressUndo();
  COMPARE_LOOK(Now(), first);
  QCOMPARE(App().scene.maxSettlement, 4.5);
  PressUndo();
  COMPARE_LOOK(Now(), start);
  QCOMPARE(App().scene.maxSettlement, 10.0);
}

void TestUndo::keysInsideFieldsActOnText() {
  // A step before the field's own: the keys in the field must leave it alone.
  TypeIntoCell(App().mainWindow->StringGrid3, 0, 1, QStringLiteral("20"));
  QCOMPARE(Steps().count(), 1);
  Retype(App().mainWindow->Edit3, QStringLiteral("6"));
  QCOMPARE(Steps().count(), 2);
  // The outcome of the next key depends on the box still having the focus.
  QVERIFY(App().mainWindow->Edit3->hasFocus());
  PressUndo();
  // The box took the key for its own text, and its handler followed as for any change; the
  // history went nowhere.
  QCOMPARE(App().mainWindow->Edit3->text(), QStringLiteral("10"));
  QCOMPARE(App().scene.maxSettlement, 10.0);
  // Back at its old text, the box's visit changed nothing and is no step; the cell's step
  // before it is still there.
  QCOMPARE(Steps().count(), 1);
  QCOMPARE(History().Undo1->text(), UndoText("правка ячейки"));
  QCOMPARE(App().scene.labels[0].size, 20);
  QCOMPARE(App().mainWindow->StringGrid3->Cells(0, 1), QStringLiteral("20"));

  // Inside an open cell editor as well.
  TypeIntoCell(App().mainWindow->StringGrid1, 1, 2, QStringLiteral("7"), false);
  QVERIFY(App().mainWindow->StringGrid1->Editing());
  // Only the earlier label step is checked: had the key reached the history, the size could have
  // gone back from 20 to 8.
  PressUndo();
  QCOMPARE(App().scene.labels[0].size, 20);
  QCOMPARE(App().mainWindow->StringGrid3->Cells(0, 1), QStringLiteral("20"));
}

void TestUndo::undoFromMenuClosesCellEditor() {
  const Look start = Now();
  TypeIntoCell(App().mainWindow->StringGrid1, 1, 2, QStringLiteral("17"), false);
  QVERIFY(App().mainWindow->StringGrid1->Editing());
  // Row 2 is circles[1]. The scene already has the typed radius although the editor is open, so
  // the undo has to deal with both.
  QCOMPARE(App().scene.circles[1].radius, 17);
  Choose(History().EditMenu, History().Undo1);
  QTRY_VERIFY(!App().mainWindow->StringGrid1->Editing());
  // Gives queued events time to run, so that a closing editor writing 17 back after the undo would
  // be caught by the comparison.
  QTest::qWait(20);
  COMPARE_LOOK(Now(), start);
  QCOMPARE(App().mainWindow->StringGrid1->Cells(1, 2), QStringLiteral("5"));
}

void TestUndo::keysFromTableAndSettingsWindow() {
  const Look start = Now();
  Gesture({50, 160}, {50, 160});
  const Look placed = Now();
  // From a table that has the focus but no open editor.
  App().mainWindow->StringGrid3->setFocus();
  PressUndo();
  COMPARE_LOOK(Now(), start);
  // From the settings window, with the focus on its button.
  ShowSettingsWindow();
  // The redo key is pressed in another window than the plan's, and must act on the same history.
  App().settingsWindow->Button1->setFocus();
  PressRedo();
  COMPARE_LOOK(Now(), placed);
}

void TestUndo::newStepDropsRedo() {
  const Look start = Now();
  Gesture({50, 160}, {50, 160});
  FocusMainWindow();
  PressUndo();
  COMPARE_LOOK(Now(), start);
  QVERIFY(History().Redo1->isEnabled());
  // Row 3 is the last of the three circles left after the undo, so deleting it leaves two.
  App().mainWindow->StringGrid1->setSelection(0, 3, 0, 3, 0, 3);
  Choose(App().mainWindow->PopupMenu1, App().mainWindow->N1);
  // One and not two: the undone point is dropped from the history when the deletion is added.
  QCOMPARE(Steps().count(), 1);
  QVERIFY(!History().Redo1->isEnabled());
  QCOMPARE(History().Undo1->text(), UndoText("удаление строк"));
  QCOMPARE(static_cast<int>(App().scene.circles.size()), 2);
}

void TestUndo::openingProjectClearsHistory() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("plan.bmp"));
  // The file is written with three circles, before a fourth is placed, so finding three again
  // later shows that it was really loaded.
  App().scene.WriteProjectFile(path);
  Gesture({50, 160}, {50, 160});
  QCOMPARE(Steps().count(), 1);

  // A cancelled dialog opens nothing and keeps the history.
  auto answered = AnswerNextModal([](QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
  });
  QTest::mouseClick(App().mainWindow->OpenButton, Qt::LeftButton);
  QTRY_VERIFY(*answered);
  QCOMPARE(Steps().count(), 1);

  // The name typed into the dialog's field, and the dialog accepted; again at the next tick
  // while the dialog still shows (its folder listing loads in the background).
  QTimer typing;
  int accepted = 0;
  // Runs inside the dialog's own event loop, while the click that opened it has not yet returned.
  // Ticks before the dialog is visible do nothing.
  connect(&typing, &QTimer::timeout, this, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (d == nullptr || !d->isVisible()) return;
    if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
    ++accepted;
    // Called by name because accept() is protected in QFileDialog.
    QMetaObject::invokeMethod(d, "accept");
  });
  typing.start(20);
  QTest::mouseClick(App().mainWindow->OpenButton, Qt::LeftButton);
  // Stopped as soon as the click returns, so that no later tick can answer another file dialog.
  typing.stop();
  QVERIFY(accepted > 0);
  QCOMPARE(static_cast<int>(App().scene.circles.size()), 3);
  QCOMPARE(Steps().count(), 0);
  QVERIFY(!History().Undo1->isEnabled());
  const Look opened = Now();
  FocusMainWindow();
  // With the history cleared, the key must not bring back anything from the plan that was open
  // before.
  PressUndo();
  COMPARE_LOOK(Now(), opened);
}

void TestUndo::historyKeepsLastSteps() {
  // Five more than the history holds, so the first five points cannot be undone.
  const int steps = UndoHistory::kLimit + 5;
  // Moves one pixel right each time, so the x of a point tells which click made it.
  for (int i = 0; i < steps; ++i) Gesture({10 + i, 160}, {10 + i, 160});
  QCOMPARE(static_cast<int>(App().scene.circles.size()), 3 + steps);
  QCOMPARE(Steps().count(), UndoHistory::kLimit);
  FocusMainWindow();
  // Presses undo five times more than there are steps; the surplus presses must do nothing.
  for (int i = 0; i < steps; ++i) PressUndo();
  // The oldest five points are beyond the history.
  QCOMPARE(static_cast<int>(App().scene.circles.size()), 3 + 5);
  // The heading, the three circles of the plan and the five points that stay: 9 rows.
  QCOMPARE(App().mainWindow->StringGrid1->RowCount(), 1 + 3 + 5);
  // The fifth click was at x = 14, so the oldest points are the ones kept and the newest were
  // undone.
  QCOMPARE(App().scene.circles.back().x, 10 + 4);
  QVERIFY(!History().Undo1->isEnabled());
}

int main(int argc, char** argv) {
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  // The tests close windows as they go, and that must not end the application.
  Application::setQuitOnLastWindowClosed(false);
  // After the Application object, since Qt allows no widgets before it exists.
  MakeProgram();
  int rc = 0;
  {
    // The inner scope destroys the test object before the program it worked on is stopped.
    TestUndo test;
    // Zero when all tests passed; kept so that the program is stopped before it becomes the exit
    // code.
    rc = QTest::qExec(&test, argc, argv);
  }
  StopProgram();
  return rc;
}

#include "test_ui_undo.moc"
