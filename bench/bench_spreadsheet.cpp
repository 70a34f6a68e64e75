// A lines table of 1,000 rows and 5 columns through a headless LibreOffice: what the user waits
// for around the editing (the editing itself is left out). Measured twice: the whole exchange
// with its two office starts, and the cell traffic alone in an office that is already running.
// Besides, what asking the user's office about the workbook adds to an exchange (the workbook
// window asks when it opens the workbook and when "ок" is pressed).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "platform/spreadsheet/EditingOffice.h"
#include "platform/spreadsheet/SpreadsheetAutomation.h"
#include "platform/spreadsheet/SpreadsheetExchange.h"

namespace {

constexpr int kRows = 1000;
constexpr int kColumns = 5;

class Table : public TableAccess {
 public:
  Table() : cells_(kRows + 1, QStringList(kColumns)) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 0; c < kColumns; ++c)
        cells_[r][c] = c == 0 ? QString::number(r) : QStringLiteral("%1.%2").arg(r).arg(c * 17);
  }
  int rowCount() const override { return static_cast<int>(cells_.size()); }
  QString cell(int column, int row) const override { return cells_[row][column]; }
  void setRowCount(int rows) override { cells_.resize(rows, QStringList(kColumns)); }
  void setFixedRows(int) override {}
  void setCell(int column, int row, const QString& text) override { cells_[row][column] = text; }

 private:
  std::vector<QStringList> cells_;
};

class UserLeavesAtOnce : public WorkbookWindow {
 public:
  void ShowLinkedWorkbookModally(const QString&) override {}
};

struct Fixture {
  QTemporaryDir dir;
  QString workbook = dir.filePath(QStringLiteral("1.xls"));
  OfficeSettings settings = OfficeSettings::defaults();
  bool ready = false;
  Fixture() {
    settings.modulePath = QStringLiteral(SETTLEMARK_UNO_MODULE_PATH);
    settings.profileParent = dir.path();
    ready = dir.isValid() && QFile::copy(QStringLiteral(SETTLEMARK_BLANK_WORKBOOK), workbook) &&
            QFile::setPermissions(workbook, QFile::ReadOwner | QFile::WriteOwner);
  }
};

void BM_LinesTableTrip1000Rows(benchmark::State& state) {
  Fixture f;
  if (!f.ready) return state.SkipWithError("no workbook");
  Table table;
  UserLeavesAtOnce user;
  for (auto _ : state) {
    try {
      EditTableInSpreadsheet(table, kColumns, f.workbook, user, f.settings);
    } catch (const AutomationError& e) {
      return state.SkipWithError(e.what());
    }
  }
  if (table.rowCount() != kRows + 1) state.SkipWithError("rows were lost on the way");
}
BENCHMARK(BM_LinesTableTrip1000Rows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same cells written, saved and read back in one running office: the automation traffic.
void BM_CellTraffic1000Rows(benchmark::State& state) {
  Fixture f;
  if (!f.ready) return state.SkipWithError("no workbook");
  Table table;
  try {
    ExcelApplication excel(QStringLiteral("Excel.Application"), f.settings);
    excel.workbooksOpen(f.workbook);
    for (auto _ : state) {
      excel.selectAllCellsOfFirstSheet();
      excel.clearSelectionContents();
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) excel.setCellValue(r, c, table.cell(c - 1, r));
      excel.activeWorkbookSave();
      int read = 0;
      for (int r = 1; !excel.cellValue(r, 1).isEmpty(); ++r, ++read)
        for (int c = 1; c <= kColumns; ++c) benchmark::DoNotOptimize(excel.cellValue(r, c));
      if (read != kRows) return state.SkipWithError("rows were lost on the way");
    }
    excel.quit();
  } catch (const AutomationError& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_CellTraffic1000Rows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Where no office listens, as for a user whose workbook the desktop opened: the price of
// finding out.
void BM_AskNoOffice(benchmark::State& state) {
  Fixture f;
  if (!f.ready) return state.SkipWithError("no workbook");
  const QString url =
      QStringLiteral("uno:pipe,name=settlemark-bench-nobody;urp;StarOffice.ComponentContext");
  for (auto _ : state) {
    if (WorkbookStateIn(url, f.workbook, f.settings) != OpenWorkbookState::NotOpen)
      return state.SkipWithError("an office answered");
  }
}
BENCHMARK(BM_AskNoOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// An office that has the workbook open: connecting and finding it among its documents.
void BM_AskOfficeWithWorkbook(benchmark::State& state) {
  Fixture f;
  if (!f.ready) return state.SkipWithError("no workbook");
  try {
    ExcelApplication user(QStringLiteral("Excel.Application"), f.settings);
    user.workbooksOpen(f.workbook);
    for (auto _ : state) {
      if (WorkbookStateIn(user.unoUrl(), f.workbook, f.settings) != OpenWorkbookState::Saved)
        return state.SkipWithError("the workbook was not found");
    }
    user.quit();
  } catch (const AutomationError& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_AskOfficeWithWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
