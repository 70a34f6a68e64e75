#include "platform/spreadsheet/SpreadsheetExchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/spreadsheet/ProgramFiles.h"

QString ExchangeWorkbookPath() {
  return UserExchangeWorkbook(ProgramFolder(), ProgramDataFile(QStringLiteral("1.xls")),
                              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString WorkbookForExchange(const QString& workbookPath) {
  // After "ок" the user's spreadsheet application usually keeps the workbook open, and its
  // lock would refuse the next exchange. Such a workbook is left to the user, and the exchange
  // goes through a copy beside it: "1-2.xls", "1-3.xls", ... the first one free. A lock whose
  // office is gone is removed. A lock of another user or machine refuses the exchange when the
  // workbook is opened, with its message.
  const QFileInfo workbook(workbookPath);
  constexpr int kMaxCopies = 50;
  for (int n = 1; n <= kMaxCopies; ++n) {
    const QString candidate = n == 1 ? workbookPath
                                     : workbook.dir().filePath(QStringLiteral("%1-%2.%3")
                                                                   .arg(workbook.completeBaseName())
                                                                   .arg(n)
                                                                   .arg(workbook.suffix()));
    const std::optional<WorkbookLock> lock = ReadWorkbookLock(candidate);
    if (lock && !lock->ours()) {
      if (n == 1) return candidate;
      continue;
    }
    if (lock && lock->held()) continue;
    if (lock) QFile::remove(lock->lockPath);
    // A copy that a failed exchange left is written over: its sheet is emptied anyway.
    if (n > 1 && !QFileInfo::exists(candidate) && !QFile::copy(workbookPath, candidate))
      return workbookPath;
    if (n > 1) QFile::setPermissions(candidate, QFile::ReadOwner | QFile::WriteOwner);
    return candidate;
  }
  return workbookPath;
}

void EditTableInSpreadsheet(TableAccess& table, int columns, const QString& requestedPath,
                            WorkbookWindow& window, const OfficeSettings& settings) {
  const QString progId = QStringLiteral("Excel.Application");
  // A missing workbook is reported under its own name, and never copied.
  const QString workbookPath =
      QFileInfo(requestedPath).isFile() ? WorkbookForExchange(requestedPath) : requestedPath;
  // The office calls run away from the table: they take a copy of its rows, and a wait the
  // user stops may leave them running on their own for a while.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  OfficeSettings office = settings;
  office.stop = stop;
  const auto stopOffice = [stop] { stop->store(true); };
  std::vector<QStringList> written;
  for (int r = 1; r < table.rowCount(); ++r) {
    QStringList row;
    for (int c = 1; c <= columns; ++c) row << table.cell(c - 1, r);
    written.push_back(row);
  }
  window.WaitForOffice(
      QStringLiteral("запись таблицы в книгу"),
      [progId, office, workbookPath, written = std::move(written)] {
        ExcelApplication excel(progId, office);
        excel.setDisplayAlerts(false);
        excel.workbooksOpen(workbookPath);
        excel.selectAllCellsOfFirstSheet();
        excel.clearSelectionContents();
        for (std::size_t r = 0; r < written.size(); ++r)
          for (int c = 1; c <= written[r].size(); ++c)
            excel.setCellValue(static_cast<int>(r) + 1, c, written[r][c - 1]);
        excel.activeWorkbookSave();
        excel.quit();
      },
      stopOffice);

  window.ShowLinkedWorkbookModally(workbookPath);
  struct ReadBack {
    WorkbookWindow& window;
    const QString& path;
    ~ReadBack() { window.WorkbookReadBack(path); }
  } readBack{window, workbookPath};

  auto read = std::make_shared<std::vector<QStringList>>();
  window.WaitForOffice(
      QStringLiteral("чтение книги"),
      [progId, office, workbookPath, columns, read] {
        ExcelApplication excel(progId, office);
        excel.setDisplayAlerts(false);
        excel.workbooksOpen(workbookPath, false, true);
        for (int r = 1; !excel.cellValue(r, 1).isEmpty(); ++r) {
          QStringList row;
          for (int c = 1; c <= columns; ++c) row << excel.cellValue(r, c);
          read->push_back(row);
        }
        excel.quit();
      },
      stopOffice);
  // The grid cannot keep a fixed row when only one row is left: drop it first.
  table.setFixedRows(0);
  table.setRowCount(1);
  for (std::size_t r = 0; r < read->size(); ++r) {
    table.setRowCount(static_cast<int>(r) + 2);
    for (int c = 1; c <= columns; ++c)
      table.setCell(c - 1, static_cast<int>(r) + 1, (*read)[r][c - 1]);
  }
  if (!read->empty()) table.setFixedRows(1);
}
