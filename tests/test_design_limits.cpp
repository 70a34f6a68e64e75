// The table of limits from the design codes: rows found by their remembered key, each source's
// rows together, and the check the report relies on.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/DesignLimits.h"

TEST(DesignLimits, KeysAreUniqueAndEachSourceIsOneGroup) {
  std::set<std::string> keys;
  std::set<std::string> closedSources;
  std::string source;
  for (const DesignLimitRow& row : DesignLimitRows()) {
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    // Compares addresses, not contents: the lookup must hand back this very row of the table, and
    // a copy with equal values would fail.
    EXPECT_EQ(FindDesignLimitRow(row.key), &row);
    if (row.source != source) {
      EXPECT_TRUE(closedSources.insert(source).second) << row.source << " appears twice apart";
      source = row.source;
    }
  }
  // Pins the size of the table: adding or removing a row means changing this number too.
  EXPECT_EQ(keys.size(), 25u);
  EXPECT_EQ(FindDesignLimitRow("a row of another version"), nullptr);
  EXPECT_EQ(FindDesignLimitRow(""), nullptr);
}

TEST(DesignLimits, LimitsAreThoseOfTheRowOnlyInItsUnit) {
  const DesignLimitRow& row = *FindDesignLimitRow("k1-historic-3");  // 0.0004, 0.5 cm
  // The row's settlement is in centimetres, so in millimetres it is ten times the number: 0.5
  // becomes 5. The settlement difference stays 0.0004 in either unit.
  EXPECT_EQ(LimitTextsOf(row, SettlementUnit::Millimetre).maxSettlement, QStringLiteral("5"));
  EXPECT_EQ(LimitTextsOf(row, SettlementUnit::Centimetre).maxSettlement, QStringLiteral("0.5"));
  EXPECT_EQ(LimitTextsOf(row, SettlementUnit::Centimetre).maxSettlementDiff,
            QStringLiteral("0.0004"));
  EXPECT_TRUE(LimitsAreThoseOf(row, SettlementUnit::Millimetre, 5, 0.0004));
  EXPECT_TRUE(LimitsAreThoseOf(row, SettlementUnit::Centimetre, 0.5, 0.0004));
  // 5 fits the row only as millimetres; as centimetres it is ten times the limit.
  EXPECT_FALSE(LimitsAreThoseOf(row, SettlementUnit::Centimetre, 5, 0.0004));
  EXPECT_FALSE(LimitsAreThoseOf(row, SettlementUnit::Millimetre, 5, 0.0005));
}
