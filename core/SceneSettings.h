#pragma once
// The eight settings of a scene and what a new scene starts with. The scene, the project block,
// the settings window and the main window all take their defaults from here.

#include <cstdint>

#include "core/Figures.h"

// In the order the project block stores them.
struct SceneSettings {
  std::int32_t cursorSize = 5;
  std::int32_t actionType = 1;
  TColor cursorColor = 255;
  std::int32_t offsetY = 0;
  std::int32_t offsetX = 0;
  double maxSettlement = 10.0;
  double maxSettlementDiff = 10.0;
  double unitLength = 20.0;
};

inline constexpr SceneSettings kDefaultSettings{};
