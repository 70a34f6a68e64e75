// The limits from the design codes: "Предельные значения по нормам…" in the File menu, its
// chooser, what a choice does to the two limit boxes, the undo history and the program's
// settings, and the source the report names.

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUndoStack>
#include <vector>

#include "core/Checks.h"
#include "core/NumberText.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/StringGrid.h"
#include "tests/test_ui_util.h"
#include "ui/LimitsFromCodesWindow.h"
#include "ui/UndoHistory.h"

namespace {

// The values as the codes print them: (Δs/L)u and s_u in centimetres.
struct CodeRow {
  // UTF-8 text that must match column 0 of the chooser's row letter for letter, since ItemOf
  // compares whole strings. It also serves as the failure message of QVERIFY2.
  const char* structure;
  double difference;
  // Kept in centimetres; a test that chooses unit 0 has to expect ten times this number, one that
  // chooses unit 1 the number itself.
  double settlementCm;
};

// The tests pick rows by position: 0, 2, 3 and 20. A row inserted before one of these shifts it
// and breaks the numbers expected there, for instance the 0.5 cm of row 20.
const std::vector<CodeRow> kCodeRows = {
    {"Здания с полным железобетонным каркасом", 0.002, 10},
    {"То же, с железобетонными поясами или монолитными перекрытиями, а также здания монолитной "
     "конструкции",
     0.003, 15},
    {"Здания с полным стальным каркасом", 0.004, 15},
    {"Здания и сооружения, в конструкциях которых не возникают усилия от неравномерных осадок",
     0.006, 20},
    {"Бескаркасные здания с несущими стенами из крупных панелей", 0.0016, 12},
    {"Бескаркасные здания с несущими стенами из крупных блоков или кирпичной кладки без "
     "армирования",
     0.002, 12},
    {"То же, с армированием, в том числе с железобетонными поясами или монолитными перекрытиями",
     0.0024, 18},
    {"Здания с железобетонным или стальным каркасом, категория состояния I", 0.002, 5},
    {"Здания с железобетонным или стальным каркасом, категория состояния II", 0.001, 3},
    {"Здания с железобетонным или стальным каркасом, категория состояния III", 0.0007, 2},
    {"Бескаркасные здания из крупных панелей, категория состояния I", 0.0016, 4},
    {"Бескаркасные здания из крупных панелей, категория состояния II", 0.0008, 3},
    {"Бескаркасные здания из крупных панелей, категория состояния III", 0.0005, 2},
    {"Бескаркасные здания из кирпича или блоков без армирования, категория состояния I", 0.002, 4},
    {"Бескаркасные здания из кирпича или блоков без армирования, категория состояния II", 0.001, 3},
    {"Бескаркасные здания из кирпича или блоков без армирования, категория состояния III", 0.0007,
     1},
    {"Бескаркасные здания из кирпича или блоков с железобетонными поясами, категория состояния "
     "I",
     0.0024, 5},
    {"Бескаркасные здания из кирпича или блоков с железобетонными поясами, категория состояния "
     "II",
     0.0015, 3},
    {"Бескаркасные здания из кирпича или блоков с железобетонными поясами, категория состояния "
     "III",
     0.001, 2},
    {"Памятники истории и архитектуры из неармированной кладки, категория состояния II", 0.0006, 1},
    {"Памятники истории и архитектуры из неармированной кладки, категория состояния III", 0.0004,
     0.5},
    {"Высокие жёсткие сооружения, категория состояния I", 0.004, 5},
    {"Высокие жёсткие сооружения, категория состояния II", 0.002, 3},
    {"Высокие жёсткие сооружения, категория состояния III", 0.001, 2},
    {"Обычные сооружения на отдельных фундаментах (относительный поворот 1/500)", 0.002, 5},
};

// Looks at the second level of the tree, so a group heading with the same text is not found. The
// first match wins, and null means the chooser has no such row.
QTreeWidgetItem* ItemOf(QTreeWidget* rows, const QString& structure) {
  for (int g = 0; g < rows->topLevelItemCount(); ++g) {
    for (int c = 0; c < rows->topLevelItem(g)->childCount(); ++c) {
      QTreeWidgetItem* item = rows->topLevelItem(g)->child(c);
      if (item->text(0) == structure) return item;
    }
  }
  return nullptr;
}

// Answers the chooser as a user would: a click on the row, the unit from its list, then "Ок"
// (or "Отмена").
ModalScript::Step Choose(const QString& structure, int unitIndex, bool confirm = true) {
  // Captures by value, because the step runs when the dialog opens, after the arguments of Choose
  // are gone.
  return [=](QWidget* w) {
    auto* window = qobject_cast<LimitsFromCodesWindow*>(w);
    // Another window in place of the chooser is dismissed, so that the modal wait ends; the
    // caller's comparisons then show that no choice was made.
    if (window == nullptr) {
      ModalScript::Dismiss(w);
      return;
    }
    QTreeWidgetItem* item = ItemOf(window->Rows, structure);
    // A row that is not found is left unclicked, but the steps below still close the dialog.
    if (item != nullptr) {
      // visualItemRect gives the place in the viewport as it is scrolled now, so the row is
      // brought into view before its centre is computed.
      window->Rows->scrollToItem(item);
      QTest::mouseClick(window->Rows->viewport(), Qt::LeftButton, {},
                        window->Rows->visualItemRect(item).center());
    }
    window->Unit->setCurrentIndex(unitIndex);
    QTest::mouseClick(
        window->Buttons->button(confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
        Qt::LeftButton);
  };
}

UndoHistory& History() { return App().mainWindow->History(); }

}  // namespace

// Qt Test runs init() before each test slot, so the slots do not depend on one another's choices
// and can be run singly.
class TestLimits : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { StartProgram(); }
  void init() {
    ResetProgram();
    History().Clear();
    // Forgets the choice kept by the previous test. The format and scope are those main()
    // redirected, so this clears the temporary file.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("settlemark"),
              QStringLiteral("settlemark"))
        .clear();
  }

  void theFileMenuOpensTheChooser();
  void everyRowSetsBothBoxesInBothUnits();
  void aChoiceIsEvaluatedAndUndoneAsOneStep();
  void cancellingChangesNothing();
  void theChoiceIsRememberedAndTheReportNamesItsSource();
};

void TestLimits::theFileMenuOpensTheChooser() {
  MainWindow* main = App().mainWindow;
  QCOMPARE(main->DesignLimits1->text(), QStringLiteral("Предельные значения по нормам…"));
  // The script has to exist before the click that opens the modal chooser, as it supplies the
  // answer.
  ModalScript script({Choose(QString::fromUtf8(kCodeRows[0].structure), 0)});
  QMenuBar* bar = main->MainMenu1;
  QTest::mouseClick(bar, Qt::LeftButton, {},
                    bar->actionGeometry(main->File->menuAction()).center());
  // The popup gets its place on the screen when it is shown; a click sent earlier could miss the
  // item.
  QVERIFY(QTest::qWaitForWindowExposed(main->File));
  QTest::mouseClick(main->File, Qt::LeftButton, {},
                    main->File->actionGeometry(main->DesignLimits1).center());
  VERIFY_SCRIPT(script);
  // 10 cm in unit 0, millimetres, gives 100. The relative difference has no unit and is copied as
  // it stands.
  QCOMPARE(main->Edit3->text(), QStringLiteral("100"));
  QCOMPARE(main->Edit4->text(), QStringLiteral("0.002"));
}

void TestLimits::everyRowSetsBothBoxesInBothUnits() {
  MainWindow* main = App().mainWindow;
  for (const CodeRow& row : kCodeRows) {
    const QString structure = QString::fromUtf8(row.structure);
    for (int unit : {0, 1}) {
      ModalScript script({Choose(structure, unit)});
      main->DesignLimits1->trigger();
      VERIFY_SCRIPT(script);
      // For a row of 0.5 cm the box must hold 5 with unit 0 and 0.5 with unit 1.
      const double settlement = unit == 0 ? row.settlementCm * 10 : row.settlementCm;
      // Exact equality is meant: the scene must hold the very number of the table, not one read
      // back from rounded text.
      QVERIFY2(App().scene.maxSettlement == settlement, row.structure);
      QVERIFY2(App().scene.maxSettlementDiff == row.difference, row.structure);
      QCOMPARE(main->Edit3->text(), RealToQText(settlement));
      QCOMPARE(main->Edit4->text(), RealToQText(row.difference));
    }
  }
}

void TestLimits::aChoiceIsEvaluatedAndUndoneAsOneStep() {
  MainWindow* main = App().mainWindow;
  // A point of 60: red against the default limit of 10, green against 20 cm in millimetres.
  App().scene.AddCircle({20, 20, 5, 0, 60});
  // AddCircle changes the scene alone, so the table row is added by hand to keep the two in step.
  main->AddCircleRow(main->StringGrid1, App().scene.circles.back());
  // Runs the evaluation as a change of the box would; the next check relies on the colour it sets.
  main->Edit3Change();
  QCOMPARE(App().scene.circles[0].color, kBandRed);
  // Empties the history, so that the count of 1 below belongs to the choice alone.
  History().Clear();

  ModalScript script({Choose(QString::fromUtf8(kCodeRows[3].structure), 0)});
  main->DesignLimits1->trigger();
  VERIFY_SCRIPT(script);
  QCOMPARE(App().scene.maxSettlement, 200.0);
  QCOMPARE(App().scene.circles[0].color, kBandGreen);
  // Both boxes change, yet a single undo must take the two back together with the colours.
  QCOMPARE(History().Stack().count(), 1);
  QCOMPARE(History().Undo1->text(), QStringLiteral("Отменить: предельные значения по нормам"));

  History().Undo();
  QCOMPARE(main->Edit3->text(), QStringLiteral("10"));
  QCOMPARE(main->Edit4->text(), RealToQText(kDefaultSettings.maxSettlementDiff));
  QCOMPARE(App().scene.maxSettlement, 10.0);
  QCOMPARE(App().scene.maxSettlementDiff, kDefaultSettings.maxSettlementDiff);
  QCOMPARE(App().scene.circles[0].color, kBandRed);
}

void TestLimits::cancellingChangesNothing() {
  MainWindow* main = App().mainWindow;
  // The row and the unit are really changed before "Отмена", so the test shows that a started
  // choice is dropped.
  ModalScript script({Choose(QString::fromUtf8(kCodeRows[2].structure), 1, false)});
  main->DesignLimits1->trigger();
  VERIFY_SCRIPT(script);
  QCOMPARE(main->Edit3->text(), QStringLiteral("10"));
  QCOMPARE(History().Stack().count(), 0);
  QVERIFY(main->LimitsSource().isEmpty());
}

void TestLimits::theChoiceIsRememberedAndTheReportNamesItsSource() {
  MainWindow* main = App().mainWindow;
  const QString structure = QString::fromUtf8(kCodeRows[20].structure);
  QVERIFY(main->LimitsSource().isEmpty());
  {
    // The braces end this script before the second one is set up for the same menu item.
    ModalScript script({Choose(structure, 1)});
    main->DesignLimits1->trigger();
    VERIFY_SCRIPT(script);
  }
  QCOMPARE(main->Edit3->text(), QStringLiteral("0.5"));
  const QString source = main->LimitsSource();
  QVERIFY2(source.contains(structure), qPrintable(source));
  QVERIFY2(source.contains(QStringLiteral("СП 22.13330.2016, приложение К, таблица К.1")),
           qPrintable(source));
  QVERIFY2(source.contains(QStringLiteral("см")), qPrintable(source));

  // Reopened, the chooser shows the row and the unit chosen last.
  bool shown = false;
  // This step reads the state and dismisses the window without a click, so what it sees comes from
  // the remembered choice.
  ModalScript reopen({[&](QWidget* w) {
    auto* window = qobject_cast<LimitsFromCodesWindow*>(w);
    shown = window != nullptr && window->Rows->currentItem() != nullptr &&
            window->Rows->currentItem()->text(0) == structure && window->Unit->currentIndex() == 1;
    ModalScript::Dismiss(w);
  }});
  main->DesignLimits1->trigger();
  VERIFY_SCRIPT(reopen);
  QVERIFY(shown);

  // Typed limits are the user's own: the report names no source.
  QVERIFY(TypeInto(main->Edit3, QStringLiteral("0.6")));
  QVERIFY(main->LimitsSource().isEmpty());
  // Typing the chosen value again brings the source back: it depends on whether the limits equal
  // the choice, not on whether the box was edited.
  QVERIFY(TypeInto(main->Edit3, QStringLiteral("0.5")));
  QVERIFY(!main->LimitsSource().isEmpty());
}

int main(int argc, char** argv) {
  // Declared first and so destroyed last, which keeps the directory until the program has stopped.
  QTemporaryDir config;
  // The test's choices must not land in the user's own settings.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  // Created after setPath, which affects the QSettings objects made after it and not those that
  // already exist.
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  Application::setQuitOnLastWindowClosed(false);
  int rc = 0;
  {
    // The inner block destroys the test object before StopProgram takes the program down.
    TestLimits test;
    rc = QTest::qExec(&test, argc, argv);
  }
  StopProgram();
  return rc;
}

#include "test_ui_limits.moc"
