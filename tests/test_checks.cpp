/*
 * Checks the arithmetic that turns the two settlements of a line into a ratio N, and the colour
 * band N falls into against a limit. The ratio is passed on to BandColour, so a negative N has to
 * end without a colour.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/Checks.h"
#include "core/NumberText.h"

TEST(BandColour, EdgesAgainstTen) {
  struct Case {
    double v;
    std::optional<TColor> colour;
  };
  // With limit 10 an edge belongs to the lower band, except the last: 3.3 is still green and 6.6
  // still yellow, but 10 itself is already red.
  const Case cases[] = {
      {2, kBandGreen},     {3.3, kBandGreen},    {3.31, kBandYellow}, {5, kBandYellow},
      {6.6, kBandYellow},  {6.61, kBandOrange},  {7, kBandOrange},    {9.999, kBandOrange},
      {10, kBandRed},      {12, kBandRed},       {0, std::nullopt},   {-1, std::nullopt},
      {-12, std::nullopt}, {1e-300, kBandGreen},
  };
  for (const auto& c : cases) EXPECT_EQ(BandColour(c.v, 10.0), c.colour) << c.v;
}

TEST(BandColour, ZeroOrNegativeLimitMakesEveryPositiveValueRed) {
  for (double limit : {0.0, -5.0}) {
    EXPECT_EQ(BandColour(0.001, limit), kBandRed);
    EXPECT_EQ(BandColour(100, limit), kBandRed);
    EXPECT_EQ(BandColour(0, limit), std::nullopt);
  }
}

TEST(SettlementRatio, LineOfFiftyPixels) {
  const TLine line{0, 0, 30, 40, 10, 255, 12, 2};
  EXPECT_DOUBLE_EQ(LinePixelLength(line), 50.0);
  auto n = SettlementRatio(line, 12, 2, 20.0);
  ASSERT_TRUE(n.has_value());
  // |12 - 2| / (50 pixels x 20.0) = 0.01, which is half of the limit 0.02 and so yellow below.
  EXPECT_EQ(RealToText(*n), "0.01");
  EXPECT_EQ(BandColour(*n, 0.02), kBandYellow);
  EXPECT_EQ(BandColour(*n, 10), kBandGreen);
  EXPECT_EQ(SettlementRatio(line, 2, 12, 20.0), n);  // the difference is taken absolute
  EXPECT_EQ(SettlementRatio(line, 5, 5, 20.0), 0.0);
}

TEST(SettlementRatio, NoValueWithoutARealLength) {
  const TLine point{7, 7, 7, 7, 10, 255, 1, 9};
  EXPECT_EQ(SettlementRatio(point, 1, 9, 20.0), std::nullopt);
  const TLine line{0, 0, 30, 40, 10, 255, 1, 9};
  EXPECT_EQ(SettlementRatio(line, 1, 9, 0.0), std::nullopt);
  // A tiny unit would make N infinite: no cell may show that.
  EXPECT_EQ(SettlementRatio(line, -1e308, 1e308, 1e-300), std::nullopt);
  // A negative unit gives a negative N, which no band colours.
  auto n = SettlementRatio(line, 1, 9, -20.0);
  ASSERT_TRUE(n.has_value());
  EXPECT_LT(*n, 0);
  EXPECT_EQ(BandColour(*n, 10), std::nullopt);
}

TEST(SettlementRatio, ExtremeCoordinatesDoNotOverflow) {
  const TLine line{
      std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max(), 0, 1, 0, 0, 0};
  // 2147483647 - (-2147483648) = 4294967295 does not fit a 32-bit int, so the difference must be
  // taken in a wider type.
  EXPECT_DOUBLE_EQ(LinePixelLength(line), 4294967295.0);
}
