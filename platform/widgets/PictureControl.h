#pragma once
// The picture control: a drawing surface (a bitmap whose size is independent of the
// control) shown stretched over the whole control, nearest-neighbour. Shown below
// kReducedRatio in either direction, each control pixel is instead the mean of the surface
// pixels it covers (ReducedSurface), kept between paints and redone where the canvas drew.
// Mouse positions are reported in control pixels. The control's pointer shape is set with
// QWidget::setCursor (Qt::BlankCursor hides it).
//
// Whoever hides the pointer draws a marker of their own into the surface; shown much reduced,
// that marker shrinks below a screen pixel. While the pointer is hidden and the surface is
// shown reduced below kReducedRatio in either direction, the control therefore paints a
// small cross of fixed screen size at the mouse position over the picture. The cross lives
// only on the screen: the surface never holds it.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/QtCanvas.h"
#include "platform/widgets/ReducedSurface.h"

class PictureControl : public QWidget {
  Q_OBJECT

 public:
  explicit PictureControl(QWidget* parent = nullptr);
  ~PictureControl() override;

  // The canvas on the surface. It is the same object for the life of the control and keeps
  // its pen, brush and font from call to call. The first access to the canvas or the surface
  // creates the surface as large as the control is at that moment.
  QtCanvas& Canvas();
  // The surface pixels, with any painting in progress finished.
  const QImage& Surface();

  // The surface size. A width or height of 0 is a valid size (nothing is shown then); each
  // is kept even while the other is 0.
  int SurfaceWidth();
  int SurfaceHeight();
  // Resizing keeps the pixels that still fit (top-left anchored); new pixels are white. A side
  // beyond the budget below is set to the largest side that keeps it (setSurfaceSize: the
  // height yields); a surface that cannot be allocated leaves the old surface and size.
  void setSurfaceWidth(int width);
  void setSurfaceHeight(int height);
  void setSurfaceSize(int width, int height);
  // A new size that is followed by a full redraw (redrawNeeded), for steps that come in bursts:
  // the size holds at once (SurfaceWidth and SurfaceHeight report it, within the budget as
  // setSurfaceSize keeps it), but the pixels are set aside and redrawNeeded fires only once the
  // surface is needed again (its canvas, its pixels, a paint, another size) or the event loop
  // turns. Any number of steps before that costs one allocation and one redraw, and leaves what
  // the same steps one by one would leave, since the redraw paints every pixel.
  void setSurfaceSizeForRedraw(int width, int height);
  // Runs the redraw that a size set for redraw still owes; nothing when none is owed.
  void FinishPendingRedraw();

  // The surface budget, so that no run of zoom steps can exhaust memory: each side at most
  // 32767 pixels (the raster painter's coordinate range) and at most 2^28 pixels in all (1 GiB
  // at 4 bytes a pixel, half of what one image may hold).
  static constexpr int kMaxSurfaceSide = 32767;
  static constexpr std::int64_t kMaxSurfacePixels = std::int64_t{1} << 28;
  // The largest side that keeps the budget beside a side of `otherSide` pixels.
  static int MaxSurfaceSide(int otherSide);

  // Schedules a repaint of the control from the surface. The mouse handlers are followed by
  // one automatically; whoever else draws on the canvas calls this afterwards.
  void Invalidate() { update(); }

  // The surface counts as shown reduced when the control shows fewer than this many control
  // pixels for one surface pixel in either direction: below it single surface pixels drop out
  // of a nearest-neighbour stretch, and a marker of a few surface pixels is hardly a pixel.
  static constexpr double kReducedRatio = 0.5;
  // The cross's arms reach this many pixels from the mouse position each way (15 across); a
  // light pixel outlines the dark line so that it shows on white and on black plans alike.
  static constexpr int kPointerCrossArm = 7;
  static constexpr QRgb kPointerCrossLine = 0xFF000000;
  static constexpr QRgb kPointerCrossOutline = 0xFFFFFFFF;
  // Whether the cross is painted now, and the control pixels it covers with its outline.
  bool PointerCrossShown() const;
  // Whether the surface is shown reduced (averaged) rather than stretched.
  bool ShownReduced() const;
  static QRect PointerCrossRect(QPoint at);

 signals:
  // The whole surface is to be painted anew; fired by FinishPendingRedraw. Without a receiver
  // the resized surface keeps its pixels instead.
  void redrawNeeded();
  // Runs before Surface() hands the pixels out, so that a drawing that stands in for the real
  // one until its data is there can be finished first.
  void surfaceAboutToBeRead();
  // The mouse, positions in control pixels (client coordinates, truncated).
  void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  void mouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);
  void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  // A left button pressed and released over the control; fired before mouseReleased.
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void EnsureSurface();
  // With keepPixels false the new surface is left as it comes: only for a redraw that paints it
  // all.
  void Reallocate(int width, int height, bool keepPixels = true);
  // Remembers the mouse position for the cross (none outside the control) and repaints where
  // the cross was and where it goes.
  void TrackPointer(std::optional<QPoint> at);
  void UpdatePointerCross();
  // Brings the reduced image up to date with the surface.
  void RefreshReduced();

  bool created_ = false;
  // The size set for a redraw that has not run yet; width_ and height_ are still the pixels'.
  std::optional<QSize> pending_;
  bool finishQueued_ = false;
  int width_ = 0;
  int height_ = 0;
  QImage surface_;  // null while width_ or height_ is 0
  QtCanvas canvas_;
  ReducedSurface reduced_;
  bool leftPressed_ = false;
  // The last mouse position inside the control; none once the mouse has left it.
  std::optional<QPoint> pointer_;
};
