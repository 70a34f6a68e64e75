#include "platform/spreadsheet/SpreadsheetExchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "core/NumberText.h"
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

namespace {

// A cell whose text is a number goes in as a number. As text it would be an entry that the
// office's completion offers while the user types into the column: "31" typed would become the
// "31.5" of another row.
void WriteCell(ExcelApplication& excel, int row, int column, const QString& text) {
  if (const std::optional<double> number = QTextToReal(text))
    excel.setCellNumber(row, column, *number);
  else
    excel.setCellValue(row, column, text);
}

// The table's text of a sheet cell. A number that the text written in its place stands for
// exactly comes back as that text: a cell the user left alone is read back as the table had it
// ("12.50", "1e3"), not in the office's form of its number.
QString ReadCell(ExcelApplication& excel, int row, int column,
                 const std::vector<QStringList>& written) {
  const std::optional<double> number = excel.cellNumber(row, column);
  const auto r = static_cast<std::size_t>(row - 1);
  if (number && r < written.size() && column - 1 < written[r].size()) {
    const QString& before = written[r][column - 1];
    if (const std::optional<double> value = QTextToReal(before); value && *value == *number)
      return before;
  }
  return excel.cellValue(row, column);
}

}  // namespace

void EditTableInSpreadsheet(TableAccess& table, int columns, const QString& requestedPath,
                            WorkbookWindow& window, const OfficeSettings& settings,
                            const std::function<void()>& readBack) {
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
  auto rows = std::make_shared<std::vector<QStringList>>();
  for (int r = 1; r < table.rowCount(); ++r) {
    QStringList row;
    for (int c = 1; c <= columns; ++c) row << table.cell(c - 1, r);
    rows->push_back(row);
  }
  const std::shared_ptr<const std::vector<QStringList>> written = std::move(rows);
  window.WaitForOffice(
      QStringLiteral("запись таблицы в книгу"),
      [progId, office, workbookPath, written] {
        ExcelApplication excel(progId, office);
        excel.setDisplayAlerts(false);
        excel.workbooksOpen(workbookPath);
        excel.selectAllCellsOfFirstSheet();
        excel.clearSelectionContents();
        for (std::size_t r = 0; r < written->size(); ++r)
          for (int c = 1; c <= (*written)[r].size(); ++c)
            WriteCell(excel, static_cast<int>(r) + 1, c, (*written)[r][c - 1]);
        excel.activeWorkbookSave();
        excel.quit();
      },
      stopOffice);

  window.ShowLinkedWorkbookModally(workbookPath);
  struct ReadingOver {
    WorkbookWindow& window;
    const QString& path;
    ~ReadingOver() { window.WorkbookReadBack(path); }
  } readingOver{window, workbookPath};

  auto read = std::make_shared<std::vector<QStringList>>();
  window.WaitForOffice(
      QStringLiteral("чтение книги"),
      [progId, office, workbookPath, columns, read, written] {
        ExcelApplication excel(progId, office);
        excel.setDisplayAlerts(false);
        excel.workbooksOpen(workbookPath, false, true);
        for (int r = 1; !excel.cellValue(r, 1).isEmpty(); ++r) {
          QStringList row;
          for (int c = 1; c <= columns; ++c) row << ReadCell(excel, r, c, *written);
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
  if (readBack) readBack();
}
