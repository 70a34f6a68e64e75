#pragma once
// A figure table in the string grid's terms, for the rules that read and write its cells
// without knowing the widget: column c and row r counted from 0, row 0 the header row.

#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

class TableAccess {
 public:
  virtual ~TableAccess() = default;
  virtual int rowCount() const = 0;
  virtual QString cell(int column, int row) const = 0;
  virtual void setRowCount(int rows) = 0;
  virtual void setFixedRows(int rows) = 0;
  virtual void setCell(int column, int row, const QString& text) = 0;
};

// TableAccess over a grid in the string grid's own terms: Cells(col, row), setCells,
// RowCount, setRowCount, setFixedRows.
template <class Grid>
class GridTable : public TableAccess {
 public:
  explicit GridTable(Grid& grid) : grid_(grid) {}
  int rowCount() const override { return grid_.RowCount(); }
  QString cell(int column, int row) const override { return grid_.Cells(column, row); }
  void setRowCount(int rows) override { grid_.setRowCount(rows); }
  void setFixedRows(int rows) override { grid_.setFixedRows(rows); }
  void setCell(int column, int row, const QString& text) override {
    grid_.setCells(column, row, text);
  }

 private:
  Grid& grid_;
};

// A table held in memory: a copy of a grid's texts to work on without touching the grid.
// Cells outside the table read as empty text; writing one is ignored, as nothing shows it.
class TextTable : public TableAccess {
 public:
  explicit TextTable(int columns) : columns_(columns), rows_(1, QStringList(columns, QString())) {}
  // A copy of the texts of `table`, `columns` columns wide.
  TextTable(const TableAccess& table, int columns);

  int rowCount() const override { return static_cast<int>(rows_.size()); }
  QString cell(int column, int row) const override;
  void setRowCount(int rows) override;
  void setFixedRows(int) override {}
  void setCell(int column, int row, const QString& text) override;

  // The data rows, without the header row.
  std::vector<QStringList> dataRows() const { return {rows_.begin() + 1, rows_.end()}; }

 private:
  int columns_;
  std::vector<QStringList> rows_;
};
