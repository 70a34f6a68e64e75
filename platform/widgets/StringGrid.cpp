/*
 * Shows a table of texts in which each keystroke in the in-place editor goes straight into the
 * cell. The model holds the texts, row 0 included, and the view addresses rows without the fixed
 * one, so grid rows and view rows differ by the fixed count and are converted at the border
 * between the two. The delegate opens the editor and leaves its widget, cell and starting text in
 * the grid, which uses them to refresh warnings and to undo on Escape. Changes that reset the
 * model wipe header widths and the current cell, so the grid reapplies both afterwards.
 */
#include "platform/widgets/StringGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <stdexcept>

#include "platform/widgets/WarningStyle.h"

// Every row of the grid, row 0 included, lives here as cells_[row][col]. The view sees the
// rows below the fixed ones; the fixed row 0 is shown through the horizontal header.
class StringGridModel : public QAbstractTableModel {
 public:
  // Starts with one empty row, none fixed, and at least one column even if `cols` is 0 or
  // negative.
  StringGridModel(int cols, QObject* parent)
      : QAbstractTableModel(parent), cols_(std::max(cols, 1)) {
    cells_.assign(1, std::vector<QString>(cols_));
  }

  // Counts the rows the view may show: 5 rows with 1 fixed give 4. A valid parent gets 0, since
  // cells of a table have no children.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : Rows() - fixed_;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : cols_;
  }

  // Answers from the cell's text and, for tooltip and colours, from the check, which is asked anew
  // on each query. A warning takes precedence over a note, and a note shows as tooltip only,
  // without colours.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    // The check and `cells_` both count grid rows, so the view's row is shifted once here: view
    // row 0 is grid row 1 when one row is fixed.
    const int row = index.row() + fixed_;
    const QString& text =
        cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(index.column())];
    if (role == Qt::DisplayRole || role == Qt::EditRole) return text;
    if (check_ == nullptr ||
        (role != Qt::ToolTipRole && role != Qt::ForegroundRole && role != Qt::BackgroundRole))
      return {};
    const QString warning = check_->CellWarning(index.column(), row, text);
    if (warning.isEmpty()) {
      // Without a warning the colour roles return nothing, which leaves the view's normal colours
      // in place.
      if (role != Qt::ToolTipRole) return {};
      const QString note = check_->CellNote(index.column(), row);
      return note.isEmpty() ? QVariant() : QVariant(note);
    }
    if (role == Qt::ToolTipRole) return warning;
    return role == Qt::ForegroundRole ? kWarningText : kWarningGround;
  }

  void SetCheck(const CellCheck* check) { check_ = check; }
  const CellCheck* Check() const { return check_; }

  // Goes through SetCell so that the change signals come from one place. Returns true for an
  // unchanged text as well, though nothing is emitted then.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    SetCell(index.column(), index.row() + fixed_, value.toString());
    return true;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // With no fixed row, row 0 is an ordinary view row and must not appear in the header too.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && fixed_ > 0 && section >= 0 &&
        section < cols_) {
      return cells_[0][static_cast<std::size_t>(section)];
    }
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }

  int Rows() const { return static_cast<int>(cells_.size()); }
  int Cols() const { return cols_; }
  int Fixed() const { return fixed_; }

  // Takes a grid row and returns null outside the table. The pointer leads into `cells_`, so it
  // must not be kept across a change of the row or column count.
  const QString* Cell(int col, int row) const {
    if (col < 0 || col >= cols_ || row < 0 || row >= Rows()) return nullptr;
    return &cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  }

  void SetCell(int col, int row, const QString& text) {
    if (col < 0 || col >= cols_ || row < 0 || row >= Rows()) {
      throw std::out_of_range("Ячейка вне таблицы.");
    }
    QString& cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    // An equal text emits nothing, so writing the same value again causes no repaint.
    if (cell == text) return;
    cell = text;
    // The fixed row has no model index, as the view knows it only as the header; its changes have
    // to be announced as header data.
    if (row < fixed_) {
      emit headerDataChanged(Qt::Horizontal, col, col);
    } else {
      const QModelIndex i = index(row - fixed_, col);
      emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
    }
  }

  // Returns whether the model was reset (the fixed row came or went).
  bool SetRows(int count) {
    // One row is the minimum, so a count of 0 or less leaves row 0 in place.
    count = std::max(count, 1);
    const int rows = Rows();
    if (count == rows) return false;
    // The fixed row must leave at least one row below it. Shrinking to 1 row with 1 fixed gives a
    // fixed count of 0, and row 0 becomes an ordinary row; growing later does not fix it again.
    const int newFixed = count > fixed_ ? fixed_ : count - 1;
    if (newFixed != fixed_) {
      // Row 0 moves from the header into the view here, which shifts the view's row numbers; plain
      // insert or remove notices cannot express that.
      beginResetModel();
      cells_.resize(static_cast<std::size_t>(count), std::vector<QString>(cols_));
      fixed_ = newFixed;
      endResetModel();
      return true;
    }
    if (count > rows) {
      // The notice counts view rows, both ends included, and must come before the cells change.
      // Going from 3 to 5 rows with 1 fixed announces view rows 2 to 3.
      beginInsertRows(QModelIndex(), rows - fixed_, count - 1 - fixed_);
      cells_.resize(static_cast<std::size_t>(count), std::vector<QString>(cols_));
      endInsertRows();
    } else {
      // Rows go from the end. Going from 5 to 3 rows with 1 fixed announces the removal of view
      // rows 2 to 3.
      beginRemoveRows(QModelIndex(), count - fixed_, rows - 1 - fixed_);
      cells_.resize(static_cast<std::size_t>(count));
      endRemoveRows();
    }
    return false;
  }

  // Returns whether anything changed (always by a reset).
  bool SetFixed(int count) {
    if (count == fixed_) return false;
    if (count < 0 || count > 1)
      throw std::invalid_argument("Закреплённых строк в таблице может быть 0 или 1.");
    // Keeps the fixed count below the row count, so a table of one row cannot have it fixed.
    // StringGrid::setSelection relies on this for a non-empty clamping range.
    if (count >= Rows()) {
      throw std::invalid_argument("Закреплённых строк должно быть меньше, чем всех строк таблицы.");
    }
    beginResetModel();
    fixed_ = count;
    endResetModel();
    return true;
  }

  // Texts in the columns that remain are kept and new columns are empty. The model is reset even
  // when only one column is added.
  void SetCols(int count) {
    count = std::max(count, 1);
    if (count == cols_) return;
    beginResetModel();
    cols_ = count;
    for (auto& row : cells_) row.resize(static_cast<std::size_t>(cols_));
    endResetModel();
  }

 private:
  // Has at least one row, and each row holds exactly `cols_` texts; the unchecked indexing in
  // data() and headerData() depends on it.
  std::vector<std::vector<QString>> cells_;
  int cols_;
  // Either 0 or 1, and less than the number of rows.
  int fixed_ = 0;
  // Not owned: nothing here deletes it, yet each tooltip or colour query calls it, so it must stay
  // alive until another check or null is set.
  const CellCheck* check_ = nullptr;
};

// The in-place editor: a line edit that writes every keystroke through to the cell.
class StringGridDelegate : public QStyledItemDelegate {
 public:
  explicit StringGridDelegate(StringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  // Besides making the line edit, hands the grid what the rest of the edit needs:
  // RefreshCellChecks uses the editor and its cell, closeEditor the cell and the old text.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // Taken before the first keystroke reaches the cell, since afterwards the model no longer
    // holds the old text.
    grid_->textBeforeEdit_ = index.data(Qt::EditRole).toString();
    grid_->editIndex_ = index;
    grid_->editor_ = editor;
    ShowWarning(editor, index.data(Qt::ToolTipRole).toString());
    // A persistent index follows its cell through row changes and turns invalid when the row is
    // removed or the model reset, so a later keystroke in the editor is dropped instead of landing
    // in another cell.
    const QPersistentModelIndex cell(index);
    // textEdited, not textChanged: the latter also fires when the editor is filled on opening.
    QObject::connect(editor, &QLineEdit::textEdited, grid_, [grid = grid_, cell](const QString& t) {
      if (cell.isValid()) grid->EditorTextEdited(cell, t);
    });
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) return;
    const QString text = index.data(Qt::EditRole).toString();
    // The cell changes under the open editor with every keystroke; resetting an equal text
    // would move the text cursor to the end.
    if (line->text() != text) line->setText(text);
  }

  // A text cut short by its column shows in full as the cell's tooltip; a cell that has a
  // tooltip of its own (a warning) keeps it.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event != nullptr && event->type() == QEvent::ToolTip && index.isValid() &&
        index.data(Qt::ToolTipRole).toString().isEmpty() && !TextFits(option, index)) {
      QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                         view->visualRect(index));
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) return;
    // The keystrokes have normally stored this text already; the write is left for an editor text
    // that got there without textEdited.
    if (index.data(Qt::EditRole).toString() != line->text()) {
      model->setData(index, line->text(), Qt::EditRole);
    }
  }

 private:
  // Whether the cell's text is drawn whole: the item style draws it inside the text area less
  // a margin on either side, and elides what is wider.
  bool TextFits(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    // Fills in the text and font the cell is really drawn with; the option passed in need not
    // carry them.
    initStyleOption(&item, index);
    if (item.text.isEmpty()) return true;
    const QStyle* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    // The same margin the common Qt style leaves beside item text. With a metric of 2 it is 3
    // pixels a side, so an area 60 wide holds texts up to 54.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    return item.fontMetrics.horizontalAdvance(item.text) <= area.width() - 2 * margin;
  }

  StringGrid* grid_;
};

StringGrid::StringGrid(int colCount, QWidget* parent)
    : QTableView(parent),
      model_(new StringGridModel(colCount, this)),
      delegate_(new StringGridDelegate(this)) {
  // A width of -1 means that the column follows the default width.
  colWidths_.assign(static_cast<std::size_t>(model_->Cols()), -1);
  setModel(model_);
  setItemDelegate(delegate_);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
  // Tab leaves the grid for the next control, like any other control.
  setTabKeyNavigation(false);
  setShowGrid(true);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setStretchLastSection(false);
  // Comes last because it needs the model for the column count and `colWidths_` filled for each
  // column.
  ApplyFixedRows();
}

StringGrid::~StringGrid() = default;

// Reading outside the table gives an empty text, whereas setCells throws there.
QString StringGrid::Cells(int col, int row) const {
  const QString* cell = model_->Cell(col, row);
  return cell != nullptr ? *cell : QString();
}

void StringGrid::setCells(int col, int row, const QString& text) {
  model_->SetCell(col, row, text);
}

int StringGrid::RowCount() const { return model_->Rows(); }

void StringGrid::setRowCount(int count) {
  // Column and row are read before the model changes, because a reset would leave no current cell
  // to ask for.
  const int col = Col();
  const int row = Row();
  if (model_->SetRows(count)) AfterReset(col, row);
}

int StringGrid::FixedRows() const { return model_->Fixed(); }

void StringGrid::setFixedRows(int count) {
  const int col = Col();
  const int row = Row();
  if (model_->SetFixed(count)) AfterReset(col, row);
}

// A reset forgets the current cell; it goes back where it was, or to the nearest row that
// can be current.
void StringGrid::AfterReset(int col, int row) {
  // The header goes first, then the cell. If row 0 was current and has just become fixed, the
  // clamping in setSelection moves it to row 1.
  ApplyFixedRows();
  setSelection(col, row, col, row, col, row);
}

int StringGrid::ColCount() const { return model_->Cols(); }

// Remaining columns keep their widths and new ones get the default. The selection goes to the
// first cell below the fixed row, even when the count stays the same.
void StringGrid::setColCount(int count) {
  model_->SetCols(count);
  colWidths_.resize(static_cast<std::size_t>(model_->Cols()), -1);
  ApplyFixedRows();
  setSelection(0, FixedRows(), 0, FixedRows(), 0, FixedRows());
}

// Also drops the widths set for single columns, so one to be kept has to be set again afterwards.
void StringGrid::setDefaultColWidth(int width) {
  defaultColWidth_ = width;
  std::fill(colWidths_.begin(), colWidths_.end(), -1);
  ApplyFixedRows();
}

void StringGrid::setColWidth(int col, int width) {
  if (col < 0 || col >= ColCount()) throw std::out_of_range("Ячейка вне таблицы.");
  colWidths_[static_cast<std::size_t>(col)] = width;
  horizontalHeader()->resizeSection(col, width);
}

int StringGrid::ColWidth(int col) const { return horizontalHeader()->sectionSize(col); }

// The header stands for row 0, so it gets the same height as the rows below it.
void StringGrid::setDefaultRowHeight(int height) {
  verticalHeader()->setDefaultSectionSize(height);
  horizontalHeader()->setFixedHeight(height);
}

// After a reset the header forgets its section sizes; the fixed row decides whether the
// header (row 0) is shown at all.
void StringGrid::ApplyFixedRows() {
  horizontalHeader()->setVisible(model_->Fixed() > 0);
  horizontalHeader()->setDefaultSectionSize(defaultColWidth_);
  for (int c = 0; c < ColCount(); ++c) {
    const int w = colWidths_[static_cast<std::size_t>(c)];
    // A stored width of 0 is an explicit width; just negative values fall back to the default.
    horizontalHeader()->resizeSection(c, w >= 0 ? w : defaultColWidth_);
  }
}

int StringGrid::GridRow(const QModelIndex& index) const { return index.row() + model_->Fixed(); }

// The inverse of GridRow. A fixed row gives a negative view row and therefore an invalid index,
// which is why callers clamp or check first.
QModelIndex StringGrid::ViewIndex(int col, int row) const {
  return model_->index(row - model_->Fixed(), col);
}

int StringGrid::Col() const {
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? cur.column() : 0;
}

// With no current cell, reports the first row below the fixed one.
int StringGrid::Row() const {
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? GridRow(cur) : FixedRows();
}

// Returns the smallest rectangle around all selected ranges, in grid rows, or the current cell
// when nothing is selected. Cells between separate ranges are thus included.
GridRect StringGrid::Selection() const {
  const QItemSelection sel = selectionModel()->selection();
  if (sel.isEmpty()) return {Col(), Row(), Col(), Row()};
  GridRect r{sel.first().left(), sel.first().top(), sel.first().right(), sel.first().bottom()};
  for (const QItemSelectionRange& range : sel) {
    r.left = std::min(r.left, range.left());
    r.top = std::min(r.top, range.top());
    r.right = std::max(r.right, range.right());
    r.bottom = std::max(r.bottom, range.bottom());
  }
  // The ranges count view rows, so the shift is applied once, after the union: view rows 0 to 2
  // with 1 fixed become 1 to 3.
  r.top += FixedRows();
  r.bottom += FixedRows();
  return r;
}

// Positions outside are moved to the nearest cell that can be selected: with 5 rows and 1 fixed,
// row 0 becomes 1 and row 9 becomes 4. Emits no cellSelecting, which is left to keys and mouse.
void StringGrid::setSelection(int left, int top, int right, int bottom, int currentCol,
                              int currentRow) {
  const int fixed = FixedRows();
  const int lastRow = RowCount() - 1;
  const int lastCol = ColCount() - 1;
  auto clampRow = [&](int r) { return std::clamp(r, fixed, lastRow); };
  auto clampCol = [&](int c) { return std::clamp(c, 0, lastCol); };
  const QItemSelection sel(ViewIndex(clampCol(left), clampRow(top)),
                           ViewIndex(clampCol(right), clampRow(bottom)));
  // Setting the current index would otherwise scroll it into view.
  const bool scroll = hasAutoScroll();
  setAutoScroll(false);
  // NoUpdate moves the current cell without touching the selection, so it may lie anywhere
  // relative to the rectangle selected next.
  selectionModel()->setCurrentIndex(ViewIndex(clampCol(currentCol), clampRow(currentRow)),
                                    QItemSelectionModel::NoUpdate);
  selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  setAutoScroll(scroll);
}

// Ignores fixed rows and rows outside the table. Keeps to the current column, so that column is
// brought into view as well.
void StringGrid::ScrollToRow(int row) {
  if (row < FixedRows() || row >= RowCount()) return;
  scrollTo(ViewIndex(Col(), row), QAbstractItemView::EnsureVisible);
}

bool StringGrid::Editing() const { return state() == QAbstractItemView::EditingState; }

// The base class only computes the target here and the view moves to it afterwards, so during
// cellSelecting Col() and Row() still give the old cell.
QModelIndex StringGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  const QModelIndex target = QTableView::moveCursor(cursorAction, modifiers);
  if (target.isValid() && target != currentIndex()) {
    emit cellSelecting(target.column(), GridRow(target));
  }
  return target;
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
  // A right click only opens the context menu; it leaves the selection where it was.
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  const QModelIndex target = indexAt(event->position().toPoint());
  // Announced before the base class handles the press, so listeners still see the old current
  // cell. A press on the current cell or on empty space announces nothing.
  if (target.isValid() && target != currentIndex()) {
    emit cellSelecting(target.column(), GridRow(target));
  }
  QTableView::mousePressEvent(event);
}

void StringGrid::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && state() == QAbstractItemView::DragSelectingState) {
    const QModelIndex target = indexAt(event->position().toPoint());
    if (target.isValid() && target != currentIndex()) {
      emit cellSelecting(target.column(), GridRow(target));
    }
  }
  QTableView::mouseMoveEvent(event);
}

void StringGrid::contextMenuEvent(QContextMenuEvent* event) {
  // Without a menu the event is passed on, so a parent widget can handle it.
  if (popupMenu_ == nullptr) {
    event->ignore();
    return;
  }
  popupMenu_->popup(event->globalPos());
  event->accept();
}

// Listeners run after the cell is stored, so Cells() gives them the new text. The checks are
// refreshed last, to take in whatever the listeners changed in other cells.
void StringGrid::EditorTextEdited(const QModelIndex& index, const QString& text) {
  const int col = index.column();
  const int row = GridRow(index);
  model_->SetCell(col, row, text);
  emit cellTextEdited(col, row, text);
  RefreshCellChecks();
}

void StringGrid::setCellCheck(const CellCheck* check) {
  model_->SetCheck(check);
  RefreshCellChecks();
}

QString StringGrid::CellWarning(int col, int row) const {
  const QString* text = model_->Cell(col, row);
  if (text == nullptr || model_->Check() == nullptr) return {};
  return model_->Check()->CellWarning(col, row, *text);
}

// Repainting makes the view ask the model for colours again. The open editor covers its cell and
// is not painted from the model, so its warning is set separately.
void StringGrid::RefreshCellChecks() {
  viewport()->update();
  if (editor_ != nullptr && editIndex_.isValid())
    ShowWarning(editor_, CellWarning(editIndex_.column(), GridRow(editIndex_)));
}

void StringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Escape: the keystrokes already went into the cell, so put back the text from before the
  // edit, and tell the listeners as for any other change of the edited text.
  if (hint == QAbstractItemDelegate::RevertModelCache) {
    const QModelIndex cur = editIndex_;
    // Skipped when the cell is gone or already holds the old text. Otherwise a cell of 12 typed on
    // to 125 returns to 12, and cellTextEdited reports 12.
    if (cur.isValid() && cur.data(Qt::EditRole).toString() != textBeforeEdit_) {
      const QString text = textBeforeEdit_;
      model_->SetCell(cur.column(), GridRow(cur), text);
      emit cellTextEdited(cur.column(), GridRow(cur), text);
    }
  }
  // The base class closes the editor last, after the cell has its old text back and the listeners
  // have run.
  QTableView::closeEditor(editor, hint);
}
