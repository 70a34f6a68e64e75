#include "core/Checks.h"

#include <cmath>

std::optional<TColor> BandColour(double v, double L) {
  // Four independent tests with the double constants 0.33 and 0.66, compared directly: at
  // L = 10 the value 3.3 is green because 0.33 * 10 lies just above 3.3.
  if (v > 0 && v < 0.33 * L) return kBandGreen;
  if (v > 0 && v >= 0.33 * L && v < 0.66 * L) return kBandYellow;
  if (v > 0 && v >= 0.66 * L && v < L) return kBandOrange;
  if (v > 0 && v >= L) return kBandRed;
  return std::nullopt;
}

double LinePixelLength(const TLine& line) {
  // In double: the difference of two extreme ints does not fit an int.
  const double dx = static_cast<double>(line.x1) - static_cast<double>(line.x2);
  const double dy = static_cast<double>(line.y1) - static_cast<double>(line.y2);
  return std::sqrt(dx * dx + dy * dy);
}

std::optional<double> SettlementRatio(const TLine& line, double s1, double s2, double unitLength) {
  const double realLength = LinePixelLength(line) * unitLength;
  if (realLength == 0.0) return std::nullopt;
  const double n = std::fabs(s1 - s2) / realLength;
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}
