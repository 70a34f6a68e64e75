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
#include "ui/Unit1.h"
#include "ui/Unit5.h"

void TForm1::CreateExchangeCommands() {
  Bind(Excel1, &QAction::triggered, &TForm1::Excel1Click);
  Bind(Excel2, &QAction::triggered, &TForm1::Excel2Click);
  Bind(Excel3, &QAction::triggered, &TForm1::Excel3Click);
}

void TForm1::EditInExcel(StringGrid* grid, FigureTable kind) {
  // The sheet is read back into a copy, so that an exchange that fails leaves the table and
  // the figures as they were.
  GridTable<StringGrid> table(*grid);
  TextTable sheet(table, ColumnCount(kind));
  EditTableInSpreadsheet(sheet, ColumnCount(kind), ExchangeWorkbookPath(), *Form5, Form5->Office);
  // The sheet's rows go into the figures as typed cells would, so that the table, the picture
  // and a saved project agree.
  const QString limit = kind == FigureTable::Circles ? Edit3->text()
                        : kind == FigureTable::Lines ? Edit4->text()
                                                     : QString();
  const int dropped = ApplyReadBackRows(scene, kind, table, sheet.dataRows(), limit);
  Redraw();
  if (dropped == 0) return;
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                  QStringLiteral("В таблице Excel строк больше, чем фигур на плане. Лишние "
                                 "строки (%1) не добавлены: новые фигуры ставятся на плане.")
                      .arg(dropped),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("DroppedRowsBox"));
  box.exec();
}

void TForm1::Excel1Click() { EditInExcel(StringGrid1, FigureTable::Circles); }

void TForm1::Excel2Click() { EditInExcel(StringGrid2, FigureTable::Lines); }

void TForm1::Excel3Click() { EditInExcel(StringGrid3, FigureTable::Labels); }
