/*
 * Keeps the texts as rows of equal width, checking both indices before a cell is touched.
 */
#include "core/TableAccess.h"

// The delegated constructor sets columns_ first, as setRowCount builds rows of that width.
TextTable::TextTable(const TableAccess& table, int columns) : TextTable(columns) {
  setRowCount(std::max(table.rowCount(), 1));
  for (int r = 0; r < rowCount(); ++r)
    for (int c = 0; c < columns_; ++c) setCell(c, r, table.cell(c, r));
}

QString TextTable::cell(int column, int row) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columns_) return {};
  return rows_[static_cast<std::size_t>(row)][column];
}

// Asking for 0 rows leaves 1: dataRows() starts at begin() + 1, which needs a header row.
void TextTable::setRowCount(int rows) {
  rows_.resize(static_cast<std::size_t>(std::max(rows, 1)), QStringList(columns_, QString()));
}

void TextTable::setCell(int column, int row, const QString& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columns_) return;
  rows_[static_cast<std::size_t>(row)][column] = text;
}
