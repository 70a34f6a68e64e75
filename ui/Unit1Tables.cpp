// The main window's tables: editing figures in place, colour choice, the settlement limits
// with the evaluation of rows, deleting figures, and the scale calibration from a line.

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Checks.h"
#include "core/NumberText.h"
#include "core/TableAccess.h"
#include "core/TableColumns.h"
#include "core/TableRules.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ColorDialog.h"
#include "platform/widgets/Conversion.h"
#include "platform/widgets/FormShow.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/StringGrid.h"
#include "platform/widgets/WarningStyle.h"
#include "ui/Cursor.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"

namespace {

// Cell (col, row) of `grid` moved into: when it is the colour column, the chooser opens, and
// a confirmed colour goes into the figure first and then into the cell. Writing the cell is
// not an edit, so no edit handler runs for it.
template <class Figure>
void TakeChosenColour(ColorDialog* dialog, StringGrid* grid, int colourCol,
                      std::vector<Figure>& list, int col, int row) {
  if (col != colourCol) return;
  const std::optional<TColor> colour = dialog->Execute();
  if (!colour) return;
  // Looked up after the chooser: nothing may be held across its modal loop.
  if (Figure* figure = FigureOfRow(list, row)) figure->color = *colour;
  grid->setCells(col, row, IntToQText(*colour));
}

// A cell of a figure table against its figure: a text that does not parse, or that stands for
// another value than the figure holds, is shown as such (the keystroke rules let them part).
class FigureCellCheck final : public CellCheck {
 public:
  explicit FigureCellCheck(FigureTable kind) : kind_(kind) {}
  QString CellWarning(int col, int row, const QString& text) const override {
    const std::optional<Mismatch> mismatch = CellMismatch(scene, kind_, col, row, text);
    return mismatch ? CellMismatchText(*mismatch) : QString();
  }

 private:
  FigureTable kind_;
};

const FigureCellCheck kCircleCheck(FigureTable::Circles);
const FigureCellCheck kLineCheck(FigureTable::Lines);
const FigureCellCheck kLabelCheck(FigureTable::Labels);

void MarkRealField(QLineEdit* edit, double held) {
  const std::optional<Mismatch> mismatch = RealMismatch(edit->text(), held, false);
  ShowWarning(edit, mismatch ? FieldMismatchText(*mismatch) : QString());
}

void MarkIntField(QLineEdit* edit, long long held) {
  const std::optional<Mismatch> mismatch = IntMismatch(edit->text(), held);
  ShowWarning(edit, mismatch ? FieldMismatchText(*mismatch) : QString());
}

}  // namespace

void TForm1::MarkDisagreements() {
  for (StringGrid* grid : {StringGrid1, StringGrid2, StringGrid3}) grid->RefreshCellChecks();
  MarkRealField(Edit3, scene.maxSettlement);
  MarkRealField(Edit4, scene.maxSettlementDiff);
  if (Form4 == nullptr) return;
  MarkIntField(Form4->Edit1, scene.cursorSize);
  MarkIntField(Form4->Edit2, scene.cursorColor);
  MarkRealField(Form4->Edit5, scene.unitLength);
}

void TForm1::ConnectTableHandlers() {
  StringGrid1->setCellCheck(&kCircleCheck);
  StringGrid2->setCellCheck(&kLineCheck);
  StringGrid3->setCellCheck(&kLabelCheck);
  Bind(StringGrid1, &StringGrid::cellTextEdited, &TForm1::StringGrid1SetEditText);
  Bind(StringGrid2, &StringGrid::cellTextEdited, &TForm1::StringGrid2SetEditText);
  Bind(StringGrid3, &StringGrid::cellTextEdited, &TForm1::StringGrid3SetEditText);
  Bind(StringGrid1, &StringGrid::cellSelecting, &TForm1::StringGrid1SelectCell);
  Bind(StringGrid2, &StringGrid::cellSelecting, &TForm1::StringGrid2SelectCell);
  Bind(StringGrid3, &StringGrid::cellSelecting, &TForm1::StringGrid3SelectCell);
  Bind(Edit3, &QLineEdit::textChanged, &TForm1::Edit3Change);
  Bind(Edit4, &QLineEdit::textChanged, &TForm1::Edit4Change);
  Bind(N1, &QAction::triggered, &TForm1::N1Click);
  Bind(N2, &QAction::triggered, &TForm1::N2Click);
  Bind(N3, &QAction::triggered, &TForm1::N3Click);
  Bind(N4, &QAction::triggered, &TForm1::N4Click);
  Bind(FirstLineLengh1, &QAction::triggered, &TForm1::FirstLineLengh1Click);
}

// --- Editing figures in the tables ----------------------------------------------------------
// Every keystroke of a cell editor is a complete edit (see TableRules.h). An edit ended by text
// that does not parse leaves the picture as it was.

void TForm1::StringGrid1SetEditText(int ACol, int ARow, const QString& Value) {
  GridTable<StringGrid> table(*StringGrid1);
  if (EditCircleCell(scene, table, ACol, ARow, Value, Edit3->text())) Redraw();
}

void TForm1::StringGrid2SetEditText(int ACol, int ARow, const QString& Value) {
  GridTable<StringGrid> table(*StringGrid2);
  if (EditLineCell(scene, table, ACol, ARow, Value, Edit4->text())) Redraw();
}

void TForm1::StringGrid3SetEditText(int ACol, int ARow, const QString& Value) {
  if (EditLabelCell(scene, ACol, ARow, Value)) Redraw();
}

// --- Colour choice in the tables ------------------------------------------------------------
// Every move into a data cell redraws; a move into the colour column first asks for a colour.

void TForm1::StringGrid1SelectCell(int ACol, int ARow) {
  if (ARow == 0) return;
  TakeChosenColour(ColorDialog1, StringGrid1, CircleCol::kColour, scene.circles, ACol, ARow);
  Redraw();
}

void TForm1::StringGrid2SelectCell(int ACol, int ARow) {
  if (ARow == 0) return;
  TakeChosenColour(ColorDialog1, StringGrid2, LineCol::kColour, scene.lines, ACol, ARow);
  Redraw();
}

void TForm1::StringGrid3SelectCell(int ACol, int ARow) {
  if (ARow == 0) return;
  TakeChosenColour(ColorDialog1, StringGrid3, LabelCol::kColour, scene.labels, ACol, ARow);
  Redraw();
}

// --- Settlement limits and evaluation -------------------------------------------------------

void TForm1::Edit3Change() {
  GridTable<StringGrid> table(*StringGrid1);
  CircleLimitPass(scene, table, Edit3->text());
  Redraw();
}

void TForm1::Edit4Change() {
  GridTable<StringGrid> table(*StringGrid2);
  LineLimitPass(scene, table, Edit4->text());
  Redraw();
}

// --- Deleting figures -----------------------------------------------------------------------

template <class Figure>
void TForm1::DeleteSelectedRows(StringGrid* grid, std::vector<Figure>& list,
                                void (TForm1::*addRow)(StringGrid*, const Figure&)) {
  if (grid->RowCount() == 1) return;
  // The selection is one range of rows; the rows in it that stand for a figure (data rows 1 to
  // the list's size) go in one step, which leaves the list as removing them one at a time
  // would.
  const GridRect selected = grid->Selection();
  const std::size_t first = static_cast<std::size_t>(std::max(selected.top, 1));
  const std::size_t last =
      std::min(static_cast<std::size_t>(std::max(selected.bottom, 0)), list.size());
  if (first <= last) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(first - 1),
               list.begin() + static_cast<std::ptrdiff_t>(last));
  }
  Redraw();
  ClearTable(grid);
  for (const Figure& figure : list) (this->*addRow)(grid, figure);
}

void TForm1::N1Click() { DeleteSelectedRows(StringGrid1, scene.circles, &TForm1::AddCircleRow); }

void TForm1::N2Click() { DeleteSelectedRows(StringGrid2, scene.lines, &TForm1::AddLineRow); }

void TForm1::N3Click() { DeleteSelectedRows(StringGrid3, scene.labels, &TForm1::AddLabelRow); }

// --- Scale calibration ----------------------------------------------------------------------

void TForm1::ShowZeroLengthMessage() {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  QStringLiteral("Линия нулевой длины не может быть единицей длины."),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ZeroLengthBox"));
  box.exec();
}

void TForm1::FirstLineLengh1Click() {
  if (scene.lines.empty()) return;
  // A line whose ends coincide gives no finite unit; the user is told before being asked
  // for a length that could not be used.
  if (LinePixelLength(scene.lines.front()) == 0.0) {
    ShowZeroLengthMessage();
    return;
  }
  ShowModal(Form3);
  // Taken after the dialog: the line is the oldest one in the scene at this moment. The dialog
  // is modal, so it is still the line checked above; the test only keeps a division by zero
  // out for certain.
  if (scene.lines.empty()) return;
  const double len = LinePixelLength(scene.lines.front());
  if (len == 0.0) return;
  // A text that is not a number stops here with the conversion message; unitLength stays.
  const double L = StrToFloat(Form3->Edit1->text());
  // A length of 0 or below is taken as typed: the scale bar then reads 0 or a negative
  // number and the lines are evaluated with it (see EvaluateLineRow).
  scene.unitLength = L / len;
  // Setting the field runs its change handler when the text changes, which reads the value
  // back (rounded to 15 significant digits) and re-evaluates the lines.
  Form4->Edit5->setText(RealToQText(scene.unitLength));
}

void TForm1::N4Click() {
  if (StringGrid2->RowCount() == 1) return;
  bool zeroLength = false;
  // From the bottom selected row up: each line becomes the unit in turn and the top one wins.
  for (int i = StringGrid2->Selection().bottom; i >= StringGrid2->Selection().top; --i) {
    const TLine* line = FigureOfRow(scene.lines, i);
    if (line == nullptr) continue;
    const double len = LinePixelLength(*line);
    if (len == 0.0) {
      zeroLength = true;
      continue;
    }
    Form4->Edit5->setText(RealToQText(1.0 / len));
    // Also when the text was already the same: the value is stored and the lines evaluated.
    Form4->Edit5Change();
  }
  Redraw();
  if (zeroLength) ShowZeroLengthMessage();
}
