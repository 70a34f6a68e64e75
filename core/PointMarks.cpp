#include "core/PointMarks.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/NumberText.h"

std::vector<PointMark> PointMarks(const std::vector<TCircle>& circles, int offsetX, int offsetY) {
  std::vector<PointMark> marks;
  marks.reserve(circles.size());
  for (std::size_t i = 0; i < circles.size(); ++i) {
    const TCircle& c = circles[i];
    marks.push_back({static_cast<double>(c.x) + offsetX, static_cast<double>(c.y) + offsetY,
                     static_cast<double>(c.radius), IntToQText(static_cast<long long>(i + 1))});
  }
  return marks;
}

namespace {

// The boxes drawn so far, filed by the cells of a grid over the area that they touch, so that
// a new box is compared only with its neighbours.
class DrawnBoxes {
 public:
  DrawnBoxes(const QRectF& area, double cell) : area_(area), cell_(std::max(cell, 1.0)) {
    cols_ = std::max(1, static_cast<int>(std::ceil(area.width() / cell_)));
    rows_ = std::max(1, static_cast<int>(std::ceil(area.height() / cell_)));
    cells_.resize(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_));
  }

  bool Overlaps(const QRectF& box) const {
    bool hit = false;
    ForCells(box, [&](std::vector<QRectF>& cell) {
      for (const QRectF& other : cell) hit = hit || other.intersects(box);
    });
    return hit;
  }

  void Add(const QRectF& box) {
    ForCells(box, [&](std::vector<QRectF>& cell) { cell.push_back(box); });
  }

 private:
  // Only boxes that meet the area come here, so the cell range is clamped to the grid.
  template <class F>
  void ForCells(const QRectF& box, F f) const {
    const auto col = [&](double x) {
      return std::clamp(static_cast<int>(std::floor((x - area_.left()) / cell_)), 0, cols_ - 1);
    };
    const auto row = [&](double y) {
      return std::clamp(static_cast<int>(std::floor((y - area_.top()) / cell_)), 0, rows_ - 1);
    };
    for (int r = row(box.top()); r <= row(box.bottom()); ++r) {
      for (int c = col(box.left()); c <= col(box.right()); ++c) {
        f(cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) +
                 static_cast<std::size_t>(c)]);
      }
    }
  }

  QRectF area_;
  double cell_;
  int cols_ = 1;
  int rows_ = 1;
  mutable std::vector<std::vector<QRectF>> cells_;
};

// The width of a number: the advances of its digits, each measured once, since a plan may hold
// a hundred thousand of them; anything else is measured whole.
class NumberWidths {
 public:
  explicit NumberWidths(const QFontMetricsF& metrics) : m_(metrics) { digits_.fill(-1); }

  double operator()(const QString& text) {
    double width = 0;
    for (const QChar c : text) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return m_.horizontalAdvance(text);
      double& advance = digits_[static_cast<std::size_t>(c.unicode() - u'0')];
      if (advance < 0) advance = m_.horizontalAdvance(c);
      width += advance;
    }
    return width;
  }

 private:
  const QFontMetricsF& m_;
  std::array<double, 10> digits_{};
};

}  // namespace

int DrawPointMarks(QPainter& painter, const std::vector<PointMark>& marks,
                   const PointMarkPlacing& placing) {
  const QFontMetricsF& m = placing.metrics;
  const double pad = placing.pad;
  const double height = m.height() + pad;
  DrawnBoxes drawn(placing.leaveOverlaps ? placing.area : QRectF(0, 0, 1, 1), height);
  NumberWidths widthOf(m);
  painter.setFont(placing.font);
  painter.setPen(Qt::black);
  int count = 0;
  for (const PointMark& mark : marks) {
    const double r = std::abs(mark.radius);
    QPointF at(placing.origin.x() + (mark.x + r) * placing.scaleX + pad,
               placing.origin.y() + (mark.y - r) * placing.scaleY);
    if (placing.wholePixels) at = QPointF(std::floor(at.x()), std::floor(at.y()));
    const QRectF box(at.x(), at.y() - height, widthOf(mark.number) + 2 * pad, height);
    if (!box.intersects(placing.area)) continue;
    if (placing.leaveOverlaps) {
      if (drawn.Overlaps(box)) continue;
      drawn.Add(box);
    }
    painter.fillRect(box, Qt::white);
    painter.drawText(QPointF(box.left() + pad, box.top() + pad / 2 + m.ascent()), mark.number);
    ++count;
  }
  return count;
}
