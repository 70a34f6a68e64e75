// A table's trip from the main window through a real headless LibreOffice and back, with the
// test playing the user while the workbook window is shown.

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "core/Checks.h"
#include "platform/spreadsheet/EditingOffice.h"
#include "platform/spreadsheet/OfficePipe.h"
#include "platform/spreadsheet/SpreadsheetAutomation.h"
#include "platform/widgets/StringGrid.h"
#include "tests/test_spreadsheet_util.h"
#include "tests/test_ui_util.h"
#include "ui/MainWindow.h"
#include "ui/UndoHistory.h"
#include "ui/WorkbookEditingWindow.h"

namespace {

// A lock of the exchange workbook as the office writes it: "user,login,host,time,profile;".
void WriteLock(const QString& login, const QString& host, const QString& profile) {
  QFile lock(QFileInfo(ExchangeWorkbookPath()).dir().filePath(QStringLiteral(".~lock.1.xls#")));
  QVERIFY(lock.open(QIODevice::WriteOnly));
  lock.write((QStringLiteral(",%1,%2,01.01.2026 10:00,%3;").arg(login, host, profile)).toUtf8());
}

// Starts the exchange of `item`, which is to end in the error box: answers it and returns
// its text; `detail` takes the text behind the box's details button.
QString ErrorOfExchange(QAction* item, QString* detail = nullptr) {
  QString message;
  auto answered = AnswerNextModal([&message, detail](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) {
      w->close();  // not the error box: the check of the text fails
      return;
    }
    message = box->text();
    if (detail != nullptr) *detail = box->detailedText();
    box->accept();
  });
  item->trigger();
  if (!QTest::qWaitFor([&] { return *answered; }, 60000)) return QStringLiteral("(no box)");
  return message;
}

QString LockOfWorkbook() {
  return QFileInfo(ExchangeWorkbookPath()).dir().filePath(QStringLiteral(".~lock.1.xls#"));
}

}  // namespace

class TestUiExchange : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { StartProgram(); }
  void cleanupTestCase() { StopProgram(); }
  void init() {
    ResetProgram();
    // In a build folder, which its user may write, the exchange workbook is the one beside the
    // executable; each case starts from an empty one, with no copies and no locks left by the
    // case before.
    const QString workbook = QCoreApplication::applicationDirPath() + QStringLiteral("/1.xls");
    const QDir dir = QFileInfo(workbook).dir();
    for (const QString& name : dir.entryList(
             {QStringLiteral("1-*.xls"), QStringLiteral(".~lock.1*")}, QDir::Files | QDir::Hidden))
      QFile::remove(dir.filePath(name));
    QFile::remove(workbook);
    QVERIFY(QFile::copy(QStringLiteral(SETTLEMARK_BLANK_WORKBOOK), workbook));
    QFile::setPermissions(workbook, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(ExchangeWorkbookPath(), workbook);
    App().workbookWindow->Office = folder_.settings();
    App().workbookWindow->OpenInOwnWindow = [](const QString&) {};
    // A loaded machine (the sanitizer build, tests run side by side) can take longer than the
    // user's time limit to answer; these cases look at what is read and closed, not at it.
    App().workbookWindow->EditingOfficeTimeoutMs = 180000;
    // An office that cannot be asked about the workbook: the exchange reads the file as it is.
    App().workbookWindow->EditingOfficeUrl =
        QStringLiteral("uno:pipe,name=settlemark-test-nobody-%1;urp;StarOffice.ComponentContext")
            .arg(QCoreApplication::applicationPid());
  }

  // The user changes the first line's settlements in the sheet, adds a row and saves: the
  // figure takes the new settlements and is evaluated as if they had been typed, the row with
  // no figure behind it is dropped with one message, and the next limit pass agrees.
  void linesTableRoundTrip() {
    App().scene.AddLine({0, 0, 30, 40, 10, 255, 12, 2});
    App().mainWindow->AddLineRow(App().mainWindow->StringGrid2, App().scene.lines[0]);
    App().scene.AddLine({0, 0, 0, 100, 10, 255, 3, 3});
    App().mainWindow->AddLineRow(App().mainWindow->StringGrid2, App().scene.lines[1]);

    QString dropped;
    auto script = ExchangeScript(
        [](ExcelApplication& excel) {
          QCOMPARE(excel.cellValue(1, 1), QStringLiteral("10"));
          QCOMPARE(excel.cellValue(2, 3), QStringLiteral("3"));
          excel.setCellValue(1, 3, QStringLiteral("20"));
          excel.setCellValue(1, 4, QStringLiteral("0"));
          excel.setCellValue(3, 1, QStringLiteral("4"));
          excel.setCellValue(3, 2, QString::fromUtf8("красный"));
        },
        &dropped);
    App().mainWindow->Excel2->trigger();
    QTRY_VERIFY(*script);
    QVERIFY2(dropped.contains(QStringLiteral("1")), qPrintable(dropped));

    // N of row 1 from 20 and 0: 20 / (50 x 20) = 0.02, green against 10.
    QCOMPARE(App().mainWindow->StringGrid2->RowCount(), 3);
    QCOMPARE(App().mainWindow->StringGrid2->FixedRows(), 1);
    QCOMPARE(Row(App().mainWindow->StringGrid2, 1),
             (QStringList{"10", "32768", "20", "0", "0.02"}));
    QCOMPARE(Row(App().mainWindow->StringGrid2, 2), (QStringList{"10", "255", "3", "3", ""}));
    QCOMPARE(App().scene.lines.size(), 2u);
    QCOMPARE(App().scene.lines[0].settlement1, 20.0);
    QCOMPARE(App().scene.lines[0].settlement2, 0.0);
    QCOMPARE(App().scene.lines[0].color, 32768);

    App().mainWindow->Edit4->setText(QStringLiteral("0.02"));
    QCOMPARE(App().mainWindow->StringGrid2->Cells(1, 1), QStringLiteral("255"));
    QCOMPARE(App().scene.lines[0].color, 255);
    QVERIFY(folder_.officeProcesses().isEmpty());
  }

  // A settlement edited to 11.5 in the sheet: the point holds 11.5, turns red against the
  // limit 10, and a saved project holds 11.5. A cell that does not parse leaves its field.
  void circleSettlementReachesTheProject() {
    App().scene.picture->AssignBitmap(QImage(60, 40, QImage::Format_RGB32));
    App().scene.AddCircle({5, 5, 5, 123, 7});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[0]);
    App().scene.AddCircle({9, 9, 5, 123, 2});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[1]);

    auto script = ExchangeScript([](ExcelApplication& excel) {
      excel.setCellValue(1, 4, QStringLiteral("11.5"));
      excel.setCellValue(2, 2, QStringLiteral("abc"));
    });
    App().mainWindow->Excel1->trigger();
    QTRY_VERIFY(*script);

    QCOMPARE(App().scene.circles[0].value, 11.5);
    QCOMPARE(App().scene.circles[0].color, kBandRed);
    QCOMPARE(Row(App().mainWindow->StringGrid1, 1), (QStringList{"1", "5", "255", "11.5"}));
    QCOMPARE(App().scene.circles[1].radius, 5);
    QCOMPARE(App().mainWindow->StringGrid1->Cells(1, 2), QStringLiteral("abc"));

    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("site.bmp"));
    App().scene.WriteProjectFile(project);
    Scene saved;
    NoProjectView view;
    QVERIFY(saved.ReadProjectFile(project, view).sceneRead);
    QCOMPARE(saved.circles.size(), 2u);
    QCOMPARE(saved.circles[0].value, 11.5);
    QCOMPARE(saved.circles[0].color, kBandRed);
  }

  // Typed texts of numbers reach the sheet as numbers, and what the user does not touch there
  // comes back into the table as it was typed: "12.50" stays "12.50" and is no edit.
  void numbersCrossAsNumbersAndUntouchedCellsStay() {
    for (const TCircle& c : {TCircle{5, 5, 5, 123, 12.5}, TCircle{9, 9, 5, 123, 2}}) {
      App().scene.AddCircle(c);
      App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, c);
    }
    StringGrid* grid = App().mainWindow->StringGrid1;
    grid->setCells(3, 1, QStringLiteral("12.50"));
    grid->setCells(1, 2, QStringLiteral("05"));
    const QString colour = grid->Cells(2, 1);

    bool numbers = false;
    auto script = ExchangeScript([&numbers](ExcelApplication& excel) {
      numbers = excel.cellNumber(1, 4) == 12.5 && excel.cellNumber(2, 2) == 5.0 &&
                excel.cellNumber(1, 1) == 1.0 && excel.cellNumber(2, 3).has_value();
      // What the user's office makes of 31 typed into the cell.
      excel.setCellNumber(2, 4, 31);
    });
    App().mainWindow->Excel1->trigger();
    QTRY_VERIFY(*script);
    QVERIFY(numbers);
    QCOMPARE(Row(grid, 1), (QStringList{"1", "5", colour, "12.50"}));
    QCOMPARE(grid->Cells(1, 2), QStringLiteral("05"));
    QCOMPARE(grid->Cells(3, 2), QStringLiteral("31"));
    QCOMPARE(App().scene.circles[0].value, 12.5);
    QCOMPARE(App().scene.circles[1].value, 31.0);
    QCOMPARE(App().scene.circles[1].color, kBandRed);
  }

  // The read-back is one step of the history: undo gives the figure and its row back as they
  // were before the exchange, redo the values from the sheet.
  void readBackIsOneUndoStep() {
    App().scene.AddCircle({5, 5, 5, 123, 7});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[0]);
    const QStringList before = Row(App().mainWindow->StringGrid1, 1);
    const int steps = App().mainWindow->History().Stack().count();

    auto script = ExchangeScript(
        [](ExcelApplication& excel) { excel.setCellValue(1, 4, QStringLiteral("11.5")); });
    App().mainWindow->Excel1->trigger();
    QTRY_VERIFY(*script);
    QCOMPARE(App().mainWindow->History().Stack().count(), steps + 1);
    const QStringList after = Row(App().mainWindow->StringGrid1, 1);
    QCOMPARE(after, (QStringList{"1", "5", "255", "11.5"}));

    App().mainWindow->History().Undo1->trigger();
    QCOMPARE(App().scene.circles[0].value, 7.0);
    QCOMPARE(App().scene.circles[0].color, 123);
    QCOMPARE(Row(App().mainWindow->StringGrid1, 1), before);

    App().mainWindow->History().Redo1->trigger();
    QCOMPARE(App().scene.circles[0].value, 11.5);
    QCOMPARE(App().scene.circles[0].color, kBandRed);
    QCOMPARE(Row(App().mainWindow->StringGrid1, 1), after);
  }

  // After "ок" the user's spreadsheet application still has the workbook open, or was killed
  // and left its lock: the next exchange works all the same. A lock of another user refuses.
  void secondExchangeDespiteLocks_data() {
    QTest::addColumn<QString>("lock");
    QTest::newRow("workbook still open in an office of this user") << "held";
    QTest::newRow("stale lock of this user") << "stale";
    QTest::newRow("lock of another user") << "other";
  }
  void secondExchangeDespiteLocks() {
    QFETCH(QString, lock);
    App().scene.AddCircle({5, 5, 5, 123, 1});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[0]);
    auto first = ExchangeScript(
        [](ExcelApplication& excel) { excel.setCellValue(1, 4, QStringLiteral("4")); });
    App().mainWindow->Excel1->trigger();
    QTRY_VERIFY(*first);
    QCOMPARE(App().scene.circles[0].value, 4.0);

    std::unique_ptr<ExcelApplication> holder;
    if (lock == QLatin1String("held")) {
      holder = std::make_unique<ExcelApplication>(QStringLiteral("Excel.Application"),
                                                  folder_.settings());
      holder->workbooksOpen(ExchangeWorkbookPath());
      QVERIFY(QFileInfo::exists(LockOfWorkbook()));
    } else if (lock == QLatin1String("stale")) {
      WriteLock(QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name),
                QSysInfo::machineHostName(),
                QUrl::fromLocalFile(folder_.path() + QStringLiteral("/gone-profile")).toString());
    } else {
      WriteLock(QStringLiteral("alice"), QStringLiteral("otherhost"),
                QStringLiteral("file:///home/alice/.config/libreoffice/4"));
    }

    if (lock == QLatin1String("other")) {
      const QString message = ErrorOfExchange(App().mainWindow->Excel1);
      QVERIFY2(message.contains(QStringLiteral("сейчас использует alice")), qPrintable(message));
      QCOMPARE(App().scene.circles[0].value, 4.0);
      QCOMPARE(App().mainWindow->StringGrid1->Cells(3, 1), QStringLiteral("4"));
      return;
    }

    QString linked;
    auto second = ExchangeScript([&linked](ExcelApplication& excel) {
      linked = App().workbookWindow->LinkedFile();
      QCOMPARE(excel.cellValue(1, 4), QStringLiteral("4"));
      excel.setCellValue(1, 4, QStringLiteral("8"));
    });
    App().mainWindow->Excel1->trigger();
    QTRY_VERIFY(*second);
    QCOMPARE(App().scene.circles[0].value, 8.0);
    QCOMPARE(App().scene.circles[0].color, kBandOrange);
    if (lock == QLatin1String("held")) {
      // The user's workbook is left to the user; the exchange went through a copy beside it.
      QCOMPARE(QFileInfo(linked).fileName(), QStringLiteral("1-2.xls"));
      QVERIFY(QFileInfo::exists(LockOfWorkbook()));
      holder.reset();
    } else {
      QCOMPARE(linked, ExchangeWorkbookPath());
      QVERIFY(!QFileInfo::exists(LockOfWorkbook()));
    }
  }

  // The user types into the workbook in the office and presses "ок" without saving there: the
  // program asks. "Сохранить" saves the typing and reads it back, and the office lets go of the
  // workbook; "Не сохранять" reads the rows written and leaves the typing open in the office;
  // "Отмена" keeps the window open with nothing read, until the user has saved and presses
  // "ок" again.
  void unsavedWorkbookIsAskedAbout_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("read");   // what the table and the point hold afterwards
    QTest::addColumn<bool>("leftOpen");  // the workbook stays open, modified, in the office
    QTest::addColumn<bool>("titleBar");  // the window is closed from its title bar, not by "ок"
    QTest::newRow("save") << QString::fromUtf8("Сохранить") << "11.5" << false << false;
    QTest::newRow("do not save") << QString::fromUtf8("Не сохранять") << "7" << true << false;
    QTest::newRow("cancel, then save in the office")
        << QString::fromUtf8("Отмена") << "11.5" << false << false;
    QTest::newRow("title bar, cancel, then save in the office")
        << QString::fromUtf8("Отмена") << "11.5" << false << true;
  }
  void unsavedWorkbookIsAskedAbout() {
    QFETCH(QString, answer);
    QFETCH(QString, read);
    QFETCH(bool, leftOpen);
    QFETCH(bool, titleBar);
    const auto endEditing = [titleBar] {
      if (titleBar)
        App().workbookWindow->windowHandle()->close();
      else
        QTest::mouseClick(App().workbookWindow->Button1, Qt::LeftButton);
    };
    App().scene.AddCircle({5, 5, 5, 123, 7});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[0]);
    const std::unique_ptr<ExcelApplication> user = UsersOffice(
        [](ExcelApplication& excel) { excel.setCellValue(1, 4, QStringLiteral("11.5")); });

    QString title, text, defaultButton, cellWhileOpen, fileWhileOpen;
    QStringList buttons;
    bool openAfterAnswer = false;
    OpenWorkbookState stateBeforeSecondOk = OpenWorkbookState::NotOpen;
    auto done = AnswerNextModal([&](QWidget* w) {
      QCOMPARE(w, static_cast<QWidget*>(App().workbookWindow));
      AnswerNextModal([&](QWidget* w2) {
        auto* box = qobject_cast<QMessageBox*>(w2);
        QVERIFY(box != nullptr);
        title = box->windowTitle();
        text = box->text();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
        for (QAbstractButton* b : box->buttons())
          if (b->text() == answer) QTest::mouseClick(b, Qt::LeftButton);
      });
      endEditing();
      openAfterAnswer = App().workbookWindow->isVisible();
      if (!openAfterAnswer) return;
      cellWhileOpen = App().mainWindow->StringGrid1->Cells(3, 1);
      fileWhileOpen = SavedCell(App().workbookWindow->LinkedFile(), 1, 4);
      // The user saves in the office after all; "ок" now reads without asking.
      user->activeWorkbookSave();
      stateBeforeSecondOk =
          WorkbookStateIn(user->unoUrl(), App().workbookWindow->LinkedFile(), folder_.settings());
      endEditing();
    });
    App().mainWindow->Excel1->trigger();
    QTRY_VERIFY(*done);

    QCOMPARE(title, QString::fromUtf8("Книга не сохранена"));
    QCOMPARE(text, QString::fromUtf8("В книге есть несохранённые изменения. Сохранить их и "
                                     "перенести в таблицу?"));
    buttons.sort();
    QCOMPARE(buttons, QString::fromUtf8("Не сохранять|Отмена|Сохранить").split(QLatin1Char('|')));
    QCOMPARE(defaultButton, QString::fromUtf8("Сохранить"));
    const bool cancelled = answer == QString::fromUtf8("Отмена");
    QCOMPARE(openAfterAnswer, cancelled);
    if (cancelled) {
      QCOMPARE(cellWhileOpen, QStringLiteral("7"));
      QCOMPARE(fileWhileOpen, QStringLiteral("7"));
      QCOMPARE(stateBeforeSecondOk, OpenWorkbookState::Saved);
    }

    QVERIFY(!App().workbookWindow->isVisible());
    QCOMPARE(App().mainWindow->StringGrid1->Cells(3, 1), read);
    QCOMPARE(App().scene.circles[0].value, read.toDouble());
    QCOMPARE(SavedCell(ExchangeWorkbookPath(), 1, 4), read);
    QCOMPARE(WorkbookStateIn(user->unoUrl(), ExchangeWorkbookPath(), folder_.settings()),
             leftOpen ? OpenWorkbookState::Modified : OpenWorkbookState::NotOpen);
    QCOMPARE(QFileInfo::exists(LockOfWorkbook()), leftOpen);
  }

  // Every exchange closes the workbook that it opened in the office once it is read back, so
  // the office's lock goes with it and the next exchange uses the workbook itself, not a copy.
  void exchangeClosesTheWorkbookItOpened() {
    App().scene.AddCircle({5, 5, 5, 123, 1});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[0]);
    for (int round = 1; round <= 2; ++round) {
      const QString value = QString::number(round + 3);
      const std::unique_ptr<ExcelApplication> user = UsersOffice([value](ExcelApplication& excel) {
        excel.setCellValue(1, 4, value);
        excel.activeWorkbookSave();
      });
      QString linked;
      bool lockedWhileEditing = false;
      auto done = AnswerNextModal([&](QWidget*) {
        linked = App().workbookWindow->LinkedFile();
        lockedWhileEditing = QFileInfo::exists(LockOfWorkbook());
        QTest::mouseClick(App().workbookWindow->Button1, Qt::LeftButton);
      });
      App().mainWindow->Excel1->trigger();
      QTRY_VERIFY(*done);
      QCOMPARE(linked, ExchangeWorkbookPath());
      QVERIFY(lockedWhileEditing);
      QCOMPARE(App().mainWindow->StringGrid1->Cells(3, 1), value);
      QCOMPARE(WorkbookStateIn(user->unoUrl(), linked, folder_.settings()),
               OpenWorkbookState::NotOpen);
      QVERIFY(!QFileInfo::exists(LockOfWorkbook()));
    }
  }

  // Without the office module, or with an office that dies as it starts, the exchange fails
  // before anything is read: the error box says so in the window's language, with what the
  // office itself said behind its details button, and the table keeps its rows.
  void failureLeavesTheTable_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("detail");
    QTest::newRow("missing module") << "module"
                                    << QStringLiteral("Не найден модуль связи с LibreOffice «%1».")
                                           .arg(folder_.path() + QStringLiteral("/missing.so"))
                                    << QString();
    QTest::newRow("office dies as it starts")
        << "office" << QStringLiteral("LibreOffice закрылся, не успев запуститься (код выхода 3).")
        << QStringLiteral("cannot open display");
  }
  void failureLeavesTheTable() {
    QFETCH(QString, failure);
    QFETCH(QString, said);
    QFETCH(QString, detail);
    App().scene.AddCircle({5, 5, 5, 255, 7});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[0]);
    OfficeSettings broken = folder_.settings();
    if (failure == QLatin1String("module")) {
      broken.modulePath = folder_.path() + QStringLiteral("/missing.so");
    } else {
      broken.sofficePath = folder_.path() + QStringLiteral("/soffice");
      QVERIFY(WriteScript(broken.sofficePath, "echo 'cannot open display' >&2\nexit 3\n"));
    }
    App().workbookWindow->Office = broken;

    QString shownDetail;
    const QString message = ErrorOfExchange(App().mainWindow->Excel1, &shownDetail);
    QCOMPARE(message, said);
    QVERIFY2(shownDetail.contains(detail), qPrintable(shownDetail));
    QCOMPARE(App().mainWindow->StringGrid1->RowCount(), 2);
    QCOMPARE(Row(App().mainWindow->StringGrid1, 1), (QStringList{"1", "5", "255", "7"}));
  }

  // The user's office is asked on a pipe of this run alone, and a pipe that another user made
  // is never talked to: its listener could hold the call for as long as it liked.
  void foreignPipeIsNeverTalkedTo() {
    const QRegularExpression ofThisRun(
        QStringLiteral("^uno:pipe,name=settlemark-workbook-[0-9a-f]{32};urp;"));
    QVERIFY(ofThisRun.match(WorkbookEditingWindow().EditingOfficeUrl).hasMatch());
    if (geteuid() != 0) QSKIP("only root can make a socket that belongs to another user");

    const QString name = QStringLiteral("settlemark-test-foreign-%1").arg(getpid());
    const QByteArray socketPath = QFile::encodeName(PipeSocketPath(name));
    ::unlink(socketPath.constData());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 4), 0);
    QCOMPARE(::chown(socketPath.constData(), 65534, 65534), 0);
    // The other user's listener takes every connection and never answers; the test drops it
    // at once, so that a call made to it fails instead of waiting.
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::thread other([&] {
      while (!stop) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) == 1) {
          const int connection = ::accept(listener, nullptr, nullptr);
          if (connection >= 0) {
            ++connections;
            ::close(connection);
          }
        }
      }
    });
    const QString url =
        QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(name);
    const OpenWorkbookState state =
        WorkbookStateIn(url, ExchangeWorkbookPath(), folder_.settings());
    QString message;
    try {
      EditingOffice office(url, folder_.settings());
    } catch (const AutomationError& e) {
      message = e.message();
    }
    stop = true;
    other.join();
    ::close(listener);
    ::unlink(socketPath.constData());
    QCOMPARE(connections.load(), 0);
    QCOMPARE(state, OpenWorkbookState::NotOpen);
    QVERIFY2(message.contains(QString::fromUtf8(socketPath)), qPrintable(message));
  }

  // The user's office stops answering while the workbook window is shown: "ок" does not hold
  // the window. A panel says what the program waits for and offers to stop waiting; stopping
  // ends the exchange with a message and leaves the table and the figures as they were.
  void stoppedUsersOfficeDoesNotHoldTheWindow() {
    App().scene.AddCircle({5, 5, 5, 123, 7});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[0]);
    const std::unique_ptr<ExcelApplication> user = UsersOffice(
        [](ExcelApplication& excel) { excel.setCellValue(1, 4, QStringLiteral("11.5")); });
    const pid_t office = static_cast<pid_t>(user->officeProcessId());
    // Resumes the office in any case after a while, so that a window that waits for it for
    // good fails this test instead of hanging it.
    std::atomic<bool> finished{false};
    std::thread resume([&] {
      for (int waited = 0; waited < 30000 && !finished; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::kill(-office, SIGCONT);
    });

    QString waitText, errorText;
    bool formShownWhileWaiting = false;
    auto done = AnswerNextModal([&](QWidget* w) {
      QCOMPARE(w, static_cast<QWidget*>(App().workbookWindow));
      ::kill(-office, SIGSTOP);
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* panel = App().workbookWindow->findChild<QWidget*>(QStringLiteral("WaitDialog"));
        if (panel == nullptr || !panel->isVisible()) return;
        poll.stop();
        waitText = panel->findChild<QLabel*>()->text();
        formShownWhileWaiting = App().workbookWindow->isVisible();
        AnswerNextModal([&](QWidget* box) {
          errorText = qobject_cast<QMessageBox*>(box) != nullptr
                          ? qobject_cast<QMessageBox*>(box)->text()
                          : box->objectName();
          ModalScript::Dismiss(box);
        });
        QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("StopWaitingButton")),
                          Qt::LeftButton);
      });
      poll.start(20);
      QTest::mouseClick(App().workbookWindow->Button1, Qt::LeftButton);
    });
    App().mainWindow->Excel1->trigger();
    QTRY_VERIFY(*done);
    QTRY_VERIFY_WITH_TIMEOUT(!errorText.isEmpty(), 10000);
    finished = true;
    resume.join();

    QVERIFY2(waitText.contains(QStringLiteral("LibreOffice")), qPrintable(waitText));
    QVERIFY(formShownWhileWaiting);
    QVERIFY2(errorText.contains(QString::fromUtf8("остались такими, как были")),
             qPrintable(errorText));
    QVERIFY(!App().workbookWindow->isVisible());
    QCOMPARE(Row(App().mainWindow->StringGrid1, 1), (QStringList{"1", "5", "123", "7"}));
    QCOMPARE(App().scene.circles[0].value, 7.0);
  }

  // The program's own office stops answering while the table is written: the window waits for
  // it as for the user's, and stopping the wait ends that office and the exchange.
  void stoppedOwnOfficeDoesNotHoldTheWindow() {
    App().scene.AddCircle({5, 5, 5, 123, 7});
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles[0]);
    QStringList stopped;
    QString waitText, errorText;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (stopped.isEmpty()) {
        stopped = folder_.officeProcesses();
        for (const QString& process : stopped)
          ::kill(static_cast<pid_t>(process.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGSTOP);
        return;
      }
      QWidget* panel = nullptr;
      for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QStringLiteral("WaitDialog") && w->isVisible()) panel = w;
      if (panel == nullptr) return;
      poll.stop();
      waitText = panel->findChild<QLabel*>()->text();
      QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("StopWaitingButton")),
                        Qt::LeftButton);
    });
    poll.start(20);
    errorText = ErrorOfExchange(App().mainWindow->Excel1);
    poll.stop();
    for (const QString& process : stopped)  // a window that did not wait: let it end
      ::kill(static_cast<pid_t>(process.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGCONT);

    QVERIFY(!stopped.isEmpty());
    QVERIFY2(waitText.contains(QStringLiteral("LibreOffice")), qPrintable(waitText));
    QVERIFY2(errorText.contains(QString::fromUtf8("остались такими, как были")),
             qPrintable(errorText));
    QCOMPARE(Row(App().mainWindow->StringGrid1, 1), (QStringList{"1", "5", "123", "7"}));
    QTRY_COMPARE_WITH_TIMEOUT(folder_.officeProcesses(), QStringList(), 10000);
  }

 private:
  // Plays the user while the workbook window is shown: opens the linked workbook, lets `edit`
  // change it, saves and presses "ок". A message box that follows (rows dropped) is answered,
  // its text kept in `message`. The flag turns true when all is done.
  std::shared_ptr<bool> ExchangeScript(std::function<void(ExcelApplication&)> edit,
                                       QString* message = nullptr) {
    auto done = std::make_shared<bool>(false);
    AnswerNextModal([this, edit, message, done](QWidget* w) {
      QCOMPARE(w, static_cast<QWidget*>(App().workbookWindow));
      {
        ExcelApplication excel(QStringLiteral("Excel.Application"), folder_.settings());
        excel.workbooksOpen(App().workbookWindow->LinkedFile());
        edit(excel);
        excel.activeWorkbookSave();
        excel.quit();
      }
      if (message != nullptr) {
        AnswerNextModal([message, done](QWidget* box) {
          QCOMPARE(box->objectName(), QStringLiteral("DroppedRowsBox"));
          *message = qobject_cast<QMessageBox*>(box)->text();
          qobject_cast<QMessageBox*>(box)->accept();
          *done = true;
        });
      } else {
        *done = true;
      }
      QTest::mouseClick(App().workbookWindow->Button1, Qt::LeftButton);
    });
    return done;
  }

  // The user's office, where the workbook window has the workbook opened and where it asks
  // about it; `typing` is what the user does there once it is open. Cells typed and not saved
  // leave the workbook modified.
  std::unique_ptr<ExcelApplication> UsersOffice(std::function<void(ExcelApplication&)> typing) {
    auto office =
        std::make_unique<ExcelApplication>(QStringLiteral("Excel.Application"), folder_.settings());
    ExcelApplication* user = office.get();
    App().workbookWindow->EditingOfficeUrl = user->unoUrl();
    App().workbookWindow->OpenInOwnWindow = [user, typing](const QString& path) {
      user->workbooksOpen(path);
      typing(*user);
      user->sendCells();
    };
    return office;
  }

  // The text of a cell as the workbook file holds it.
  QString SavedCell(const QString& path, int row, int column) {
    ExcelApplication excel(QStringLiteral("Excel.Application"), folder_.settings());
    excel.workbooksOpen(path, false, true);
    const QString text = excel.cellValue(row, column);
    excel.quit();
    return text;
  }

  WorkbookFolder folder_;
};

QTEST_MAIN(TestUiExchange)
#include "test_ui_exchange.moc"
