// The spreadsheet automation layer against a real headless LibreOffice: batching that keeps the
// cell-by-cell meaning, texts as text and numbers as numbers, the lock check, and every failure
// ending as an AutomationError with no office process or profile left behind.

#include <unistd.h>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/spreadsheet/SpreadsheetAutomation.h"
#include "platform/spreadsheet/SpreadsheetExchange.h"
#include "tests/test_spreadsheet_util.h"

namespace {

const QString kProgId = QStringLiteral("Excel.Application");

// The message of the AutomationError that `action` throws; a null string if it throws none.
// `detail` takes what the office said about it, if anything.
QString FailureOf(const std::function<void()>& action, QString* detail = nullptr) {
  try {
    action();
  } catch (const AutomationError& e) {
    if (detail != nullptr) *detail = QString::fromStdString(e.detail());
    return e.message().isNull() ? QStringLiteral("") : e.message();
  }
  return QString();
}

// A workbook window that only records that it was shown, and for which workbook.
class NeverShown : public WorkbookWindow {
 public:
  void ShowLinkedWorkbookModally(const QString& workbook) override {
    shown = true;
    path = workbook;
  }
  bool shown = false;
  QString path;
};

// Started as a child: holds an office open until killed, to test the watchdog.
int HoldOffice(const QString& folder) {
  OfficeSettings s = OfficeSettings::defaults();
  s.modulePath = QStringLiteral(SETTLEMARK_UNO_MODULE_PATH);
  s.profileParent = folder + QStringLiteral("/profiles");
  ExcelApplication excel(kProgId, s);
  std::printf("ready %lld\n", static_cast<long long>(excel.officeProcessId()));
  std::fflush(stdout);
  for (;;) QThread::sleep(1);
}

}  // namespace

class TestSpreadsheet : public QObject {
  Q_OBJECT

 private:
  // After each failure: no process of ours runs and no profile stays on disk.
  void verifyNothingLeft(const WorkbookFolder& folder) {
    QCOMPARE(folder.officeProcesses(), QStringList());
    QCOMPARE(folder.leftProfiles(), QStringList());
  }

 private slots:
  void refusesOtherProgIds() {
    WorkbookFolder folder;
    const QString m = FailureOf(
        [&] { [[maybe_unused]] ExcelApplication excel("Word.Application", folder.settings()); });
    QVERIFY2(m.contains(QStringLiteral("Неизвестное имя приложения")), qPrintable(m));
    verifyNothingLeft(folder);
  }

  void moduleFailures_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("Не найден модуль");
    QTest::newRow("not a library")
        << QByteArray("not an ELF file") << QStringLiteral("не загружается");
  }
  void moduleFailures() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    WorkbookFolder folder;
    OfficeSettings s = folder.settings();
    s.modulePath = folder.path() + QStringLiteral("/libsettlemark_uno.so");
    if (!content.isNull()) {
      QFile f(s.modulePath);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(content);
    }
    const QString m = FailureOf([&] { [[maybe_unused]] ExcelApplication excel(kProgId, s); });
    QVERIFY2(m.contains(expected), qPrintable(m));
    QVERIFY2(m.contains(s.modulePath), qPrintable(m));
    verifyNothingLeft(folder);
  }

  // A missing office program, one that dies at once, and one that never listens.
  void officeStartFailures_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("expectedDetail");  // what the office itself said
    QTest::newRow("missing") << QByteArray() << 60000 << QStringLiteral("LibreOffice не найден")
                             << QString();
    QTest::newRow("dies") << QByteArray("echo 'cannot open display' >&2\nexit 3\n") << 60000
                          << QStringLiteral(
                                 "LibreOffice закрылся, не успев запуститься (код выхода 3).")
                          << QStringLiteral("cannot open display");
    QTest::newRow("hangs") << QByteArray("sleep 60 &\nexec sleep 60\n") << 700
                           << QStringLiteral("LibreOffice не запустился за 0.7 с.") << QString();
  }
  void officeStartFailures() {
    QFETCH(QByteArray, script);
    QFETCH(int, timeoutMs);
    QFETCH(QString, expected);
    QFETCH(QString, expectedDetail);
    WorkbookFolder folder;
    OfficeSettings s = folder.settings();
    s.sofficePath = folder.path() + QStringLiteral("/soffice");
    s.startTimeoutMs = timeoutMs;
    if (!script.isNull()) QVERIFY(WriteScript(s.sofficePath, script));
    QString detail;
    const QString m =
        FailureOf([&] { [[maybe_unused]] ExcelApplication excel(kProgId, s); }, &detail);
    QVERIFY2(m.contains(expected), qPrintable(m));
    QVERIFY2(detail.contains(expectedDetail), qPrintable(detail));
    // The hanging script's sleeps are in the office's process group: both are gone.
    verifyNothingLeft(folder);
  }

  void missingWorkbook() {
    WorkbookFolder folder;
    const QString missing = folder.path() + QStringLiteral("/nowhere/1.xls");
    {
      ExcelApplication excel(kProgId, folder.settings());
      const QString m = FailureOf([&] { excel.workbooksOpen(missing); });
      QVERIFY2(m.contains(QStringLiteral("не найдена")) && m.contains(missing), qPrintable(m));
    }
    verifyNothingLeft(folder);

    // The exchange stops before touching the table or showing the window.
    MemoryGrid table(2, {SampleRow(1, 2)});
    GridTable access(table);
    NeverShown window;
    const QString m =
        FailureOf([&] { EditTableInSpreadsheet(access, 2, missing, window, folder.settings()); });
    QVERIFY2(m.contains(QStringLiteral("не найдена")), qPrintable(m));
    QVERIFY(!window.shown);
    QCOMPARE(table.rows(), std::vector<QStringList>{SampleRow(1, 2)});
    QCOMPARE(table.FixedRows(), 1);
    verifyNothingLeft(folder);
  }

  // Locked by another user's office (it would open read-only) or held open by another office
  // of ours (it would not open at all): writing is refused, reading still works. The exchange
  // refuses another user's lock, and goes around an office of this user through a copy.
  void lockedWorkbook_data() {
    QTest::addColumn<bool>("heldByOffice");
    QTest::newRow("lock file of another user") << false;
    QTest::newRow("open in another office") << true;
  }
  void lockedWorkbook() {
    QFETCH(bool, heldByOffice);
    WorkbookFolder folder;
    std::unique_ptr<ExcelApplication> holder;
    QString owner;
    if (heldByOffice) {
      holder = std::make_unique<ExcelApplication>(kProgId, folder.settings());
      holder->workbooksOpen(folder.workbook());
      QVERIFY(QFileInfo::exists(folder.lockFile()));
    } else {
      QFile lock(folder.lockFile());
      QVERIFY(lock.open(QIODevice::WriteOnly));
      lock.write("Alice\\, PhD,alice,otherhost,01.01.2026 10:00,file:///home/alice/.config/lo;");
      owner = QStringLiteral("Alice, PhD на компьютере otherhost");
    }
    {
      ExcelApplication excel(kProgId, folder.settings());
      const QString m = FailureOf([&] { excel.workbooksOpen(folder.workbook()); });
      QVERIFY2(m.contains(QStringLiteral("сейчас использует")), qPrintable(m));
      QVERIFY2(heldByOffice || m.contains(owner), qPrintable(m));
      excel.workbooksOpen(folder.workbook(), false, true);
      QCOMPARE(excel.cellValue(1, 1), QString());
    }

    MemoryGrid table(4, {SampleRow(1, 4), SampleRow(2, 4)});
    GridTable access(table);
    const std::vector<QStringList> before = table.rows();
    NeverShown window;
    const QString m = FailureOf(
        [&] { EditTableInSpreadsheet(access, 4, folder.workbook(), window, folder.settings()); });
    QCOMPARE(table.rows(), before);
    if (heldByOffice) {
      QCOMPARE(m, QString());
      QCOMPARE(window.path, folder.path() + QStringLiteral("/1-2.xls"));
      QCOMPARE(WorkbookForExchange(folder.workbook()), window.path);  // free again, reused
    } else {
      QVERIFY2(m.contains(QStringLiteral("сейчас использует")), qPrintable(m));
      QVERIFY(!window.shown);
    }
    holder.reset();
    QFile::remove(folder.lockFile());
    verifyNothingLeft(folder);
  }

  // A lock left by an office of ours that was killed (its profile is gone) does not block.
  void staleLockOfOursIsIgnored() {
    WorkbookFolder folder;
    QFile lock(folder.lockFile());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(",me,here,01.01.2026 10:00,file://" + QFile::encodeName(folder.profiles()) +
               "/settlemark-office-Gone12;");
    lock.close();
    {
      ExcelApplication excel(kProgId, folder.settings());
      excel.workbooksOpen(folder.workbook());
      excel.setCellValue(1, 1, QStringLiteral("written"));
      excel.activeWorkbookSave();
    }
    QVERIFY(!QFileInfo::exists(folder.lockFile()));
    ExcelApplication excel(kProgId, folder.settings());
    excel.workbooksOpen(folder.workbook(), false, true);
    QCOMPARE(excel.cellValue(1, 1), QStringLiteral("written"));
  }

  // Writes scattered over blocks and beyond the cached columns, read before and after the save
  // and in a new session; never-written cells read as empty text.
  void batchedCellsKeepCellByCellMeaning() {
    WorkbookFolder folder;
    struct Cell {
      int row, column;
      QString text;
    };
    const QString longText = QString(3000, QChar(0x0416));  // Ж
    const std::vector<Cell> cells = {
        {1, 1, QStringLiteral("=1+1")},
        {1, 2, QStringLiteral("-1")},
        {1, 3, QStringLiteral("0.333333333333333")},
        {2, 1, QStringLiteral("33023")},
        {2, 3, QStringLiteral("  пробелы  ")},
        {3, 2, QStringLiteral("'кавычка")},
        {4, 1, longText},
        {5, 1, QStringLiteral("a")},
        {5, 2, QStringLiteral("b")},
        {6, 1, QStringLiteral("c")},
        {6, 2, QStringLiteral("d")},
        {6, 3, QStringLiteral("e")},
        {1500, 1, QStringLiteral("далеко")},
        {1500, 70, QStringLiteral("справа")},
        {2000, 5, QStringLiteral("1e5")},
    };
    const auto verify = [&](ExcelApplication& excel) {
      for (const Cell& c : cells) QCOMPARE(excel.cellValue(c.row, c.column), c.text);
      for (const auto& [r, c] : std::vector<std::pair<int, int>>{
               {1, 4}, {2, 2}, {3, 1}, {7, 1}, {1500, 69}, {1500, 71}, {2001, 1}, {40000, 300}})
        QCOMPARE(excel.cellValue(r, c), QString());
    };
    {
      ExcelApplication excel(kProgId, folder.settings());
      excel.setDisplayAlerts(false);
      QCOMPARE(excel.displayAlerts(), false);
      excel.workbooksOpen(folder.workbook());
      // An empty cell written over a value empties it.
      excel.setCellValue(2, 2, QStringLiteral("temporary"));
      excel.activeWorkbookSave();
      QCOMPARE(excel.cellValue(2, 2), QStringLiteral("temporary"));
      excel.setCellValue(2, 2, QString());
      for (const Cell& c : cells) excel.setCellValue(c.row, c.column, c.text);
      verify(excel);  // buffered
      excel.activeWorkbookSave();
      verify(excel);  // from the office
      QCOMPARE(excel.usedRange().rows, 2000);
      QCOMPARE(excel.usedRange().columns, 70);
      excel.quit();
    }
    ExcelApplication excel(kProgId, folder.settings());
    excel.workbooksOpen(folder.workbook(), false, true);
    verify(excel);  // from the file
  }

  // Clearing empties the saved cells and drops the buffered ones.
  void clearingEmptiesTheSheet() {
    WorkbookFolder folder;
    {
      ExcelApplication excel(kProgId, folder.settings());
      excel.workbooksOpen(folder.workbook());
      for (int r = 1; r <= 30; ++r) excel.setCellValue(r, 2, QStringLiteral("x%1").arg(r));
      excel.activeWorkbookSave();
      excel.setCellValue(40, 1, QStringLiteral("buffered"));
      excel.selectAllCellsOfFirstSheet();
      excel.clearSelectionContents();
      QCOMPARE(excel.cellValue(1, 2), QString());
      QCOMPARE(excel.cellValue(40, 1), QString());
      excel.setCellValue(2, 1, QStringLiteral("after"));
      excel.activeWorkbookSave();
    }
    ExcelApplication excel(kProgId, folder.settings());
    excel.workbooksOpen(folder.workbook(), false, true);
    QCOMPARE(excel.usedRange().rows, 2);
    QCOMPARE(excel.cellValue(2, 1), QStringLiteral("after"));
    for (int r = 1; r <= 40; ++r) QCOMPARE(excel.cellValue(r, 2), QString());
  }

  // Numbers a user typed come back in the program's own number form.
  void numbersReadInProgramForm() {
    WorkbookFolder folder;
    // LibreOffice's CSV import makes number cells of what looks like numbers.
    const QString csv = folder.path() + QStringLiteral("/numbers.csv");
    QFile f(csv);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("7,2.5,0.333333333333333,0.00001,150000000000000000000,-1,text\n");
    f.close();
    QProcess convert;
    convert.setProcessEnvironment([&] {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("XDG_CACHE_HOME"), folder.path() + QStringLiteral("/convert"));
      env.insert(QStringLiteral("TMPDIR"), folder.path());
      return env;
    }());
    convert.start(folder.settings().sofficePath,
                  {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                   QStringLiteral("-env:UserInstallation=") +
                       QUrl::fromLocalFile(folder.path() + QStringLiteral("/convert"))
                           .toString(QUrl::FullyEncoded),
                   QStringLiteral("--convert-to"), QStringLiteral("xls:MS Excel 97"),
                   QStringLiteral("--outdir"), folder.path() + QStringLiteral("/out"), csv});
    QVERIFY(convert.waitForFinished(120000));
    const QString workbook = folder.path() + QStringLiteral("/out/numbers.xls");
    QVERIFY2(QFileInfo::exists(workbook), convert.readAllStandardError().constData());

    ExcelApplication excel(kProgId, folder.settings());
    excel.workbooksOpen(workbook, false, true);
    const QStringList expected = {"7", "2.5", "0.333333333333333", "1E-5", "1.5E20", "-1", "text"};
    for (int c = 1; c <= expected.size(); ++c) QCOMPARE(excel.cellValue(1, c), expected[c - 1]);
  }

  // Numbers go into the sheet as numbers and come back exactly, through the buffer, the office
  // and the file; a text that looks like a number stays text.
  void numbersAreStoredAsNumbers() {
    WorkbookFolder folder;
    struct Cell {
      int row, column;
      std::optional<double> number;  // none: the text below
      QString text;                  // as cellValue shows the cell
    };
    const std::vector<Cell> cells = {
        {1, 1, 31.5, QStringLiteral("31.5")},
        // 17 significant digits: more than the program's text form of a number carries.
        {1, 2, 0.1 + 0.2, QStringLiteral("0.3")},
        {1, 3, -2.0, QStringLiteral("-2")},
        {1, 4, 1e-300, QStringLiteral("1E-300")},
        {2, 1, std::nullopt, QStringLiteral("31")},
        {2, 2, std::nullopt, QStringLiteral("x")},
    };
    const auto verify = [&](ExcelApplication& excel) {
      for (const Cell& c : cells) {
        QCOMPARE(excel.cellNumber(c.row, c.column), c.number);
        QCOMPARE(excel.cellValue(c.row, c.column), c.text);
      }
      QCOMPARE(excel.cellNumber(3, 1), std::optional<double>());
    };
    {
      ExcelApplication excel(kProgId, folder.settings());
      excel.workbooksOpen(folder.workbook());
      for (const Cell& c : cells) {
        if (c.number)
          excel.setCellNumber(c.row, c.column, *c.number);
        else
          excel.setCellValue(c.row, c.column, c.text);
      }
      verify(excel);  // buffered
      QVERIFY(FailureOf([&] {
                excel.setCellNumber(3, 1, std::numeric_limits<double>::infinity());
              }).contains(QLatin1String("not a number")));
      excel.activeWorkbookSave();
      verify(excel);  // from the office
      excel.quit();
    }
    ExcelApplication excel(kProgId, folder.settings());
    excel.workbooksOpen(folder.workbook(), false, true);
    verify(excel);  // from the file
  }

  // A table's trip: number texts go in as numbers, so that the office's completion of typed
  // entries finds no text in their columns to offer; other texts stay text. What the user left
  // alone comes back as the table had it, whatever the office's form of its number, and what
  // the user typed comes back in the program's form.
  void exchangeWritesNumbersAndKeepsUntouchedTexts() {
    WorkbookFolder folder;
    const std::vector<QStringList> rows = {
        {"1", "5", "255", "12.50"}, {"2", "5", "33023", "0.30000000000000004"},
        {"3", "5", "1e1", "abc"},   {"4", "007", "-0", ""},
        {"5", "5", "255", "5,9"},
    };
    MemoryGrid table(4, rows);
    GridTable access(table);
    struct User : WorkbookWindow {
      OfficeSettings settings;
      std::function<void(ExcelApplication&)> edit;
      QStringList* order = nullptr;
      void ShowLinkedWorkbookModally(const QString& workbook) override {
        ExcelApplication excel(kProgId, settings);
        excel.workbooksOpen(workbook);
        edit(excel);
        excel.activeWorkbookSave();
        excel.quit();
      }
      void WorkbookReadBack(const QString&) override { *order << QStringLiteral("window told"); }
    } user;
    QStringList order;
    user.order = &order;
    user.settings = folder.settings();
    QStringList seen;
    user.edit = [&seen](ExcelApplication& excel) {
      for (int r = 1; r <= 5; ++r) {
        for (int c = 1; c <= 4; ++c) {
          const std::optional<double> n = excel.cellNumber(r, c);
          // The sign of a zero is the office's affair.
          seen << (n ? QStringLiteral("n:") + QString::number(*n == 0 ? 0.0 : *n, 'g', 17)
                     : QStringLiteral("t:") + excel.cellValue(r, c));
        }
      }
      excel.setCellNumber(2, 4, 31);                  // typed over a value
      excel.setCellNumber(5, 4, 5.9);                 // a comma mended
      excel.setCellValue(3, 2, QStringLiteral("6"));  // typed as text (an apostrophe first)
    };
    EditTableInSpreadsheet(access, 4, folder.workbook(), user, folder.settings(), [&] {
      order << QStringLiteral("rows taken") + table.rows().at(1).at(3);
    });
    // The caller takes the rows before the window may close the office's own.
    QCOMPARE(order, (QStringList{"rows taken31", "window told"}));
    QCOMPARE(seen, (QStringList{"n:1", "n:5", "n:255",   "n:12.5",                 //
                                "n:2", "n:5", "n:33023", "n:0.30000000000000004",  //
                                "n:3", "n:5", "n:10",    "t:abc",                  //
                                "n:4", "n:7", "n:0",     "t:",                     //
                                "n:5", "n:5", "n:255",   "t:5,9"}));
    QCOMPARE(table.rows(), (std::vector<QStringList>{
                               {"1", "5", "255", "12.50"},
                               {"2", "5", "33023", "31"},
                               {"3", "6", "1e1", "abc"},
                               {"4", "007", "-0", ""},
                               {"5", "5", "255", "5.9"},
                           }));
    verifyNothingLeft(folder);
  }

  // Calls out of order are AutomationErrors too, not crashes.
  void misuseIsAnAutomationError() {
    WorkbookFolder folder;
    ExcelApplication excel(kProgId, folder.settings());
    const QString noWorkbook = QStringLiteral("не открыта книга");
    QVERIFY(FailureOf([&] { excel.cellValue(1, 1); }).contains(noWorkbook));
    QVERIFY(FailureOf([&] { excel.activeWorkbookSave(); }).contains(noWorkbook));
    excel.workbooksOpen(folder.workbook());
    QVERIFY(FailureOf([&] {
              excel.workbooksOpen(folder.workbook());
            }).contains(QStringLiteral("уже открыта книга")));
    QVERIFY(FailureOf([&] {
              excel.clearSelectionContents();
            }).contains(QStringLiteral("не выделены ячейки")));
    for (const QPoint cell : {QPoint(0, 1), QPoint(1, 0), QPoint(-5, 2), QPoint(1, 20000)})
      QVERIFY(FailureOf([&] {
                excel.setCellValue(cell.x(), cell.y(), QStringLiteral("x"));
              }).contains(QStringLiteral("вне листа")));
    excel.quit();
    excel.quit();
    QVERIFY(FailureOf([&] { excel.cellValue(1, 1); }).contains(QStringLiteral("уже закрыт")));
    verifyNothingLeft(folder);
  }

  // An office that stops answering is ended when a call passes its deadline.
  void hangingOfficeIsEnded() {
    WorkbookFolder folder;
    OfficeSettings s = folder.settings();
    s.callTimeoutMs = 1500;
    {
      ExcelApplication excel(kProgId, s);
      excel.workbooksOpen(folder.workbook());
      excel.setCellValue(1, 1, QStringLiteral("x"));
      QCOMPARE(::kill(-static_cast<pid_t>(excel.officeProcessId()), SIGSTOP), 0);
      QElapsedTimer waited;
      waited.start();
      const QString m = FailureOf([&] { excel.activeWorkbookSave(); });
      QVERIFY2(m.contains(QStringLiteral("LibreOffice не ответил за 1.5 с")), qPrintable(m));
      QVERIFY(waited.elapsed() < 30000);
    }
    verifyNothingLeft(folder);
  }

  // An office that goes away in the middle of the exchange is told in the user's words; what
  // its broken connection said is only the detail.
  void officeThatGoesAwayIsToldInPlainWords() {
    WorkbookFolder folder;
    {
      ExcelApplication excel(kProgId, folder.settings());
      excel.workbooksOpen(folder.workbook());
      QCOMPARE(::kill(-static_cast<pid_t>(excel.officeProcessId()), SIGKILL), 0);
      QString message;
      QString detail;
      try {
        excel.cellValue(1, 1);
      } catch (const AutomationError& e) {
        message = e.message();
        detail = QString::fromStdString(e.detail());
      }
      QCOMPARE(message, QStringLiteral("LibreOffice перестал отвечать или закрылся во время "
                                       "обмена: не удалось прочитать ячейки книги."));
      QVERIFY2(!detail.isEmpty(), "the office's own words are kept as the detail");
    }
    verifyNothingLeft(folder);
  }

  // A workbook the program may not write is refused with the system's reason, not the office's
  // guess about its type; the table stays as it was.
  void unwritableWorkbook() {
    WorkbookFolder folder;
    QString workbook = folder.workbook();
    if (::geteuid() == 0) {
      // Permissions do not bind root; a file of the kernel's that not even root may write does.
      workbook = QStringLiteral("/sys/kernel/notes");
      if (!QFileInfo(workbook).isFile()) QSKIP("no file here that root may not write");
    } else {
      QVERIFY(QFile::setPermissions(workbook, QFile::ReadOwner));
    }
    MemoryGrid table(2, {SampleRow(1, 2)});
    GridTable access(table);
    NeverShown window;
    const QString m =
        FailureOf([&] { EditTableInSpreadsheet(access, 2, workbook, window, folder.settings()); });
    QCOMPARE(m,
             QStringLiteral("В книгу «%1» не удаётся записать: нет прав на запись.").arg(workbook));
    QVERIFY(!window.shown);
    QCOMPARE(table.rows(), std::vector<QStringList>{SampleRow(1, 2)});
    verifyNothingLeft(folder);
  }

  // A read-only workbook cannot be saved; the office says why.
  void savingReadOnlyWorkbookFails() {
    WorkbookFolder folder;
    ExcelApplication excel(kProgId, folder.settings());
    excel.workbooksOpen(folder.workbook(), false, true);
    excel.setCellValue(1, 1, QStringLiteral("x"));
    const QString m = FailureOf([&] { excel.activeWorkbookSave(); });
    QVERIFY2(m.contains(QStringLiteral("открыта только для чтения, сохранить её нельзя")),
             qPrintable(m));
  }

  // The office keeps its settings, caches and temporary files inside its private profile.
  void userFoldersStayUntouched() {
    WorkbookFolder folder;
    const QString home = folder.path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(home));
    const QStringList names = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
    QList<QByteArray> saved;
    for (const QString& n : names) saved << qgetenv(n.toLatin1());
    qputenv("HOME", home.toLocal8Bit());
    for (const QString& n : names.mid(1)) qunsetenv(n.toLatin1());
    {
      ExcelApplication excel(kProgId, folder.settings());
      excel.workbooksOpen(folder.workbook());
      excel.setCellValue(1, 1, QStringLiteral("x"));
      excel.activeWorkbookSave();
    }
    for (int i = 0; i < names.size(); ++i) {
      if (saved[i].isNull())
        qunsetenv(names[i].toLatin1());
      else
        qputenv(names[i].toLatin1(), saved[i]);
    }
    QDirIterator it(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QStringList written;
    while (it.hasNext()) written << it.next();
    QCOMPARE(written, QStringList());
    verifyNothingLeft(folder);
  }

  // The program dies with its office running: the watchdog ends the office and its profile.
  void watchdogEndsOfficeOfDeadProgram() {
    WorkbookFolder folder;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--hold-office"), folder.path()});
    QVERIFY(child.waitForStarted());
    QElapsedTimer wait;
    wait.start();
    while (!child.canReadLine() && wait.elapsed() < 60000) child.waitForReadyRead(1000);
    const QByteArray ready = child.readLine();
    QVERIFY2(ready.startsWith("ready "), ready.constData());
    QVERIFY(!folder.officeProcesses().isEmpty());
    child.kill();
    QVERIFY(child.waitForFinished());
    QTRY_COMPARE_WITH_TIMEOUT(folder.officeProcesses(), QStringList(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(folder.leftProfiles(), QStringList(), 15000);
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && qstrcmp(argv[1], "--hold-office") == 0) return HoldOffice(argv[2]);
  TestSpreadsheet test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_spreadsheet.moc"
