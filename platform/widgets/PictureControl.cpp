#include "platform/widgets/PictureControl.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr QImage::Format kSurfaceFormat = QImage::Format_RGB32;

int Coord(qreal v) { return static_cast<int>(std::floor(v)); }

}  // namespace

// One drawing on a worker thread, into pixels of its own.
struct PictureControl::Job {
  QImage image;
  QtCanvas canvas{&image};
  bool view = false;
  QtCanvas::State after;
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread thread;

  bool Done() {
    const std::lock_guard<std::mutex> lock(mutex);
    return done;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [this] { return done; });
  }
  bool WaitFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
  }
};

namespace {

// Draws nothing and keeps the state as a canvas over a surface of `size` would: what a drawing
// leaves to the next one, without the cost of drawing.
class StateCanvas final : public Canvas {
 public:
  StateCanvas(const QtCanvas::State& state, QSize size) : s_(state), size_(size) {}
  const QtCanvas::State& State() const { return s_; }
  TRect ClipRect() const override { return {0, 0, size_.width(), size_.height()}; }
  void SetBrushColor(TColor color) override {
    s_.brushColor = color;
    s_.brushClear = false;
  }
  void SetBrushClear() override { s_.brushClear = true; }
  void FillRect(const TRect&) override {}
  void DrawImage(int, int, const QImage&) override {}
  void DrawImageScaled(int, int, int, const QImage&, const TRect&) override {}
  void SetPenWidth(int width) override {
    if (width >= 0) s_.penWidth = width;
  }
  void SetPenColor(TColor color) override { s_.penColor = color; }
  void SetFontColor(TColor color) override { s_.fontColor = color; }
  void SetFontSize(int points) override { s_.fontSize = points; }
  void MoveTo(int x, int y) override {
    s_.penX = x;
    s_.penY = y;
  }
  void LineTo(int x, int y) override { MoveTo(x, y); }
  void Ellipse(int, int, int, int) override {}
  void Rectangle(int, int, int, int) override {}
  void TextOut(int, int, const QString&) override {}

 private:
  QtCanvas::State s_;
  QSize size_;
};

}  // namespace

PictureControl::PictureControl(QWidget* parent) : QWidget(parent), canvas_(&surface_) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

PictureControl::~PictureControl() {
  CancelDrawing();
  for (const std::shared_ptr<Job>& job : retired_) {
    if (job->thread.joinable()) job->thread.join();
  }
  canvas_.Flush();
}

void PictureControl::EnsureSurface() {
  if (created_) return;
  created_ = true;
  const int w = std::min(width(), kMaxSurfaceSide);
  Reallocate(w, std::min(height(), MaxSurfaceSide(w)));
}

int PictureControl::MaxSurfaceSide(int otherSide) {
  if (otherSide <= 0) return kMaxSurfaceSide;
  return static_cast<int>(std::min<std::int64_t>(kMaxSurfaceSide, kMaxSurfacePixels / otherSide));
}

QtCanvas& PictureControl::Canvas() {
  EnsureSurface();
  FinishPendingRedraw();
  return canvas_;
}

void PictureControl::SettleSurface() {
  emit surfaceAboutToBeRead();
  EnsureSurface();
  FinishPendingRedraw();
  if (redoOwed_) Redo();
  FinishDrawing();
  canvas_.Flush();
}

QImage PictureControl::DrawnWhole() {
  QImage full(width_, height_, kSurfaceFormat);
  if (full.isNull()) return full;
  QtCanvas canvas(&full);
  canvas.SetState(stateBefore_);
  drawing_(canvas);
  canvas.Flush();
  return full;
}

const QImage& PictureControl::Surface() {
  SettleSurface();
  if (!ViewMode()) return surface_;
  if (onDemand_.isNull()) onDemand_ = DrawnWhole();
  return onDemand_;
}

QImage PictureControl::RenderSurface() {
  SettleSurface();
  if (!ViewMode()) return surface_;
  if (!onDemand_.isNull()) return onDemand_;
  return DrawnWhole();
}

bool PictureControl::ViewMode() const {
  return drawing_ && width_ > 0 && height_ > 0 &&
         (width() < kReducedRatio * width_ || height() < kReducedRatio * height_);
}

bool PictureControl::Retarget() {
  bool changed = false;
  canvas_.Flush();
  if (ViewMode()) {
    if (!surface_.isNull()) {
      surface_ = QImage();
      changed = true;
    }
    if (view_.size() != size()) {
      // Until the drawing at the new size is there, the old view stretched stands in for it.
      QImage next(size(), kSurfaceFormat);
      if (!next.isNull()) {
        next.fill(Qt::black);
        if (!view_.isNull()) {
          QPainter p(&next);
          p.drawImage(next.rect(), view_);
        }
      }
      view_ = std::move(next);
      changed = true;
    }
    if (canvas_.Surface() != &view_ || canvas_.View() != QSize(width_, height_)) {
      canvas_.SetSurface(&view_);
      canvas_.SetView(QSize(width_, height_));
      changed = true;
    }
  } else {
    if (!view_.isNull()) {
      if (surface_.isNull() && width_ > 0 && height_ > 0) {
        surface_ = QImage(width_, height_, kSurfaceFormat);
        if (!surface_.isNull()) {
          QPainter p(&surface_);
          p.drawImage(surface_.rect(), view_);
        }
      }
      view_ = QImage();
      changed = true;
    }
    if (canvas_.Surface() != &surface_ || canvas_.View()) {
      canvas_.SetSurface(&surface_);
      canvas_.SetView(std::nullopt);
      changed = true;
    }
  }
  if (changed) {
    CancelDrawing();
    onDemand_ = QImage();
    reduced_.Clear();
  }
  return changed;
}

void PictureControl::Draw(Drawing drawing, DrawOn where) {
  EnsureSurface();
  CancelDrawing();
  stateBefore_ = canvas_.CurrentState();
  drawing_ = std::move(drawing);
  drawOn_ = where;
  redoOwed_ = false;
  onDemand_ = QImage();
  Retarget();
  update();
  QImage& target = ViewMode() ? view_ : surface_;
  auto job = target.isNull() || where == DrawOn::ThisThread ? nullptr : std::make_shared<Job>();
  if (job) job->image = QImage(target.size(), kSurfaceFormat);
  if (!job || job->image.isNull()) {
    // Nothing to draw on, a drawing that must stay on this thread, or no memory for a second
    // picture: drawn here and now.
    drawing_(canvas_);
    return;
  }
  job->view = ViewMode();
  job->canvas.SetView(canvas_.View());
  job->canvas.SetState(stateBefore_);
  job->canvas.SetCancel(&job->cancel);
  const std::weak_ptr<Job> weak = job;
  job->thread = std::thread([this, drawing = drawing_, raw = job.get(), weak] {
    drawing(raw->canvas);
    raw->canvas.Flush();
    raw->after = raw->canvas.CurrentState();
    {
      const std::lock_guard<std::mutex> lock(raw->mutex);
      raw->done = true;
    }
    raw->ended.notify_all();
    // The control joins every worker before it goes, so it is there to be told.
    QMetaObject::invokeMethod(
        this,
        [this, weak] {
          const std::shared_ptr<Job> ended = weak.lock();
          if (ended && ended == job_) {
            Install(ended, true);
          } else {
            ReapJobs();
          }
        },
        Qt::QueuedConnection);
  });
  if (job->WaitFor(kDrawingWaitMs)) {
    Install(job, false);
    return;
  }
  // The canvas takes the state the drawing will leave at once, so that a drawing that replaces
  // this one before it ends starts from it all the same.
  StateCanvas after(stateBefore_, QSize(width_, height_));
  drawing_(after);
  canvas_.SetState(after.State());
  job_ = std::move(job);
}

void PictureControl::Install(const std::shared_ptr<Job>& job, bool late) {
  job->Wait();
  if (job->thread.joinable()) job->thread.join();
  if (job_ == job) job_.reset();
  if (job->cancel.load()) return;
  canvas_.Flush();
  if (job->view) {
    view_ = std::move(job->image);
  } else {
    surface_ = std::move(job->image);
  }
  canvas_.SetState(job->after);
  canvas_.TakeDirty();
  reduced_.Clear();
  ReapJobs();
  update();
  if (late) emit drawingShown();
}

void PictureControl::FinishDrawing() {
  if (job_) Install(std::shared_ptr<Job>(job_), true);
}

void PictureControl::CancelDrawing() {
  if (job_) {
    job_->cancel.store(true);
    retired_.push_back(std::move(job_));
    job_.reset();
    update();
  }
  ReapJobs();
}

void PictureControl::ReapJobs() {
  std::erase_if(retired_, [](const std::shared_ptr<Job>& job) {
    if (!job->Done()) return false;
    if (job->thread.joinable()) job->thread.join();
    return true;
  });
}

void PictureControl::Redo() {
  redoOwed_ = false;
  if (!drawing_) return;
  canvas_.SetState(stateBefore_);
  Draw(drawing_, drawOn_);
}

void PictureControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (created_ && drawing_ && Retarget()) {
    redoOwed_ = true;
    update();
  }
}

int PictureControl::SurfaceWidth() {
  EnsureSurface();
  return pending_ ? pending_->width() : width_;
}

int PictureControl::SurfaceHeight() {
  EnsureSurface();
  return pending_ ? pending_->height() : height_;
}

void PictureControl::setSurfaceWidth(int width) {
  EnsureSurface();
  FinishPendingRedraw();
  Reallocate(std::min(width, MaxSurfaceSide(height_)), height_);
}

void PictureControl::setSurfaceHeight(int height) {
  EnsureSurface();
  FinishPendingRedraw();
  Reallocate(width_, std::min(height, MaxSurfaceSide(width_)));
}

void PictureControl::setSurfaceSize(int width, int height) {
  EnsureSurface();
  FinishPendingRedraw();
  const int w = std::min(width, kMaxSurfaceSide);
  Reallocate(w, std::min(height, MaxSurfaceSide(w)));
}

void PictureControl::setSurfaceSizeForRedraw(int width, int height) {
  EnsureSurface();
  const int w = std::clamp(width, 0, kMaxSurfaceSide);
  pending_ = QSize(w, std::clamp(height, 0, MaxSurfaceSide(w)));
  if (finishQueued_) return;
  finishQueued_ = true;
  // Queued behind the input that has already arrived, so that a burst of steps ends in one
  // redraw.
  QMetaObject::invokeMethod(
      this,
      [this] {
        finishQueued_ = false;
        FinishPendingRedraw();
      },
      Qt::QueuedConnection);
}

void PictureControl::FinishPendingRedraw() {
  if (!pending_) return;
  const QSize size = *pending_;
  pending_.reset();
  // Out of memory the old surface stays, with its size, as with setSurfaceSize.
  const bool repainted = isSignalConnected(QMetaMethod::fromSignal(&PictureControl::redrawNeeded));
  Reallocate(size.width(), size.height(), !repainted);
  emit redrawNeeded();
}

// The surface object stays the same QImage member, so the canvas that points at it keeps its
// state; only its painter has to be closed before the pixels are replaced.
void PictureControl::Reallocate(int width, int height, bool keepPixels) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (drawing_) {
    // The drawing paints the surface whole: no pixel needs keeping, only the new size drawing.
    if (width == width_ && height == height_) return;
    const int oldW = width_;
    const int oldH = height_;
    width_ = width;
    height_ = height;
    const bool view = ViewMode();
    if (!view) {
      canvas_.Flush();
      QImage next;
      if (width > 0 && height > 0) {
        next = QImage(width, height, kSurfaceFormat);
        if (next.isNull()) {  // out of memory: the old size stays
          width_ = oldW;
          height_ = oldH;
          return;
        }
        next.fill(Qt::white);
      }
      surface_ = std::move(next);
    }
    Retarget();
    CancelDrawing();
    onDemand_ = QImage();
    reduced_.Clear();
    // The resizes of the window come in pairs and end in a redraw of their own: the drawing is
    // run again only if nothing draws before the pixels are needed.
    if (keepPixels) redoOwed_ = true;
    update();
    return;
  }
  if (width == width_ && height == height_ && (surface_.isNull() == (width == 0 || height == 0))) {
    return;
  }
  canvas_.Flush();
  QImage next;
  if (width > 0 && height > 0) {
    next = QImage(width, height, kSurfaceFormat);
    if (next.isNull()) return;  // out of memory: the old surface stays, with its size
    if (keepPixels) next.fill(Qt::white);
    if (keepPixels && !surface_.isNull()) {
      QPainter p(&next);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(QPoint(0, 0), surface_);
    }
  }
  surface_ = std::move(next);
  reduced_.Clear();
  width_ = width;
  height_ = height;
  update();
}

void PictureControl::paintEvent(QPaintEvent*) {
  if (!created_) return;
  FinishPendingRedraw();
  if (redoOwed_) Redo();
  canvas_.Flush();
  const bool view = ViewMode();
  if (view ? view_.isNull() : surface_.isNull()) return;
  QPainter p(this);
  if (!view) RefreshReduced();
  if (view) {
    p.drawImage(rect(), view_);
  } else if (!reduced_.Image().isNull()) {
    p.drawImage(QPoint(0, 0), reduced_.Image());
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(rect(), surface_);
  }
  RefreshMarksLayer();
  if (!marks_.empty() && !marksLayer_.isNull()) p.drawImage(QPoint(0, 0), marksLayer_);
  if (PointerCrossShown()) {
    // The outline first, one pixel around each arm, then the line over it.
    const int x = pointer_->x();
    const int y = pointer_->y();
    const int arm = kPointerCrossArm;
    p.fillRect(QRect(x - arm - 1, y - 1, 2 * arm + 3, 3), QColor::fromRgb(kPointerCrossOutline));
    p.fillRect(QRect(x - 1, y - arm - 1, 3, 2 * arm + 3), QColor::fromRgb(kPointerCrossOutline));
    p.fillRect(QRect(x - arm, y, 2 * arm + 1, 1), QColor::fromRgb(kPointerCrossLine));
    p.fillRect(QRect(x, y - arm, 1, 2 * arm + 1), QColor::fromRgb(kPointerCrossLine));
  }
  if (DrawingUnderWay()) {
    // Drawing under way: a band along the top edge, in the colour of a selection.
    p.fillRect(QRect(0, 0, width(), kDrawingBand), palette().color(QPalette::Highlight));
  }
}

void PictureControl::setMarks(std::vector<PointMark> marks) {
  if (marks == marks_) return;
  marks_ = std::move(marks);
  marksStale_ = true;
  update();
}

void PictureControl::RefreshMarksLayer() {
  if (marks_.empty() || width_ <= 0 || height_ <= 0) {
    marksLayer_ = QImage();
    marksShown_ = 0;
    return;
  }
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  if (!marksStale_ && marksSurface_ == QSize(width_, height_) && marksLayer_.size() == pixels) {
    return;
  }
  marksStale_ = false;
  marksSurface_ = QSize(width_, height_);
  marksLayer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  marksShown_ = 0;
  if (marksLayer_.isNull()) return;
  marksLayer_.setDevicePixelRatio(ratio);
  marksLayer_.fill(Qt::transparent);
  // The control's font at a size in pixels, so that the layer's own resolution cannot change it.
  QFont font = this->font();
  font.setPixelSize(QFontInfo(font).pixelSize());
  font.setBold(true);
  QPainter p(&marksLayer_);
  marksShown_ = DrawPointMarks(p, marks_,
                               {QPointF(0, 0), static_cast<double>(width()) / width_,
                                static_cast<double>(height()) / height_, QRectF(rect()), font,
                                QFontMetricsF(font, &marksLayer_), 1, true, true});
}

bool PictureControl::ShownReduced() const {
  if (width_ <= 0 || height_ <= 0) return false;
  return width() < kReducedRatio * width_ || height() < kReducedRatio * height_;
}

bool PictureControl::PointerCrossShown() const {
  if (!pointer_ || cursor().shape() != Qt::BlankCursor) return false;
  return ShownReduced();
}

void PictureControl::RefreshReduced() {
  const std::vector<QRect> changed = canvas_.TakeDirty();
  if (!ShownReduced()) {
    // What the canvas drew meanwhile is not followed: rebuild when reduced again.
    reduced_.Clear();
    return;
  }
  if (!reduced_.MadeFor(surface_.size(), size())) {
    reduced_.Rebuild(surface_, size());
    return;
  }
  for (const QRect& r : changed) reduced_.Update(surface_, r);
}

QRect PictureControl::PointerCrossRect(QPoint at) {
  const int reach = kPointerCrossArm + 1;
  return {at.x() - reach, at.y() - reach, 2 * reach + 1, 2 * reach + 1};
}

void PictureControl::UpdatePointerCross() {
  if (pointer_) update(PointerCrossRect(*pointer_));
}

void PictureControl::TrackPointer(std::optional<QPoint> at) {
  if (at && !rect().contains(*at)) at.reset();
  if (at == pointer_) return;
  UpdatePointerCross();
  pointer_ = at;
  UpdatePointerCross();
}

void PictureControl::leaveEvent(QEvent* event) {
  TrackPointer(std::nullopt);
  QWidget::leaveEvent(event);
  emit mouseLeft();
}

bool PictureControl::event(QEvent* event) {
  // A tool change sets another pointer shape: the cross comes or goes with the hidden pointer.
  if (event->type() == QEvent::CursorChange) UpdatePointerCross();
  return QWidget::event(event);
}

void PictureControl::mousePressEvent(QMouseEvent* event) {
  TrackPointer(QPoint(Coord(event->position().x()), Coord(event->position().y())));
  if (event->button() == Qt::LeftButton) leftPressed_ = true;
  emit mousePressed(event->button(), event->modifiers(), Coord(event->position().x()),
                    Coord(event->position().y()));
  update();
}

void PictureControl::mouseMoveEvent(QMouseEvent* event) {
  TrackPointer(QPoint(Coord(event->position().x()), Coord(event->position().y())));
  emit mouseMoved(event->modifiers(), Coord(event->position().x()), Coord(event->position().y()));
  update();
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
  const int x = Coord(event->position().x());
  const int y = Coord(event->position().y());
  TrackPointer(QPoint(x, y));
  if (event->button() == Qt::LeftButton) {
    const bool click = leftPressed_ && rect().contains(x, y);
    leftPressed_ = false;
    if (click) emit clicked();
  }
  emit mouseReleased(event->button(), event->modifiers(), x, y);
  update();
}
