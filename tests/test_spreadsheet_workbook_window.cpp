// The workbook window and a table's whole trip through a real headless LibreOffice. The test
// plays the user while Form5 is shown: through the opening seam it learns which file the
// window opened, edits and saves that workbook through the automation layer, clicks into the
// container to see it refreshed, and closes the window. Without an office: which focus changes
// refresh the container, and which showings open the workbook.

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <csignal>

#include "platform/spreadsheet/EditingOffice.h"
#include "platform/spreadsheet/SpreadsheetAutomation.h"
#include "platform/spreadsheet/SpreadsheetExchange.h"
#include "tests/test_spreadsheet_util.h"
#include "tests/test_ui_util.h"
#include "ui/DesignScale.h"
#include "ui/WorkbookEditingWindow.h"

namespace {

const QString kProgId = QStringLiteral("Excel.Application");

QStringList Texts(const QTableWidget* table, int row) {
  QStringList texts;
  for (int c = 0; c < table->columnCount(); ++c)
    texts << (table->item(row, c) != nullptr ? table->item(row, c)->text() : QString());
  return texts;
}

QStringList FirstColumns(const QStringList& row, int columns) { return row.mid(0, columns); }

}  // namespace

class TestSpreadsheetForm5 : public QObject {
  Q_OBJECT

 private slots:
  void windowLayout() {
    WorkbookEditingWindow form;
    const DesignScale s(&form);
    QCOMPARE(form.objectName(), QStringLiteral("Form5"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form5"));
    QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.size(), QSize(s(552), s(285)));
    QCOMPARE(form.pos(), QPoint(0, 0));
    auto* container = form.findChild<QTableWidget*>(QStringLiteral("OleContainer1"));
    QVERIFY(container == form.OleContainer1 && container != nullptr);
    QCOMPARE(container->geometry(), s.Rect(8, 8, 536, 241));
    QCOMPARE(container->editTriggers(), QAbstractItemView::NoEditTriggers);
    auto* button = form.findChild<QPushButton*>(QStringLiteral("Button1"));
    QVERIFY(button == form.Button1 && button != nullptr);
    QCOMPARE(button->text(), QStringLiteral("ок"));
    QCOMPARE(button->geometry(), s.Rect(256, 255, 75, 25));
  }

  // For each table's column count: the user edits and saves, the user closes without saving,
  // and a table with only its header row.
  void roundTrip_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("user");
    for (int columns : {4, 5, 2})
      for (const char* user : {"edits", "does not save", "empty table"})
        QTest::addRow("%d columns, %s", columns, user) << columns << QString::fromLatin1(user);
  }
  void roundTrip() {
    QFETCH(int, columns);
    QFETCH(QString, user);
    WorkbookFolder folder;
    const OfficeSettings settings = folder.settings();
    const bool empty = user == QLatin1String("empty table");
    const bool saves = user == QLatin1String("edits");

    // The table has one column more than is exchanged; its texts must not reach the sheet.
    std::vector<QStringList> rows;
    if (!empty)
      for (int r = 1; r <= 3; ++r) rows.push_back(SampleRow(r, columns) << QStringLiteral("N"));
    MemoryGrid table(columns + 1, rows);
    GridTable access(table);
    if (empty) {
      // A previous exchange left rows in the sheet: they are emptied all the same.
      ExcelApplication excel(kProgId, settings);
      excel.workbooksOpen(folder.workbook());
      excel.setCellValue(1, 1, QStringLiteral("old"));
      excel.setCellValue(9, 3, QStringLiteral("old"));
      excel.activeWorkbookSave();
    }

    WorkbookEditingWindow form;
    form.Office = settings;
    QStringList opened;
    form.OpenInOwnWindow = [&](const QString& path) { opened << path; };

    // The user, once the window is the active modal one.
    const auto play = [&] {
      // The container shows what was written.
      QCOMPARE(form.LinkedFile(), folder.workbook());
      if (!empty) {
        QCOMPARE(form.OleContainer1->rowCount(), 3);
        QCOMPARE(form.OleContainer1->columnCount(), columns);
        QCOMPARE(Texts(form.OleContainer1, 1), SampleRow(2, columns));
      }
      {
        ExcelApplication excel(kProgId, settings);
        excel.workbooksOpen(folder.workbook());
        for (int r = 1; r <= 4; ++r)
          for (int c = 1; c <= columns + 1; ++c) {
            const bool written = !empty && r <= 3 && c <= columns;
            QCOMPARE(excel.cellValue(r, c), written ? SampleRow(r, columns)[c - 1] : QString());
          }
        if (empty) {
          QCOMPARE(excel.cellValue(9, 3), QString());
          // The user adds nothing.
        } else {
          excel.setCellValue(1, 1, saves ? QStringLiteral("Изменено") : QStringLiteral("нет"));
          excel.setCellValue(1, columns + 1, QStringLiteral("лишний столбец"));
          for (int c = 1; c <= columns; ++c) excel.setCellValue(4, c, SampleRow(4, columns)[c - 1]);
          excel.setCellValue(5, 1, QStringLiteral("короткий"));
          excel.setCellValue(6, 2, QStringLiteral("после пустой"));
          excel.setCellValue(7, 1, QStringLiteral("не читается"));
          if (saves) excel.activeWorkbookSave();
        }
        excel.quit();
      }
      // Entering the container brings it up to date with the file as last saved.
      form.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&form));
      form.Button1->setFocus();
      QTest::mouseClick(form.OleContainer1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
      QVERIFY(form.OleContainer1->hasFocus());
      if (saves) {
        QCOMPARE(form.OleContainer1->rowCount(), 7);
        QCOMPARE(form.OleContainer1->item(0, 0)->text(), QStringLiteral("Изменено"));
        QCOMPARE(form.OleContainer1->item(6, 0)->text(), QStringLiteral("не читается"));
      } else if (!empty) {
        QCOMPARE(form.OleContainer1->rowCount(), 3);
        QCOMPARE(Texts(form.OleContainer1, 0), SampleRow(1, columns));
      }
      if (empty)
        form.windowHandle()->close();  // the title-bar close
      else
        QTest::mouseClick(form.Button1, Qt::LeftButton);
      QVERIFY(!form.isVisible());
    };
    // A failed check leaves the window open: it is closed, so that the exchange goes on.
    ModalScript scripted({[&](QWidget* w) {
      scripted.Expect(w == &form, QStringLiteral("Form5 expected, got '%1'").arg(w->objectName()));
      if (w == &form) play();
      if (w->isVisible()) ModalScript::Dismiss(w);
    }});

    EditTableInSpreadsheet(access, columns, folder.workbook(), form, settings);

    QVERIFY(scripted.Done());
    QCOMPARE(scripted.Errors(), QStringList());
    QCOMPARE(opened, QStringList{folder.workbook()});
    std::vector<QStringList> expected;
    if (saves) {
      QStringList first = SampleRow(1, columns);
      first[0] = QStringLiteral("Изменено");
      QStringList shortRow(columns, QString());
      shortRow[0] = QStringLiteral("короткий");
      expected = {first, SampleRow(2, columns), SampleRow(3, columns), SampleRow(4, columns),
                  shortRow};
    } else if (!empty) {
      expected = {SampleRow(1, columns), SampleRow(2, columns), SampleRow(3, columns)};
    }
    std::vector<QStringList> got;
    for (const QStringList& row : table.rows()) got.push_back(FirstColumns(row, columns));
    QCOMPARE(got, expected);
    QCOMPARE(table.FixedRows(), empty ? 0 : 1);
    QCOMPARE(folder.officeProcesses(), QStringList());
    QCOMPARE(folder.leftProfiles(), QStringList());
  }

  // The spreadsheet application cannot be started for the user: the exchange ends with the
  // error before reading back, and the table keeps its rows.
  void failingShowEndsExchange() {
    WorkbookFolder folder;
    WorkbookEditingWindow form;
    form.Office = folder.settings();
    form.OpenInOwnWindow = [](const QString& path) {
      throw AutomationError(
          QStringLiteral("Не удалось запустить программу, чтобы править книгу %1.").arg(path));
    };
    MemoryGrid table(2, {SampleRow(1, 2), SampleRow(2, 2)});
    GridTable access(table);
    const std::vector<QStringList> before = table.rows();
    QString message;
    try {
      EditTableInSpreadsheet(access, 2, folder.workbook(), form, folder.settings());
    } catch (const AutomationError& e) {
      message = e.message();
    }
    QVERIFY2(message.contains(QStringLiteral("Не удалось запустить программу")),
             qPrintable(message));
    QVERIFY(!form.isVisible());
    QCOMPARE(table.rows(), before);
    QCOMPARE(folder.officeProcesses(), QStringList());
  }

  // Only entering the container from another control refreshes it. The linked workbook is
  // missing, so a refresh shows up as its error box, and no office is started.
  void containerRefreshesOnlyWhenEntered_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("refreshes");
    QTest::newRow("mouse") << int(Qt::MouseFocusReason) << true;
    QTest::newRow("tab") << int(Qt::TabFocusReason) << true;
    QTest::newRow("other") << int(Qt::OtherFocusReason) << true;
    // The window comes back to the front, for instance when the error box closes.
    QTest::newRow("window activated") << int(Qt::ActiveWindowFocusReason) << false;
    QTest::newRow("popup closed") << int(Qt::PopupFocusReason) << false;
    QTest::newRow("menu bar left") << int(Qt::MenuBarFocusReason) << false;
  }
  void containerRefreshesOnlyWhenEntered() {
    QFETCH(int, reason);
    QFETCH(bool, refreshes);
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/gone.xls");
    WorkbookEditingWindow form;
    try {
      form.LinkToFile(missing);
    } catch (const AutomationError&) {
      // Linked all the same; the file went away while the window was up.
    }
    QCOMPARE(form.LinkedFile(), missing);

    QStringList boxes;
    const ModalScript answer({[&boxes](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      boxes << (box != nullptr ? box->text() : w->objectName());
      w->close();
    }});
    QFocusEvent in(QEvent::FocusIn, static_cast<Qt::FocusReason>(reason));
    QApplication::sendEvent(form.OleContainer1, &in);
    if (refreshes) {
      QTRY_COMPARE(boxes.size(), 1);
      QVERIFY2(boxes[0].contains(QStringLiteral("не найдена")), qPrintable(boxes[0]));
    } else {
      QTest::qWait(100);
      QCOMPARE(boxes, QStringList());
    }
  }

  // The workbook opens when the program shows the window, not when the window system shows
  // it again after it was minimised.
  void onlyTheProgramsShowingOpensTheWorkbook() {
    WorkbookEditingWindow form;
    int opened = 0;
    form.OpenInOwnWindow = [&](const QString&) { ++opened; };
    form.show();
    QCOMPARE(opened, 1);
    QShowEvent restored;
    QSpontaneKeyEvent::setSpontaneous(&restored);
    QApplication::instance()->notify(&form, &restored);
    QCOMPARE(opened, 1);
    form.hide();
    form.show();
    QCOMPARE(opened, 2);
  }

  // The window's own opener starts the office on the workbook and has it listen where the
  // window asks it: the office has the workbook open while the window is up, and once the
  // table has been read back the window closes it there, so that its lock goes.
  void ownOpenerLetsTheOfficeBeAsked() {
    WorkbookFolder folder;
    // The office as the user would start it, headless and with a profile of this test.
    const QString soffice = folder.path() + QStringLiteral("/soffice");
    {
      QFile script(soffice);
      QVERIFY(script.open(QIODevice::WriteOnly));
      script.write(QStringLiteral("#!/bin/sh\nexec '%1' --headless --norestore "
                                  "'-env:UserInstallation=file://%2/user-office' \"$@\"\n")
                       .arg(OfficeSettings::defaults().sofficePath, folder.path())
                       .toUtf8());
      QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    WorkbookEditingWindow form;
    form.Office = folder.settings();
    form.Office.sofficePath = soffice;
    form.EditingOfficeUrl =
        QStringLiteral("uno:pipe,name=settlemark-test-%1-opener;urp;StarOffice.ComponentContext")
            .arg(QCoreApplication::applicationPid());

    OpenWorkbookState whileShown = OpenWorkbookState::NotOpen;
    bool lockedWhileShown = false;
    ModalScript script({[&](QWidget* w) {
      script.Expect(w == &form, QStringLiteral("Form5 expected, got '%1'").arg(w->objectName()));
      for (int waited = 0; waited < 60000 && whileShown == OpenWorkbookState::NotOpen;
           waited += 200) {
        QTest::qWait(200);
        whileShown = WorkbookStateIn(form.EditingOfficeUrl, folder.workbook(), form.Office);
      }
      lockedWhileShown = QFileInfo::exists(folder.lockFile());
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      if (w->isVisible()) ModalScript::Dismiss(w);
    }});
    MemoryGrid table(2, {SampleRow(1, 2), SampleRow(2, 2)});
    GridTable access(table);
    const std::vector<QStringList> rows = table.rows();
    EditTableInSpreadsheet(access, 2, folder.workbook(), form, folder.settings());
    const OpenWorkbookState afterReadBack =
        WorkbookStateIn(form.EditingOfficeUrl, folder.workbook(), form.Office);
    const bool lockedAfterReadBack = QFileInfo::exists(folder.lockFile());

    // The user's office is the test's to end.
    for (const QString& process : folder.officeProcesses())
      ::kill(static_cast<pid_t>(process.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(folder.officeProcesses().isEmpty(), 30000);

    QVERIFY(script.Done());
    QCOMPARE(script.Errors(), QStringList());
    QCOMPARE(whileShown, OpenWorkbookState::Saved);
    QVERIFY(lockedWhileShown);
    QCOMPARE(table.rows(), rows);
    QCOMPARE(afterReadBack, OpenWorkbookState::NotOpen);
    QVERIFY(!lockedAfterReadBack);
  }

  // Linking a workbook that is not there fails before the window shows.
  void linkingMissingWorkbookFails() {
    WorkbookFolder folder;
    WorkbookEditingWindow form;
    form.Office = folder.settings();
    bool opened = false;
    form.OpenInOwnWindow = [&](const QString&) { opened = true; };
    QString message;
    try {
      form.ShowLinkedWorkbookModally(folder.path() + QStringLiteral("/missing.xls"));
    } catch (const AutomationError& e) {
      message = e.message();
    }
    QVERIFY2(message.contains(QStringLiteral("не найдена")), qPrintable(message));
    QVERIFY(!opened);
    QVERIFY(!form.isVisible());
  }
};

QTEST_MAIN(TestSpreadsheetForm5)
#include "test_spreadsheet_workbook_window.moc"
