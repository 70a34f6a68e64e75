#pragma once
// The two limits as the design codes give them for each type of structure, every row with the
// code, appendix and table it comes from. The settlement limit is kept in centimetres, as the
// tables print it; the relative difference is a pure number.

#include <QString>
#include <span>
#include <string_view>

struct DesignLimitRow {
  // A name that stays the same across versions of the program: the choice is remembered by it.
  const char* key;
  // The code, its appendix and table.
  const char* source;
  // The type of structure (and, for additional deformations, the condition category).
  const char* structure;
  // (Δs/L)u
  double relativeDifference;
  // s_u, in centimetres.
  double settlementCm;
};

enum class SettlementUnit { Millimetre, Centimetre };

// Every row, grouped by source in the order the chooser lists them.
std::span<const DesignLimitRow> DesignLimitRows();
// The row of `key`; null when no row has it (a key remembered by another version).
const DesignLimitRow* FindDesignLimitRow(std::string_view key);

// The settlement limit of `row` in `unit`.
double SettlementLimit(const DesignLimitRow& row, SettlementUnit unit);
QString SettlementUnitName(SettlementUnit unit);

// The texts the two limit boxes take for `row`, settlements in `unit`.
struct DesignLimitTexts {
  QString maxSettlement;
  QString maxSettlementDiff;
};
DesignLimitTexts LimitTextsOf(const DesignLimitRow& row, SettlementUnit unit);

// Whether the two limits are still those of `row` in `unit`, as its texts read back.
bool LimitsAreThoseOf(const DesignLimitRow& row, SettlementUnit unit, double maxSettlement,
                      double maxSettlementDiff);
