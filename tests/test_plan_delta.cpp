// The plan delta of the undo history on plain states: the difference of two plans applied
// either way gives back each of them, holds only the span that changed, and joins keystrokes of
// one span into one delta.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/PlanDelta.h"

namespace {

using undo::PlanDelta;
using undo::PlanState;

// Just x and the value vary between circles. Plan spaces x by 10, so a circle's x tells which
// point it was.
TCircle Circle(int x, double value = -1) { return TCircle{x, 5, 4, 255, value}; }
TLine Line(int x1) { return TLine{x1, 0, 30, 40, 2, 255, -1, -1}; }

// A plan of `n` points with a circle table of two columns (number, value) and the five fields.
PlanState Plan(int n) {
  // Row 0 of each column is its heading, so the circle at index i belongs to table row i + 1. The
  // edits below depend on this shift: removing circle 50 goes with removing row 51.
  PlanState s;
  s.tables[0].fixed = 1;
  s.tables[0].columns = {{QStringLiteral("#")}, {QStringLiteral("число")}};
  for (int i = 0; i < n; ++i) {
    s.circles.push_back(Circle(10 * i));
    s.tables[0].columns[0].push_back(QString::number(i + 1));
    s.tables[0].columns[1].push_back(QString());
  }
  s.fields = {QStringLiteral("10"), QStringLiteral("0.02"), QStringLiteral("5"),
              QStringLiteral("255"), QStringLiteral("20")};
  return s;
}

// Compares bytes, not values, so a NaN equals itself and -0 differs from 0. The test for empty
// vectors comes first because their data pointers may be null, which memcmp does not allow.
bool SameBytes(const std::vector<TCircle>& a, const std::vector<TCircle>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TCircle)) == 0);
}

bool SameBytes(const std::vector<TLine>& a, const std::vector<TLine>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TLine)) == 0);
}

void ExpectSamePlan(const PlanState& a, const PlanState& b, const std::string& what) {
  EXPECT_TRUE(SameBytes(a.circles, b.circles)) << what;
  EXPECT_TRUE(SameBytes(a.lines, b.lines)) << what;
  // Leaves the function when the counts differ, since the loop below indexes both lists by the
  // size of the first.
  ASSERT_EQ(a.labels.size(), b.labels.size()) << what;
  for (std::size_t i = 0; i < a.labels.size(); ++i) EXPECT_EQ(a.labels[i].text, b.labels[i].text);
  for (std::size_t t = 0; t < a.tables.size(); ++t) {
    EXPECT_EQ(a.tables[t].fixed, b.tables[t].fixed) << what;
    EXPECT_EQ(a.tables[t].columns, b.tables[t].columns) << what << " table " << t;
  }
  EXPECT_EQ(a.fields, b.fields) << what;
  EXPECT_EQ(a.settings.unitLength, b.settings.unitLength) << what;
  EXPECT_EQ(a.settings.offsetX, b.settings.offsetX) << what;
}

struct EditCase {
  const char* what;
  std::function<void(PlanState&)> edit;
  // How many circles and cells of the value column the delta may hold on each side at most.
  std::size_t circlesHeld;
  // Concerns the value column of the first table, whose cells are counted apart from the circles:
  // typing a cell holds no circle, and setting a circle's value holds no cell.
  std::size_t cellsHeld;
};

TEST(PlanDelta, EachEditGoesBothWaysAndHoldsOnlyWhatChanged) {
  const std::vector<EditCase> cases = {
      {"a point appended",
       [](PlanState& s) {
         s.circles.push_back(Circle(999));
         s.tables[0].columns[0].push_back(QStringLiteral("101"));
         s.tables[0].columns[1].push_back(QString());
       },
       1, 1},
      {"a middle row deleted, the numbers below renumbered",
       [](PlanState& s) {
         s.circles.erase(s.circles.begin() + 50);
         for (auto& column : s.tables[0].columns) column.erase(column.begin() + 51);
         // After the erase, row 51 still reads "52" and becomes "51", and so on down to row 99.
         // The number column then differs from the old one just by the missing "100" at its end.
         for (std::size_t r = 51; r < s.tables[0].columns[0].size(); ++r) {
           s.tables[0].columns[0][r] = QString::number(static_cast<int>(r));
         }
       },
       1, 1},
      {"one cell typed", [](PlanState& s) { s.tables[0].columns[1][7] = QStringLiteral("3.5"); }, 0,
       1},
      {"one value set", [](PlanState& s) { s.circles[7].value = 3.5; }, 1, 0},
      {"-0 for 0: the bytes differ", [](PlanState& s) { s.circles[3].value = -0.0; }, 1, 0},
      {"a NaN in a value",
       [](PlanState& s) { s.circles[3].value = std::numeric_limits<double>::quiet_NaN(); }, 1, 0},
      {"the plan dragged", [](PlanState& s) { s.settings.offsetX = -40; }, 0, 0},
      {"a limit box typed", [](PlanState& s) { s.fields[0] = QStringLiteral("12"); }, 0, 0},
      {"a line and a label added",
       [](PlanState& s) {
         s.lines.push_back(Line(3));
         s.labels.push_back(TOurLabel{1, 2, "Марка", 8, 0});
       },
       0, 0},
      {"every point removed",
       [](PlanState& s) {
         s.circles.clear();
         for (auto& column : s.tables[0].columns) column.resize(1);
       },
       100, 100},
  };
  for (const EditCase& c : cases) {
    const PlanState before = Plan(100);
    PlanState after = before;
    c.edit(after);
    const PlanDelta delta = undo::Difference(before, after);
    EXPECT_FALSE(delta.Empty()) << c.what;
    EXPECT_LE(delta.circles.before.size(), c.circlesHeld) << c.what;
    EXPECT_LE(delta.circles.after.size(), c.circlesHeld) << c.what;
    EXPECT_LE(delta.tables[0][1].before.size(), c.cellsHeld) << c.what;

    // Undo starts from the edited plan and redo from the undone one, so the second step also shows
    // that the first left a state the delta still fits.
    PlanState state = after;
    undo::Apply(delta, state, false);
    ExpectSamePlan(state, before, std::string(c.what) + ", undone");
    undo::Apply(delta, state, true);
    ExpectSamePlan(state, after, std::string(c.what) + ", redone");
  }
}

TEST(PlanDelta, NoChangeIsEmpty) {
  const PlanState plan = Plan(10);
  EXPECT_TRUE(undo::Difference(plan, plan).Empty());
  PlanState nan = plan;
  // Comparing by value would report a change here, because a NaN is unequal to itself, and an
  // untouched plan would yield a delta that is not empty.
  nan.circles[2].value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(undo::Difference(nan, nan).Empty()) << "a NaN equals itself by its bytes";
}

TEST(PlanDelta, KeystrokesOfOneCellJoinAndTypingBackLeavesNothing) {
  PlanState s0 = Plan(20);
  PlanState s1 = s0;
  s1.tables[0].columns[1][5] = QStringLiteral("3");
  PlanState s2 = s1;
  s2.tables[0].columns[1][5] = QStringLiteral("31");
  // Circle 4 belongs to table row 5, so the second keystroke changes the cell and its point
  // together, while the first changed the cell alone. The join has to accept this difference.
  s2.circles[4].value = 31;

  PlanDelta joined = undo::Difference(s0, s1);
  // The cell goes from empty to "3" and then to "31". Joined, the delta must lead from empty to
  // "31", so a single undo skips the state in between.
  ASSERT_TRUE(undo::Join(joined, undo::Difference(s1, s2)));
  PlanState state = s2;
  undo::Apply(joined, state, false);
  ExpectSamePlan(state, s0, "two keystrokes undone as one");

  // Back to the old text: the joined delta trims to nothing.
  PlanDelta back = undo::Difference(s0, s1);
  ASSERT_TRUE(undo::Join(back, undo::Difference(s1, s0)));
  EXPECT_TRUE(back.Empty());
}

TEST(PlanDelta, ChangesOfDifferentSpansDoNotJoin) {
  const PlanState s0 = Plan(20);
  PlanState s1 = s0;
  s1.tables[0].columns[1][5] = QStringLiteral("3");
  PlanState s2 = s1;
  s2.circles.push_back(Circle(77));
  s2.tables[0].columns[0].push_back(QStringLiteral("21"));
  s2.tables[0].columns[1].push_back(QString());
  PlanDelta first = undo::Difference(s0, s1);
  const PlanDelta copy = first;
  // The first change lies in row 5 and the second adds a row 21, so one span cannot hold both
  // without the untouched rows between them.
  EXPECT_FALSE(undo::Join(first, undo::Difference(s1, s2)));
  PlanState state = s1;
  undo::Apply(first, state, false);
  ExpectSamePlan(state, s0, "a refused join leaves the first delta as it was");
  // Undoing uses the old side of the delta, so the check above would miss a damaged new side. It
  // is compared with the copy here.
  EXPECT_EQ(first.tables[0][1].after, copy.tables[0][1].after);
}

TEST(PlanDelta, ApplyToAPlanChangedBehindItsBackTakesWhatFits) {
  const PlanState before = Plan(5);
  PlanState after = before;
  after.circles.erase(after.circles.begin() + 4);
  const PlanDelta delta = undo::Difference(before, after);
  // The delta wants to put one circle back at index 4, but this plan ends at index 1. The circle
  // has to go to the end, giving three circles with x = 40 last, and nothing may be written past
  // the end.
  PlanState shorter = Plan(2);  // fewer points than the delta's place
  undo::Apply(delta, shorter, false);
  EXPECT_EQ(shorter.circles.size(), 3u);
  EXPECT_EQ(shorter.circles.back().x, before.circles[4].x);
}

TEST(PlanDelta, BytesGrowWithWhatIsHeld) {
  const PlanState before = Plan(1000);
  PlanState one = before;
  one.tables[0].columns[1][3] = QStringLiteral("1");
  PlanState all = before;
  for (auto& text : all.tables[0].columns[1]) text = QStringLiteral("a long text for a cell");
  // One cell changed against 1001, heading included. The factor of 20 leaves ample room for the
  // fixed size of a delta and still fails if the whole column were kept for a single keystroke.
  EXPECT_LT(undo::Difference(before, one).Bytes() * 20, undo::Difference(before, all).Bytes());
}

}  // namespace
