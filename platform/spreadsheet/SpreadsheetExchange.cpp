#include "SpreadsheetExchange.h"

#include <QStandardPaths>

#include "ProgramFiles.h"

QString ExchangeWorkbookPath() {
  return UserExchangeWorkbook(ProgramFolder(), ProgramDataFile(QStringLiteral("1.xls")),
                              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

void EditTableInSpreadsheet(TableAccess& table, int columns, const QString& workbookPath,
                            WorkbookWindow& window, const OfficeSettings& settings) {
  const QString progId = QStringLiteral("Excel.Application");
  {
    ExcelApplication excel(progId, settings);
    excel.setDisplayAlerts(false);
    excel.workbooksOpen(workbookPath);
    excel.selectAllCellsOfFirstSheet();
    excel.clearSelectionContents();
    const int rows = table.rowCount();
    for (int r = 1; r < rows; ++r)
      for (int c = 1; c <= columns; ++c) excel.setCellValue(r, c, table.cell(c - 1, r));
    excel.activeWorkbookSave();
    excel.quit();
  }

  window.ShowLinkedWorkbookModally(workbookPath);

  ExcelApplication excel(progId, settings);
  excel.setDisplayAlerts(false);
  excel.workbooksOpen(workbookPath, false, true);
  // The grid cannot keep a fixed row when only one row is left: drop it first.
  table.setFixedRows(0);
  table.setRowCount(1);
  int r = 1;
  for (; !excel.cellValue(r, 1).isEmpty(); ++r) {
    table.setRowCount(r + 1);
    for (int c = 1; c <= columns; ++c) table.setCell(c - 1, r, excel.cellValue(r, c));
  }
  if (r > 1) table.setFixedRows(1);
  excel.quit();
}
