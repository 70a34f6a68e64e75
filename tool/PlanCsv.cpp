/*
 * Builds two CSV tables from a scene that it only reads: circles and lines flattened into one
 * shared set of fifteen columns, and one row per point and cycle. Settlements pass through a
 * common filter that turns an unset or non-finite value into an empty field. Rows are appended to
 * a single string in list order, so the number of commas in each branch is what keeps the columns
 * aligned.
 */
#include "tool/PlanCsv.h"

#include <cmath>
#include <optional>

#include "core/Checks.h"
#include "core/Cycles.h"
#include "core/NumberText.h"

namespace {

const char* BandName(TColor band) {
  switch (band) {
    case kBandGreen:
      return "green";
    case kBandYellow:
      return "yellow";
    case kBandOrange:
      return "orange";
    case kBandRed:
      return "red";
    default:
      return "";
  }
}

// A value that is not a finite number (only a damaged or foreign file holds one) is no
// measurement: its field stays empty, as dump's null does, and it falls in no band.
std::optional<double> Measured(double v) {
  // The unset mark is itself a finite number, so the finiteness test alone would let it through as
  // a settlement.
  if (v == kNotSet || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string Setting(double v) {
  const std::optional<double> m = Measured(v);
  return m ? RealToText(*m) : std::string();
}

// ",band,bandColor" for an evaluated value; both empty when the value falls in no band.
std::string BandColumns(std::optional<double> v, double limit) {
  // The text starts with the comma that ends the field before it, and both outcomes hold exactly
  // two commas, so callers add none.
  const std::optional<TColor> band = v ? BandColour(*v, limit) : std::nullopt;
  if (!band) return ",,";
  return std::string(",") + BandName(*band) + "," + IntToText(*band);
}

}  // namespace

std::string PlanCsv(const Scene& s) {
  std::string out =
      "kind,index,x,y,radius,x1,y1,x2,y2,value,settlement1,settlement2,N,band,bandColor\n";
  for (std::size_t i = 0; i < s.circles.size(); ++i) {
    const TCircle& c = s.circles[i];
    // The five commas after the radius leave x1 to y2 empty; the three after the value leave both
    // settlements and N empty.
    out += "circle," + IntToText(static_cast<long long>(i)) + "," + IntToText(c.x) + "," +
           IntToText(c.y) + "," + IntToText(c.radius) + ",,,,," + Setting(c.value) + ",,,";
    out += BandColumns(Measured(c.value), s.maxSettlement);
    out += "\n";
  }
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    const TLine& l = s.lines[i];
    std::optional<double> n;
    if (l.settlement1 != kNotSet && l.settlement2 != kNotSet) {
      n = SettlementRatio(l, l.settlement1, l.settlement2, s.unitLength);
    }
    out += "line," + IntToText(static_cast<long long>(i)) + ",,,," + IntToText(l.x1) + "," +
           IntToText(l.y1) + "," + IntToText(l.x2) + "," + IntToText(l.y2) + ",," +
           Setting(l.settlement1) + "," + Setting(l.settlement2) + "," +
           (n ? RealToText(*n) : std::string());
    out += BandColumns(n, s.maxSettlementDiff);
    out += "\n";
  }
  return out;
}

std::string HistoryCsv(const Scene& s) {
  std::string out = "point,cycle,date,settlement,change,rate\n";
  const std::vector<CycleInfo>& list = s.cycles.list;
  for (std::size_t i = 0; i < s.circles.size(); ++i) {
    const std::vector<double> values = PointHistory(s, i);
    // Index of the latest cycle with a value, not simply k - 1. With 2, unset, 5 on days 0, 10 and
    // 20, the third row gets change 3 and rate 3 / 20 = 0.15.
    std::optional<std::size_t> before;
    for (std::size_t k = 0; k < list.size(); ++k) {
      out += IntToText(static_cast<int>(i + 1)) + "," + IntToText(static_cast<int>(k + 1)) + "," +
             DayText(list[k].day) + ",";
      const std::optional<double> v = Measured(values[k]);
      if (v) {
        out += RealToText(*v) + ",";
        if (before) {
          const double change = *v - values[*before];
          // Widened to 64 bits before subtracting, so that two far apart 32-bit days cannot
          // overflow.
          const std::int64_t days = std::int64_t{list[k].day} - list[*before].day;
          out += RealToText(change) + ",";
          // Two cycles on the same day have a change but no rate; the field stays empty instead of
          // dividing by zero.
          if (days != 0) out += RealToText(change / static_cast<double>(days));
        } else {
          out += ",";
        }
        before = k;
      } else {
        out += ",,";
      }
      out += "\n";
    }
  }
  return out;
}
