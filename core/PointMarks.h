#pragma once
// The points' numbers beside their discs, so that a plan and its tables can be matched by eye:
// on the report's plan and, at a size of the screen's own, over the picture in the window. A
// point's number is its row in the circles' table: 1 for the first circle.

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

#include "core/Figures.h"

class QPainter;

// A point's number and its disc, in picture pixels (taken in floating point, so that a figure
// shifted by the plan's offsets cannot overflow).
struct PointMark {
  double x = 0;
  double y = 0;
  double radius = 0;
  QString number;
  bool operator==(const PointMark&) const = default;
};

// The marks of `circles` in their order, each shifted by the offsets.
std::vector<PointMark> PointMarks(const std::vector<TCircle>& circles, int offsetX = 0,
                                  int offsetY = 0);

// How marks are put on a painter: picture point (x, y) lands at origin + (x * scaleX,
// y * scaleY); each number is written in `font` (measured by `metrics`) in black on a white box
// `pad` wider than the text all round but at the top, whose bottom-left corner lies `pad` right
// of the top-right corner of the disc's square. A box that misses `area` is left out; with
// `leaveOverlaps`, so is one that would overlap the box of an earlier mark, so that the numbers
// shown stay readable where points crowd together. With `wholePixels` each box starts on a
// whole pixel, so that a number keeps its look wherever it lands on a screen.
struct PointMarkPlacing {
  QPointF origin;
  double scaleX = 1;
  double scaleY = 1;
  QRectF area;
  QFont font;
  QFontMetricsF metrics;
  double pad = 1;
  bool leaveOverlaps = false;
  bool wholePixels = false;
};

// Draws the marks in their order; returns how many it drew.
int DrawPointMarks(QPainter& painter, const std::vector<PointMark>& marks,
                   const PointMarkPlacing& placing);
