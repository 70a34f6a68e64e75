#pragma once
// The settlement checks: the four colour bands and the settlement-difference ratio N.

#include <optional>

#include "core/Figures.h"

inline constexpr TColor kBandGreen = 32768;   // RGB(0, 128, 0)
inline constexpr TColor kBandYellow = 65535;  // RGB(255, 255, 0)
inline constexpr TColor kBandOrange = 33023;  // RGB(255, 128, 0)
inline constexpr TColor kBandRed = 255;       // RGB(255, 0, 0)

// The band colour of v against the limit L; nullopt when v <= 0 (the colour stays as it is).
std::optional<TColor> BandColour(double v, double L);

// Pixel length of a line.
double LinePixelLength(const TLine& line);

// N = |s1 - s2| / (pixel length x unitLength). nullopt when the real length is 0 or N is not
// a finite number, so that no cell ever shows "inf" or "nan".
std::optional<double> SettlementRatio(const TLine& line, double s1, double s2, double unitLength);
