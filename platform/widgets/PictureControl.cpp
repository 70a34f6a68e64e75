#include "platform/widgets/PictureControl.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr QImage::Format kSurfaceFormat = QImage::Format_RGB32;

int Coord(qreal v) { return static_cast<int>(std::floor(v)); }

}  // namespace

PictureControl::PictureControl(QWidget* parent) : QWidget(parent), canvas_(&surface_) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

PictureControl::~PictureControl() { canvas_.Flush(); }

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

const QImage& PictureControl::Surface() {
  emit surfaceAboutToBeRead();
  EnsureSurface();
  FinishPendingRedraw();
  canvas_.Flush();
  return surface_;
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
  canvas_.Flush();
  if (surface_.isNull()) return;
  QPainter p(this);
  RefreshReduced();
  if (!reduced_.Image().isNull()) {
    p.drawImage(QPoint(0, 0), reduced_.Image());
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(rect(), surface_);
  }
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
}

bool PictureControl::ShownReduced() const {
  if (surface_.isNull()) return false;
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
