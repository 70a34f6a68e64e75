#pragma once
// Drawing a whole plan for `render`: the scene at offsets (0, 0) on a surface as large as its
// picture, as the program's own drawing paints it.

#include <QImage>
#include <QSize>

#include "core/Scene.h"

// The surface size for a scene without a picture: from (0, 0) to the right and bottom edges of
// the scale bar and of every figure, with a small margin, each side at most
// kMaxBareSurfaceSide. Label extents are estimated generously from their size in points.
inline constexpr int kMaxBareSurfaceSide = 8192;
QSize BareSurfaceSize(const Scene& s);

enum class RenderPath {
  // A fresh surface, the black ground, the picture drawn on it, then the figures.
  Plain,
  // When the picture is an opaque 32-bit image that exactly covers the surface, the decoded
  // picture becomes the surface itself and the ground under it is never painted; the pixels are
  // those of the plain path. Falls back to the plain path otherwise.
  Direct,
};

// Sets both offsets of `s` to 0 and draws it with the scale bar. The Direct path takes the
// picture's pixels over, so `s` is left without a picture.
QImage RenderPlan(Scene& s, RenderPath path);
