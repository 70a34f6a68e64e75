#pragma once
// The picture control: a drawing surface (a bitmap whose size is independent of the
// control) shown stretched over the whole control, nearest-neighbour. Shown below
// kReducedRatio in either direction, each control pixel is instead the mean of the surface
// pixels it covers.
//
// A surface painted whole by a drawing (Draw) is not kept at all while it is shown reduced:
// the drawing paints the view itself, at the control's size, through a canvas that keeps the
// surface's coordinates (QtCanvas::SetView), so that the cost of a redraw and its memory follow
// the control, not the surface. Whoever asks for the surface's pixels (Surface, RenderSurface)
// gets them drawn at full size on demand. Without a drawing (only the canvas used), the surface
// is kept and its averaged view (ReducedSurface) redone where the canvas drew.
//
// A drawing that runs long runs on a worker thread: the control waits a moment for it, and
// otherwise shows the last view with a mark that drawing is under way until it is done. A new
// drawing replaces one still running.
//
// Mouse positions are reported in control pixels. The control's pointer shape is set with
// QWidget::setCursor (Qt::BlankCursor hides it).
//
// Whoever hides the pointer draws a marker of their own into the surface; shown much reduced,
// that marker shrinks below a screen pixel. While the pointer is hidden and the surface is
// shown reduced below kReducedRatio in either direction, the control therefore paints a
// small cross of fixed screen size at the mouse position over the picture. The cross lives
// only on the screen: the surface never holds it.
//
// The points' numbers (setMarks) are painted the same way: over the picture, in the control's
// own pixels and font whatever the zoom, and never on the surface.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/PointMarks.h"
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
  // The surface pixels, with any painting in progress finished. While the surface is shown
  // reduced they are drawn for the call and kept until the next drawing.
  const QImage& Surface();
  // The surface pixels as Surface gives them, without keeping a copy that the view does not
  // need.
  QImage RenderSurface();

  // Paints the whole surface (all of its pixels) with `drawing`, which must own or share what
  // it draws, since it may run on a worker thread and again later: at full size on demand, and
  // at a new size of the control or the surface. The canvas it gets starts with the state the
  // control's canvas has now, which is left as the drawing leaves it.
  using Drawing = std::function<void(::Canvas&)>;
  enum class DrawOn { ThisThread, AnyThread };
  void Draw(Drawing drawing, DrawOn where = DrawOn::AnyThread);
  // A drawing runs on its worker and the control shows the one before it.
  bool DrawingUnderWay() const { return job_ != nullptr; }
  // Waits for the drawing under way, if any, and shows it.
  void FinishDrawing();
  // How long a drawing may keep the caller waiting before it goes on in the background.
  static constexpr int kDrawingWaitMs = 40;
  // The height of the band along the top edge that shows a drawing under way.
  static constexpr int kDrawingBand = 3;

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
  // The last mouse position inside the control; none once the mouse has left it.
  std::optional<QPoint> Pointer() const { return pointer_; }

  // The points' numbers shown over the picture, their positions in surface pixels; none when
  // empty. A number that would cover the number of an earlier point is left out until the view
  // is zoomed closer.
  void setMarks(std::vector<PointMark> marks);
  const std::vector<PointMark>& Marks() const { return marks_; }
  // How many numbers the last paint showed.
  int MarksShown() const { return marksShown_; }

 signals:
  // The whole surface is to be painted anew; fired by FinishPendingRedraw. Without a receiver
  // the resized surface keeps its pixels instead.
  void redrawNeeded();
  // A drawing that went on in the background has replaced the pixels on which the canvas may
  // have been drawn meanwhile.
  void drawingShown();
  // Runs before Surface() hands the pixels out, so that a drawing that stands in for the real
  // one until its data is there can be finished first.
  void surfaceAboutToBeRead();
  // The mouse, positions in control pixels (client coordinates, truncated).
  void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  void mouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);
  void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  // A left button pressed and released over the control; fired before mouseReleased.
  void clicked();
  // The mouse has left the control.
  void mouseLeft();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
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
  // The numbers drawn anew at the control's size and scale when either has changed.
  void RefreshMarksLayer();
  // Everything owed done before the surface's pixels are handed out.
  void SettleSurface();
  // The surface drawn whole at its own size by the last drawing, from the state it started with.
  QImage DrawnWhole();
  // Whether the control shows a drawing reduced, drawn at the control's size.
  bool ViewMode() const;
  // Points the canvas at the view or at the surface, as the sizes now ask, allocating what that
  // needs and freeing what it no longer needs. True when anything changed, which the drawing
  // then has to paint anew.
  bool Retarget();
  // Runs the last drawing again from the state it started with.
  void Redo();
  struct Job;
  // Shows what `job` drew; `late`: after the call that started it returned.
  void Install(const std::shared_ptr<Job>& job, bool late);
  void CancelDrawing();
  void ReapJobs();

  Drawing drawing_;
  DrawOn drawOn_ = DrawOn::AnyThread;
  // The sizes changed since the last drawing, and nothing has drawn since.
  bool redoOwed_ = false;
  QtCanvas::State stateBefore_;
  // The control's size the view image is made for.
  QImage view_;
  // The surface drawn on demand while the view stands for it.
  QImage onDemand_;
  std::shared_ptr<Job> job_;
  // Drawings replaced while they ran, joined once they notice.
  std::vector<std::shared_ptr<Job>> retired_;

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
  std::vector<PointMark> marks_;
  // The numbers on a transparent image of the control's size, for the surface size and
  // control size they were drawn for.
  QImage marksLayer_;
  QSize marksSurface_;
  bool marksStale_ = true;
  int marksShown_ = 0;
};
