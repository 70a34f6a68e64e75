#pragma once
// What Scene::HitTest found under a point.

namespace HitKind {
inline constexpr int kLine = 0;
inline constexpr int kCircle = 1;
}  // namespace HitKind
