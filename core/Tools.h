#pragma once
// The tools of the main window's "Тип действия" group, by item index. The scene and the project
// block keep the index as a plain int.

namespace Tool {
inline constexpr int kNone = -1;  // no item chosen
inline constexpr int kLine = 0;
inline constexpr int kPoint = 1;
inline constexpr int kDrag = 2;
inline constexpr int kLabel = 3;
inline constexpr int kSelect = 4;
}  // namespace Tool
