#pragma once
// One wheel notch scales each side of the picture surface by these percentages; a notch with
// Ctrl held counts as several, so that a large plan is crossed in a few turns.

namespace Zoom {
inline constexpr int kInPercent = 99;
inline constexpr int kOutPercent = 101;
inline constexpr int kCtrlNotches = 10;
}  // namespace Zoom
