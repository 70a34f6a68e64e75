// The rules of the figure tables without a window: a table held in memory stands for the grid.

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "core/Checks.h"
#include "core/NumberText.h"
#include "core/Scene.h"
#include "core/TableAccess.h"
#include "core/TableColumns.h"
#include "core/TableRules.h"

namespace {

// 123 is none of the four band colours these tests meet as cell texts (32768, 65535, 33023 and
// 255), so a figure that still has kStart was not coloured by a rule.
constexpr TColor kStart = 123;  // the colour every figure is created with here

// One circle (value 7) in row 1, as the append routine shows it.
struct CircleFixture {
  // Circle 0 of the scene belongs to table row 1, because row 0 is the header. The tests rely on
  // this shift by one throughout.
  Scene scene;
  TextTable table{CircleCol::kCount};
  CircleFixture() {
    scene.AddCircle({5, 5, 4, kStart, 7});
    // Two rows are the header and one data row. The row has to exist before the loop below fills
    // it.
    table.setRowCount(2);
    const QStringList row{"1", "4", "123", "7"};
    for (int c = 0; c < CircleCol::kCount; ++c) table.setCell(c, 1, row[c]);
  }
};

// A line of 50 pixels (real length 1000 with unit length 20) with settlements 12 and 2.
struct LineFixture {
  // The ends are (0, 0) and (30, 40), so the pixel length is the root of 900 + 1600, which is 50.
  // Times the unit length 20 that gives 1000, the divisor of every N expected from this fixture.
  Scene scene;
  TextTable table{LineCol::kCount};
  explicit LineFixture(double s1 = 12, double s2 = 2) {
    scene.AddLine({0, 0, 30, 40, 3, kStart, s1, s2});
    scene.unitLength = 20.0;
    table.setRowCount(2);
    // Both settlement cells stay empty unless both settlements are set. With 12 and kNotSet the
    // figure holds 12 while its cell shows nothing. The N cell always starts empty, so a text
    // found there later was written after the set-up.
    const bool shown = s1 != kNotSet && s2 != kNotSet;
    const QStringList row{"3", "123", shown ? RealToQText(s1) : QString(),
                          shown ? RealToQText(s2) : QString(), ""};
    for (int c = 0; c < LineCol::kCount; ++c) table.setCell(c, 1, row[c]);
  }
};

// Gathers the cells into one list, so that a whole row can be compared in a single check.
QStringList RowOf(const TableAccess& table, int row, int columns) {
  QStringList texts;
  for (int c = 0; c < columns; ++c) texts << table.cell(c, row);
  return texts;
}

}  // namespace

// One keystroke into a circles cell: what the circle holds after it, what the colour cell
// shows, and whether the picture is redrawn.
TEST(EditCircleCell, Keystrokes) {
  struct Case {
    const char* what;
    int col;
    QString text;
    QString limit;
    // The expected return value. It is false when a needed text does not parse, and true even for
    // the number column, where nothing in the circle changes.
    bool redraw;
    int radius;
    TColor colour;
    double value;
    // Expected text of the colour cell after the call. It is not used for the case that types into
    // the colour column itself.
    QString colourCell;
  };
  // With limit 10, 2 and 3.3 are green, 6.6 is yellow, 7 is orange and 10 itself is red. The value
  // 0 falls into no band, so the colour comes from the colour cell, here 123. An empty limit box
  // refuses the edit as a whole: the typed 2 is not stored and the circle keeps 7.
  const Case cases[] = {
      {"radius", CircleCol::kRadius, "9", "10", true, 9, kStart, 7, "123"},
      {"negative radius is taken as typed", CircleCol::kRadius, "-3", "10", true, -3, kStart, 7,
       "123"},
      {"radius that does not parse", CircleCol::kRadius, "9x", "10", false, 4, kStart, 7, "123"},
      {"real into an integer column", CircleCol::kRadius, "2.5", "10", false, 4, kStart, 7, "123"},
      {"colour typed", CircleCol::kColour, "255", "10", true, 4, 255, 7, "123"},
      {"number column changes nothing", CircleCol::kNumber, "77", "10", true, 4, kStart, 7, "123"},
      {"value green", CircleCol::kValue, "2", "10", true, 4, kBandGreen, 2, "32768"},
      {"value 3.3 still green", CircleCol::kValue, "3.3", "10", true, 4, kBandGreen, 3.3, "32768"},
      {"value 6.6 still yellow", CircleCol::kValue, "6.6", "10", true, 4, kBandYellow, 6.6,
       "65535"},
      {"value orange", CircleCol::kValue, "7", "10", true, 4, kBandOrange, 7, "33023"},
      {"value red at the limit", CircleCol::kValue, "10", "10", true, 4, kBandRed, 10, "255"},
      {"zero keeps the colour", CircleCol::kValue, "0", "10", true, 4, kStart, 0, "123"},
      {"comma does not parse", CircleCol::kValue, "5,9", "10", false, 4, kStart, 7, "123"},
      {"empty does not parse", CircleCol::kValue, "", "10", false, 4, kStart, 7, "123"},
      {"limit box empty", CircleCol::kValue, "2", "", false, 4, kStart, 7, "123"},
      {"limit 0 makes it red", CircleCol::kValue, "0.5", "0", true, 4, kBandRed, 0.5, "255"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh circle and table, so no case depends on what an earlier one left
    // behind.
    CircleFixture f;
    // The cell is filled before the call, so that the table and the text argument agree when the
    // rule runs.
    f.table.setCell(c.col, 1, c.text);
    EXPECT_EQ(EditCircleCell(f.scene, f.table, c.col, 1, c.text, c.limit), c.redraw) << c.what;
    const TCircle& circle = f.scene.circles[0];
    EXPECT_EQ(circle.radius, c.radius) << c.what;
    EXPECT_EQ(circle.color, c.colour) << c.what;
    EXPECT_EQ(circle.value, c.value) << c.what;
    EXPECT_EQ(f.table.cell(CircleCol::kColour, 1),
              c.col == CircleCol::kColour ? c.text : c.colourCell)
        << c.what;
  }
}

// The value must stay 7 and not become 0: a colour cell that cannot be read has to be noticed
// before the new value is stored, or the figure would be left half changed.
TEST(EditCircleCell, ColourCellThatDoesNotParseStopsBeforeTheValue) {
  CircleFixture f;
  f.table.setCell(CircleCol::kColour, 1, "red");
  // No band for 0: the colour comes from the cell, which does not parse.
  EXPECT_FALSE(EditCircleCell(f.scene, f.table, CircleCol::kValue, 1, "0", "10"));
  EXPECT_EQ(f.scene.circles[0].value, 7.0);
  EXPECT_EQ(f.scene.circles[0].color, kStart);
}

// The scene holds one circle and no lines or labels. Row 0 is the header, row 2 lies past the last
// circle and -1 is below the table, so none of them leads to a figure, and each call must return
// false without touching the circle.
TEST(EditCells, RowsWithoutFigureChangeNothing) {
  CircleFixture f;
  for (int row : {0, 2, -1}) {
    EXPECT_FALSE(EditCircleCell(f.scene, f.table, CircleCol::kRadius, row, "9", "10")) << row;
    EXPECT_FALSE(EditLineCell(f.scene, f.table, LineCol::kWidth, row, "9", "10")) << row;
    EXPECT_FALSE(EditLabelCell(f.scene, LabelCol::kSize, row, "9")) << row;
  }
  EXPECT_EQ(f.scene.circles[0].radius, 4);
}

// One keystroke into a lines cell.
TEST(EditLineCell, Keystrokes) {
  struct Case {
    const char* what;
    // Settlements the line starts with. kNotSet in either one leaves both cells of the row empty.
    double s1, s2;  // before
    int col;
    QString text;
    QString limit;
    bool redraw;
    int width;
    TColor colour;
    // Settlements the line must hold afterwards. They can change even when the call returns false,
    // unlike a circle's value.
    double after1, after2;
    QString ratioCell;
  };
  // N is the settlement difference over the length 1000: 12 and 2 give 0.01, which is green
  // against 10. Equal settlements give N = 0, which is written to the cell but has no band, so the
  // colour stays. An empty limit box makes the call fail only when both settlements are set; with
  // one of them not set there is nothing to evaluate, and the call returns true.
  const Case cases[] = {
      {"width", 12, 2, LineCol::kWidth, "8", "10", true, 8, kStart, 12, 2, ""},
      {"width that does not parse", 12, 2, LineCol::kWidth, "", "10", false, 3, kStart, 12, 2, ""},
      {"colour", 12, 2, LineCol::kColour, "255", "10", true, 3, 255, 12, 2, ""},
      {"N column changes nothing", 12, 2, LineCol::kRatio, "5", "10", true, 3, kStart, 12, 2, "5"},
      // |22 - 2| / 1000 = 0.02 against D = 0.02: red.
      {"first settlement evaluates", 12, 2, LineCol::kSettlement1, "22", "0.02", true, 3, kBandRed,
       22, 2, "0.02"},
      {"second settlement evaluates", 12, 2, LineCol::kSettlement2, "2", "10", true, 3, kBandGreen,
       12, 2, "0.01"},
      {"equal settlements keep the colour", 12, 2, LineCol::kSettlement2, "12", "10", true, 3,
       kStart, 12, 12, "0"},
      {"stored although the limit box is empty", 12, 2, LineCol::kSettlement1, "22", "", false, 3,
       kStart, 22, 2, ""},
      {"other settlement not set: stored, not evaluated", 12, kNotSet, LineCol::kSettlement1, "5",
       "", true, 3, kStart, 5, kNotSet, ""},
      {"-1 stored as not set", 12, 2, LineCol::kSettlement2, "-1", "10", true, 3, kStart, 12,
       kNotSet, ""},
      {"settlement that does not parse", 12, 2, LineCol::kSettlement1, "-", "10", false, 3, kStart,
       12, 2, ""},
  };
  for (const Case& c : cases) {
    LineFixture f(c.s1, c.s2);
    f.table.setCell(c.col, 1, c.text);
    EXPECT_EQ(EditLineCell(f.scene, f.table, c.col, 1, c.text, c.limit), c.redraw) << c.what;
    const TLine& line = f.scene.lines[0];
    EXPECT_EQ(line.width, c.width) << c.what;
    EXPECT_EQ(line.color, c.colour) << c.what;
    EXPECT_EQ(line.settlement1, c.after1) << c.what;
    EXPECT_EQ(line.settlement2, c.after2) << c.what;
    // An empty expected text means that no N was written, since the fixture leaves this cell
    // empty.
    EXPECT_EQ(f.table.cell(LineCol::kRatio, 1), c.ratioCell) << c.what;
  }
}

// The real length becomes 0 in two ways: both ends on the same pixel, or a unit length of 0. N
// would then be a division by zero, so the row has to be left alone.
TEST(EvaluateLineRow, LineWithoutRealLengthKeepsItsRow) {
  for (const bool samePixel : {true, false}) {
    LineFixture f;
    if (samePixel)
      f.scene.lines[0].x2 = 0, f.scene.lines[0].y2 = 0;
    else
      f.scene.unitLength = 0;
    // A marker text tells a cell that was left alone from one that was cleared or rewritten.
    f.table.setCell(LineCol::kRatio, 1, "old");
    // The settlements 100 and 0 differ, so only the missing length can hold the evaluation back.
    // That still counts as success, not as a text that failed to parse.
    EXPECT_TRUE(EvaluateLineRow(f.scene, f.table, 1, 100, 0, 10)) << samePixel;
    EXPECT_EQ(f.table.cell(LineCol::kRatio, 1), "old") << samePixel;
    EXPECT_EQ(f.table.cell(LineCol::kColour, 1), "123") << samePixel;
    EXPECT_EQ(f.scene.lines[0].color, kStart) << samePixel;
  }
}

TEST(EditLabelCell, Keystrokes) {
  struct Case {
    int col;
    QString text;
    bool redraw;
    int size;
    TColor colour;
  };
  // The size starts at 10, so for "1e1" only the false return shows that the text was refused and
  // not read as ten. Column 5 is outside the two label columns: its text is not parsed, and the
  // call returns true.
  const Case cases[] = {
      {LabelCol::kSize, "14", true, 14, kStart},
      {LabelCol::kSize, "1e1", false, 10, kStart},
      {LabelCol::kColour, "255", true, 10, 255},
      {LabelCol::kColour, "", false, 10, kStart},
      {5, "x", true, 10, kStart},
  };
  for (const Case& c : cases) {
    Scene sc;
    sc.AddLabel({1, 1, "a", 10, kStart});
    EXPECT_EQ(EditLabelCell(sc, c.col, 1, c.text), c.redraw) << c.text.toStdString();
    EXPECT_EQ(sc.labels[0].size, c.size) << c.text.toStdString();
    EXPECT_EQ(sc.labels[0].color, c.colour) << c.text.toStdString();
  }
}

// The limit box passes read the settlements from the cells, skip rows that do not parse, and
// keep the last limit that parsed.
TEST(LimitPasses, CirclesFromTheCells) {
  Scene s;
  TextTable table(CircleCol::kCount);
  // Row 4 pairs the settlement 0, which has no band, with a colour cell that does not parse, so no
  // colour can be found for it.
  const std::vector<QStringList> rows{
      {"1", "4", "123", "2"}, {"2", "4", "123", ""}, {"3", "4", "123", "12"}, {"4", "4", "x", "0"}};
  table.setRowCount(static_cast<int>(rows.size()) + 1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The figures hold 99 while the cells hold other numbers. Against 10 a 99 would be red, so a
    // green first circle proves that the pass used the cell.
    s.AddCircle({0, 0, 4, kStart, 99});
    for (int c = 0; c < CircleCol::kCount; ++c)
      table.setCell(c, static_cast<int>(r) + 1, rows[r][c]);
  }
  CircleLimitPass(s, table, "");  // does not parse: the scene's 10 is used
  EXPECT_EQ(s.maxSettlement, 10.0);
  EXPECT_EQ(s.circles[0].color, kBandGreen);
  EXPECT_EQ(s.circles[1].color, kStart);  // empty cell: skipped
  EXPECT_EQ(s.circles[2].color, kBandRed);
  EXPECT_EQ(s.circles[3].color, kStart);  // colour cell does not parse
  CircleLimitPass(s, table, "1");
  // Against 1 the settlement 2 is over the limit, but against 12 it is about 0.17 of it and green
  // again. Nothing of the intermediate keystroke may remain.
  CircleLimitPass(s, table, "12");  // typing 12 is as entering 12 at once
  EXPECT_EQ(s.maxSettlement, 12.0);
  EXPECT_EQ(s.circles[0].color, kBandGreen);
  EXPECT_EQ(s.circles[2].color, kBandRed);
  EXPECT_EQ(table.cell(CircleCol::kColour, 3), "255");
  for (const TCircle& c : s.circles) EXPECT_EQ(c.value, 99.0);  // values are not read
}

TEST(LimitPasses, LinesFromTheCells) {
  LineFixture f(kNotSet, kNotSet);  // the figure's settlements are not consulted
  f.table.setCell(LineCol::kSettlement1, 1, "12");
  f.table.setCell(LineCol::kSettlement2, 1, "2");
  LineLimitPass(f.scene, f.table, "0.02");
  EXPECT_EQ(f.scene.maxSettlementDiff, 0.02);
  // |12 - 2| / 1000 = 0.01, which is half of the limit 0.02 and therefore yellow.
  EXPECT_EQ(f.table.cell(LineCol::kRatio, 1), "0.01");
  EXPECT_EQ(f.scene.lines[0].color, kBandYellow);
  LineLimitPass(f.scene, f.table, "-");
  EXPECT_EQ(f.scene.maxSettlementDiff, 0.02);
  // With both cells filled, 0.01 against the limit 10 would turn green, so a line that stays
  // yellow shows that its row was skipped.
  f.table.setCell(LineCol::kSettlement2, 1, "");
  LineLimitPass(f.scene, f.table, "10");
  EXPECT_EQ(f.scene.lines[0].color, kBandYellow);  // skipped: a settlement cell is empty
}

// Rows read back from the spreadsheet go into the figures as if the changed cells were typed.
TEST(ApplyReadBackRows, ChangedCellsAreTyped) {
  CircleFixture f;
  // The second circle has no settlement and an empty cell for it. The sheet returns the same empty
  // text, which must count as unchanged and not as an entry that fails to parse.
  f.scene.AddCircle({9, 9, 4, 255, kNotSet});
  f.table.setRowCount(3);
  const QStringList second{"2", "4", "255", ""};
  for (int c = 0; c < CircleCol::kCount; ++c) f.table.setCell(c, 2, second[c]);

  // Row 1: the settlement becomes 11.5 (red against 10); row 2 unchanged; two rows more.
  const std::vector<QStringList> sheet{
      {"1", "4", "123", "11.5"}, {"2", "4", "255", ""}, {"3", "5", "1", "1"}, {"4", "5", "1", "1"}};
  // The result is the number of sheet rows that have no table row: four rows against two data rows
  // give 2. They are reported only, and neither the table nor the scene grows.
  EXPECT_EQ(ApplyReadBackRows(f.scene, FigureTable::Circles, f.table, sheet, "10"), 2);
  EXPECT_EQ(f.scene.circles.size(), 2u);
  EXPECT_EQ(f.scene.circles[0].value, 11.5);
  EXPECT_EQ(f.scene.circles[0].color, kBandRed);
  EXPECT_EQ(f.scene.circles[1].value, kNotSet);
  EXPECT_EQ(f.table.rowCount(), 3);
  // The sheet still says 123 for the colour, as the table did, so that cell is not typed again and
  // the 255 of the red band stays.
  EXPECT_EQ(RowOf(f.table, 1, CircleCol::kCount), (QStringList{"1", "4", "255", "11.5"}));
}

TEST(ApplyReadBackRows, ColourOfTheSheetThenTheBand) {
  LineFixture f;
  // Colour and both settlements changed: the band of the new N wins over the sheet's colour.
  const std::vector<QStringList> sheet{{"7", "65280", "0", "20", ""}};
  EXPECT_EQ(ApplyReadBackRows(f.scene, FigureTable::Lines, f.table, sheet, "0.02"), 0);
  // A reference, so the check after the second call below sees the line as that call left it.
  const TLine& l = f.scene.lines[0];
  EXPECT_EQ(l.width, 7);
  EXPECT_EQ(l.settlement1, 0.0);
  EXPECT_EQ(l.settlement2, 20.0);
  // The new settlements 0 and 20 give N = 20 / 1000 = 0.02, exactly the limit, which is already
  // red. The sheet's 65280 does not survive.
  EXPECT_EQ(l.color, kBandRed);
  // The N the evaluation wrote stays: the sheet's empty N is what the table showed before.
  EXPECT_EQ(f.table.cell(LineCol::kRatio, 1), "0.02");
  // An N typed into the sheet is only text, as typed into the table.
  EXPECT_EQ(ApplyReadBackRows(f.scene, FigureTable::Lines, f.table,
                              {{"7", "255", "0", "20", "typed"}}, "0.02"),
            0);
  // In the second sheet only N differs from the table, so no settlement is typed that would bring
  // a new evaluation.
  EXPECT_EQ(f.table.cell(LineCol::kRatio, 1), "typed");
  EXPECT_EQ(l.settlement2, 20.0);
}

TEST(ApplyReadBackRows, UnreadableCellsAndMissingRowsLeaveTheirFigures) {
  Scene sc;
  TextTable table(LabelCol::kCount);
  table.setRowCount(3);
  for (int r = 1; r <= 2; ++r) {
    sc.AddLabel({0, 0, "b", 10, kStart});
    table.setCell(LabelCol::kSize, r, "10");
    table.setCell(LabelCol::kColour, r, "123");
  }
  // One sheet row meets two data rows. The unreadable size does not stop the colour beside it from
  // being taken over, and row 2, for which the sheet has nothing, keeps its texts and its figure.
  EXPECT_EQ(ApplyReadBackRows(sc, FigureTable::Labels, table, {{"abc", "255"}}, ""), 0);
  EXPECT_EQ(sc.labels[0].size, 10);
  EXPECT_EQ(sc.labels[0].color, 255);
  EXPECT_EQ(table.cell(LabelCol::kSize, 1), "abc");  // shown, and marked as not agreeing
  EXPECT_TRUE(CellMismatch(sc, FigureTable::Labels, LabelCol::kSize, 1, "abc"));
  EXPECT_EQ(RowOf(table, 2, LabelCol::kCount), (QStringList{"10", "123"}));
}

// A text against the value it stands for.
TEST(Mismatch, TextsAgainstValues) {
  struct Case {
    const char* what;
    FigureTable kind;
    int col;
    QString text;
    bool mismatch;
    // True when the text cannot be read as a number of its column, false when it can be read but
    // gives another value.
    bool unreadable;
    // What the figure holds, as text; empty when the settlement is not set. It is compared only
    // where a mismatch is expected.
    QString held;
  };
  // Texts are compared by the number they stand for, so "7.0" agrees with 7. An empty cell agrees
  // only with a settlement that is not set: here the second settlement is not set, while the first
  // holds 12 and an empty text for it is a mismatch.
  const Case cases[] = {
      {"radius agrees", FigureTable::Circles, CircleCol::kRadius, "4", false, false, ""},
      {"radius differs", FigureTable::Circles, CircleCol::kRadius, "5", true, false, "4"},
      {"comma", FigureTable::Circles, CircleCol::kValue, "5,9", true, true, "7"},
      {"value written otherwise", FigureTable::Circles, CircleCol::kValue, "7.0", false, false, ""},
      {"value emptied", FigureTable::Circles, CircleCol::kValue, "", true, true, "7"},
      {"number column is not a field", FigureTable::Circles, CircleCol::kNumber, "x", false, false,
       ""},
      {"not set shown empty", FigureTable::Lines, LineCol::kSettlement2, "", false, false, ""},
      {"not set typed as -1", FigureTable::Lines, LineCol::kSettlement2, "-1", false, false, ""},
      {"not set, text typed", FigureTable::Lines, LineCol::kSettlement2, "abc", true, true, ""},
      {"one settlement shown empty", FigureTable::Lines, LineCol::kSettlement1, "", true, true,
       "12"},
      {"N is not a field", FigureTable::Lines, LineCol::kRatio, "abc", false, false, ""},
      {"label size", FigureTable::Labels, LabelCol::kSize, "1e1", true, true, "10"},
  };
  for (const Case& c : cases) {
    // One figure of each kind, so that row 1 exists whichever table a case asks about.
    Scene sc;
    sc.AddCircle({0, 0, 4, kStart, 7});
    sc.AddLine({0, 0, 30, 40, 3, kStart, 12, kNotSet});
    sc.AddLabel({0, 0, "a", 10, kStart});
    const auto m = CellMismatch(sc, c.kind, c.col, 1, c.text);
    // This has to be an ASSERT: the lines below read through the optional, which must not happen
    // when it is empty.
    ASSERT_EQ(m.has_value(), c.mismatch) << c.what;
    if (!m) continue;
    EXPECT_EQ(m->unreadable, c.unreadable) << c.what;
    EXPECT_EQ(m->held, c.held) << c.what;
    EXPECT_TRUE(CellMismatchText(*m).contains(c.held.isEmpty() ? "не задано" : c.held)) << c.what;
  }
  // An empty scene has no figure in row 1, so there is nothing the text could disagree with,
  // unreadable or not.
  EXPECT_FALSE(CellMismatch(Scene{}, FigureTable::Circles, CircleCol::kRadius, 1, "x"));
}

TEST(Mismatch, FieldsShowAlikeAtFifteenDigits) {
  // The text is not the same double as 1.0 / 3.0, but both look alike at fifteen digits. "0.33"
  // below does not and is reported.
  EXPECT_FALSE(RealMismatch("0.333333333333333", 1.0 / 3.0, false));
  EXPECT_FALSE(RealMismatch("10", 10.0, false));
  EXPECT_TRUE(RealMismatch("", 10.0, false));
  EXPECT_TRUE(RealMismatch("0.33", 1.0 / 3.0, false));
  EXPECT_FALSE(IntMismatch("255", 255));
  // The number is equal, but a whole number field does not accept a decimal point, so the text
  // counts as unreadable.
  EXPECT_TRUE(IntMismatch("255.0", 255)->unreadable);
  EXPECT_TRUE(FieldMismatchText(*IntMismatch("7", 5)).contains("5"));
}

TEST(Mismatch, ADecimalCommaIsNamed) {
  struct Case {
    const char* text;
    bool comma;
  } cases[] = {{"1,5", true},  {"-0,25", true}, {",5", true},   {"1,5,3", false},
               {"abc", false}, {"1;5", false},  {"1.5,", false}};
  // The comma is named only where a point in its place would give a number: "1,5" would be 1.5 and
  // ",5" would be .5, while "1,5,3" and "1.5," would still not parse. All seven texts are
  // unreadable as they stand.
  for (const Case& c : cases) {
    const auto m = RealMismatch(QString::fromUtf8(c.text), 1.0, true);
    ASSERT_TRUE(m && m->unreadable) << c.text;
    EXPECT_EQ(m->decimalComma, c.comma) << c.text;
    EXPECT_EQ(CellMismatchText(*m).contains("точка"), c.comma) << c.text;
    EXPECT_EQ(FieldMismatchText(*m).contains("точка"), c.comma) << c.text;
    EXPECT_TRUE(CellMismatchText(*m).contains("Фигура хранит: 1")) << c.text;
  }
  // A whole number column never takes a fraction, so a comma there is just unreadable.
  EXPECT_FALSE(IntMismatch("1,5", 1)->decimalComma);
}

TEST(TextTable, CopiesAndGrows) {
  CircleFixture f;
  TextTable copy(f.table, CircleCol::kCount);
  EXPECT_EQ(copy.rowCount(), 2);
  EXPECT_EQ(RowOf(copy, 1, CircleCol::kCount), RowOf(f.table, 1, CircleCol::kCount));
  copy.setRowCount(4);
  EXPECT_EQ(copy.cell(0, 3), "");
  // Column 9 is outside the four columns. The write is dropped and the read gives an empty text,
  // so neither one fails.
  copy.setCell(9, 3, "ignored");
  EXPECT_EQ(copy.cell(9, 3), "");
  // The header row cannot be removed: a count of 0 leaves one row, and no data rows.
  copy.setRowCount(0);
  EXPECT_EQ(copy.rowCount(), 1);
  EXPECT_EQ(copy.dataRows().size(), 0u);
}
