// The main window's side of the spreadsheet exchange: each table's trip through the exchange
// workbook and back.

#include <QAction>

#include "SpreadsheetExchange.h"
#include "StringGrid.h"
#include "TableColumns.h"
#include "Unit1.h"
#include "Unit5.h"

void TForm1::CreateExchangeCommands() {
  Bind(Excel1, &QAction::triggered, &TForm1::Excel1Click);
  Bind(Excel2, &QAction::triggered, &TForm1::Excel2Click);
  Bind(Excel3, &QAction::triggered, &TForm1::Excel3Click);
}

void TForm1::EditInExcel(StringGrid* grid, int columns) {
  // Only the table's texts travel: the figures keep their values, and the next edit or limit
  // pass reads the new texts.
  GridTable<StringGrid> table(*grid);
  EditTableInSpreadsheet(table, columns, ExchangeWorkbookPath(), *Form5, Form5->Office);
  Redraw();
}

void TForm1::Excel1Click() { EditInExcel(StringGrid1, CircleCol::kCount); }

void TForm1::Excel2Click() { EditInExcel(StringGrid2, LineCol::kCount); }

void TForm1::Excel3Click() { EditInExcel(StringGrid3, LabelCol::kCount); }
