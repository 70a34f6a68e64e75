// The main window's tables: editing figures in place, colour choice, the settlement limits
// with the evaluation of rows, deleting figures, and the scale calibration from a line.

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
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
#include "ui/CursorMarker.h"
#include "ui/FirstLineLengthWindow.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"
#include "ui/SettingsWindow.h"

namespace {

// Cell (col, row) of `grid` moved into: when it is the colour column, the chooser opens at the
// figure's colour, so that Enter keeps it, and a confirmed colour goes into the figure first and
// then into the cell. Writing the cell is not an edit, so no edit handler runs for it.
template <class Figure>
void TakeChosenColour(ColorDialog* dialog, StringGrid* grid, int colourCol,
                      std::vector<Figure>& list, int col, int row) {
  if (col != colourCol) return;
  const Figure* held = FigureOfRow(list, row);
  const std::optional<TColor> colour =
      held != nullptr ? dialog->Execute(held->color) : dialog->Execute();
  if (!colour) return;
  // Looked up after the chooser: nothing may be held across its modal loop.
  if (Figure* figure = FigureOfRow(list, row)) figure->color = *colour;
  grid->setCells(col, row, IntToQText(*colour));
}

// A cell of a figure table against its figure: a text that does not parse, or that stands for
// another value than the figure holds, is shown as such (the keystroke rules let them part).
class FigureCellCheck final : public CellCheck {
 public:
  FigureCellCheck(const Scene& scene, FigureTable kind) : scene_(scene), kind_(kind) {}
  QString CellWarning(int col, int row, const QString& text) const override {
    const std::optional<Mismatch> mismatch = CellMismatch(scene_, kind_, col, row, text);
    return mismatch ? CellMismatchText(*mismatch) : QString();
  }
  QString CellNote(int col, int row) const override {
    return kind_ == FigureTable::Lines ? LineEndNote(scene_, col, row) : QString();
  }

 private:
  const Scene& scene_;
  FigureTable kind_;
};

void MarkRealField(QLineEdit* edit, double held) {
  const std::optional<Mismatch> mismatch = RealMismatch(edit->text(), held, false);
  ShowWarning(edit, mismatch ? FieldMismatchText(*mismatch) : QString());
}

void MarkIntField(QLineEdit* edit, long long held) {
  const std::optional<Mismatch> mismatch = IntMismatch(edit->text(), held);
  ShowWarning(edit, mismatch ? FieldMismatchText(*mismatch) : QString());
}

}  // namespace

void MainWindow::MarkDisagreements() {
  for (StringGrid* grid : {StringGrid1, StringGrid2, StringGrid3}) grid->RefreshCellChecks();
  MarkRealField(Edit3, scene_.maxSettlement);
  MarkRealField(Edit4, scene_.maxSettlementDiff);
  // Redraws while the program makes its windows come before the settings window exists.
  if (program_.settingsWindow == nullptr) return;
  MarkIntField(program_.settingsWindow->Edit1, scene_.cursorSize);
  MarkIntField(program_.settingsWindow->Edit2, scene_.cursorColor);
  MarkRealField(program_.settingsWindow->Edit5, scene_.unitLength);
}

void MainWindow::ConnectTableHandlers() {
  const std::pair<StringGrid*, FigureTable> tables[] = {{StringGrid1, FigureTable::Circles},
                                                        {StringGrid2, FigureTable::Lines},
                                                        {StringGrid3, FigureTable::Labels}};
  for (const auto& [grid, kind] : tables) {
    cellChecks_.push_back(std::make_unique<FigureCellCheck>(scene_, kind));
    grid->setCellCheck(cellChecks_.back().get());
  }
  Bind(StringGrid1, &StringGrid::cellTextEdited, &MainWindow::StringGrid1SetEditText,
       UndoStep::Outside());
  Bind(StringGrid2, &StringGrid::cellTextEdited, &MainWindow::StringGrid2SetEditText,
       UndoStep::Outside());
  Bind(StringGrid3, &StringGrid::cellTextEdited, &MainWindow::StringGrid3SetEditText,
       UndoStep::Outside());
  Bind(StringGrid1, &StringGrid::cellSelecting, &MainWindow::StringGrid1SelectCell,
       UndoStep::Outside());
  Bind(StringGrid2, &StringGrid::cellSelecting, &MainWindow::StringGrid2SelectCell,
       UndoStep::Outside());
  Bind(StringGrid3, &StringGrid::cellSelecting, &MainWindow::StringGrid3SelectCell,
       UndoStep::Outside());
  Bind(Edit3, &QLineEdit::textChanged, &MainWindow::Edit3Change,
       UndoStep::Step("максимальные осадки", Edit3));
  Bind(Edit4, &QLineEdit::textChanged, &MainWindow::Edit4Change,
       UndoStep::Step("максимальная разность осадок", Edit4));
  Bind(N1, &QAction::triggered, &MainWindow::N1Click, UndoStep::Step("удаление строк"));
  Bind(N2, &QAction::triggered, &MainWindow::N2Click, UndoStep::Step("удаление строк"));
  Bind(N3, &QAction::triggered, &MainWindow::N3Click, UndoStep::Step("удаление строк"));
  Bind(N4, &QAction::triggered, &MainWindow::N4Click, UndoStep::Step("единица масштаба"));
  Bind(FirstLineLengh1, &QAction::triggered, &MainWindow::FirstLineLengh1Click,
       UndoStep::Step("длина первой линии"));
}

// --- Editing figures in the tables ----------------------------------------------------------
// Every keystroke of a cell editor is a complete edit (see TableRules.h). An edit ended by text
// that does not parse leaves the picture as it was.

void MainWindow::StringGrid1SetEditText(int ACol, int ARow, const QString& Value) {
  GridTable<StringGrid> table(*StringGrid1);
  if (EditCircleCell(scene_, table, ACol, ARow, Value, Edit3->text())) Redraw();
  TakePointSettlements();
}

void MainWindow::StringGrid2SetEditText(int ACol, int ARow, const QString& Value) {
  GridTable<StringGrid> table(*StringGrid2);
  if (EditLineCell(scene_, table, ACol, ARow, Value, Edit4->text())) Redraw();
}

void MainWindow::StringGrid3SetEditText(int ACol, int ARow, const QString& Value) {
  if (EditLabelCell(scene_, ACol, ARow, Value)) Redraw();
}

// --- Colour choice in the tables ------------------------------------------------------------
// Every move into a data cell redraws; a move into the colour column first asks for a colour.

void MainWindow::StringGrid1SelectCell(int ACol, int ARow) {
  if (ARow == 0) return;
  TakeChosenColour(ColorDialog1, StringGrid1, CircleCol::kColour, scene_.circles, ACol, ARow);
  Redraw();
}

void MainWindow::StringGrid2SelectCell(int ACol, int ARow) {
  if (ARow == 0) return;
  TakeChosenColour(ColorDialog1, StringGrid2, LineCol::kColour, scene_.lines, ACol, ARow);
  Redraw();
}

void MainWindow::StringGrid3SelectCell(int ACol, int ARow) {
  if (ARow == 0) return;
  TakeChosenColour(ColorDialog1, StringGrid3, LabelCol::kColour, scene_.labels, ACol, ARow);
  Redraw();
}

// --- Settlement limits and evaluation -------------------------------------------------------

void MainWindow::Edit3Change() {
  GridTable<StringGrid> table(*StringGrid1);
  CircleLimitPass(scene_, table, Edit3->text());
  Redraw();
}

void MainWindow::Edit4Change() {
  GridTable<StringGrid> table(*StringGrid2);
  LineLimitPass(scene_, table, Edit4->text());
  Redraw();
}

// --- Deleting figures -----------------------------------------------------------------------

template <class Figure>
void MainWindow::DeleteSelectedRows(StringGrid* grid, std::vector<Figure>& list,
                                    void (MainWindow::*addRow)(StringGrid*, const Figure&)) {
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
    // Every cycle loses the figures' values with them.
    for (std::size_t i = last; i >= first; --i) {
      if constexpr (std::is_same_v<Figure, TCircle>) EraseCircleRow(scene_, i - 1);
      if constexpr (std::is_same_v<Figure, TLine>) EraseLineRow(scene_, i - 1);
    }
  }
  Redraw();
  ClearTable(grid);
  for (const Figure& figure : list) (this->*addRow)(grid, figure);
}

void MainWindow::N1Click() {
  DeleteSelectedRows(StringGrid1, scene_.circles, &MainWindow::AddCircleRow);
  TakePointSettlements();
}

void MainWindow::N2Click() {
  DeleteSelectedRows(StringGrid2, scene_.lines, &MainWindow::AddLineRow);
}

void MainWindow::N3Click() {
  DeleteSelectedRows(StringGrid3, scene_.labels, &MainWindow::AddLabelRow);
}

// --- Scale calibration ----------------------------------------------------------------------

void MainWindow::ShowZeroLengthMessage() {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  QStringLiteral("Линия нулевой длины не может быть единицей длины."),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ZeroLengthBox"));
  box.exec();
}

void MainWindow::FirstLineLengh1Click() {
  if (scene_.lines.empty()) return;
  // A line whose ends coincide gives no finite unit; the user is told before being asked
  // for a length that could not be used.
  if (LinePixelLength(scene_.lines.front()) == 0.0) {
    ShowZeroLengthMessage();
    return;
  }
  ShowModal(program_.firstLineLengthWindow);
  // Taken after the dialog: the line is the oldest one in the scene at this moment. The dialog
  // is modal, so it is still the line checked above; the test only keeps a division by zero
  // out for certain.
  if (scene_.lines.empty()) return;
  const double len = LinePixelLength(scene_.lines.front());
  if (len == 0.0) return;
  // A text that is not a number stops here with the conversion message; unitLength stays.
  const double L = StrToFloat(program_.firstLineLengthWindow->Edit1->text());
  // A length of 0 or below is taken as typed: the scale bar then reads 0 or a negative
  // number and the lines are evaluated with it (see EvaluateLineRow).
  scene_.unitLength = L / len;
  // Setting the field runs its change handler when the text changes, which reads the value
  // back (rounded to 15 significant digits) and re-evaluates the lines.
  program_.settingsWindow->Edit5->setText(RealToQText(scene_.unitLength));
}

void MainWindow::N4Click() {
  if (StringGrid2->RowCount() == 1) return;
  bool zeroLength = false;
  // From the bottom selected row up: each line becomes the unit in turn and the top one wins.
  for (int i = StringGrid2->Selection().bottom; i >= StringGrid2->Selection().top; --i) {
    const TLine* line = FigureOfRow(scene_.lines, i);
    if (line == nullptr) continue;
    const double len = LinePixelLength(*line);
    if (len == 0.0) {
      zeroLength = true;
      continue;
    }
    program_.settingsWindow->Edit5->setText(RealToQText(1.0 / len));
    // Also when the text was already the same: the value is stored and the lines evaluated.
    program_.settingsWindow->Edit5Change();
  }
  Redraw();
  if (zeroLength) ShowZeroLengthMessage();
}

void MainWindow::SettingsFieldEdited() { MarkDisagreements(); }

void MainWindow::TakeMarkerOff() {
  cursorMarker_.Restore(Image1->Canvas(), scene_.cursorSize);
  cursorMarker_.Discard();
  Image1->Invalidate();
}

void MainWindow::SetCursorSize(int size) { scene_.cursorSize = size; }

void MainWindow::SetCursorColor(TColor color) {
  scene_.cursorColor = color;
  Redraw();
}

void MainWindow::SetUnitLength(double length) {
  scene_.unitLength = length;
  Edit4Change();
}

void MainWindow::ReturnFromSettings() {
  activateWindow();
  OpenButton->setFocus();
}
