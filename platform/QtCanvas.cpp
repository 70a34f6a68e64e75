#include "QtCanvas.h"

#include <QFontMetrics>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Labels are sized in points; the surface is a screen bitmap, so points turn into pixels at
// the usual 96 pixels per inch. Sizes from a file are held to a sane range.
constexpr int kScreenDpi = 96;
constexpr int kMaxFontPixels = 2000;
constexpr int kMaxPenWidth = 100000;

int FontPixels(int points) {
  const std::int64_t p = std::llabs(static_cast<long long>(points));
  std::int64_t px = (p * kScreenDpi + 36) / 72;
  if (px == 0) px = (8 * kScreenDpi + 36) / 72;
  return static_cast<int>(std::min<std::int64_t>(px, kMaxFontPixels));
}

// Whether the box [x1, x2) x [y1, y2), grown by `margin`, misses the surface entirely.
bool Outside(const QImage& s, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
             std::int64_t margin) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return x2 + margin < 0 || y2 + margin < 0 || x1 - margin > s.width() || y1 - margin > s.height();
}

}  // namespace

QColor ToQColor(TColor color) {
  const auto c = static_cast<std::uint32_t>(color);
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) {
  return static_cast<TColor>(static_cast<std::uint32_t>(color.red()) |
                             (static_cast<std::uint32_t>(color.green()) << 8) |
                             (static_cast<std::uint32_t>(color.blue()) << 16));
}

QtCanvas::QtCanvas(QImage* surface) : surface_(surface) {}

QtCanvas::~QtCanvas() { Flush(); }

void QtCanvas::SetSurface(QImage* surface) {
  Flush();
  surface_ = surface;
}

QImage* QtCanvas::Surface() {
  Flush();
  return surface_;
}

void QtCanvas::Flush() {
  if (painter_.isActive()) painter_.end();
}

QPainter* QtCanvas::Painter() {
  if (surface_ == nullptr || surface_->isNull()) return nullptr;
  if (!painter_.isActive()) {
    if (!painter_.begin(surface_)) return nullptr;
  }
  return &painter_;
}

TRect QtCanvas::ClipRect() const {
  if (surface_ == nullptr) return {};
  return {0, 0, surface_->width(), surface_->height()};
}

void QtCanvas::SetBrushColor(TColor color) {
  brushColor_ = color;
  brushClear_ = false;
}

void QtCanvas::SetBrushClear() { brushClear_ = true; }

void QtCanvas::FillRect(const TRect& rect) {
  if (brushClear_) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  p->fillRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)),
              ToQColor(brushColor_));
}

void QtCanvas::DrawImage(int x, int y, const QImage& image) {
  if (image.isNull()) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  p->drawImage(QPoint(x, y), image);
}

void QtCanvas::SetPenWidth(int width) {
  if (width < 0) return;
  penWidth_ = width;
}

void QtCanvas::SetPenColor(TColor color) { penColor_ = color; }

void QtCanvas::SetFontColor(TColor color) { fontColor_ = color; }

void QtCanvas::SetFontSize(int points) { fontSize_ = points; }

void QtCanvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

QPen QtCanvas::CurrentPen() const {
  if (penWidth_ <= 1) {
    // One pixel, the end point left out so that shapes and lines end where their box ends.
    QPen pen(ToQColor(penColor_), 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    return pen;
  }
  return QPen(ToQColor(penColor_), std::min(penWidth_, kMaxPenWidth), Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
}

void QtCanvas::LineTo(int x, int y) {
  const int x0 = penX_;
  const int y0 = penY_;
  penX_ = x;
  penY_ = y;
  if (surface_ == nullptr || Outside(*surface_, x0, y0, x, y, penWidth_ / 2 + 2)) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  p->setPen(CurrentPen());
  if (penWidth_ <= 1) {
    if (x0 == x && y0 == y) return;
    // Qt's one-pixel lines include their last point; step back one pixel along the major
    // axis so that the end point stays out, as the marker's saved square assumes.
    // 64 bits: the ends of a figure from a file may lie at opposite ends of the int range.
    const std::int64_t dx = std::int64_t{x} - x0;
    const std::int64_t dy = std::int64_t{y} - y0;
    const std::int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    if (steps == 1) {
      p->drawPoint(x0, y0);
      return;
    }
    const double t = static_cast<double>(steps - 1) / static_cast<double>(steps);
    const QPointF end(x0 + static_cast<double>(dx) * t, y0 + static_cast<double>(dy) * t);
    p->drawLine(QPointF(x0, y0), QPointF(std::round(end.x()), std::round(end.y())));
    return;
  }
  p->drawLine(QPoint(x0, y0), QPoint(x, y));
}

std::optional<QRectF> QtCanvas::PrepareShape(int x1, int y1, int x2, int y2) {
  if (surface_ == nullptr || Outside(*surface_, x1, y1, x2, y2, 2)) return std::nullopt;
  // In 64 bits and then floating point: a figure from a file may span the whole int range.
  const std::int64_t left = std::min(x1, x2), right = std::max(x1, x2);
  const std::int64_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (right - left < 1 || bottom - top < 1) return std::nullopt;
  QPainter* p = Painter();
  if (p == nullptr) return std::nullopt;
  QPen pen(ToQColor(penColor_), 0);
  pen.setCosmetic(true);
  p->setPen(pen);
  if (brushClear_) {
    p->setBrush(Qt::NoBrush);
  } else {
    p->setBrush(ToQColor(brushColor_));
  }
  // A one-pixel outline of the box (x, y, w - 1, h - 1) covers exactly [x1, x2) x [y1, y2).
  return QRectF(static_cast<double>(left), static_cast<double>(top),
                static_cast<double>(right - left - 1), static_cast<double>(bottom - top - 1));
}

void QtCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (auto box = PrepareShape(x1, y1, x2, y2)) painter_.drawEllipse(*box);
}

void QtCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (auto box = PrepareShape(x1, y1, x2, y2)) painter_.drawRect(*box);
}

void QtCanvas::TextOut(int x, int y, const QString& text) {
  QPainter* p = Painter();
  if (p == nullptr || text.isEmpty()) return;
  const int pixels = FontPixels(fontSize_);
  if (!metrics_ || pixels != fontPixels_) {
    // Fonts are cached per size: a redraw writes thousands of labels of a few sizes.
    font_ = QFont(QStringLiteral("DejaVu Sans"));
    font_.setPixelSize(pixels);
    fontPixels_ = pixels;
    metrics_.emplace(font_);
  }
  p->setFont(font_);
  const QFontMetrics& metrics = *metrics_;
  const int w = metrics.horizontalAdvance(text);
  const int h = metrics.height();
  if (Outside(*surface_, x, y, std::int64_t{x} + w, std::int64_t{y} + h, 2)) return;
  if (!brushClear_) p->fillRect(QRect(x, y, w, h), ToQColor(brushColor_));
  p->setPen(ToQColor(fontColor_));
  p->drawText(QPoint(x, y + metrics.ascent()), text);
}

QImage QtCanvas::CopyRect(int x, int y, int w, int h) {
  Flush();
  if (surface_ == nullptr || w <= 0 || h <= 0) return {};
  // Outside the surface QImage::copy reads black, which is never painted back.
  return surface_->copy(x, y, w, h);
}

void QtCanvas::PasteRect(int x, int y, const QImage& image) {
  if (image.isNull()) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  const auto mode = p->compositionMode();
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(QPoint(x, y), image);
  p->setCompositionMode(mode);
}
