/*
 * Keeps a compile-time table of settlement limits and answers questions about it. A caller lists
 * the rows or finds one by its key, turns it into texts in a chosen unit, and can later check
 * whether two numbers still agree with that row. The texts and the check share one unit
 * conversion, so they cannot drift apart. The rows never change and live as long as the program,
 * so pointers and spans to them may be kept, and the functions can be called in any order.
 */
#include "core/DesignLimits.h"

#include <array>

#include "core/NumberText.h"

namespace {

// Rows with the same source point at one string, so an edit here changes the source of all of them
// at once.
constexpr const char* kTableG1 = "СП 22.13330.2016, приложение Г, таблица Г.1";
constexpr const char* kTableK1 = "СП 22.13330.2016, приложение К, таблица К.1";
constexpr const char* kEn1997 = "EN 1997-1, приложение H";

// Table Г.1 gives the maximum settlement for separate footings and the average one for a raft;
// table К.1 the additional deformations of an existing building near new works, by the
// building's condition category.
constexpr std::array kRows = {
    DesignLimitRow{"g1-frame-rc", kTableG1, "Здания с полным железобетонным каркасом", 0.002, 10},
    DesignLimitRow{"g1-frame-rc-belts", kTableG1,
                   "То же, с железобетонными поясами или монолитными перекрытиями, а также "
                   "здания монолитной конструкции",
                   0.003, 15},
    DesignLimitRow{"g1-frame-steel", kTableG1, "Здания с полным стальным каркасом", 0.004, 15},
    DesignLimitRow{"g1-no-forces", kTableG1,
                   "Здания и сооружения, в конструкциях которых не возникают усилия от "
                   "неравномерных осадок",
                   0.006, 20},
    DesignLimitRow{"g1-panels", kTableG1,
                   "Бескаркасные здания с несущими стенами из крупных панелей", 0.0016, 12},
    DesignLimitRow{"g1-blocks", kTableG1,
                   "Бескаркасные здания с несущими стенами из крупных блоков или кирпичной "
                   "кладки без армирования",
                   0.0020, 12},
    DesignLimitRow{"g1-blocks-reinforced", kTableG1,
                   "То же, с армированием, в том числе с железобетонными поясами или "
                   "монолитными перекрытиями",
                   0.0024, 18},
    DesignLimitRow{"k1-frame-1", kTableK1,
                   "Здания с железобетонным или стальным каркасом, категория состояния I", 0.0020,
                   5.0},
    DesignLimitRow{"k1-frame-2", kTableK1,
                   "Здания с железобетонным или стальным каркасом, категория состояния II", 0.0010,
                   3.0},
    DesignLimitRow{"k1-frame-3", kTableK1,
                   "Здания с железобетонным или стальным каркасом, категория состояния III", 0.0007,
                   2.0},
    DesignLimitRow{"k1-panels-1", kTableK1,
                   "Бескаркасные здания из крупных панелей, категория состояния I", 0.0016, 4.0},
    DesignLimitRow{"k1-panels-2", kTableK1,
                   "Бескаркасные здания из крупных панелей, категория состояния II", 0.0008, 3.0},
    DesignLimitRow{"k1-panels-3", kTableK1,
                   "Бескаркасные здания из крупных панелей, категория состояния III", 0.0005, 2.0},
    DesignLimitRow{"k1-brick-1", kTableK1,
                   "Бескаркасные здания из кирпича или блоков без армирования, категория "
                   "состояния I",
                   0.0020, 4.0},
    DesignLimitRow{"k1-brick-2", kTableK1,
                   "Бескаркасные здания из кирпича или блоков без армирования, категория "
                   "состояния II",
                   0.0010, 3.0},
    DesignLimitRow{"k1-brick-3", kTableK1,
                   "Бескаркасные здания из кирпича или блоков без армирования, категория "
                   "состояния III",
                   0.0007, 1.0},
    DesignLimitRow{"k1-brick-belts-1", kTableK1,
                   "Бескаркасные здания из кирпича или блоков с железобетонными поясами, "
                   "категория состояния I",
                   0.0024, 5.0},
    DesignLimitRow{"k1-brick-belts-2", kTableK1,
                   "Бескаркасные здания из кирпича или блоков с железобетонными поясами, "
                   "категория состояния II",
                   0.0015, 3.0},
    DesignLimitRow{"k1-brick-belts-3", kTableK1,
                   "Бескаркасные здания из кирпича или блоков с железобетонными поясами, "
                   "категория состояния III",
                   0.0010, 2.0},
    DesignLimitRow{"k1-historic-2", kTableK1,
                   "Памятники истории и архитектуры из неармированной кладки, категория "
                   "состояния II",
                   0.0006, 1.0},
    DesignLimitRow{"k1-historic-3", kTableK1,
                   "Памятники истории и архитектуры из неармированной кладки, категория "
                   "состояния III",
                   0.0004, 0.5},
    DesignLimitRow{"k1-high-rigid-1", kTableK1, "Высокие жёсткие сооружения, категория состояния I",
                   0.004, 5.0},
    DesignLimitRow{"k1-high-rigid-2", kTableK1,
                   "Высокие жёсткие сооружения, категория состояния II", 0.002, 3.0},
    DesignLimitRow{"k1-high-rigid-3", kTableK1,
                   "Высокие жёсткие сооружения, категория состояния III", 0.001, 2.0},
    DesignLimitRow{"en1997-ordinary", kEn1997,
                   "Обычные сооружения на отдельных фундаментах (относительный поворот 1/500)",
                   0.002, 5.0},
};

}  // namespace

// The span views the table itself, so moving an entry above moves it for whoever walks the span.
std::span<const DesignLimitRow> DesignLimitRows() { return kRows; }

// Goes through the table from the top and compares whole keys, case included, so "g1-frame-rc"
// does not match "g1-frame-rc-belts". If two rows ever shared a key, only the upper one could be
// found.
const DesignLimitRow* FindDesignLimitRow(std::string_view key) {
  for (const DesignLimitRow& row : kRows) {
    if (key == row.key) return &row;
  }
  return nullptr;
}

// Rows hold centimetres, so only millimetres need converting: 12 becomes 120 and 0.5 becomes 5.
double SettlementLimit(const DesignLimitRow& row, SettlementUnit unit) {
  return unit == SettlementUnit::Millimetre ? row.settlementCm * 10 : row.settlementCm;
}

// Tests the unit the same way as SettlementLimit, with centimetres as the remaining case; if the
// two disagreed, a number would stand beside the wrong unit.
QString SettlementUnitName(SettlementUnit unit) {
  return unit == SettlementUnit::Millimetre ? QStringLiteral("мм") : QStringLiteral("см");
}

// Only the settlement depends on the unit: "g1-panels" in millimetres gives the texts of 120 and
// 0.0016. Both fields are QString, so swapping them here would still compile.
DesignLimitTexts LimitTextsOf(const DesignLimitRow& row, SettlementUnit unit) {
  return {RealToQText(SettlementLimit(row, unit)), RealToQText(row.relativeDifference)};
}

// A true result does not single out a row: "k1-frame-2" and "k1-brick-2" both hold 0.0010 and 3.0,
// so limits taken from one match the other as well.
bool LimitsAreThoseOf(const DesignLimitRow& row, SettlementUnit unit, double maxSettlement,
                      double maxSettlementDiff) {
  // Compared as the boxes would hold them after the choice: the value their texts read back.
  const DesignLimitTexts texts = LimitTextsOf(row, unit);
  // Equality is exact and both limits must match. A 12 cm row checked in millimetres expects 120,
  // so a 12 left over from centimetres gives false.
  return QTextToReal(texts.maxSettlement) == maxSettlement &&
         QTextToReal(texts.maxSettlementDiff) == maxSettlementDiff;
}
