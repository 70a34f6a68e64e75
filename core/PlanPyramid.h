#pragma once
// A plan reduced by 4, 8, 16, ... in each direction, each level the box mean of the plan
// pixels it covers, so that a view far smaller than the plan reads a few pixels per screen
// pixel instead of the whole plan. No level at half size: it would cost a quarter of the
// plan's memory again, for views that read little of the plan anyway.

#include <QImage>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <vector>

class PlanPyramid {
 public:
  // Builds the levels of an RGB32 plan; a plan of another format or too small for a level
  // gives none.
  explicit PlanPyramid(const QImage& plan);

  // The reduction of each level (4, 8, 16, ...), and its pixels.
  int LevelCount() const { return static_cast<int>(levels_.size()); }
  int Factor(int level) const { return 4 << level; }
  const QImage& Level(int level) const { return levels_[static_cast<std::size_t>(level)]; }
  std::int64_t Bytes() const;

 private:
  std::vector<QImage> levels_;
};

// Paints the plan into `target` as it shows at a reduced scale: target pixel (c, r) is the
// mean of the part of the surface [c / sx, (c + 1) / sx) x [r / sy, (r + 1) / sy), where the
// plan lies at (x, y) on the surface and everything else is black. Reads the finest level
// that still has at least two of its pixels to each target pixel; `pyramid` may be null (the
// plan itself is read then). Only the target pixels inside `clip` (target pixels) are written.
void AveragePlanInto(QImage& target, const QRect& clip, const QImage& plan,
                     const PlanPyramid* pyramid, double x, double y, double sx, double sy);
