#pragma once
// The columns of the three figure tables. Row 0 of each table is its header; data row r stands
// for figure r - 1 of the matching scene list.

// Which of the three tables, and so which figure list, a table stands for.
enum class FigureTable { Circles, Lines, Labels };

namespace CircleCol {
inline constexpr int kNumber = 0;  // the row number; not stored in the figure
inline constexpr int kRadius = 1;
inline constexpr int kColour = 2;
inline constexpr int kValue = 3;  // the settlement measured at the point
inline constexpr int kCount = 4;
}  // namespace CircleCol

namespace LineCol {
inline constexpr int kWidth = 0;
inline constexpr int kColour = 1;
inline constexpr int kSettlement1 = 2;
inline constexpr int kSettlement2 = 3;
inline constexpr int kRatio = 4;  // N, written only by the evaluation; not stored in the figure
inline constexpr int kCount = 5;
}  // namespace LineCol

namespace LabelCol {
inline constexpr int kSize = 0;
inline constexpr int kColour = 1;
inline constexpr int kCount = 2;
}  // namespace LabelCol

// The number of columns of a table.
constexpr int ColumnCount(FigureTable table) {
  switch (table) {
    case FigureTable::Circles:
      return CircleCol::kCount;
    case FigureTable::Lines:
      return LineCol::kCount;
    case FigureTable::Labels:
      return LabelCol::kCount;
  }
  return 0;
}
