#pragma once
// The rules of the figure tables: what a keystroke in a cell does to its figure, the
// evaluation of a row against its settlement limit, the passes of the two limit boxes, the
// rows read back from the spreadsheet, and whether a text agrees with the value it stands for.
// They work on a TableAccess, so the window and the tests drive the same code.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/Scene.h"
#include "core/TableAccess.h"
#include "core/TableColumns.h"

// The figure that data row `row` stands for, or null when the row has none. The tables keep
// one row per figure, so this is null only for a table changed behind the lists' back; the
// edits then end as they do for text that does not parse.
template <class Figure>
Figure* FigureOfRow(std::vector<Figure>& list, int row) {
  if (row < 1 || static_cast<std::size_t>(row) > list.size()) return nullptr;
  return &list[static_cast<std::size_t>(row - 1)];
}
template <class Figure>
const Figure* FigureOfRow(const std::vector<Figure>& list, int row) {
  if (row < 1 || static_cast<std::size_t>(row) > list.size()) return nullptr;
  return &list[static_cast<std::size_t>(row - 1)];
}

// --- Editing figures in the tables ----------------------------------------------------------
// Each keystroke of a cell editor is a complete edit of cell (col, row), which already holds
// `text`. The text is parsed and stored in the figure of that row; a settlement is evaluated
// against the limit as its box shows it (`limitText`), not the scene's last parsed limit.
// Text that does not parse ends the edit where it is met: what was stored before stays stored.
// Each returns whether the edit ran to its end, that is, whether the picture is to be redrawn.
bool EditCircleCell(Scene& model, TableAccess& circles, int col, int row, const QString& text,
                    const QString& limitText);
bool EditLineCell(Scene& model, TableAccess& lines, int col, int row, const QString& text,
                  const QString& limitText);
bool EditLabelCell(Scene& model, int col, int row, const QString& text);
// The edit of the table `kind`; labels have no limit.
bool EditCell(Scene& model, FigureTable kind, TableAccess& table, int col, int row,
              const QString& text, const QString& limitText);

// --- Settlement limits and evaluation -------------------------------------------------------
// Row r of the circles table with the settlement v against the limit L: a band colour goes
// into the row's colour cell, and the circle's colour is taken from that cell. False when the
// colour cell does not hold an integer, so that the caller can stop there.
bool EvaluateCircleRow(Scene& model, TableAccess& circles, int r, double v, double L);
// Row r of the lines table: N from the settlements s1 and s2 into the "N" cell, its band
// colour against D into the colour cell, and the line's colour from that cell. A line without
// real length keeps its row as it was. False as for circles.
bool EvaluateLineRow(Scene& model, TableAccess& lines, int r, double s1, double s2, double D);

// The pass of a limit box whose text is now `limitText`: a limit that parses becomes the
// scene's limit; then every row whose settlement cells parse is evaluated against the scene's
// limit. The settlements are read from the cells, not from the figures.
void CircleLimitPass(Scene& model, TableAccess& circles, const QString& limitText);
void LineLimitPass(Scene& model, TableAccess& lines, const QString& limitText);

// --- Rows read back from the spreadsheet ----------------------------------------------------
// Applies the data rows read back from the spreadsheet to the figures of table `kind`: each
// cell whose text differs from what the table shows is typed into it through the cell-edit
// rules above, so that table, figures and picture agree as after typing. Rows beyond the
// figures cannot become figures (their positions are on the plan) and are dropped; table rows
// the sheet does not reach are left as they are. Returns how many rows were dropped.
int ApplyReadBackRows(Scene& model, FigureTable kind, TableAccess& table,
                      const std::vector<QStringList>& rows, const QString& limitText);

// --- Texts that do not agree with their values ----------------------------------------------
// A text that does not parse, or that stands for another number than the one the program
// holds; `held` is the held value as the program would show it.
struct Mismatch {
  bool unreadable = false;
  QString held;
  // Unreadable only for a decimal comma where the point belongs ("1,5"): the tooltip says so.
  bool decimalComma = false;
  // A line end that lies on a point and takes its settlement: the point's row number (else 0).
  int point = 0;
};
std::optional<Mismatch> IntMismatch(const QString& text, long long value);
// Reals agree when they show alike (15 significant digits). With `emptyIsNotSet`, the value
// −1 (not set) is held as an empty text, which agrees with it.
std::optional<Mismatch> RealMismatch(const QString& text, double value, bool emptyIsNotSet);
// Cell (col, row) of table `kind` against its figure; none for a column no figure field
// stands behind, or a row without a figure.
std::optional<Mismatch> CellMismatch(const Scene& model, FigureTable kind, int col, int row,
                                     const QString& text);
// The tooltip of a cell, and of a field of the main or the settings window.
QString CellMismatchText(const Mismatch& mismatch);
// For a settlement cell of the lines' table whose end lies on a point (in a project with
// cycles): that the end takes the point's settlement, which is typed in the points' table.
// Empty for any other cell.
QString LineEndNote(const Scene& model, int col, int row);
QString FieldMismatchText(const Mismatch& mismatch);
