#include "platform/QtCanvas.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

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
bool Outside(QSize s, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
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

void QtCanvas::SetView(std::optional<QSize> logical) {
  Flush();
  view_ = logical;
  dirty_.clear();
  dirtyAll_ = true;
}

QSize QtCanvas::Logical() const {
  if (view_) return *view_;
  if (surface_ == nullptr) return {};
  return surface_->size();
}

QRect QtCanvas::DeviceRect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const {
  if (surface_ == nullptr || surface_->isNull()) return {};
  double left = static_cast<double>(x), top = static_cast<double>(y);
  double right = left + static_cast<double>(w), bottom = top + static_cast<double>(h);
  if (view_ && !view_->isEmpty()) {
    const double sx = static_cast<double>(surface_->width()) / view_->width();
    const double sy = static_cast<double>(surface_->height()) / view_->height();
    left *= sx;
    right *= sx;
    top *= sy;
    bottom *= sy;
  }
  const auto at = [](double v, int limit) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  const int l = at(std::floor(left), surface_->width());
  const int t = at(std::floor(top), surface_->height());
  const int r = at(std::ceil(right), surface_->width());
  const int b = at(std::ceil(bottom), surface_->height());
  if (r <= l || b <= t) return {};
  return {l, t, r - l, b - t};
}

QtCanvas::State QtCanvas::CurrentState() const { return s_; }

void QtCanvas::SetState(const State& state) { s_ = state; }

void QtCanvas::SetSurface(QImage* surface) {
  Flush();
  surface_ = surface;
  dirty_.clear();
  dirtyAll_ = true;
}

void QtCanvas::Touch(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  // A view is redone whole by whoever shows it.
  if (dirtyAll_ || view_ || surface_ == nullptr || surface_->isNull()) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max<std::int64_t>(x1, 0);
  y1 = std::max<std::int64_t>(y1, 0);
  x2 = std::min<std::int64_t>(x2, surface_->width());
  y2 = std::min<std::int64_t>(y2, surface_->height());
  if (x2 <= x1 || y2 <= y1) return;
  const QRect box(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1),
                  static_cast<int>(y2 - y1));
  // A redraw draws thousands of figures over the whole surface: they all fall in its first
  // rectangle, and those of one marker fall together.
  for (QRect& r : dirty_) {
    if (r.intersects(box)) {
      r |= box;
      return;
    }
  }
  if (dirty_.size() < kMaxDirtyRects) {
    dirty_.push_back(box);
    return;
  }
  // Full: join the rectangle that grows least.
  const auto area = [](const QRect& r) { return std::int64_t{r.width()} * r.height(); };
  QRect* best = &dirty_.front();
  for (QRect& r : dirty_) {
    if (area(r | box) - area(r) < area(*best | box) - area(*best)) best = &r;
  }
  *best |= box;
}

std::vector<QRect> QtCanvas::TakeDirty() {
  std::vector<QRect> taken;
  if (dirtyAll_) {
    if (surface_ != nullptr && !surface_->isNull()) taken.push_back(surface_->rect());
  } else {
    taken.swap(dirty_);
  }
  dirty_.clear();
  dirtyAll_ = false;
  return taken;
}

QImage* QtCanvas::Surface() {
  Flush();
  return surface_;
}

void QtCanvas::Flush() {
  if (painter_.isActive()) painter_.end();
}

QPainter* QtCanvas::Painter() {
  if (surface_ == nullptr || surface_->isNull() || Cancelled()) return nullptr;
  if (!painter_.isActive()) {
    if (!painter_.begin(surface_)) return nullptr;
    if (view_ && !view_->isEmpty()) {
      painter_.setTransform(
          QTransform::fromScale(static_cast<double>(surface_->width()) / view_->width(),
                                static_cast<double>(surface_->height()) / view_->height()));
      // Antialiasing paints each pixel by the share of it a figure covers: the mean of the
      // surface pixels it stands for, as if the surface had been drawn and then reduced.
      painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                              QPainter::SmoothPixmapTransform);
    }
  }
  return &painter_;
}

TRect QtCanvas::ClipRect() const {
  const QSize s = Logical();
  return {0, 0, s.width(), s.height()};
}

void QtCanvas::SetBrushColor(TColor color) {
  s_.brushColor = color;
  s_.brushClear = false;
}

void QtCanvas::SetBrushClear() { s_.brushClear = true; }

void QtCanvas::FillRect(const TRect& rect) {
  if (s_.brushClear) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  p->fillRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)),
              ToQColor(s_.brushColor));
  // A reversed rectangle is filled as its normalised box, a pixel larger.
  Touch(std::int64_t{std::min(rect.left, rect.right)} - 1,
        std::int64_t{std::min(rect.top, rect.bottom)} - 1,
        std::int64_t{std::max(rect.left, rect.right)} + 1,
        std::int64_t{std::max(rect.top, rect.bottom)} + 1);
}

namespace {

// The last plan averaged into a whole view over one colour, and what it gave. An edit, a
// point placed or a label typed while the plan shows reduced draws the same plan at the same
// place and scale again; copying the view back costs a fraction of averaging it anew, and the
// figures are drawn over it as ever. Drawings run on workers too, hence the lock.
struct AveragedView {
  qint64 plan = 0;
  const PlanPyramid* pyramid = nullptr;
  int x = 0;
  int y = 0;
  QSize logical;
  QRgb below = 0;
  QSize size;
  QImage::Format format = QImage::Format_Invalid;
  QImage pixels;
};

std::mutex averagedMutex;
AveragedView averaged;

// Whether every pixel of `image` is `colour`.
bool AllOf(const QImage& image, QRgb colour) {
  for (int r = 0; r < image.height(); ++r) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(r));
    if (std::any_of(line, line + image.width(), [colour](QRgb p) { return p != colour; })) {
      return false;
    }
  }
  return true;
}

bool Same(const AveragedView& a, const AveragedView& b) {
  return a.plan == b.plan && a.pyramid == b.pyramid && a.x == b.x && a.y == b.y &&
         a.logical == b.logical && a.below == b.below && a.size == b.size && a.format == b.format;
}

}  // namespace

void QtCanvas::AverageInto(int x, int y, const QImage& image, const PlanPyramid* pyramid) {
  if (Painter() == nullptr) return;
  Flush();
  const QSize s = Logical();
  // What lies below shows through where the plan covers a pixel only in part, so only a view
  // over one colour (the ground the scene paints first) is kept or taken.
  const AveragedView wanted{
      image.cacheKey(),   pyramid, x, y, s, surface_->pixel(0, 0), surface_->size(),
      surface_->format(), {}};
  const bool uniform = AllOf(*surface_, wanted.below);
  if (uniform) {
    QImage kept;
    {
      const std::lock_guard<std::mutex> lock(averagedMutex);
      if (Same(averaged, wanted)) kept = averaged.pixels;
    }
    if (!kept.isNull() && kept.bytesPerLine() == surface_->bytesPerLine()) {
      std::memcpy(surface_->bits(), kept.constBits(), static_cast<std::size_t>(kept.sizeInBytes()));
      return;
    }
  }
  AveragePlanInto(*surface_, surface_->rect(), image, pyramid, x, y,
                  static_cast<double>(surface_->width()) / s.width(),
                  static_cast<double>(surface_->height()) / s.height());
  if (uniform) {
    const std::lock_guard<std::mutex> lock(averagedMutex);
    // The last view's buffer takes the new one when nothing else holds it: a fresh copy of a
    // whole screen would be mapped and cleared page by page on each wheel notch.
    QImage pixels = std::move(averaged.pixels);
    averaged = AveragedView{};
    if (pixels.isDetached() && pixels.size() == surface_->size() &&
        pixels.format() == surface_->format() &&
        pixels.bytesPerLine() == surface_->bytesPerLine()) {
      std::memcpy(pixels.bits(), surface_->constBits(),
                  static_cast<std::size_t>(surface_->sizeInBytes()));
    } else {
      pixels = surface_->copy();
      if (pixels.isNull()) return;
    }
    averaged = wanted;
    averaged.pixels = std::move(pixels);
  }
}

void QtCanvas::DrawPicture(int x, int y, const Picture& picture) {
  if (view_ && !picture.empty() && picture.image().format() == QImage::Format_RGB32) {
    AverageInto(x, y, picture.image(), picture.Pyramid());
    return;
  }
  DrawImage(x, y, picture.image());
}

void QtCanvas::DrawImage(int x, int y, const QImage& image) {
  if (image.isNull()) return;
  if (view_ && image.format() == QImage::Format_RGB32) {
    AverageInto(x, y, image, nullptr);
    return;
  }
  QPainter* p = Painter();
  if (p == nullptr) return;
  p->drawImage(QPoint(x, y), image);
  Touch(x, y, std::int64_t{x} + image.width(), std::int64_t{y} + image.height());
}

void QtCanvas::DrawImageScaled(int x, int y, int scale, const QImage& image, const TRect& clip) {
  if (image.isNull() || scale < 1 || surface_ == nullptr || surface_->isNull() || Cancelled()) {
    return;
  }
  const QSize logical = Logical();
  const std::int64_t left = std::max<std::int64_t>({x, clip.left, 0});
  const std::int64_t top = std::max<std::int64_t>({y, clip.top, 0});
  const std::int64_t right = std::min<std::int64_t>(
      {std::int64_t{x} + std::int64_t{image.width()} * scale, clip.right, logical.width()});
  const std::int64_t bottom = std::min<std::int64_t>(
      {std::int64_t{y} + std::int64_t{image.height()} * scale, clip.bottom, logical.height()});
  if (right <= left || bottom <= top) return;
  Touch(left, top, right, bottom);
  if (view_ || surface_->format() != QImage::Format_RGB32 ||
      image.format() != QImage::Format_RGB32) {
    QPainter* p = Painter();
    if (p == nullptr) return;
    p->setClipRect(QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                         QPoint(static_cast<int>(right - 1), static_cast<int>(bottom - 1))));
    p->drawImage(QRect(x, y, image.width() * scale, image.height() * scale), image);
    p->setClipping(false);
    return;
  }
  // A whole plan drawn from a part at 1/8 covers a surface of a hundred million pixels; the
  // painter's scaling path takes ten times as long as writing them straight.
  Flush();
  const auto width = static_cast<std::size_t>(right - left);
  for (std::int64_t row = top; row < bottom; ++row) {
    auto* to = reinterpret_cast<QRgb*>(surface_->scanLine(static_cast<int>(row))) + left;
    if (row > top && (row - y) % scale != 0) {
      // The same image row as the surface row above it.
      std::memcpy(
          to,
          reinterpret_cast<const QRgb*>(surface_->constScanLine(static_cast<int>(row - 1))) + left,
          width * sizeof(QRgb));
      continue;
    }
    const auto* from =
        reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>((row - y) / scale)));
    for (std::int64_t column = left; column < right; ++column) {
      *to++ = from[(column - x) / scale];
    }
  }
}

void QtCanvas::SetPenWidth(int width) {
  if (width < 0) return;
  s_.penWidth = width;
}

void QtCanvas::SetPenColor(TColor color) { s_.penColor = color; }

void QtCanvas::SetFontColor(TColor color) { s_.fontColor = color; }

void QtCanvas::SetFontSize(int points) { s_.fontSize = points; }

void QtCanvas::MoveTo(int x, int y) {
  s_.penX = x;
  s_.penY = y;
}

QPen QtCanvas::CurrentPen() const {
  if (view_ && s_.penWidth <= 1) {
    // One surface pixel wide, shown as the share of a view pixel that it covers.
    return QPen(ToQColor(s_.penColor), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  }
  if (s_.penWidth <= 1) {
    // One pixel, the end point left out so that shapes and lines end where their box ends.
    QPen pen(ToQColor(s_.penColor), 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    return pen;
  }
  return QPen(ToQColor(s_.penColor), std::min(s_.penWidth, kMaxPenWidth), Qt::SolidLine,
              Qt::RoundCap, Qt::RoundJoin);
}

void QtCanvas::LineTo(int x, int y) {
  const int x0 = s_.penX;
  const int y0 = s_.penY;
  s_.penX = x;
  s_.penY = y;
  if (surface_ == nullptr || Outside(Logical(), x0, y0, x, y, s_.penWidth / 2 + 2)) return;
  QPainter* p = Painter();
  if (p == nullptr) return;
  const std::int64_t reach = std::min(s_.penWidth, kMaxPenWidth) / 2 + 2;
  Touch(std::min(x0, x) - reach, std::min(y0, y) - reach, std::int64_t{std::max(x0, x)} + reach + 1,
        std::int64_t{std::max(y0, y)} + reach + 1);
  p->setPen(CurrentPen());
  if (s_.penWidth <= 1) {
    if (x0 == x && y0 == y) return;
    // Qt's one-pixel lines include their last point; step back one pixel along the major
    // axis so that the end point stays out, as the marker's saved square assumes.
    // 64 bits: the ends of a figure from a file may lie at opposite ends of the int range.
    const std::int64_t dx = std::int64_t{x} - x0;
    const std::int64_t dy = std::int64_t{y} - y0;
    const std::int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    const double c = Centre();
    if (steps == 1) {
      if (view_) {
        p->fillRect(QRectF(x0, y0, 1, 1), ToQColor(s_.penColor));
      } else {
        p->drawPoint(x0, y0);
      }
      return;
    }
    const double t = static_cast<double>(steps - 1) / static_cast<double>(steps);
    const QPointF end(x0 + static_cast<double>(dx) * t, y0 + static_cast<double>(dy) * t);
    p->drawLine(QPointF(x0 + c, y0 + c), QPointF(std::round(end.x()) + c, std::round(end.y()) + c));
    return;
  }
  p->drawLine(QPoint(x0, y0), QPoint(x, y));
}

std::optional<QRectF> QtCanvas::PrepareShape(int x1, int y1, int x2, int y2) {
  if (surface_ == nullptr || Outside(Logical(), x1, y1, x2, y2, 2)) return std::nullopt;
  // In 64 bits and then floating point: a figure from a file may span the whole int range.
  const std::int64_t left = std::min(x1, x2), right = std::max(x1, x2);
  const std::int64_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (right - left < 1 || bottom - top < 1) return std::nullopt;
  QPainter* p = Painter();
  if (p == nullptr) return std::nullopt;
  Touch(left - 2, top - 2, right + 2, bottom + 2);
  QPen pen(ToQColor(s_.penColor), view_ ? 1 : 0);
  pen.setCosmetic(!view_);
  p->setPen(pen);
  if (s_.brushClear) {
    p->setBrush(Qt::NoBrush);
  } else {
    p->setBrush(ToQColor(s_.brushColor));
  }
  // A one-pixel outline of the box (x, y, w - 1, h - 1) covers exactly [x1, x2) x [y1, y2).
  return QRectF(static_cast<double>(left) + Centre(), static_cast<double>(top) + Centre(),
                static_cast<double>(right - left - 1), static_cast<double>(bottom - top - 1));
}

void QtCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (auto box = PrepareShape(x1, y1, x2, y2)) painter_.drawEllipse(*box);
}

void QtCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (auto box = PrepareShape(x1, y1, x2, y2)) painter_.drawRect(*box);
}

int QtCanvas::Advance(const QString& text) {
  const std::pair<QString, int> key(text, fontPixels_);
  const auto found = advances_.constFind(key);
  if (found != advances_.constEnd()) return *found;
  constexpr qsizetype kMaxCachedTexts = 65536;
  if (advances_.size() >= kMaxCachedTexts) advances_.clear();
  const int w = metrics_->horizontalAdvance(text);
  advances_.insert(key, w);
  return w;
}

void QtCanvas::DrawVisibleGlyphs(QPainter& p, int x, int y, const QString& text) {
  QTextLayout layout(text, font_);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return;
  const QSize logical = Logical();
  const QRectF visible(-x - 2.0, -y - 2.0, logical.width() + 4.0, logical.height() + 4.0);
  // The layout puts the baseline at its line's ascent; drawText puts it at the rounded ascent.
  const QPointF origin(x, y + metrics_->ascent() - line.ascent());
  for (QGlyphRun run : layout.glyphRuns()) {
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QList<quint32> keptGlyphs;
    QList<QPointF> keptPositions;
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
      if (font.boundingRect(glyphs[i]).translated(positions[i]).intersects(visible)) {
        keptGlyphs.append(glyphs[i]);
        keptPositions.append(positions[i]);
      }
    }
    if (keptGlyphs.isEmpty()) continue;
    run.setGlyphIndexes(keptGlyphs);
    run.setPositions(keptPositions);
    p.drawGlyphRun(origin, run);
  }
}

int QtCanvas::SelectFont(int points) {
  const int pixels = FontPixels(points);
  if (!metrics_ || pixels != fontPixels_) {
    // Fonts are cached per size: a redraw writes thousands of labels of a few sizes.
    font_ = QFont(QStringLiteral("DejaVu Sans"));
    font_.setPixelSize(pixels);
    fontPixels_ = pixels;
    metrics_.emplace(font_);
  }
  return pixels;
}

void QtCanvas::PaintText(QPainter& p, int x, int y, int w, const QString& text) {
  const int h = metrics_->height();
  const QSize logical = Logical();
  const bool crossesEdge = x < 2 || y < 2 || std::int64_t{x} + w > logical.width() - 2 ||
                           std::int64_t{y} + h > logical.height() - 2;
  if (crossesEdge) {
    // A label in a large font may run far beyond the surface: glyphs that cannot show are
    // left out before they are turned into outlines and filled.
    DrawVisibleGlyphs(p, x, y, text);
    return;
  }
  p.drawText(QPoint(x, y + metrics_->ascent()), text);
}

void QtCanvas::TextOut(int x, int y, const QString& text) {
  QPainter* p = Painter();
  if (p == nullptr || text.isEmpty()) return;
  const int pixels = SelectFont(s_.fontSize);
  const QFontMetrics& metrics = *metrics_;
  const int h = metrics.height();
  // A line above or below the surface, or one starting beyond its right edge, cannot show:
  // no need to lay the text out.
  const QSize logical = Logical();
  if (std::int64_t{y} + h + 2 < 0 || y - 2 > logical.height() || x - 2 > logical.width()) {
    return;
  }
  // Nor can one that ends before the left edge even if every character were of the widest.
  const std::int64_t widest =
      static_cast<std::int64_t>(text.size()) * (std::int64_t{metrics.maxWidth()} + pixels);
  if (std::int64_t{x} + widest + 2 < 0) return;
  const int w = Advance(text);
  if (Outside(logical, x, y, std::int64_t{x} + w, std::int64_t{y} + h, 2)) return;
  // Glyphs may reach past the advance and the line: the whole width, a line above and below.
  Touch(0, std::int64_t{y} - h - 2, logical.width(), std::int64_t{y} + 2 * std::int64_t{h} + 2);
  p->setFont(font_);
  if (!s_.brushClear) p->fillRect(QRect(x, y, w, h), ToQColor(s_.brushColor));
  p->setPen(ToQColor(s_.fontColor));
  PaintText(*p, x, y, w, text);
}

bool QtCanvas::TextOutChanges(int x, int y, const QString& text) {
  if (surface_ == nullptr || surface_->isNull() || text.isEmpty() || Cancelled()) {
    TextOut(x, y, text);
    return true;
  }
  SelectFont(s_.fontSize);
  const std::int64_t h = metrics_->height();
  // What TextOut may touch: the whole width, a line above and below.
  const QRect band = DeviceRect(0, std::int64_t{y} - h - 2, Logical().width(), 3 * h + 4);
  if (band.isEmpty()) {
    TextOut(x, y, text);
    return false;
  }
  Flush();
  const QImage before = surface_->copy(band);
  TextOut(x, y, text);
  Flush();
  const auto bytes = static_cast<std::size_t>(band.width()) * sizeof(QRgb);
  for (int r = 0; r < band.height(); ++r) {
    const uchar* now = surface_->constScanLine(band.top() + r) + band.left() * sizeof(QRgb);
    if (std::memcmp(now, before.constScanLine(r), bytes) != 0) return true;
  }
  return false;
}

namespace {

// The pixels of the surface that text drawn later paints solid, a bit each, with a count per
// row so that rows already solid throughout are passed over.
class SolidPixels {
 public:
  SolidPixels(int width, int height)
      : width_(width),
        words_((static_cast<std::size_t>(width) + 63) / 64),
        bits_(words_ * static_cast<std::size_t>(height)),
        rowCounts_(static_cast<std::size_t>(height)),
        openRows_(height),
        firstOpen_(0),
        lastOpen_(height - 1) {}

  bool AllSolid() const { return openRows_ == 0; }
  std::int64_t Count() const { return count_; }
  bool RowSolid(int y) const { return rowCounts_[static_cast<std::size_t>(y)] == width_; }
  bool Has(int x, int y) const {
    return (bits_[Word(x, y)] >> (static_cast<unsigned>(x) & 63U)) & 1U;
  }
  void Set(int x, int y) {
    std::uint64_t& word = bits_[Word(x, y)];
    const std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(x) & 63U);
    if ((word & bit) != 0) return;
    word |= bit;
    ++count_;
    if (++rowCounts_[static_cast<std::size_t>(y)] == width_) {
      --openRows_;
      while (firstOpen_ <= lastOpen_ && RowSolid(firstOpen_)) ++firstOpen_;
      while (lastOpen_ >= firstOpen_ && RowSolid(lastOpen_)) --lastOpen_;
    }
  }
  // The rows from the first to the last that still have a pixel that is not solid.
  int FirstOpenRow() const { return firstOpen_; }
  int LastOpenRow() const { return lastOpen_; }

 private:
  std::size_t Word(int x, int y) const {
    return static_cast<std::size_t>(y) * words_ + static_cast<std::size_t>(x) / 64;
  }

  int width_;
  std::size_t words_;
  std::vector<std::uint64_t> bits_;
  std::vector<int> rowCounts_;
  int openRows_;
  int firstOpen_;
  int lastOpen_;
  std::int64_t count_ = 0;
};

}  // namespace

std::vector<bool> QtCanvas::TextsThatShow(const std::vector<CanvasText>& texts) {
  std::vector<bool> shows(texts.size(), true);
  // A view draws each text at its own reduced size: looking costs more than drawing there.
  if (surface_ == nullptr || surface_->isNull() || view_) return shows;
  // Only text in a large font has strokes wide enough to paint whole regions solid; smaller
  // text is drawn as it comes. A pile of large text over the surface is what damaged files
  // hold, and each such label costs as much as a pass over the whole surface.
  constexpr int kSolidFontPixels = 128;
  const int width = surface_->width();
  const int height = surface_->height();
  const std::int64_t surfaceArea = std::int64_t{width} * height;
  std::int64_t pile = 0;
  for (const CanvasText& t : texts) {
    const std::int64_t px = FontPixels(t.size);
    if (px < kSolidFontPixels) continue;
    const std::int64_t w = std::min<std::int64_t>(width, 2 * px * t.text.size());
    pile += std::min(surfaceArea, w * std::min<std::int64_t>(height, 2 * px));
  }
  // Looking costs about as much as drawing: worth it only when large text covers the surface
  // several times over.
  if (pile < 4 * surfaceArea) return shows;

  // Later texts first: a text leaves no trace when each pixel it touches is one that a text
  // after it paints solid, since a solid pixel takes the text's colour whatever lay below.
  // The solid pixels are eroded by one so that no pixel at the edge of a stroke counts.
  constexpr int kMostLooks = 1024;
  // Labels stacked on one spot paint the same pixels solid again and again, and none of them
  // can hide another, since their edges blend: once looks stop adding solid pixels, stop.
  constexpr int kLooksWithoutGain = 64;
  std::int64_t solidBefore = 0;
  int looksWithoutGain = 0;
  SolidPixels solid(width, height);
  const QRect surfaceRect(0, 0, width, height);
  QImage mask;
  int looks = 0;
  for (std::size_t i = texts.size(); i-- > 0;) {
    if (solid.AllSolid()) {
      shows[i] = false;
      continue;
    }
    const CanvasText& t = texts[i];
    // The same text on the same spot as the next one paints the very pixels it paints: it
    // leaves a trace exactly when that one does, and adds no solid pixel.
    if (i + 1 < texts.size()) {
      const CanvasText& next = texts[i + 1];
      if (t.x == next.x && t.y == next.y && t.size == next.size && t.text == next.text) {
        shows[i] = shows[i + 1];
        continue;
      }
    }
    if (t.text.isEmpty() || FontPixels(t.size) < kSolidFontPixels) continue;
    if (looks == kMostLooks || looksWithoutGain == kLooksWithoutGain || Cancelled()) break;
    const int px = SelectFont(t.size);
    const int w = Advance(t.text);
    // Glyphs reach beyond the advance and the line's height by far less than an em.
    const QRect reach = QRect(t.x - px, t.y - px, w + 2 * px, metrics_->height() + 2 * px)
                            .intersected(surfaceRect)
                            .intersected(QRect(0, solid.FirstOpenRow() - 1, width,
                                               solid.LastOpenRow() - solid.FirstOpenRow() + 3));
    if (reach.isEmpty()) {
      shows[i] = false;
      continue;
    }
    ++looks;
    mask = QImage(reach.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
      QPainter painter(&mask);
      painter.translate(-reach.left(), -reach.top());
      painter.setFont(font_);
      painter.setPen(Qt::white);
      PaintText(painter, t.x, t.y, w, t.text);
    }
    bool trace = false;
    for (int y = reach.top(); y <= reach.bottom() && !trace; ++y) {
      if (solid.RowSolid(y)) continue;
      const uchar* row = mask.constScanLine(y - reach.top());
      for (int x = reach.left(); x <= reach.right(); ++x) {
        if (row[x - reach.left()] != 0 && !solid.Has(x, y)) {
          trace = true;
          break;
        }
      }
    }
    shows[i] = trace;
    // Beyond the surface there is nothing to spoil, so a neighbour there counts as solid;
    // beyond the reach inside the surface the text paints nothing.
    const int n = reach.width();
    const bool leftFull = reach.left() == 0;
    const bool rightFull = reach.right() == width - 1;
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
      if (solid.RowSolid(y)) continue;
      const uchar* row = mask.constScanLine(y - reach.top());
      const uchar* up = y > reach.top() ? mask.constScanLine(y - 1 - reach.top()) : nullptr;
      const uchar* down = y < reach.bottom() ? mask.constScanLine(y + 1 - reach.top()) : nullptr;
      const bool upFull = up == nullptr && y == 0;
      const bool downFull = down == nullptr && y == height - 1;
      for (int k = 0; k < n; ++k) {
        if (row[k] != 255) continue;
        const bool left = k > 0 ? row[k - 1] == 255 : leftFull;
        const bool right = k + 1 < n ? row[k + 1] == 255 : rightFull;
        const bool above = up != nullptr ? up[k] == 255 : upFull;
        const bool below = down != nullptr ? down[k] == 255 : downFull;
        if (left && right && above && below) solid.Set(reach.left() + k, y);
      }
    }
    looksWithoutGain = solid.Count() > solidBefore ? 0 : looksWithoutGain + 1;
    solidBefore = solid.Count();
  }
  return shows;
}

bool QtCanvas::LineCoversClip(int x1, int y1, int x2, int y2, int width) const {
  if (surface_ == nullptr || surface_->isNull() || width <= 1 || (x1 == x2 && y1 == y2)) {
    return false;
  }
  // The stroke is every point within half the width of the segment; its round caps are drawn
  // as curves cut into straight pieces, which the margin allows for.
  const long double half = std::min(width, kMaxPenWidth) / 2.0L;
  const long double reach = half - 2.0L - half / 1000.0L;
  if (reach <= 0) return false;
  const long double ax = x1, ay = y1, dx = static_cast<long double>(x2) - x1,
                    dy = static_cast<long double>(y2) - y1;
  const long double length2 = dx * dx + dy * dy;
  const auto covers = [&](long double px, long double py) {
    const long double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0L, 1.0L);
    const long double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey <= reach * reach;
  };
  const long double w = Logical().width(), h = Logical().height();
  // The stroke is convex, so it covers the surface when it covers its four corners.
  return covers(0, 0) && covers(w, 0) && covers(0, h) && covers(w, h);
}

bool QtCanvas::EllipseCoversClip(int x1, int y1, int x2, int y2) const {
  if (surface_ == nullptr || surface_->isNull()) return false;
  // The box PrepareShape gives; the ellipse is cut into straight pieces before it is filled,
  // which cut at most a small part of its radius off the curve: the margin allows for them.
  const long double left = std::min(x1, x2), right = std::max(x1, x2);
  const long double top = std::min(y1, y2), bottom = std::max(y1, y2);
  const long double a = (right - left - 1) / 2, b = (bottom - top - 1) / 2;
  const long double margin = 2 + std::max(a, b) / 10000;
  const long double ra = a - margin, rb = b - margin;
  if (ra <= 0 || rb <= 0) return false;
  const long double cx = left + a, cy = top + b;
  const auto inside = [&](long double px, long double py) {
    const long double u = (px - cx) / ra, v = (py - cy) / rb;
    return u * u + v * v <= 1;
  };
  const long double w = Logical().width(), h = Logical().height();
  return inside(0, 0) && inside(w, 0) && inside(0, h) && inside(w, h);
}

QImage QtCanvas::CopyRect(int x, int y, int w, int h) {
  Flush();
  if (surface_ == nullptr || w <= 0 || h <= 0) return {};
  if (view_) {
    // The view pixels that the surface rectangle touches; PasteRect finds them again from its
    // corner.
    const QRect r = DeviceRect(x, y, w, h);
    return r.isEmpty() ? QImage() : surface_->copy(r);
  }
  // Outside the surface QImage::copy reads black, which is never painted back.
  return surface_->copy(x, y, w, h);
}

void QtCanvas::PasteRect(int x, int y, const QImage& image) {
  if (image.isNull()) return;
  if (view_) {
    const QRect r = DeviceRect(x, y, 1, 1);
    if (r.isEmpty() || surface_ == nullptr || Cancelled()) return;
    Flush();
    QPainter p(surface_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(r.topLeft(), image);
    return;
  }
  QPainter* p = Painter();
  if (p == nullptr) return;
  const auto mode = p->compositionMode();
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(QPoint(x, y), image);
  p->setCompositionMode(mode);
  Touch(x, y, std::int64_t{x} + image.width(), std::int64_t{y} + image.height());
}
