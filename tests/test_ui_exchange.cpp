// A table's trip from the main window through a real headless LibreOffice and back, with the
// test playing the user while the workbook window is shown.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "SpreadsheetAutomation.h"
#include "StringGrid.h"
#include "Unit5.h"
#include "test_spreadsheet_util.h"
#include "test_ui_util.h"

namespace {

QStringList Row(const StringGrid* grid, int row) {
  QStringList texts;
  for (int c = 0; c < grid->ColCount(); ++c) texts << grid->Cells(c, row);
  return texts;
}

}  // namespace

class TestUiExchange : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    CreateWindows();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
  }
  void cleanupTestCase() { DestroyWindows(); }
  void init() {
    ResetProgram();
    // In a build folder, which its user may write, the exchange workbook is the one beside the
    // executable; each case starts from an empty one.
    const QString workbook = QCoreApplication::applicationDirPath() + QStringLiteral("/1.xls");
    QFile::remove(workbook);
    QVERIFY(QFile::copy(QStringLiteral(SETTLEMARK_BLANK_WORKBOOK), workbook));
    QFile::setPermissions(workbook, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(ExchangeWorkbookPath(), workbook);
    Form5->Office = folder_.settings();
    Form5->OpenInOwnWindow = [](const QString&) {};
  }

  // The user changes the first line's settlements in the sheet, adds a row and saves: the
  // table shows the sheet, the figures keep their values, and the next limit pass works on the
  // new texts.
  void linesTableRoundTrip() {
    scene.AddLine({0, 0, 30, 40, 10, 255, 12, 2});
    Form1->AddLineRow(Form1->StringGrid2, scene.lines[0]);
    scene.AddLine({0, 0, 0, 100, 10, 255, 3, 3});
    Form1->AddLineRow(Form1->StringGrid2, scene.lines[1]);

    auto answered = AnswerNextModal([this](QWidget* w) {
      QCOMPARE(w, static_cast<QWidget*>(Form5));
      ExcelApplication excel(QStringLiteral("Excel.Application"), folder_.settings());
      excel.workbooksOpen(ExchangeWorkbookPath());
      QCOMPARE(excel.cellValue(1, 1), QStringLiteral("10"));
      QCOMPARE(excel.cellValue(2, 3), QStringLiteral("3"));
      excel.setCellValue(1, 3, QStringLiteral("20"));
      excel.setCellValue(1, 4, QStringLiteral("0"));
      excel.setCellValue(3, 1, QStringLiteral("4"));
      excel.setCellValue(3, 2, QString::fromUtf8("красный"));
      excel.activeWorkbookSave();
      excel.quit();
      QTest::mouseClick(Form5->Button1, Qt::LeftButton);
    });
    Form1->Excel2->trigger();
    QVERIFY(*answered);

    QCOMPARE(Form1->StringGrid2->RowCount(), 4);
    QCOMPARE(Form1->StringGrid2->FixedRows(), 1);
    QCOMPARE(Row(Form1->StringGrid2, 1), (QStringList{"10", "255", "20", "0", ""}));
    QCOMPARE(Row(Form1->StringGrid2, 3),
             (QStringList{"4", QString::fromUtf8("красный"), "", "", ""}));
    QCOMPARE(scene.lines.size(), 2u);
    QCOMPARE(scene.lines[0].settlement1, 12.0);

    // N of row 1 from the sheet's 20 and 0: 20 / (50 x 20) = 0.02, red against 0.02 and
    // green against 10. The added row has no figure behind it and is left alone.
    Form1->Edit4->setText(QStringLiteral("0.02"));
    QCOMPARE(Form1->StringGrid2->Cells(4, 1), QStringLiteral("0.02"));
    QCOMPARE(Form1->StringGrid2->Cells(1, 1), QStringLiteral("255"));
    QCOMPARE(scene.lines[0].color, 255);
    Form1->Edit4->setText(QStringLiteral("10"));
    QCOMPARE(Form1->StringGrid2->Cells(1, 1), QStringLiteral("32768"));
    QCOMPARE(scene.lines[0].color, 32768);
    QVERIFY(folder_.officeProcesses().isEmpty());
  }

  // Without the office module the exchange fails before anything is read: the error reaches
  // the error box and the table keeps its rows.
  void failureLeavesTheTable() {
    scene.AddCircle({5, 5, 5, 255, 7});
    Form1->AddCircleRow(Form1->StringGrid1, scene.circles[0]);
    OfficeSettings broken = folder_.settings();
    broken.modulePath = folder_.path() + QStringLiteral("/missing.so");
    Form5->Office = broken;

    QString message;
    auto answered = AnswerNextModal([&message](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box != nullptr);
      message = box->text();
      box->accept();
    });
    Form1->Excel1->trigger();
    QTRY_VERIFY(*answered);
    QVERIFY2(message.contains(QStringLiteral("missing.so")), qPrintable(message));
    QCOMPARE(Form1->StringGrid1->RowCount(), 2);
    QCOMPARE(Row(Form1->StringGrid1, 1), (QStringList{"1", "5", "255", "7"}));
  }

 private:
  WorkbookFolder folder_;
};

QTEST_MAIN(TestUiExchange)
#include "test_ui_exchange.moc"
