// The "Циклы" menu in the window: new, chosen and deleted cycles with their undo, the status
// bar, line ends that take their points' settlements, the import of a levelling file and the
// history window.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include "platform/widgets/StringGrid.h"
#include "tests/io_test_util.h"
#include "tests/test_ui_util.h"
#include "ui/CycleHistoryWindow.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/UndoHistory.h"

namespace {

// App() has to be running before this is used: StartProgram() in initTestCase comes before every
// case and StopProgram() after the last.
MainWindow& Form() { return *App().mainWindow; }
Scene& TheScene() { return App().scene; }

// Two points with values 2 and 7 and a line from the first point (its first end lies in the
// point's disc) to a place on no point; the history empty.
void MakePlan() {
  ResetProgram();
  Form().Edit3->setText(QStringLiteral("10"));
  Form().Edit4->setText(QStringLiteral("100"));
  // A circle goes into the scene and into the points' table separately, in the same order, so that
  // table row r stands for circles[r - 1]. The fields are centre x and y, radius, colour and
  // value.
  for (const TCircle& c : {TCircle{20, 60, 6, 123, 2.0}, TCircle{120, 60, 6, 123, 7.0}}) {
    TheScene().AddCircle(c);
    Form().AddCircleRow(Form().StringGrid1, c);
  }
  // The first end (22, 58) is about 2.8 from the centre (20, 60) of the first point, inside its
  // radius of 6. The other end (80, 150) is about 98 or more from either centre. The line's own
  // settlements are 2 and 4.
  const TLine line{22, 58, 80, 150, 2, 123, 2.0, 4.0};
  TheScene().AddLine(line);
  Form().AddLineRow(Form().StringGrid2, line);
  Form().Edit3Change();
  Form().Edit4Change();
  // Cleared last, so that nothing done above counts as a step. A case can then expect exactly one
  // step after its first action.
  Form().History().Clear();
}

// Clicks `item` of the "Циклы" menu as the user does.
void ChooseCycleItem(QAction* item) {
  // The menu is popped up by itself and must be on the screen before the click, because the click
  // goes to the place of the item. A dialog comes up in answer to the click, so callers build
  // their ModalScript first.
  QMenu* menu = Form().Cycles1;
  menu->popup(Form().mapToGlobal(QPoint(200, 200)));
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// The step runs after this function has returned, so it captures its arguments by value. An
// `existing` left out is an invalid QDate, and then the ExistingDate field is not looked up at
// all.
ModalScript::Step AnswerNewCycle(QDate date, const QString& note, QDate existing = {}) {
  return [=](QWidget* w) {
    w->findChild<QDateEdit*>(QStringLiteral("CycleDate"))->setDate(date);
    if (existing.isValid()) {
      w->findChild<QDateEdit*>(QStringLiteral("ExistingDate"))->setDate(existing);
    }
    auto* noteEdit = w->findChild<QLineEdit*>(QStringLiteral("CycleNote"));
    noteEdit->setText(note);
    QTest::keyClick(noteEdit, Qt::Key_Return);
  };
}

// `existing` dates the values already in the table. When there are no cycles yet they become the
// first cycle, so one call leaves two.
void NewCycle(QDate date, const QString& note, QDate existing = {}) {
  ModalScript script({AnswerNewCycle(date, note, existing)});
  ChooseCycleItem(Form().NewCycle1);
  VERIFY_SCRIPT(script);
}

// `row` counts the heading as row 0 and `col` starts at 0. `text` must be non-empty Latin-1: its
// first key opens the editor, and Return is sent to that editor.
void TypeIntoCell(StringGrid* grid, int col, int row, const QString& text) {
  grid->setSelection(col, row, col, row, col, row);
  grid->setFocus();
  for (QChar ch : text) {
    // Looked up again for each key: the first key goes to the grid, which opens the editor, and
    // the following ones go to the editor.
    QWidget* editor = grid->Editing() ? grid->indexWidget(grid->currentIndex()) : grid;
    QTest::keyClick(editor, ch.toLatin1());
  }
  QTest::keyClick(grid->indexWidget(grid->currentIndex()), Qt::Key_Return);
  QTRY_VERIFY(!grid->Editing());
}

// Ctrl+Z as the user presses it in the main window.
void Undo() {
  Form().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&Form()));
  // A QLineEdit handles Ctrl+Z itself, so the focus is moved to a button and the key reaches the
  // window's own undo.
  Form().OpenButton->setFocus();
  QWidget* target = QApplication::focusWidget();
  QTest::keyClick(target != nullptr ? target : &Form(), Qt::Key_Z, Qt::ControlModifier);
}

// Column 3 of the points' table holds the value; the loop starts at 1 to pass over the heading. An
// empty string means a point with no value in the current cycle.
QStringList Values() {
  QStringList v;
  for (int r = 1; r < Form().StringGrid1->RowCount(); ++r) v << Form().StringGrid1->Cells(3, r);
  return v;
}

}  // namespace

// StartProgram() runs once for the whole class, while init() rebuilds the same plan before each
// case, so no case relies on what another left. The cases act through menus, dialogs and keys,
// then compare the scene with what the tables and the status bar show.
class TestCycles : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { StartProgram(); }
  void cleanupTestCase() { StopProgram(); }
  void init() { MakePlan(); }

  void menuComesAfterViewAndTheStatusBarIsEmptyWithoutCycles() {
    const QList<QAction*> top = Form().MainMenu1->actions();
    const qsizetype view = top.indexOf(Form().View1->menuAction());
    // Guards the next check: with an index of -1, view + 1 would be the first menu. value() gives
    // a null pointer past the end, so a missing menu fails the comparison instead of stopping the
    // program.
    QVERIFY(view >= 0);
    QCOMPARE(top.value(view + 1), Form().Cycles1->menuAction());
    QCOMPARE(Form().Cycles1->title(), QStringLiteral("Циклы"));
    QStringList items;
    for (QAction* a : Form().Cycles1->actions()) {
      if (!a->isSeparator()) items << a->text();
    }
    QCOMPARE(items, (QStringList{"Новый цикл…", "Цикл…", "Удалить цикл", "История…",
                                 "Импорт цикла из CSV…"}));
    QCOMPARE(Form().CycleLabel->text(), QString());
    QVERIFY(!Form().ChooseCycle1->isEnabled());
  }

  void aNewCycleTakesTheTypedValuesAsTheFirstAndIsOneStep() {
    NewCycle(QDate(2026, 3, 1), QStringLiteral("весна"), QDate(2026, 2, 1));
    QCOMPARE(TheScene().cycles.list.size(), std::size_t{2});
    // The index starts at 0, while the label counts from 1: index 1 is shown as "Цикл 2 из 2".
    QCOMPARE(TheScene().cycles.current, 1);
    QCOMPARE(Values(), (QStringList{"", ""}));
    QCOMPARE(Form().CycleLabel->text(), QStringLiteral("Цикл 2 из 2 от 2026-03-01"));
    // Both cycles, the one made from the typed values and the new empty one, come from a single
    // step. One undo therefore leads back to a plan without any cycles.
    QCOMPARE(Form().History().Stack().count(), 1);
    QCOMPARE(Form().History().Stack().undoText(), QStringLiteral("новый цикл"));

    Undo();
    QVERIFY(!TheScene().cycles.Any());
    QCOMPARE(Values(), (QStringList{"2", "7"}));
    QCOMPARE(Form().CycleLabel->text(), QString());
  }

  void choosingACycleIsNoStepAndAStepIsUndoneInItsOwnCycle() {
    NewCycle(QDate(2026, 3, 1), QString(), QDate(2026, 2, 1));
    TypeIntoCell(Form().StringGrid1, 3, 2, QStringLiteral("9"));
    QCOMPARE(TheScene().circles[1].value, 9.0);
    // Taken after the typing, so that only the choice of a cycle lies between the two counts.
    const int steps = Form().History().Stack().count();

    ModalScript script({[](QWidget* w) {
      auto* list = w->findChild<QListWidget*>(QStringLiteral("CycleList"));
      QCOMPARE(list->count(), 2);
      QCOMPARE(list->item(0)->text(), QStringLiteral("1. 2026-02-01"));
      list->setCurrentRow(0);
      QTest::keyClick(list, Qt::Key_Return);
    }});
    ChooseCycleItem(Form().ChooseCycle1);
    VERIFY_SCRIPT(script);
    QCOMPARE(Values(), (QStringList{"2", "7"}));
    QCOMPARE(Form().CycleLabel->text(), QStringLiteral("Цикл 1 из 2 от 2026-02-01"));
    QCOMPARE(Form().History().Stack().count(), steps);

    // The value typed in the second cycle is taken back there, and the first keeps its own.
    Undo();
    // The undo first goes back from the first cycle to the second, where the 9 was typed, and
    // empties the cell there.
    QCOMPARE(TheScene().cycles.current, 1);
    QCOMPARE(Values(), (QStringList{"", ""}));
    // Switches the scene alone, without the menu, so the figure is checked here and not the table.
    SelectCycle(TheScene(), 0);
    QCOMPARE(TheScene().circles[1].value, 7.0);
  }

  void aLineEndOnAPointTakesItsSettlementAndRefusesTyping() {
    // Without cycles the line keeps its own value.
    TypeIntoCell(Form().StringGrid1, 3, 1, QStringLiteral("31"));
    // The point now holds 31, but the line's end on it still has the 2 from the plan.
    QCOMPARE(TheScene().lines[0].settlement1, 2.0);

    NewCycle(QDate(2026, 3, 1), QString(), QDate(2026, 2, 1));
    TypeIntoCell(Form().StringGrid1, 3, 1, QStringLiteral("5"));
    TypeIntoCell(Form().StringGrid2, 3, 1, QStringLiteral("6"));
    // With cycles the end follows its point: 5 typed for the point appears in the line and in
    // column 2 of its row. The free end, column 3, still takes typing.
    QCOMPARE(TheScene().lines[0].settlement1, 5.0);
    QCOMPARE(Form().StringGrid2->Cells(2, 1), QStringLiteral("5"));
    QCOMPARE(TheScene().lines[0].settlement2, 6.0);
    // The end on the point says so before anything is typed there; the other end says nothing.
    const auto tip = [](int col) {
      QAbstractItemModel* model = Form().StringGrid2->model();
      return model->data(model->index(0, col), Qt::ToolTipRole).toString();
    };
    QVERIFY(Form().StringGrid2->CellWarning(2, 1).isEmpty());
    QVERIFY2(tip(2).contains(QStringLiteral("точке 1")), qPrintable(tip(2)));
    QVERIFY(tip(3).isEmpty());

    TypeIntoCell(Form().StringGrid2, 2, 1, QStringLiteral("8"));
    QCOMPARE(TheScene().lines[0].settlement1, 5.0);
    QVERIFY(Form().StringGrid2->CellWarning(2, 1).contains(QStringLiteral("точке 1")));
    // The first cycle took the point's value too.
    SelectCycle(TheScene(), 0);
    // 31 was typed before there were cycles. The first cycle gave it to the line's end as well, in
    // place of the line's own 2.
    QCOMPARE(TheScene().lines[0].settlement1, 31.0);
  }

  void deletingACycleAsksFirstAndIsOneStep() {
    NewCycle(QDate(2026, 3, 1), QString(), QDate(2026, 2, 1));
    const int steps = Form().History().Stack().count();
    {
      ModalScript script({[](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("DeleteCycleBox"));
        // Escape counts as a refusal, so both cycles must still be there afterwards.
        QTest::keyClick(w, Qt::Key_Escape);
      }});
      ChooseCycleItem(Form().DeleteCycle1);
      VERIFY_SCRIPT(script);
    }
    QCOMPARE(TheScene().cycles.list.size(), std::size_t{2});
    {
      ModalScript script({[](QWidget* w) {
        QTest::mouseClick(qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes), Qt::LeftButton);
      }});
      ChooseCycleItem(Form().DeleteCycle1);
      VERIFY_SCRIPT(script);
    }
    QCOMPARE(TheScene().cycles.list.size(), std::size_t{1});
    // The current cycle, the second, was deleted, so the table shows the values of the first. Undo
    // brings the second back as the current one, with its empty cells.
    QCOMPARE(Values(), (QStringList{"2", "7"}));
    QCOMPARE(Form().History().Stack().count(), steps + 1);
    Undo();
    QCOMPARE(TheScene().cycles.list.size(), std::size_t{2});
    QCOMPARE(Values(), (QStringList{"", ""}));
  }

  void importTakesTheRowsThatReadAndListsTheOthers() {
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("level.csv"));
    QVERIFY(WriteBytes(csv, "Точка;Осадка\r\n2;3,5\r\n5;1\r\nдва;4\r\n1;x\r\n\r\n1;1.25\r\n"));
    QString listed;
    {
      ModalScript script(
          {[&csv](QWidget* w) {
             auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
             QVERIFY(TypeInto(name, csv));
             QTest::keyClick(name, Qt::Key_Return);
           },
           AnswerNewCycle(QDate(2026, 4, 1), QStringLiteral("level"), QDate(2026, 2, 1)),
           [&listed](QWidget* w) {
             listed = qobject_cast<QMessageBox*>(w)->text();
             ModalScript::Dismiss(w);
           }});
      ChooseCycleItem(Form().ImportCycle1);
      VERIFY_SCRIPT(script);
    }
    QCOMPARE(Values(), (QStringList{"1.25", "3.5"}));
    QCOMPARE(TheScene().cycles.list.back().note, std::string("level"));
    for (const char* line : {"строка 3: точки 5", "строка 4: «два»", "строка 5: «x»"}) {
      QVERIFY2(listed.contains(QString::fromUtf8(line)), qPrintable(listed));
    }
    QCOMPARE(Form().History().Stack().undoText(), QStringLiteral("импорт цикла"));

    // A file that cannot be read changes nothing.
    const std::size_t cycles = TheScene().cycles.list.size();
    // Only two windows are expected, the file dialog and a message; the dates are not asked for
    // when the file cannot be read.
    ModalScript missing({[&dir](QWidget* w) {
                           auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                           QVERIFY(TypeInto(name, dir.filePath(QStringLiteral("none.csv"))));
                           QTest::keyClick(name, Qt::Key_Return);
                         },
                         [](QWidget* w) { ModalScript::Dismiss(w); }});
    ChooseCycleItem(Form().ImportCycle1);
    VERIFY_SCRIPT(missing);
    QCOMPARE(TheScene().cycles.list.size(), cycles);
  }

  void theRateLimitIsASettingWithItsUndo() {
    SettingsWindow* settings = App().settingsWindow;
    QLineEdit* field = settings->RateLimitEdit;
    QCOMPARE(field->text(), QString());
    // Below the OK button: the fields above stay where they were.
    QVERIFY(field->geometry().top() > settings->Button1->geometry().bottom());
    settings->show();
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("0.05"));
    // The limit holds as soon as it is typed, before the field loses the focus.
    QCOMPARE(TheScene().cycles.rateLimit, 0.05);
    field->clearFocus();
    settings->close();
    Undo();
    // The four typed characters are taken back by one undo. No limit means a rate that is not
    // above zero.
    QVERIFY(!(TheScene().cycles.rateLimit > 0.0));
    QCOMPARE(field->text(), QString());
  }

  void historyShowsEveryCycleAndFollowsThePointChosenOnThePlan() {
    NewCycle(QDate(2026, 3, 1), QString(), QDate(2026, 2, 1));
    TypeIntoCell(Form().StringGrid1, 3, 1, QStringLiteral("4"));
    TheScene().cycles.rateLimit = 0.05;
    ChooseCycleItem(Form().History1);
    CycleHistoryWindow* w = Form().HistoryWindow;
    QVERIFY(w != nullptr);
    QTRY_VERIFY(w->isVisible());
    QTableWidget* t = w->HistoryTable;
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->columnCount(), 4);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("2"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("4"));
    // Column 2 is the change since the cycle before: 4 - 2 = 2. From 1 February to 1 March 2026 is
    // 28 days, so the rate is about 0.071 a day.
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("2"));
    // 2 in 28 days reaches 0.05 a day.
    QVERIFY(t->item(0, 3)->font().bold());
    // The second point has no value in the second cycle, so it has no rate to compare with the
    // limit.
    QVERIFY(!t->item(1, 3)->font().bold());
    // It opens on the point the points' table is at, and its chart draws it.
    QCOMPARE(t->selectionModel()->selectedRows().size(), 1);
    // The history table does not count its heading as a row and the grid does, hence the - 1.
    QCOMPARE(t->selectionModel()->selectedRows().front().row(), Form().StringGrid1->Row() - 1);
    QCOMPARE(w->HistoryChart->chart()->series().size(), 2);
    // Every number whole on one line.
    QVERIFY(!t->wordWrap());
    const QFontMetrics metrics(t->font());
    QVERIFY(t->columnWidth(3) >= metrics.horizontalAdvance(t->item(0, 3)->text()));

    // The selection tool on the second point selects its row, and the chart draws it.
    Form().SelectTool(4);
    // The centre of the second point, which is row 1 of the history table.
    QTest::mouseClick(Form().Image1, Qt::LeftButton, {}, QPoint(120, 60));
    QTRY_COMPARE(t->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(t->selectionModel()->selectedRows().front().row(), 1);
    const QList<QAbstractSeries*> series = w->HistoryChart->chart()->series();
    QCOMPARE(series.size(), 2);  // the point and the limit
    // The second point was measured in the first cycle only, so its line has a single place on the
    // chart.
    QCOMPARE(static_cast<QLineSeries*>(series[0])->count(), 1);
    w->close();
  }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included below it.
QTEST_MAIN(TestCycles)
#include "test_ui_cycles.moc"
