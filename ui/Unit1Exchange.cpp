// The main window's side of the spreadsheet exchange: each table's trip through the exchange
// workbook and back.

#include <QAction>

#include "Application.h"
#include "SpreadsheetExchange.h"
#include "StringGrid.h"
#include "Unit1.h"
#include "Unit5.h"

void TForm1::CreateExchangeCommands() {
  auto bind = [this](QAction* item, void (TForm1::*handler)()) {
    connect(item, &QAction::triggered, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
  };
  bind(Excel1, &TForm1::Excel1Click);
  bind(Excel2, &TForm1::Excel2Click);
  bind(Excel3, &TForm1::Excel3Click);
}

void TForm1::EditInExcel(StringGrid* grid, int columns) {
  // Only the table's texts travel: the figures keep their values, and the next edit or limit
  // pass reads the new texts.
  GridTable<StringGrid> table(*grid);
  EditTableInSpreadsheet(table, columns, ExchangeWorkbookPath(), *Form5, Form5->Office);
  Redraw();
}

void TForm1::Excel1Click() { EditInExcel(StringGrid1, 4); }

void TForm1::Excel2Click() { EditInExcel(StringGrid2, 5); }

void TForm1::Excel3Click() { EditInExcel(StringGrid3, 2); }
