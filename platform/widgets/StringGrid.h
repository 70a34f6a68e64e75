#pragma once
// A grid of texts: row 0 is a real row that holds the column titles. While the grid has data
// rows, row 0 is fixed (shown as the header, never scrolled or selected); when it is the only
// row it is an ordinary, editable row. All coordinates of this class are grid coordinates
// (column, row), row 0 included.

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <vector>

class QMenu;
class StringGridModel;
class StringGridDelegate;

// Tells which cells hold a text that does not agree with what it stands for. Such cells are
// drawn in the warning style with the reason as their tooltip, the open editor too.
class CellCheck {
 public:
  virtual ~CellCheck() = default;
  // The reason, or an empty text when the cell is fine.
  virtual QString CellWarning(int col, int row, const QString& text) const = 0;
  // What a cell that is fine still wants said when the mouse rests on it (its tooltip, drawn
  // in the ordinary style), or an empty text.
  virtual QString CellNote(int /*col*/, int /*row*/) const { return {}; }
};

// A rectangular range of cells, inclusive on all four sides, in grid rows.
struct GridRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const GridRect&) const = default;
};

class StringGrid : public QTableView {
  Q_OBJECT

 public:
  explicit StringGrid(int colCount, QWidget* parent = nullptr);
  ~StringGrid() override;

  // The text of a cell; empty outside the grid.
  QString Cells(int col, int row) const;
  // Writing a cell outside the grid throws std::out_of_range. Fires no notification.
  void setCells(int col, int row, const QString& text);

  int RowCount() const;
  // At least 1. Removed rows take their texts with them; added rows start empty. When the
  // count drops to the fixed-row count or below, the fixed row is released.
  void setRowCount(int count);
  // 0 or 1. Setting 1 needs at least two rows (throws std::invalid_argument otherwise).
  int FixedRows() const;
  void setFixedRows(int count);
  int ColCount() const;
  void setColCount(int count);

  // Widths of columns in pixels; setDefaultColWidth applies to every column.
  void setDefaultColWidth(int width);
  void setColWidth(int col, int width);
  int ColWidth(int col) const;
  void setDefaultRowHeight(int height);

  // The current cell.
  int Col() const;
  int Row() const;
  // The selected range; the current cell alone when nothing larger is selected.
  GridRect Selection() const;
  // Selects the range and makes (currentCol, currentRow) the current cell without firing
  // cellSelecting and without scrolling. Rows of the fixed header row are not selectable.
  void setSelection(int left, int top, int right, int bottom, int currentCol, int currentRow);
  // Scrolls the least that brings grid row `row` into view (its current column's cell), and
  // changes nothing else. Rows outside the grid and the fixed header row are left alone.
  void ScrollToRow(int row);

  // Shown on a right click (and the context-menu key); the grid does not own it.
  void setPopupMenu(QMenu* menu) { popupMenu_ = menu; }
  QMenu* PopupMenu() const { return popupMenu_; }

  // Whether the in-place editor is open.
  bool Editing() const;

  // The check of the cells (not owned; none by default), and the reason it gives for a cell.
  void setCellCheck(const CellCheck* check);
  QString CellWarning(int col, int row) const;
  // Draws the cells and the open editor again after what the check compares with has changed.
  void RefreshCellChecks();

 signals:
  // Every change of the in-place editor's text, once per keystroke; the cell already holds
  // the text when this fires.
  void cellTextEdited(int col, int row, const QString& text);
  // The user is about to move the current cell to (col, row), by mouse or by keys. Fired
  // before the move, so currentIndex()/Col()/Row() still name the old cell.
  void cellSelecting(int col, int row);

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  friend class StringGridDelegate;
  void ApplyFixedRows();
  void AfterReset(int col, int row);
  void EditorTextEdited(const QModelIndex& index, const QString& text);
  QModelIndex ViewIndex(int col, int row) const;
  int GridRow(const QModelIndex& index) const;

  StringGridModel* model_;
  StringGridDelegate* delegate_;
  QMenu* popupMenu_ = nullptr;
  int defaultColWidth_ = 64;
  std::vector<int> colWidths_;  // -1: the default width
  // The text of the cell under edit as it was when the editor opened (put back by Escape).
  QString textBeforeEdit_;
  QPersistentModelIndex editIndex_;
  QPointer<QLineEdit> editor_;
};
