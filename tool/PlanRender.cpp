#include "tool/PlanRender.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/NumberText.h"
#include "platform/QtCanvas.h"
#include "tool/ToolError.h"

namespace {

constexpr int kMargin = 10;

// Generous pixel height of text of `points` points on a 96-dpi surface (a size of 0 draws at
// the canvas's default of 8 points).
std::int64_t TextPixels(std::int64_t points) {
  points = std::min<std::int64_t>(std::llabs(points), 1'000'000);
  if (points == 0) points = 8;
  return (points * 96 + 71) / 72;
}

struct Extent {
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  void Take(std::int64_t x, std::int64_t y) {
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  // No glyph of the canvas face is much wider than its height, nor a line taller than 1.25 em.
  void TakeText(std::int64_t x, std::int64_t y, std::size_t chars, std::int64_t points) {
    const std::int64_t px = TextPixels(points);
    Take(x + static_cast<std::int64_t>(chars) * px, y + px * 5 / 4);
  }
};

// Canvas calls go to the surface's canvas, except the ground fill, which the picture covers.
class GroundlessCanvas : public ForwardingCanvas {
 public:
  explicit GroundlessCanvas(QtCanvas& target) : ForwardingCanvas(target) {}

  void FillRect(const TRect& rect) override {
    const TRect clip = Target().ClipRect();
    if (groundPending_ && rect.left <= clip.left && rect.top <= clip.top &&
        rect.right >= clip.right && rect.bottom >= clip.bottom) {
      groundPending_ = false;
      return;
    }
    Target().FillRect(rect);
  }

 private:
  bool groundPending_ = true;
};

QImage DrawOn(QImage surface, Scene& s, bool groundCovered) {
  QtCanvas canvas(&surface);
  if (groundCovered) {
    GroundlessCanvas over(canvas);
    s.Render(over, 1);
  } else {
    s.Render(canvas, 1);
  }
  canvas.Flush();
  return surface;
}

}  // namespace

QSize BareSurfaceSize(const Scene& s) {
  Extent e;
  // The scale bar, 3 pixels wide with round ends, and its text at (10, 10) in the canvas's
  // first font size.
  e.Take(112, 42);
  e.TakeText(10, 10, RealToText(s.unitLength * 100).size(), 8);
  for (const TLine& l : s.lines) {
    const std::int64_t half = std::llabs(static_cast<long long>(l.width)) / 2 + 2;
    e.Take(std::max<std::int64_t>(l.x1, l.x2) + half, std::max<std::int64_t>(l.y1, l.y2) + half);
  }
  for (const TCircle& c : s.circles) {
    const std::int64_t r = std::llabs(static_cast<long long>(c.radius)) + 1;
    e.Take(std::int64_t{c.x} + r, std::int64_t{c.y} + r);
  }
  for (const TOurLabel& l : s.labels) e.TakeText(l.x, l.y, l.text.size(), l.size);
  const auto side = [](std::int64_t v) {
    return static_cast<int>(std::min<std::int64_t>(v + kMargin, kMaxBareSurfaceSide));
  };
  return {side(e.right), side(e.bottom)};
}

QImage RenderPlan(Scene& s, RenderPath path) {
  s.offsetX = 0;
  s.offsetY = 0;
  const Picture& p = *s.picture;
  if (path == RenderPath::Direct && !p.empty() && p.image().format() == QImage::Format_RGB32) {
    // The picture is opaque and, at offset (0, 0), covers the surface exactly: black ground
    // plus picture is the picture. Once the scene lets go of it, the surface is the only owner
    // of the pixels and painting the figures on it copies nothing.
    QImage surface = p.image();
    s.picture->Clear();
    return DrawOn(std::move(surface), s, true);
  }
  const QSize size = p.empty() ? BareSurfaceSize(s) : p.image().size();
  QImage surface(size, QImage::Format_RGB32);
  if (surface.isNull()) {
    throw ToolError("не хватает памяти для поверхности рисования " + std::to_string(size.width()) +
                    " × " + std::to_string(size.height()) + " пикселей");
  }
  return DrawOn(std::move(surface), s, false);
}
