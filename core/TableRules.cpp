#include "core/TableRules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/Checks.h"
#include "core/NumberText.h"

namespace {

// The integer or real of `text` into `field`; false, with the field untouched, when the text
// is not one.
bool StoreInt(const QString& text, std::int32_t& field) {
  const std::optional<int> v = QTextToInt(text);
  if (v) field = *v;
  return v.has_value();
}

bool StoreReal(const QString& text, double& field) {
  const std::optional<double> v = QTextToReal(text);
  if (v) field = *v;
  return v.has_value();
}

// The colour of a figure from the text of its row's colour cell.
bool TakeColourFromCell(const TableAccess& table, int colourCol, int r, TColor& colour) {
  return StoreInt(table.cell(colourCol, r), colour);
}

}  // namespace

// --- Editing figures in the tables ----------------------------------------------------------

bool EditCircleCell(Scene& model, TableAccess& circles, int col, int row, const QString& text,
                    const QString& limitText) {
  TCircle* c = FigureOfRow(model.circles, row);
  if (c == nullptr) return false;
  switch (col) {
    case CircleCol::kRadius:
      return StoreInt(text, c->radius);
    case CircleCol::kColour:
      return StoreInt(text, c->color);
    case CircleCol::kValue: {
      const auto L = QTextToReal(limitText);
      if (!L) return false;
      const auto v = QTextToReal(text);
      if (!v) return false;
      if (!EvaluateCircleRow(model, circles, row, *v, *L)) return false;
      c->value = *v;
      return true;
    }
    default:
      return true;
  }
}

bool EditLineCell(Scene& model, TableAccess& lines, int col, int row, const QString& text,
                  const QString& limitText) {
  TLine* l = FigureOfRow(model.lines, row);
  if (l == nullptr) return false;
  switch (col) {
    case LineCol::kWidth:
      return StoreInt(text, l->width);
    case LineCol::kColour:
      return StoreInt(text, l->color);
    case LineCol::kSettlement1:
    case LineCol::kSettlement2: {
      // An end on a point takes the point's settlement; what is typed there is not taken.
      if (PointUnderLineEnd(model, *l, col == LineCol::kSettlement1 ? 0 : 1)) return false;
      if (!StoreReal(text, col == LineCol::kSettlement1 ? l->settlement1 : l->settlement2))
        return false;
      // The settlement is stored before the limit is read: with no limit in the box the line
      // holds the new value but is neither evaluated nor redrawn.
      if (l->settlement1 == kNotSet || l->settlement2 == kNotSet) return true;
      const auto D = QTextToReal(limitText);
      if (!D) return false;
      return EvaluateLineRow(model, lines, row, l->settlement1, l->settlement2, *D);
    }
    default:
      return true;
  }
}

bool EditLabelCell(Scene& model, int col, int row, const QString& text) {
  TOurLabel* b = FigureOfRow(model.labels, row);
  if (b == nullptr) return false;
  switch (col) {
    case LabelCol::kSize:
      return StoreInt(text, b->size);
    case LabelCol::kColour:
      return StoreInt(text, b->color);
    default:
      return true;
  }
}

bool EditCell(Scene& model, FigureTable kind, TableAccess& table, int col, int row,
              const QString& text, const QString& limitText) {
  switch (kind) {
    case FigureTable::Circles:
      return EditCircleCell(model, table, col, row, text, limitText);
    case FigureTable::Lines:
      return EditLineCell(model, table, col, row, text, limitText);
    case FigureTable::Labels:
      return EditLabelCell(model, col, row, text);
  }
  return false;
}

// --- Settlement limits and evaluation -------------------------------------------------------

bool EvaluateCircleRow(Scene& model, TableAccess& circles, int r, double v, double L) {
  if (const auto colour = BandColour(v, L))
    circles.setCell(CircleCol::kColour, r, IntToQText(*colour));
  // The colour comes from the cell whether or not a band wrote it: a colour typed or chosen
  // before stays when v has no band.
  TColor colour = 0;
  if (!TakeColourFromCell(circles, CircleCol::kColour, r, colour)) return false;
  if (TCircle* c = FigureOfRow(model.circles, r)) c->color = colour;
  return true;
}

bool EvaluateLineRow(Scene& model, TableAccess& lines, int r, double s1, double s2, double D) {
  TLine* l = FigureOfRow(model.lines, r);
  if (l == nullptr) return true;
  // No real length (ends on one pixel, or a unit length of 0): N has no value, and the row
  // keeps its N, its colour cell and its line's colour. A negative unit length gives a
  // negative N, which is shown as it is and has no band.
  const std::optional<double> N = SettlementRatio(*l, s1, s2, model.unitLength);
  if (!N) return true;
  lines.setCell(LineCol::kRatio, r, RealToQText(*N));
  if (const auto colour = BandColour(*N, D))
    lines.setCell(LineCol::kColour, r, IntToQText(*colour));
  return TakeColourFromCell(lines, LineCol::kColour, r, l->color);
}

void CircleLimitPass(Scene& model, TableAccess& circles, const QString& limitText) {
  // A limit that does not parse (an empty box, a lone minus sign while typing) leaves
  // maxSettlement as it was, and the pass uses that last limit that parsed: the colours in
  // the table always belong to a limit the user has seen in the box.
  if (const auto L = QTextToReal(limitText)) model.maxSettlement = *L;
  const double L = model.maxSettlement;
  for (int r = 1; r < circles.rowCount(); ++r) {
    const auto v = QTextToReal(circles.cell(CircleCol::kValue, r));
    if (!v) continue;
    EvaluateCircleRow(model, circles, r, *v, L);
  }
}

void LineLimitPass(Scene& model, TableAccess& lines, const QString& limitText) {
  if (const auto D = QTextToReal(limitText)) model.maxSettlementDiff = *D;
  const double D = model.maxSettlementDiff;
  for (int r = 1; r < lines.rowCount(); ++r) {
    const auto s1 = QTextToReal(lines.cell(LineCol::kSettlement1, r));
    if (!s1) continue;
    const auto s2 = QTextToReal(lines.cell(LineCol::kSettlement2, r));
    if (!s2) continue;
    EvaluateLineRow(model, lines, r, *s1, *s2, D);
  }
}

// --- Rows read back from the spreadsheet ----------------------------------------------------

int ApplyReadBackRows(Scene& model, FigureTable kind, TableAccess& table,
                      const std::vector<QStringList>& rows, const QString& limitText) {
  std::size_t figures = 0;
  switch (kind) {
    case FigureTable::Circles:
      figures = model.circles.size();
      break;
    case FigureTable::Lines:
      figures = model.lines.size();
      break;
    case FigureTable::Labels:
      figures = model.labels.size();
      break;
  }
  const std::size_t applied =
      std::min({rows.size(), figures, static_cast<std::size_t>(std::max(table.rowCount() - 1, 0))});
  const int columns = ColumnCount(kind);
  for (std::size_t i = 0; i < applied; ++i) {
    const int r = static_cast<int>(i) + 1;
    const QStringList& row = rows[i];
    // Left to right, as a user would type them: a settlement is evaluated after the colour
    // cell of its row has taken the sheet's colour.
    // What the row showed before: a cell the evaluation has just written is no edit of the
    // user's.
    QStringList shown;
    for (int c = 0; c < columns; ++c) shown << table.cell(c, r);
    for (int c = 0; c < columns && c < row.size(); ++c) {
      if (row[c] == shown[c]) continue;
      table.setCell(c, r, row[c]);
      EditCell(model, kind, table, c, r, row[c], limitText);
    }
  }
  return rows.size() > figures ? static_cast<int>(rows.size() - figures) : 0;
}

// --- Texts that do not agree with their values ----------------------------------------------

std::optional<Mismatch> IntMismatch(const QString& text, long long value) {
  const auto v = QTextToInt(text);
  if (v && *v == value) return std::nullopt;
  return Mismatch{!v.has_value(), IntToQText(value)};
}

std::optional<Mismatch> RealMismatch(const QString& text, double value, bool emptyIsNotSet) {
  const QString held = emptyIsNotSet && value == kNotSet ? QString() : RealToQText(value);
  if (emptyIsNotSet && text.isEmpty() && held.isEmpty()) return std::nullopt;
  const auto v = QTextToReal(text);
  if (v && RealToQText(*v) == RealToQText(value)) return std::nullopt;
  const bool comma = !v && text.count(QLatin1Char(',')) == 1 &&
                     QTextToReal(QString(text).replace(QLatin1Char(','), QLatin1Char('.')));
  return Mismatch{!v.has_value(), held, comma};
}

std::optional<Mismatch> CellMismatch(const Scene& model, FigureTable kind, int col, int row,
                                     const QString& text) {
  switch (kind) {
    case FigureTable::Circles: {
      const TCircle* c = FigureOfRow(model.circles, row);
      if (c == nullptr) return std::nullopt;
      if (col == CircleCol::kRadius) return IntMismatch(text, c->radius);
      if (col == CircleCol::kColour) return IntMismatch(text, c->color);
      if (col == CircleCol::kValue) return RealMismatch(text, c->value, true);
      return std::nullopt;
    }
    case FigureTable::Lines: {
      const TLine* l = FigureOfRow(model.lines, row);
      if (l == nullptr) return std::nullopt;
      if (col == LineCol::kWidth) return IntMismatch(text, l->width);
      if (col == LineCol::kColour) return IntMismatch(text, l->color);
      if (col != LineCol::kSettlement1 && col != LineCol::kSettlement2) return std::nullopt;
      const int end = col == LineCol::kSettlement1 ? 0 : 1;
      std::optional<Mismatch> m =
          RealMismatch(text, end == 0 ? l->settlement1 : l->settlement2, true);
      if (m) {
        if (const std::optional<std::size_t> point = PointUnderLineEnd(model, *l, end)) {
          m->point = static_cast<int>(*point) + 1;
        }
      }
      return m;
    }
    case FigureTable::Labels: {
      const TOurLabel* b = FigureOfRow(model.labels, row);
      if (b == nullptr) return std::nullopt;
      if (col == LabelCol::kSize) return IntMismatch(text, b->size);
      if (col == LabelCol::kColour) return IntMismatch(text, b->color);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

QString HeldText(const Mismatch& mismatch) {
  return mismatch.held.isEmpty() ? QStringLiteral("не задано") : mismatch.held;
}

QString UnreadableText(const Mismatch& mismatch) {
  if (!mismatch.unreadable) return {};
  if (mismatch.decimalComma) {
    return QStringLiteral(
        "Текст не читается как число: дробную часть отделяет точка, не запятая. ");
  }
  return QStringLiteral("Текст не читается как число. ");
}

QString PointEndText(int point) {
  return QStringLiteral(
             "Этот конец линии лежит на точке %1 и берёт её осадку; её вводят в таблице точек.")
      .arg(point);
}

}  // namespace

QString CellMismatchText(const Mismatch& mismatch) {
  const QString text =
      UnreadableText(mismatch) + QStringLiteral("Фигура хранит: %1").arg(HeldText(mismatch));
  if (mismatch.point == 0) return text;
  return text + QLatin1Char('\n') + PointEndText(mismatch.point);
}

QString FieldMismatchText(const Mismatch& mismatch) {
  return UnreadableText(mismatch) +
         QStringLiteral("Программа использует: %1").arg(HeldText(mismatch));
}

QString LineEndNote(const Scene& model, int col, int row) {
  if (col != LineCol::kSettlement1 && col != LineCol::kSettlement2) return {};
  const TLine* l = FigureOfRow(model.lines, row);
  if (l == nullptr) return {};
  const std::optional<std::size_t> point =
      PointUnderLineEnd(model, *l, col == LineCol::kSettlement1 ? 0 : 1);
  return point ? PointEndText(static_cast<int>(*point) + 1) : QString();
}
