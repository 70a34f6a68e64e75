#pragma once
// A surface shown much smaller than it is: each control pixel is the mean of the surface
// pixels it covers, so that thin lines of a plan stay visible instead of falling between the
// pixels a nearest-pixel stretch happens to pick. Control column c covers surface columns
// floor(c * W / w) up to floor((c + 1) * W / w), at least one; rows likewise; each channel is
// the rounded mean of the covered pixels.
//
// The reduced image is kept between paints and redone only where the surface changed.

#include <QImage>
#include <QRect>
#include <QSize>
#include <vector>

class ReducedSurface {
 public:
  // Whether the image is made for a surface of `surface` pixels shown over `control` pixels.
  bool MadeFor(QSize surface, QSize control) const {
    return !image_.isNull() && surface_ == surface && image_.size() == control;
  }
  // Redoes the whole image for `surface` shown over `control` pixels (RGB32 surfaces only).
  void Rebuild(const QImage& surface, QSize control);
  // Redoes the control pixels that cover the surface rectangle `changed`.
  void Update(const QImage& surface, const QRect& changed);
  // Forgets the image, so that the next use rebuilds it.
  void Clear() { image_ = QImage(); }
  const QImage& Image() const { return image_; }

 private:
  // Averages the control pixels [c0, c1) x [r0, r1).
  void Average(const QImage& surface, int c0, int c1, int r0, int r1);
  void AverageRows(const QImage& surface, uchar* bits, int c0, int c1, int r0, int r1);

  QSize surface_;
  QImage image_;
  // Per control column (row), the surface columns (rows) it covers: [start, end).
  std::vector<int> columnStart_;
  std::vector<int> columnEnd_;
  std::vector<int> rowStart_;
  std::vector<int> rowEnd_;
};
