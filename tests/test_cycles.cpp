// Measurement cycles: the model, the rate, and the cycles extension of the project file, also
// as the release before cycles reads and saves it (tests/reference_project_reader.h).
#include <gtest/gtest.h>

#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/CycleImport.h"
#include "core/Cycles.h"
#include "core/CyclesFormat.h"
#include "core/LittleEndian.h"
#include "core/PictureCodecs.h"
#include "core/ProjectFormat.h"
#include "core/Scene.h"
#include "tests/io_test_util.h"
#include "tests/reference_project_reader.h"

namespace {

// A date is kept as its Julian day number, so adding 30 to it is 30 days later and a difference is
// a count of days.
std::int32_t Day(int y, int m, int d) {
  return static_cast<std::int32_t>(QDate(y, m, d).toJulianDay());
}

// Reads the values from the figures themselves, which hold those of the current cycle, and not
// from the stored rows: the result changes with SelectCycle.
std::vector<double> CircleValues(const Scene& s) {
  std::vector<double> v;
  for (const TCircle& c : s.circles) v.push_back(c.value);
  return v;
}

std::vector<LinePair> LineValues(const Scene& s) {
  std::vector<LinePair> v;
  for (const TLine& l : s.lines) v.push_back({l.settlement1, l.settlement2});
  return v;
}

// Two points far apart, a line between places on no point, and a line from the first point.
void FillFigures(Scene& s) {
  // The value -1.0 stands for "no settlement" throughout these tests.
  s.circles = {{100, 100, 10, 255, -1.0}, {300, 100, 10, 255, -1.0}};
  // The second line starts at (102, 98), inside the first circle (centre 100, 100, radius 10), and
  // ends 300 pixels from the second one, so only its first settlement follows a point.
  s.lines = {{500, 500, 600, 600, 2, 255, 1.0, 2.0}, {102, 98, 300, 400, 2, 255, -1.0, -1.0}};
  s.labels = {{5, 5, "M", 10, 0}};
}

// Three cycles: values typed into each in turn; the second is left current.
void ThreeCycles(Scene& s) {
  FillFigures(s);
  s.circles[0].value = 1.5;  // a value typed before there were cycles
  // There are no cycles yet, so the last argument describes the cycle that takes over the 1.5
  // typed above. The new cycle becomes current and starts with every value at -1.0.
  AddCycle(s, {Day(2026, 3, 1), "второй"}, {Day(2026, 2, 1), "первый"});
  s.circles[0].value = 2.5;
  s.circles[1].value = 0.5;
  s.lines[0].settlement2 = 7.0;
  // Cycles exist now, so the last argument adds nothing: the list ends with three entries, not
  // four.
  AddCycle(s, {Day(2026, 4, 1), ""}, {});
  s.circles[0].value = 4.0;
  s.cycles.rateLimit = 0.05;
  // The point values were assigned directly, so the line end lying on the first point has to be
  // brought up to date before another cycle is selected.
  ApplyPointSettlements(s);
  SelectCycle(s, 1);
}

enum class Plan { Jpeg, Bitmap, None };

void SetPlan(Scene& s, Plan plan) {
  const QImage image = MakeTestImage(40, 30);
  // A JPEG is handed over with its encoded bytes, because these are what the project file stores
  // as its picture part. Plan::None falls through both conditions and leaves the scene without a
  // picture.
  if (plan == Plan::Jpeg) s.picture->AssignJpeg(EncodeJpeg(image, 90), image);
  if (plan == Plan::Bitmap) s.picture->AssignBitmap(image);
}

class Cycle : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  // Three cycles over the plan, saved as `name`; the scene's rows are then up to date.
  void WriteThreeCycles(Scene& s, Plan plan, const char* name) {
    SetPlan(s, plan);
    ThreeCycles(s);
    s.WriteProjectFile(Path(name));
    // Brings the rows in line with the figures, since tests compare circleRows and lineRows of
    // this scene with those read back.
    SyncCurrentCycle(s);
  }
  QTemporaryDir dir_;
};

// ---- the model ----

TEST(CycleModel, ValuesTypedBeforeTheFirstCycleBecomeItAndEachCycleKeepsItsOwn) {
  Scene s;
  ThreeCycles(s);
  ASSERT_EQ(s.cycles.list.size(), 3u);
  EXPECT_EQ(s.cycles.list[0].note, "первый");
  EXPECT_EQ(s.cycles.current, 1);
  EXPECT_EQ(CircleValues(s), (std::vector<double>{2.5, 0.5}));
  SelectCycle(s, 0);
  // The 0.5 of the second point was typed in the second cycle only, so here that point has no
  // value.
  EXPECT_EQ(CircleValues(s), (std::vector<double>{1.5, -1.0}));
  // The line from the first point takes its settlement in every cycle.
  EXPECT_EQ(s.lines[1].settlement1, 1.5);
  SelectCycle(s, 2);
  EXPECT_EQ(CircleValues(s), (std::vector<double>{4.0, -1.0}));
  // The free line had 1.0 before the first cycle, but a later cycle does not inherit it.
  EXPECT_EQ(s.lines[0].settlement1, -1.0);
}

TEST(CycleModel, FiguresAddedAndDeletedAreInEveryCycle) {
  Scene s;
  ThreeCycles(s);
  s.AddCircle({700, 700, 5, 255, 9.0});
  SyncCurrentCycle(s);
  // A row belongs to a circle and has one value for each cycle. The new circle, index 2, was added
  // in the second cycle, so its 9.0 stands in the middle and the other cycles get -1.0.
  EXPECT_EQ(s.cycles.circleRows[2], (std::vector<double>{-1.0, 9.0, -1.0}));
  s.circles.erase(s.circles.begin());
  // Must go with the erase above and use the same index; otherwise the rows of the later circles
  // would be read for the wrong circle.
  EraseCircleRow(s, 0);
  SelectCycle(s, 2);
  EXPECT_EQ(CircleValues(s), (std::vector<double>{-1.0, -1.0}));
  SelectCycle(s, 1);
  EXPECT_EQ(CircleValues(s), (std::vector<double>{0.5, 9.0}));
}

TEST(CycleModel, DeletingCyclesMovesTheCurrentOneAndTheLastLeavesNothingSet) {
  Scene s;
  ThreeCycles(s);
  DeleteCycle(s, 1);
  // The index stays 1 but now means the former third cycle, which moved into the gap; its 4.0 is
  // therefore shown.
  EXPECT_EQ(s.cycles.current, 1);
  EXPECT_EQ(CircleValues(s), (std::vector<double>{4.0, -1.0}));
  DeleteCycle(s, 1);
  // The deleted cycle was the last in the list, so the current one steps back to the cycle before
  // it.
  EXPECT_EQ(s.cycles.current, 0);
  EXPECT_EQ(CircleValues(s), (std::vector<double>{1.5, -1.0}));
  DeleteCycle(s, 0);
  EXPECT_FALSE(s.cycles.Any());
  // With the list empty, `kept` still records that the project had cycles, which makes a save
  // write an empty extension.
  EXPECT_TRUE(s.cycles.kept);
  EXPECT_EQ(CircleValues(s), (std::vector<double>{-1.0, -1.0}));
}

TEST(CycleModel, ALineEndTakesTheNearestPointUnderItOnlyWithCycles) {
  Scene s;
  s.circles = {{0, 0, 10, 255, 3.0}, {4, 0, 10, 255, 5.0}, {50, 0, 2, 255, 8.0}};
  s.lines = {{3, 0, 51, 1, 1, 255, 1.0, 1.0}, {20, 20, 30, 30, 1, 255, 1.0, 1.0}};
  // The end at (3, 0) lies within two circles, yet without cycles it belongs to no point and keeps
  // its typed settlement.
  EXPECT_FALSE(PointUnderLineEnd(s, s.lines[0], 0));
  EXPECT_FALSE(ApplyPointSettlements(s));
  EXPECT_EQ(s.lines[0].settlement1, 1.0);
  s.cycles.list = {{Day(2026, 1, 1), ""}};
  s.cycles.current = 0;
  EXPECT_EQ(PointUnderLineEnd(s, s.lines[0], 0), 1u);  // 1 away from the second, 3 from the first
  EXPECT_EQ(PointUnderLineEnd(s, s.lines[0], 1), 2u);  // on the rim of the third
  EXPECT_FALSE(PointUnderLineEnd(s, s.lines[1], 0));
  EXPECT_TRUE(ApplyPointSettlements(s));
  // The first line takes 5.0 from the second point and 8.0 from the third. The ends of the other
  // line are in no circle, so its typed values stay.
  EXPECT_EQ(LineValues(s), (std::vector<LinePair>{{5.0, 8.0}, {1.0, 1.0}}));
}

struct RateCase {
  const char* what;
  std::vector<double> values;
  std::vector<std::int32_t> days;
  std::optional<double> rate;
  std::optional<double> total;
};

// The rate is the change between the last two cycles that have a value, divided by the days
// between them; the total is the last value less the first. For 1, 2, 5 on days 0, 1, 31 the rate
// is (5 - 2) / 30 = 0.1 and the total 5 - 1 = 4. Two values on the same day give a total but no
// rate, as the division would be by zero.
TEST(CycleModel, RateIsTheLastIntervalWithValues) {
  const std::int32_t d0 = Day(2026, 1, 1);
  const RateCase cases[] = {
      {"no cycles", {}, {}, std::nullopt, std::nullopt},
      {"one value", {2.0}, {d0}, std::nullopt, std::nullopt},
      {"two values", {2.0, 5.0}, {d0, d0 + 10}, 0.3, 3.0},
      {"three, the last interval counts", {1.0, 2.0, 5.0}, {d0, d0 + 1, d0 + 31}, 0.1, 4.0},
      {"gaps are skipped", {1.0, 3.0, -1.0, -1.0}, {d0, d0 + 4, d0 + 8, d0 + 9}, 0.5, 2.0},
      {"a gap between", {1.0, -1.0, 4.0}, {d0, d0 + 2, d0 + 6}, 0.5, 3.0},
      {"rising back", {5.0, 3.0}, {d0, d0 + 4}, -0.5, -2.0},
      {"same day", {1.0, 2.0}, {d0, d0}, std::nullopt, 1.0},
      {"not a number is no value", {1.0, std::nan(""), 3.0}, {d0, d0 + 1, d0 + 3}, 2.0 / 3.0, 2.0},
  };
  for (const RateCase& c : cases) {
    std::vector<CycleInfo> list;
    for (const std::int32_t d : c.days) list.push_back({d, ""});
    const std::optional<double> rate = RateOfLastInterval(c.values, list);
    // Has to stop the test on a mismatch, because the expected rate is dereferenced below whenever
    // a rate came back.
    ASSERT_EQ(rate.has_value(), c.rate.has_value()) << c.what;
    if (rate) {
      EXPECT_DOUBLE_EQ(*rate, *c.rate) << c.what;
    }
    EXPECT_EQ(TotalChange(c.values), c.total) << c.what;
  }
}

TEST(CycleModel, ARateReachesItsLimitInEitherDirection) {
  // The size of the rate counts, not its sign, and equality already reaches the limit. A limit
  // that is zero, negative, not a number or infinite is reached by no rate.
  const struct {
    std::optional<double> rate;
    double limit;
    bool reaches;
  } cases[] = {
      {0.1, 0.1, true},           {0.09, 0.1, false},
      {-0.1, 0.1, true},          {0.5, -1.0, false},
      {0.5, 0.0, false},          {std::nullopt, 0.1, false},
      {0.5, std::nan(""), false}, {1e9, std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateReachesLimit(c.rate, c.limit), c.reaches)
        << (c.rate ? *c.rate : -999) << " against " << c.limit;
  }
}

TEST(CycleModel, DatesAreIsoDays) {
  EXPECT_EQ(DayText(Day(2026, 12, 16)), "2026-12-16");
  EXPECT_EQ(DayOfText("2026-12-16"), Day(2026, 12, 16));
  // The form is strict: besides impossible days, a month or day without its leading zero is
  // refused.
  for (const char* bad : {"2026-13-01", "2026-02-30", "16.12.2026", "2026-1-1", "", "x"}) {
    EXPECT_FALSE(DayOfText(bad)) << bad;
  }
}

TEST(CycleImportFile, SeparatorsHeadersAndDecimalCommas) {
  const struct {
    const char* what;
    std::string text;
    std::vector<double> values;
    std::vector<int> problemLines;
  } cases[] = {
      {"semicolons, decimal comma, header", "N;s\n1;2,5\n3;-1,25\n", {2.5, -1.0, -1.25}, {}},
      {"tabs", "2\t0.5\r\n1\t4\r\n", {4.0, 0.5, -1.0}, {}},
      {"commas: a decimal comma is a third field", "1,2.5\n2,3,5\n", {2.5, -1.0, -1.0}, {2}},
      {"no header: a bad first line is a problem only when its first field is a number",
       "1;x\n2;1\n",
       {-1.0, 1.0, -1.0},
       {1}},
      {"points that do not exist, twice the same, blanks",
       "\n0;1\n4;1\n2;1\n2;5\n\n3;\n",
       {-1.0, 1.0, -1.0},
       {2, 3, 5, 7}},
      {"a byte order mark",
       "\xEF\xBB\xBF"
       "1;7\n",
       {7.0, -1.0, -1.0},
       {}},
  };
  for (const auto& c : cases) {
    const CycleImport got = ParseCycleCsv(c.text, 3);
    EXPECT_EQ(got.values, c.values) << c.what;
    std::vector<int> lines;
    // The second word of a problem text is its line number with one more character behind it,
    // which is cut off. The test thus depends on that word order; a text of another form would
    // give 0 and fail.
    for (const QString& p : got.problems)
      lines.push_back(p.section(QLatin1Char(' '), 1, 1).chopped(1).toInt());
    EXPECT_EQ(lines, c.problemLines) << c.what;
  }
}

// ---- the file ----

struct PlanCase {
  const char* name;
  Plan plan;
};

const PlanCase kPlans[] = {
    {"a.jpg", Plan::Jpeg},
    {"a.bmp", Plan::Bitmap},
    {"none.bmp", Plan::None},
};

TEST_F(Cycle, EveryCycleComesBackWithItsDatesNotesAndValues) {
  for (const PlanCase& p : kPlans) {
    Scene s;
    WriteThreeCycles(s, p.plan, p.name);
    Scene back;
    NoProjectView view;
    const ProjectReadReport r = back.ReadProjectFile(Path(p.name), view);
    EXPECT_TRUE(r.sceneRead) << p.name;
    EXPECT_FALSE(r.cyclesError || r.cyclesNote || r.pictureError) << p.name;
    EXPECT_EQ(back.cycles.list, s.cycles.list) << p.name;
    EXPECT_EQ(back.cycles.current, 1) << p.name;
    EXPECT_EQ(back.cycles.rateLimit, 0.05) << p.name;
    EXPECT_EQ(back.cycles.circleRows, s.cycles.circleRows) << p.name;
    EXPECT_EQ(back.cycles.lineRows, s.cycles.lineRows) << p.name;
    EXPECT_EQ(CircleValues(back), CircleValues(s)) << p.name;
    // A scene saved without a picture reads back with width 0.
    EXPECT_EQ(back.picture->width(), p.plan == Plan::None ? 0 : 40) << p.name;
  }
}

TEST_F(Cycle, AProjectWithoutCyclesIsWrittenAsBefore) {
  for (const PlanCase& p : kPlans) {
    Scene s;
    SetPlan(s, p.plan);
    FillFigures(s);
    s.WriteProjectFile(Path(p.name));
    const QByteArray now = ReadBytes(Path(p.name));
    reference::Read r = reference::Open(now);
    ASSERT_TRUE(r.sceneRead) << p.name;
    // The block follows the picture's own bytes directly, and is the block of before.
    const std::int32_t b = le::GetI32(now.constData() + now.size() - 15);
    // The offset of the block must equal the size of the picture part, so nothing was put between
    // them. Without a picture the block starts the file at 0.
    const qsizetype picture = p.plan == Plan::Jpeg     ? s.picture->jpegSource().size()
                              : p.plan == Plan::Bitmap ? EncodeBmp(s.picture->image()).size()
                                                       : 0;
    EXPECT_EQ(b, picture) << p.name;
    // For a JPEG the reader kept the whole file, block included, and for a bitmap nothing. Setting
    // the true picture part for each plan makes the comparison below one of the block and the
    // tail.
    r.keptPicturePart = now.left(b);
    EXPECT_EQ(now, reference::SaveAgain(r)) << p.name;
  }
}

TEST_F(Cycle, TheReleaseBeforeCyclesOpensThemAsAnOrdinaryProjectInTheCurrentCycle) {
  for (const PlanCase& p : kPlans) {
    Scene s;
    WriteThreeCycles(s, p.plan, p.name);
    const reference::Read r = reference::Open(ReadBytes(Path(p.name)));
    ASSERT_TRUE(r.sceneRead) << p.name;
    EXPECT_EQ(r.circles.size(), 2u);
    // The values 2.5 and 7.0 were typed in the second cycle only, so they show that the block
    // holds the current cycle.
    EXPECT_EQ(r.circles[0].value, 2.5) << p.name;
    EXPECT_EQ(r.lines[0].settlement2, 7.0) << p.name;
    EXPECT_EQ(r.labels.size(), 1u);
    if (p.plan == Plan::None) {
      // No picture to put the cycles behind: that release says it cannot show the picture
      // and opens the figures on black, keeping the cycles as the picture part it writes back.
      EXPECT_EQ(r.messages, std::vector<std::string>{"the picture cannot be opened"});
      continue;
    }
    // The text after << is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(r.messages.empty()) << p.name << ": " << r.messages.front();
    EXPECT_EQ(r.width, 40) << p.name;
    EXPECT_EQ(r.height, 30) << p.name;
  }
}

TEST_F(Cycle, SavedAgainByTheReleaseBeforeCyclesTheBlockWinsForTheCurrentCycle) {
  for (const PlanCase& p : kPlans) {
    Scene s;
    WriteThreeCycles(s, p.plan, p.name);

    // Opened there, the second point changed, a point added, saved again.
    reference::Read r = reference::Open(ReadBytes(Path(p.name)));
    r.circles[1].value = 31.0;
    // The cycles in the file know only two circles, so this third one has to be matched by the
    // reader.
    r.circles.push_back({900, 900, 4, 255, 6.0});
    ASSERT_TRUE(WriteBytes(Path("again"), reference::SaveAgain(r)));

    Scene back;
    NoProjectView view;
    const ProjectReadReport report = back.ReadProjectFile(Path("again"), view);
    ASSERT_TRUE(report.sceneRead) << p.name;
    EXPECT_FALSE(report.cyclesError) << p.name;
    if (p.plan == Plan::Bitmap) {
      // That release wrote the bitmap anew, and the cycles behind it are gone, silently.
      EXPECT_FALSE(back.cycles.Any());
      EXPECT_FALSE(report.cyclesNote);
      continue;
    }
    // For the remaining plans the old extension survives inside the picture part that was written
    // back, but the new block differs from it, and the reader reports this as a note and not as an
    // error.
    ASSERT_TRUE(report.cyclesNote) << p.name;
    ASSERT_EQ(back.cycles.list, s.cycles.list) << p.name;
    // The current cycle takes everything from the block: the changed 31.0 and the added 6.0. The
    // other cycles keep their own values, and the added point has none there.
    EXPECT_EQ(CircleValues(back), (std::vector<double>{2.5, 31.0, 6.0})) << p.name;
    SelectCycle(back, 0);
    EXPECT_EQ(CircleValues(back), (std::vector<double>{1.5, -1.0, -1.0})) << p.name;
    SelectCycle(back, 2);
    EXPECT_EQ(CircleValues(back), (std::vector<double>{4.0, -1.0, -1.0})) << p.name;

    // Saved here again, the cycles are directly before the block and agree with it.
    back.WriteProjectFile(Path("third"));
    Scene third;
    const ProjectReadReport r3 = third.ReadProjectFile(Path("third"), view);
    EXPECT_FALSE(r3.cyclesNote || r3.cyclesError) << p.name;
    EXPECT_EQ(third.cycles.list.size(), 3u);
  }
}

TEST_F(Cycle, DeletingEveryCycleLeavesAnEmptyExtensionSoOlderOnesStayBuried) {
  Scene s;
  WriteThreeCycles(s, Plan::Jpeg, "a.jpg");
  Scene back;
  NoProjectView view;
  back.ReadProjectFile(Path("a.jpg"), view);
  // The later cycles move down after each deletion, so index 0 is right all three times.
  for (int i = 0; i < 3; ++i) DeleteCycle(back, 0);
  back.WriteProjectFile(Path("b.jpg"));  // its picture part holds the whole of a.jpg
  Scene b;
  const ProjectReadReport r = b.ReadProjectFile(Path("b.jpg"), view);
  EXPECT_FALSE(r.cyclesNote || r.cyclesError);
  // The three cycles of a.jpg are still among the bytes of b.jpg; without the empty extension
  // nearer to the block they could be found again.
  EXPECT_FALSE(b.cycles.Any());
  EXPECT_TRUE(b.cycles.kept);
  EXPECT_TRUE(reference::Open(ReadBytes(Path("b.jpg"))).messages.empty());
}

// The extension of a written file, with a way to change its fields and seal it again.
struct Extension {
  QByteArray file;
  std::size_t start = 0;
  std::size_t end = 0;

  void Seal() {
    // The checksum covers everything before itself, the length field included, so a changed length
    // also makes it wrong.
    const std::string_view all(file.constData() + start, end - start - 12);
    le::PutU32(file.data() + end - 12, Crc32(all));
  }
  // `at` counts from the start of the extension. The checksum is stale afterwards until Seal is
  // called.
  void PutI32(std::size_t at, std::int32_t v) { le::PutI32(file.data() + start + at, v); }
};

TEST_F(Cycle, ADamagedExtensionIsRefusedWholeAndTheCurrentCycleStillOpens) {
  Scene s;
  WriteThreeCycles(s, Plan::Bitmap, "a.bmp");
  const QByteArray written = ReadBytes(Path("a.bmp"));
  // A project ends with the offset of the block, 4 bytes, and the 11 characters "my picture.",
  // hence 15 from the end. The extension lies directly before the block, so the offset is also the
  // extension's end.
  const std::int32_t b = le::GetI32(written.constData() + written.size() - 15);
  // The stored length counts the whole extension with its closing fields, so taking it from the
  // end gives the start.
  const std::size_t length = static_cast<std::size_t>(le::GetI32(written.constData() + b - 16));
  const Extension good{written, static_cast<std::size_t>(b) - length, static_cast<std::size_t>(b)};
  // The first cycle's day sits behind the header and the places of 2 circles and 2 lines.
  const std::size_t firstDay = kCyclesHeaderSize + 2 * 8 + 2 * 16;

  struct Damage {
    const char* what;
    std::function<void(Extension&)> apply;
  };
  // Cases that call Seal carry a correct checksum, so the check of the field itself must refuse
  // them; the first three leave it stale. The header has the version at 0, the number of cycles at
  // 4, the current one at 8, circles at 12 and lines at 16. Current 3 is just out of range, as
  // three cycles have indexes 0 to 2. Behind the first day come the note's length at +4 and its
  // text at +8.
  const Damage damages[] = {
      {"a flipped value byte",
       [](Extension& e) { e.file[static_cast<qsizetype>(e.end) - 30] ^= 1; }},
      {"a length beyond the file",
       [](Extension& e) { le::PutI32(e.file.data() + e.end - 16, 1 << 30); }},
      {"a length too short", [](Extension& e) { le::PutI32(e.file.data() + e.end - 16, 12); }},
      {"a newer version", [](Extension& e) { e.PutI32(0, 2), e.Seal(); }},
      {"negative cycles", [](Extension& e) { e.PutI32(4, -1), e.Seal(); }},
      {"more cycles than bytes", [](Extension& e) { e.PutI32(4, 1 << 28), e.Seal(); }},
      {"current beyond the cycles", [](Extension& e) { e.PutI32(8, 3), e.Seal(); }},
      {"more circles than bytes", [](Extension& e) { e.PutI32(12, 1 << 29), e.Seal(); }},
      {"a date that is none",
       [firstDay](Extension& e) {
         e.PutI32(firstDay, std::numeric_limits<std::int32_t>::min()), e.Seal();
       }},
      {"a note longer than the rest",
       [firstDay](Extension& e) { e.PutI32(firstDay + 4, 100000), e.Seal(); }},
      {"a note that is no UTF-8",
       [firstDay](Extension& e) {
         e.file[static_cast<qsizetype>(e.start + firstDay + 8)] = '\xFF', e.Seal();
       }},
      {"fewer lines than stored", [](Extension& e) { e.PutI32(16, 1), e.Seal(); }},
  };
  for (const Damage& d : damages) {
    // Works on a copy, so the damages do not add up from case to case.
    Extension e = good;
    d.apply(e);
    ASSERT_TRUE(WriteBytes(Path("d.bmp"), e.file));
    Scene back;
    NoProjectView view;
    const ProjectReadReport r = back.ReadProjectFile(Path("d.bmp"), view);
    EXPECT_TRUE(r.sceneRead) << d.what;
    EXPECT_TRUE(r.cyclesError) << d.what;
    EXPECT_FALSE(r.pictureError) << d.what;
    EXPECT_FALSE(back.cycles.Any()) << d.what;
    // These values come from the block, which the damage does not touch.
    EXPECT_EQ(CircleValues(back), (std::vector<double>{2.5, 0.5})) << d.what;
    EXPECT_EQ(back.picture->width(), 40) << d.what;
  }
}

TEST_F(Cycle, SizeIsEightBytesAValueAndAFewForEachCycle) {
  Scene s;
  SetPlan(s, Plan::Jpeg);
  for (int i = 0; i < 50; ++i) s.circles.push_back({i * 30, 10, 5, 255, -1.0});
  for (int i = 0; i < 20; ++i) s.lines.push_back({i * 30, 50, i * 30, 90, 1, 255, -1.0, -1.0});
  s.WriteProjectFile(Path("none.jpg"));
  // No value was typed before, so the first call makes one cycle and not two, and the loop ends
  // with ten.
  for (int k = 0; k < 10; ++k) AddCycle(s, {Day(2026, 1, 1) + k * 30, ""}, {});
  s.WriteProjectFile(Path("ten.jpg"));
  const qint64 extra = QFileInfo(Path("ten.jpg")).size() - QFileInfo(Path("none.jpg")).size();
  const qint64 values = 10 * (50 + 2 * 20);
  // With 900 values this is 7200 bytes, plus 80 for the day and the length of the empty note of
  // each cycle, 400 for circle places, 320 for line places and 44 for header and closing fields:
  // 8044 in all.
  EXPECT_EQ(extra, 8 * values + 10 * 8 + 50 * 8 + 20 * 16 + 44);
}

}  // namespace
