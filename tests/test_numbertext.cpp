/*
 * Checks the conversion between numbers and text in both directions, at the edges where the
 * written form changes or a text is refused. One table of values and their texts serves two tests:
 * a round trip, and a run under another process locale. A fixture sets that locale before the test
 * and puts C back afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "core/NumberText.h"

namespace {

struct RealCase {
  double value;
  const char* text;
};

// Marks where the plain form ends: 0.0001 and 999999999999999 are written out, 0.00001 and 1e15
// take an exponent. Negative zero loses its sign.
const RealCase kRealCases[] = {
    {0.0, "0"},
    {-0.0, "0"},
    {10.0, "10"},
    {20.0, "20"},
    {2.5, "2.5"},
    {0.05, "0.05"},
    {1.0 / 3.0, "0.333333333333333"},
    {100.0 / 3.0, "33.3333333333333"},
    {0.0001, "0.0001"},
    {0.00001, "1E-5"},
    {1.5e20, "1.5E20"},
    {1e15, "1E15"},
    {999999999999999.0, "999999999999999"},
    {-2.75, "-2.75"},
    {-1.0, "-1"},
    {0.01, "0.01"},
    {2000.0, "2000"},
    {1.23456789012345678, "1.23456789012346"},
    {-1.25e-7, "-1.25E-7"},
    {1e-300, "1E-300"},
};

class DecimalCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // A locale whose decimal separator is a comma must not change the program's numbers.
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
      // setlocale returns null and changes nothing when a locale is not installed, so the first
      // one present is used.
      if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
  }
  // The locale belongs to the whole process and would otherwise reach tests that run later.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

}  // namespace

TEST(NumberText, RealFormsAndRoundTrips) {
  for (const auto& c : kRealCases) {
    EXPECT_EQ(RealToText(c.value), c.text) << c.text;
    auto back = TextToReal(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    // The text holds 15 significant digits: reading it back gives that decimal, not the input.
    EXPECT_EQ(RealToText(*back), c.text);
  }
  EXPECT_EQ(*TextToReal("0.333333333333333"), 0.333333333333333);
  // Fifteen digits do not tell every double apart: the text of 1/3 reads back as a slightly
  // smaller value.
  EXPECT_NE(*TextToReal(RealToText(1.0 / 3.0)), 1.0 / 3.0);
}

TEST(NumberText, NonFiniteValuesHaveAWrittenForm) {
  EXPECT_EQ(RealToText(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(RealToText(-std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(RealToText(std::nan("")), "NAN");
}

TEST(NumberText, IntegerForms) {
  EXPECT_EQ(IntToText(255), "255");
  EXPECT_EQ(IntToText(-1), "-1");
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(33023), "33023");
  EXPECT_EQ(IntToText(-2147483648LL), "-2147483648");
}

TEST(NumberText, ParsingAcceptsWholeNumbersOnly) {
  struct IntCase {
    const char* text;
    std::optional<int> value;
  };
  // 2147483648 is one past the largest int and gives nullopt instead of wrapping round.
  const IntCase ints[] = {
      {"12", 12},
      {"-1", -1},
      {"+7", 7},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"$FF", std::nullopt},
      {"0x10", std::nullopt},
      {"+-5", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : ints) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';

  struct RealParse {
    const char* text;
    std::optional<double> value;
  };
  // A digit is needed on at least one side of the point: .5 and 5. pass, a lone point does not.
  // 1e400 is beyond a double's range and gives nullopt, not infinity.
  const RealParse reals[] = {
      {"12", 12.0},
      {"1.5", 1.5},
      {"-1", -1.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1E-5", 1e-5},
      {"1e5", 1e5},
      {"+2.5", 2.5},
      {"1.5E+20", 1.5e20},
      {"1,5", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e", std::nullopt},
      {"1e400", std::nullopt},
      {"0x1p3", std::nullopt},
      {" 1", std::nullopt},
      {"1.5.2", std::nullopt},
  };
  for (const auto& c : reals) EXPECT_EQ(TextToReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, QStringFormsRefuseNonAscii) {
  EXPECT_EQ(QTextToReal(QStringLiteral("2.5")), 2.5);
  EXPECT_EQ(QTextToInt(QStringLiteral("-3")), -3);
  // Unicode counts these as digits too, so a test for digits in general would let them through.
  EXPECT_EQ(QTextToInt(QString::fromUtf8("１２")), std::nullopt);  // full-width digits
  EXPECT_EQ(RealToQText(0.00001), QStringLiteral("1E-5"));
}

TEST_F(DecimalCommaLocale, FormsIgnoreTheProcessLocale) {
  for (const auto& c : kRealCases) EXPECT_EQ(RealToText(c.value), c.text);
  EXPECT_EQ(TextToReal("2.5"), 2.5);
  EXPECT_EQ(TextToReal("2,5"), std::nullopt);
}
