// The main window's side of the spreadsheet exchange: each table's trip through the exchange
// workbook and back.

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>

#include "core/TableAccess.h"
#include "core/TableColumns.h"
#include "core/TableRules.h"
#include "platform/spreadsheet/SpreadsheetExchange.h"
#include "platform/widgets/StringGrid.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"
#include "ui/WorkbookEditingWindow.h"

void MainWindow::CreateExchangeCommands() {
  Bind(Excel1, &QAction::triggered, &MainWindow::Excel1Click, UndoStep::Step("правка в Excel"));
  Bind(Excel2, &QAction::triggered, &MainWindow::Excel2Click, UndoStep::Step("правка в Excel"));
  Bind(Excel3, &QAction::triggered, &MainWindow::Excel3Click, UndoStep::Step("правка в Excel"));
}

void MainWindow::EditInExcel(StringGrid* grid, FigureTable kind) {
  // The sheet is read back into a copy, so that an exchange that fails leaves the table and
  // the figures as they were.
  GridTable<StringGrid> table(*grid);
  TextTable sheet(table, ColumnCount(kind));
  const QString limit = kind == FigureTable::Circles ? Edit3->text()
                        : kind == FigureTable::Lines ? Edit4->text()
                                                     : QString();
  int dropped = 0;
  // The sheet's rows go into the figures as typed cells would, so that the table, the picture
  // and a saved project agree; before the office's window is closed, so that the window is
  // free to repaint at once what the office's window covered.
  EditTableInSpreadsheet(sheet, ColumnCount(kind), ExchangeWorkbookPath(), *program_.workbookWindow,
                         program_.workbookWindow->Office, [&] {
                           dropped =
                               ApplyReadBackRows(scene_, kind, table, sheet.dataRows(), limit);
                           Redraw();
                         });
  if (dropped == 0) return;
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                  QStringLiteral("В таблице Excel строк больше, чем фигур на плане. Лишние "
                                 "строки (%1) не добавлены: новые фигуры ставятся на плане.")
                      .arg(dropped),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("DroppedRowsBox"));
  box.exec();
}

void MainWindow::Excel1Click() { EditInExcel(StringGrid1, FigureTable::Circles); }

void MainWindow::Excel2Click() { EditInExcel(StringGrid2, FigureTable::Lines); }

void MainWindow::Excel3Click() { EditInExcel(StringGrid3, FigureTable::Labels); }
