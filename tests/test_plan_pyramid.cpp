#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/PlanPyramid.h"

namespace {

// A plan with detail at every scale: a ramp, a checker of 3-pixel squares and 1-pixel lines.
QImage Plan(int w, int h) {
  QImage plan(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool line = x % 37 == 0 || y % 29 == 0;
      const bool dark = ((x / 3) + (y / 3)) % 2 == 0;
      plan.setPixel(x, y,
                    line ? qRgb(0, 0, 0) : qRgb(x * 255 / w, dark ? 60 : 220, (x ^ y) & 0xFF));
    }
  }
  return plan;
}

// Each target pixel the mean of the whole surface pixels from floor(c * W / w) to
// floor((c + 1) * W / w), black off the plan: the plain definition for a ratio that divides.
QImage Averaged(const QImage& plan, QSize target, int ratio, int x0, int y0) {
  QImage out(target, QImage::Format_RGB32);
  for (int r = 0; r < target.height(); ++r) {
    for (int c = 0; c < target.width(); ++c) {
      long red = 0, green = 0, blue = 0;
      for (int y = r * ratio; y < (r + 1) * ratio; ++y) {
        for (int x = c * ratio; x < (c + 1) * ratio; ++x) {
          const int px = x - x0, py = y - y0;
          if (px < 0 || py < 0 || px >= plan.width() || py >= plan.height()) continue;
          const QRgb p = plan.pixel(px, py);
          red += qRed(p);
          green += qGreen(p);
          blue += qBlue(p);
        }
      }
      const long n = long{ratio} * ratio;
      out.setPixel(c, r,
                   qRgb(static_cast<int>((red + n / 2) / n), static_cast<int>((green + n / 2) / n),
                        static_cast<int>((blue + n / 2) / n)));
    }
  }
  return out;
}

int MostApart(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return most;
}

}  // namespace

TEST(PlanPyramid, LevelsAreBoxMeansDownToASmallSide) {
  const QImage plan = Plan(1003, 701);
  const PlanPyramid pyramid(plan);
  ASSERT_GE(pyramid.LevelCount(), 3);
  EXPECT_EQ(pyramid.Factor(0), 4);
  EXPECT_EQ(pyramid.Factor(1), 8);
  for (int l = 0; l < pyramid.LevelCount(); ++l) {
    const int f = pyramid.Factor(l);
    const QImage& level = pyramid.Level(l);
    // Rounded up: the last column and row stand for what is left of the plan.
    EXPECT_EQ(level.size(), QSize((1003 + f - 1) / f, (701 + f - 1) / f)) << "level " << l;
    // A pixel inside and the partial one in the far corner, against the plan's own mean.
    for (const QPoint at : {QPoint(5, 3), QPoint(level.width() - 1, level.height() - 1)}) {
      long red = 0, green = 0, n = 0;
      for (int y = at.y() * f; y < std::min((at.y() + 1) * f, 701); ++y) {
        for (int x = at.x() * f; x < std::min((at.x() + 1) * f, 1003); ++x) {
          red += qRed(plan.pixel(x, y));
          green += qGreen(plan.pixel(x, y));
          ++n;
        }
      }
      // Each level rounds the level below it: half a level of error per level at most.
      EXPECT_NEAR(qRed(level.pixel(at)), static_cast<double>(red) / n, 0.5 * (l + 1) + 0.01);
      EXPECT_NEAR(qGreen(level.pixel(at)), static_cast<double>(green) / n, 0.5 * (l + 1) + 0.01);
    }
  }
  EXPECT_LE(std::max(pyramid.Level(pyramid.LevelCount() - 1).width(),
                     pyramid.Level(pyramid.LevelCount() - 1).height()),
            63);
}

// The first level is read from the plan itself, a large plan in bands of rows on several
// threads: every one of its pixels, the short ones along the right and bottom edges too, is the
// plan's mean rounded to the nearest.
TEST(PlanPyramid, FirstLevelIsTheRoundedMeanOfEveryFourByFour) {
  for (const QSize size : {QSize(1003, 701), QSize(4099, 2101)}) {
    const QImage plan = Plan(size.width(), size.height());
    const PlanPyramid pyramid(plan);
    ASSERT_GE(pyramid.LevelCount(), 1);
    const QImage& first = pyramid.Level(0);
    int wrong = 0;
    for (int ly = 0; ly < first.height(); ++ly) {
      for (int lx = 0; lx < first.width(); ++lx) {
        long sum[3] = {0, 0, 0};
        long n = 0;
        for (int y = ly * 4; y < std::min(ly * 4 + 4, size.height()); ++y) {
          const auto* row = reinterpret_cast<const QRgb*>(plan.constScanLine(y));
          for (int x = lx * 4; x < std::min(lx * 4 + 4, size.width()); ++x) {
            sum[0] += qRed(row[x]);
            sum[1] += qGreen(row[x]);
            sum[2] += qBlue(row[x]);
            ++n;
          }
        }
        const QRgb want =
            qRgb(static_cast<int>((sum[0] + n / 2) / n), static_cast<int>((sum[1] + n / 2) / n),
                 static_cast<int>((sum[2] + n / 2) / n));
        if (first.pixel(lx, ly) != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << size.width() << " x " << size.height();
  }
}

TEST(PlanPyramid, NoLevelsForWhatItCannotReduce) {
  EXPECT_EQ(PlanPyramid(QImage()).LevelCount(), 0);
  EXPECT_EQ(PlanPyramid(Plan(100, 100)).LevelCount(), 0);
  EXPECT_EQ(PlanPyramid(Plan(300, 300).convertToFormat(QImage::Format_RGB888)).LevelCount(), 0);
}

struct AverageCase {
  int ratio;
  int x0;
  int y0;
};

double MeanApart(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

class AveragePlan : public ::testing::TestWithParam<AverageCase> {};

// Each target pixel is the mean of the surface it stands for, the plan where the offsets put it
// and black elsewhere. Read from the plan itself: exact but for the rounding. Read from a level:
// exact (but for each level's own rounding) where each level pixel lies inside one target
// pixel; where one straddles two, its mean is shared between them by area, so detail finer than
// the level (the plan's one-pixel lines) moves by up to a level pixel: a few levels of
// difference at such pixels, and next to none on average.
TEST_P(AveragePlan, EqualsTheMeanOfTheSurface) {
  const AverageCase c = GetParam();
  const QImage plan = Plan(1200, 900);
  const PlanPyramid pyramid(plan);
  const QSize target(1400 / c.ratio, 1000 / c.ratio);
  const QImage expected = Averaged(plan, target, c.ratio, c.x0, c.y0);
  QImage fromPlan(target, QImage::Format_RGB32);
  fromPlan.fill(Qt::black);
  AveragePlanInto(fromPlan, fromPlan.rect(), plan, nullptr, c.x0, c.y0, 1.0 / c.ratio,
                  1.0 / c.ratio);
  EXPECT_LE(MostApart(fromPlan, expected), 1);

  QImage fromLevels(target, QImage::Format_RGB32);
  fromLevels.fill(Qt::black);
  AveragePlanInto(fromLevels, fromLevels.rect(), plan, &pyramid, c.x0, c.y0, 1.0 / c.ratio,
                  1.0 / c.ratio);
  // The level read: the coarsest with at least two of its pixels to a target pixel.
  int f = 1;
  for (int l = 0; l < pyramid.LevelCount() && pyramid.Factor(l) * 2 <= c.ratio; ++l) {
    f = pyramid.Factor(l);
  }
  const bool aligned = c.ratio % f == 0 && c.x0 % f == 0 && c.y0 % f == 0;
  EXPECT_LE(MostApart(fromLevels, expected), aligned ? 3 : 32) << "level of " << f;
  EXPECT_LE(MeanApart(fromLevels, expected), aligned ? 1.0 : 2.0) << "level of " << f;
}

INSTANTIATE_TEST_SUITE_P(Ratios, AveragePlan,
                         ::testing::Values(AverageCase{2, 0, 0}, AverageCase{5, 0, 0},
                                           AverageCase{8, 0, 0}, AverageCase{8, 24, 40},
                                           AverageCase{16, 0, 0}, AverageCase{20, -40, 60},
                                           AverageCase{40, 0, 0}, AverageCase{33, 7, -3}));

TEST(AveragePlanInto, KeepsWhatLiesBelowWhereThePlanIsNot) {
  const QImage plan = Plan(100, 100);
  QImage shown(60, 60, QImage::Format_RGB32);
  shown.fill(qRgb(10, 200, 30));
  // The plan from surface (40, 40) on, shown at 1:2: target pixels from (20, 20) on.
  AveragePlanInto(shown, shown.rect(), plan, nullptr, 40, 40, 0.5, 0.5);
  EXPECT_EQ(shown.pixel(19, 19), qRgb(10, 200, 30));
  EXPECT_EQ(shown.pixel(5, 50), qRgb(10, 200, 30));
  EXPECT_NE(shown.pixel(30, 30), qRgb(10, 200, 30));
  // A pixel half over the plan: half the plan's colour, half what lay below.
  QImage edge(3, 1, QImage::Format_RGB32);
  edge.fill(qRgb(200, 200, 200));
  QImage black(10, 10, QImage::Format_RGB32);
  black.fill(qRgb(0, 0, 0));
  AveragePlanInto(edge, edge.rect(), black, nullptr, 5, 0, 0.1, 0.1);
  EXPECT_EQ(edge.pixel(0, 0), qRgb(100, 100, 100));
}
