#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>

#include "core/Checks.h"
#include "core/Cp1251.h"
#include "core/HitKind.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"

namespace {

QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

constexpr QRgb kBlack = 0x000000;
constexpr QRgb kRed = 0xFF0000;

// Counts pixels of `rgb` inside [x1, x2) x [y1, y2).
int CountColour(const QImage& img, QRgb rgb, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) n += Px(img, x, y) == rgb;
  return n;
}

class RenderTest : public ::testing::Test {
 protected:
  RenderTest() : surface(300, 200, QImage::Format_RGB32), canvas(&surface) {
    surface.fill(Qt::white);
  }
  void Draw(int withScale = 1) {
    s.Render(canvas, withScale);
    canvas.Flush();
  }
  Scene s;
  QImage surface;
  QtCanvas canvas;
};

}  // namespace

TEST(SceneDefaults, NewSceneHasTheDefaultSettingsAndNothingElse) {
  Scene s;
  EXPECT_EQ(s.cursorSize, 5);
  EXPECT_EQ(s.actionType, 1);
  EXPECT_EQ(s.cursorColor, 255);
  EXPECT_EQ(s.offsetY, 0);
  EXPECT_EQ(s.offsetX, 0);
  EXPECT_EQ(s.maxSettlement, 10.0);
  EXPECT_EQ(s.maxSettlementDiff, 10.0);
  EXPECT_EQ(s.unitLength, 20.0);
  EXPECT_TRUE(s.lines.empty() && s.circles.empty() && s.labels.empty());
  ASSERT_NE(s.picture, nullptr);
  EXPECT_TRUE(s.picture->empty());
}

TEST_F(RenderTest, EmptySceneIsBlackWithTheScaleBar) {
  Draw();
  EXPECT_EQ(Px(surface, 299, 199), kBlack);
  EXPECT_EQ(Px(surface, 150, 100), kBlack);
  // The 3-pixel bar from (10, 40) to (110, 40) in red.
  EXPECT_EQ(Px(surface, 60, 40), kRed);
  EXPECT_EQ(Px(surface, 60, 39), kRed);
  EXPECT_EQ(Px(surface, 60, 41), kRed);
  EXPECT_EQ(Px(surface, 60, 44), kBlack);
  // "2000" in red on a black box at (10, 10): reddish text pixels, nothing else.
  int reddish = 0, other = 0;
  for (int y = 10; y < 36; ++y)
    for (int x = 10; x < 60; ++x) {
      const QColor c = QColor::fromRgb(surface.pixel(x, y));
      if (c.red() > 100 && c.green() < 40 && c.blue() < 40) ++reddish;
      if (c.green() > 40 || c.blue() > 40) ++other;
    }
  EXPECT_GT(reddish, 20);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(canvas.PenWidth(), 1);
}

TEST_F(RenderTest, ScaleTextFollowsTheUnitLength) {
  // The text's width grows with its digits: "5" is narrower than "33.3333333333333".
  auto redWidth = [&] {
    int right = 0;
    for (int y = 10; y < 36; ++y)
      for (int x = 10; x < 300; ++x)
        if (Px(surface, x, y) != kBlack) right = std::max(right, x);
    return right;
  };
  s.unitLength = 0.05;
  Draw();
  const int narrow = redWidth();
  s.unitLength = 1.0 / 3.0;
  Draw();
  EXPECT_GT(redWidth(), narrow + 50);
}

TEST_F(RenderTest, WithoutScaleNoBarAndPenWidthKept) {
  canvas.SetPenWidth(7);
  Draw(0);
  EXPECT_EQ(CountColour(surface, kBlack, 0, 0, 300, 200), 300 * 200);
  EXPECT_EQ(canvas.PenWidth(), 7);
}

TEST_F(RenderTest, PictureAtTheOffsetsAndCutAtTheEdges) {
  QImage pic(50, 40, QImage::Format_RGB32);
  pic.fill(QColor(0, 0, 255));
  s.picture->AssignBitmap(pic);
  s.offsetX = 200;
  s.offsetY = 120;
  Draw(0);
  EXPECT_EQ(Px(surface, 200, 120), 0x0000FFu);
  EXPECT_EQ(Px(surface, 249, 159), 0x0000FFu);
  EXPECT_EQ(Px(surface, 250, 159), kBlack);
  EXPECT_EQ(Px(surface, 199, 120), kBlack);

  s.offsetX = -30;
  s.offsetY = -30;
  Draw(0);
  EXPECT_EQ(CountColour(surface, 0x0000FF, 0, 0, 300, 200), 20 * 10);
}

TEST_F(RenderTest, LayersLinesUnderCirclesUnderLabels) {
  s.AddLine({0, 100, 299, 100, 9, 0x00FF00, -1, -1});  // green, 9 wide
  s.AddCircle({150, 100, 20, 0xFF0000, -1});           // blue disc over it
  s.AddLabel({140, 90, "WWWW", 20, 0xFFFFFF});         // white text over both
  Draw(0);
  EXPECT_EQ(Px(surface, 20, 100), 0x00FF00u);
  EXPECT_EQ(Px(surface, 20, 104), 0x00FF00u);
  EXPECT_EQ(Px(surface, 20, 106), kBlack);
  EXPECT_EQ(Px(surface, 150, 118), 0x0000FFu);  // the disc covers the line
  EXPECT_EQ(Px(surface, 150, 121), kBlack);     // 2 x radius across, no more
  EXPECT_GT(CountColour(surface, 0xFFFFFF, 140, 90, 200, 125), 10);
  EXPECT_TRUE(canvas.BrushClear());  // labels leave the brush clear
  // The next drawing still fills black: a brush colour makes the brush solid again.
  Draw(0);
  EXPECT_EQ(Px(surface, 299, 199), kBlack);
}

TEST_F(RenderTest, LineWidthsZeroOneAndNegative) {
  s.AddLine({10, 50, 100, 50, 0, 0x00FF00, -1, -1});
  s.AddLine({10, 70, 100, 70, 1, 0x00FF00, -1, -1});
  s.AddLine({10, 90, 100, 90, -4, 0x00FF00, -1, -1});
  Draw(0);
  for (int y : {50, 70, 90}) {
    EXPECT_EQ(Px(surface, 50, y), 0x00FF00u) << y;
    EXPECT_EQ(Px(surface, 50, y - 1), kBlack) << y;
    EXPECT_EQ(Px(surface, 50, y + 1), kBlack) << y;
  }
}

TEST_F(RenderTest, FiguresMoveWithTheOffsets) {
  s.AddCircle({10, 10, 3, 0x00FF00, -1});
  s.offsetX = 100;
  s.offsetY = 50;
  Draw(0);
  EXPECT_EQ(Px(surface, 110, 60), 0x00FF00u);
  EXPECT_EQ(Px(surface, 10, 10), kBlack);
}

TEST_F(RenderTest, ExtremeCoordinatesDrawNothingAndDoNotCrash) {
  s.AddLine({-2147483647, 5, 2147483647, 5, 2147483647, 255, -1, -1});
  s.AddLine({-2147483647 - 1, 7, 2147483647, -9, 1, 255, -1, -1});
  s.AddCircle({2147483647, 2147483647, 2147483647, 255, -1});
  s.AddCircle({0, 0, 2147483647, 255, -1});
  s.AddLabel({-2147483647 - 1, 0, "x", 2147483647, 255});
  s.offsetX = 2147483647;
  Draw();
  // The line's axis stays at y = 5 and its width covers the whole surface; the rest lies far
  // outside.
  EXPECT_EQ(Px(surface, 150, 100), kRed);
  s.lines.clear();
  Draw();
  EXPECT_EQ(Px(surface, 150, 100), kRed);  // the disc around (0, 0) covers the surface too
  s.circles.clear();
  Draw();
  EXPECT_EQ(Px(surface, 150, 100), kBlack);
}

namespace {

// Passes every call on to a canvas over a surface, counting the texts it draws.
class CountingCanvas final : public ForwardingCanvas {
 public:
  explicit CountingCanvas(QtCanvas& target) : ForwardingCanvas(target) {}
  int drawn = 0;
  void TextOut(int x, int y, const QString& text) override {
    ++drawn;
    Target().TextOut(x, y, text);
  }
  bool TextOutChanges(int x, int y, const QString& text) override {
    ++drawn;
    return Target().TextOutChanges(x, y, text);
  }
};

struct RepeatCase {
  const char* name;
  int size;
  int copies;
  // Another label between two runs of the same one.
  bool broken;
  // Texts drawn at least: the scale bar's, each run's first copy and one that changed nothing;
  // fewer where the last copy paints every pixel solid, which hides the copies before it.
  int leastDrawn;
};

class RepeatedLabels : public ::testing::TestWithParam<RepeatCase> {};

}  // namespace

// Copies of one label on one spot blend their glyphs' edges into the plan until the pixels stop
// changing. Drawing stops there, and the picture is the one every copy drawn gives.
TEST_P(RepeatedLabels, StopOnceOneMoreChangesNothing) {
  const RepeatCase c = GetParam();
  Scene s;
  QImage plan(240, 160, QImage::Format_RGB32);
  plan.fill(qRgb(250, 250, 240));
  s.picture->AssignBitmap(plan);
  const TOurLabel label{10, 20, "\xcc\xe0\xf0\xea\xe0 7", c.size, 0x2040C0};
  for (int i = 0; i < c.copies; ++i) {
    if (c.broken && i == c.copies / 2) s.AddLabel({60, 90, "X", 20, 0x00A000});
    s.AddLabel(label);
  }
  QImage surface(240, 160, QImage::Format_RGB32);
  QtCanvas canvas(&surface);
  CountingCanvas counting(canvas);
  s.Render(counting, 1);
  canvas.Flush();

  // Every copy drawn, on a canvas that knows nothing of repeats.
  QImage every(240, 160, QImage::Format_RGB32);
  QtCanvas plain(&every);
  Scene ground;
  ground.picture->AssignBitmap(plan);
  ground.Render(plain, 1);
  for (const TOurLabel& l : s.labels) {
    plain.SetBrushClear();
    plain.SetFontColor(l.color);
    plain.SetFontSize(l.size);
    plain.TextOut(l.x, l.y, Cp1251ToQString(l.text));
  }
  plain.Flush();
  EXPECT_EQ(surface, every) << c.name;
  EXPECT_LT(counting.drawn, static_cast<int>(s.labels.size()) + 1) << c.name;
  EXPECT_GE(counting.drawn, c.leastDrawn) << c.name;
  EXPECT_EQ(canvas.FontSize(), c.size) << "the state is the one the last copy leaves";
}

INSTANTIATE_TEST_SUITE_P(Sizes, RepeatedLabels,
                         ::testing::Values(RepeatCase{"small", 12, 300, false, 3},
                                           RepeatCase{"large", 60, 300, false, 3},
                                           RepeatCase{"beyond the surface", 1500, 300, false, 1},
                                           RepeatCase{"two runs", 30, 400, true, 6}),
                         [](const ::testing::TestParamInfo<RepeatCase>& param) {
                           std::string name = param.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(HitTest, LinesAndCircles) {
  Scene s;
  s.AddLine({0, 0, 100, 0, 10, 0, -1, -1});
  s.AddLine({20, 20, 20, 20, 10, 0, -1, -1});
  s.AddCircle({50, 50, 5, 0, -1});
  struct Case {
    int x, y, found, index, kind;
  };
  const Case cases[] = {
      {50, 5, 1, 0, 0},    {50, 6, 0, -7, -7}, {105, 0, 1, 0, 0},   {106, 0, 0, -7, -7},
      {-5, 0, 1, 0, 0},    {104, 5, 1, 0, 0},  {105, 5, 0, -7, -7}, {24, 23, 1, 1, 0},
      {24, 24, 0, -7, -7}, {53, 54, 1, 0, 1},  {54, 54, 0, -7, -7}, {50, 50, 1, 0, 1},
  };
  for (const auto& c : cases) {
    int index = -7, kind = -7;
    EXPECT_EQ(s.HitTest(c.x, c.y, index, kind), c.found) << c.x << "," << c.y;
    EXPECT_EQ(index, c.index) << c.x << "," << c.y;  // untouched when nothing is found
    EXPECT_EQ(kind, c.kind) << c.x << "," << c.y;
  }
}

TEST(HitTest, LinesBeforeCirclesOlderFirstLabelsNever) {
  Scene s;
  int index = -1, kind = -1;
  EXPECT_EQ(s.HitTest(0, 0, index, kind), 0);
  s.AddCircle({50, 50, 30, 0, -1});
  s.AddLabel({40, 40, "label", 8, 0});
  s.AddLine({0, 50, 100, 50, 4, 0, -1, -1});
  s.AddLine({50, 0, 50, 100, 4, 0, -1, -1});
  ASSERT_EQ(s.HitTest(50, 50, index, kind), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(kind, HitKind::kLine);
  ASSERT_EQ(s.HitTest(60, 60, index, kind), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(kind, HitKind::kCircle);
  s.circles.clear();
  EXPECT_EQ(s.HitTest(42, 42, index, kind), 0);
}

TEST(HitTest, ExtremeCoordinatesDoNotOverflow) {
  Scene s;
  s.AddCircle({-2147483647 - 1, -2147483647 - 1, 2147483647, 0, -1});
  int index = -1, kind = -1;
  EXPECT_EQ(s.HitTest(2147483647, 2147483647, index, kind), 0);
  EXPECT_EQ(s.HitTest(0, 0, index, kind), 0);
  EXPECT_EQ(s.HitTest(-1, -2147483647 - 1, index, kind), 1);  // on the rim
  EXPECT_EQ(s.HitTest(0, -2147483647 - 1, index, kind), 0);
  s.circles.clear();
  s.AddLine({-2147483647 - 1, 0, 2147483647, 0, 2, 0, -1, -1});
  EXPECT_EQ(s.HitTest(2147483647, 2147483647, index, kind), 0);
  EXPECT_EQ(s.HitTest(0, 1, index, kind), 1);
}
