#include "core/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/Cp1251.h"
#include "core/HitKind.h"
#include "core/NumberText.h"
#include "core/PictureInBackground.h"

namespace {

// Figures from a file may sit anywhere in the int range; shifting them by the offsets must
// not overflow, so positions are added in 64 bits and held to the int range.
int At(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

Scene::Scene() : picture(std::make_unique<Picture>()) {}

Scene::~Scene() = default;

namespace {

// Passes on everything that changes the canvas's state, and draws nothing: for figures that
// cannot show, whose settings the next figures and the cursor marker still inherit.
class StateOnly final : public Canvas {
 public:
  explicit StateOnly(Canvas& target) : t_(target) {}
  TRect ClipRect() const override { return t_.ClipRect(); }
  void SetBrushColor(TColor color) override { t_.SetBrushColor(color); }
  void SetBrushClear() override { t_.SetBrushClear(); }
  void FillRect(const TRect&) override {}
  void DrawImage(int, int, const QImage&) override {}
  void DrawImageScaled(int, int, int, const QImage&, const TRect&) override {}
  void SetPenWidth(int width) override { t_.SetPenWidth(width); }
  void SetPenColor(TColor color) override { t_.SetPenColor(color); }
  void SetFontColor(TColor color) override { t_.SetFontColor(color); }
  void SetFontSize(int points) override { t_.SetFontSize(points); }
  void MoveTo(int x, int y) override { t_.MoveTo(x, y); }
  void LineTo(int x, int y) override { t_.MoveTo(x, y); }
  void Ellipse(int, int, int, int) override {}
  void Rectangle(int, int, int, int) override {}
  void TextOut(int, int, const QString&) override {}

 private:
  Canvas& t_;
};

struct Box {
  std::int64_t left, top, right, bottom;
};

// The box between two corners given in any order.
Box Spanning(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Whether the box, grown by `margin`, misses the clip box entirely (as the canvas judges it).
bool Misses(const TRect& clip, Box b, std::int64_t margin) {
  return b.right + margin < clip.left || b.bottom + margin < clip.top ||
         b.left - margin > clip.right || b.top - margin > clip.bottom;
}

struct LineEnds {
  int x1, y1, x2, y2;
};

LineEnds Ends(const TLine& l, int offsetX, int offsetY) {
  return {At(std::int64_t{l.x1} + offsetX), At(std::int64_t{l.y1} + offsetY),
          At(std::int64_t{l.x2} + offsetX), At(std::int64_t{l.y2} + offsetY)};
}

TRect DiscBox(const TCircle& c, int offsetX, int offsetY) {
  const std::int64_t cx = std::int64_t{c.x} + offsetX;
  const std::int64_t cy = std::int64_t{c.y} + offsetY;
  return {At(cx - c.radius), At(cy - c.radius), At(cx + c.radius), At(cy + c.radius)};
}

bool SameLabel(const TOurLabel& a, const TOurLabel& b) {
  return a.x == b.x && a.y == b.y && a.size == b.size && a.color == b.color && a.text == b.text;
}

// A line with a negative width keeps the pen width 1 left by the figure before it.
int DrawnWidth(const TLine& l) { return l.width < 0 ? 1 : l.width; }

}  // namespace

void Scene::Render(Canvas& canvas, int withScale) const {
  const TRect clip = canvas.ClipRect();
  StateOnly hidden(canvas);

  // Everything drawn before the last line or disc that covers the whole surface is painted
  // over: only its state changes matter. Figures far larger than the surface are common in
  // damaged files, and each costs a pass over every pixel.
  std::size_t hiddenLines = 0;
  std::size_t hiddenCircles = 0;
  bool groundHidden = false;
  for (std::size_t i = circles.size(); i-- > 0 && !groundHidden;) {
    const TRect b = DiscBox(circles[i], offsetX, offsetY);
    if (canvas.EllipseCoversClip(b.left, b.top, b.right, b.bottom)) {
      hiddenLines = lines.size();
      hiddenCircles = i;
      groundHidden = true;
    }
  }
  for (std::size_t i = lines.size(); i-- > 0 && !groundHidden;) {
    const LineEnds e = Ends(lines[i], offsetX, offsetY);
    if (canvas.LineCoversClip(e.x1, e.y1, e.x2, e.y2, DrawnWidth(lines[i]))) {
      hiddenLines = i;
      groundHidden = true;
    }
  }
  Canvas& ground = groundHidden ? static_cast<Canvas&>(hidden) : canvas;

  ground.SetBrushColor(0);
  ground.FillRect(clip);

  // While a large JPEG is still being decoded, the redraws of its open show what falls on the
  // surface from a quick partial decode.
  if (!PictureInBackground::DrawFirstView(*picture, ground, offsetX, offsetY) &&
      !picture->empty()) {
    ground.DrawPicture(offsetX, offsetY, *picture);
  }

  if (withScale == 1) {
    ground.SetPenWidth(3);
    ground.SetPenColor(cursorColor);
    ground.SetFontColor(cursorColor);
    ground.MoveTo(10, 40);
    ground.LineTo(110, 40);
    // The font size is left as the last label of the previous drawing set it.
    ground.TextOut(10, 10, RealToQText(unitLength * 100));
    ground.SetPenWidth(1);
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TLine& line = lines[i];
    const LineEnds e = Ends(line, offsetX, offsetY);
    const Box box = Spanning(e.x1, e.y1, e.x2, e.y2);
    const bool shows =
        i >= hiddenLines && !Misses(clip, box, std::int64_t{DrawnWidth(line)} / 2 + 2);
    Canvas& c = shows ? canvas : hidden;
    c.SetPenWidth(line.width);
    c.SetPenColor(line.color);
    c.MoveTo(e.x1, e.y1);
    c.LineTo(e.x2, e.y2);
    c.SetPenWidth(1);
  }

  for (std::size_t i = 0; i < circles.size(); ++i) {
    const TCircle& circle = circles[i];
    const TRect b = DiscBox(circle, offsetX, offsetY);
    const Box box = Spanning(b.left, b.top, b.right, b.bottom);
    const bool shows = i >= hiddenCircles && !Misses(clip, box, 2);
    Canvas& c = shows ? canvas : hidden;
    c.SetBrushColor(circle.color);
    c.SetPenColor(circle.color);
    c.Ellipse(b.left, b.top, b.right, b.bottom);
  }

  // Labels in a huge font paint most of the surface solid: the canvas tells which of them a
  // later one paints over entirely, so that those are not drawn only to vanish.
  std::vector<CanvasText> texts;
  texts.reserve(labels.size());
  for (const TOurLabel& label : labels) {
    texts.push_back({At(std::int64_t{label.x} + offsetX), At(std::int64_t{label.y} + offsetY),
                     label.size, Cp1251ToQString(label.text)});
  }
  std::vector<bool> textShows = texts.empty() ? std::vector<bool>() : canvas.TextsThatShow(texts);
  if (textShows.size() != texts.size()) textShows.assign(texts.size(), true);
  // A label drawn again over itself blends its glyphs' edges further into what lies below,
  // until the pixels stop changing; from then on more of the same label change nothing.
  bool repeatSettled = false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const CanvasText& t = texts[i];
    const bool repeat = i > 0 && SameLabel(labels[i], labels[i - 1]);
    if (!repeat) repeatSettled = false;
    // Text runs right and down from its corner: one that starts beyond the surface's right or
    // bottom edge cannot show, whatever its size.
    const bool shows = textShows[i] && !repeatSettled && std::int64_t{t.x} - 2 <= clip.right &&
                       std::int64_t{t.y} - 2 <= clip.bottom;
    Canvas& c = shows ? canvas : hidden;
    c.SetBrushClear();
    c.SetFontColor(labels[i].color);
    c.SetFontSize(t.size);
    if (!shows) continue;
    if (repeat) {
      repeatSettled = !c.TextOutChanges(t.x, t.y, t.text);
    } else {
      c.TextOut(t.x, t.y, t.text);
    }
  }
}

namespace {

// Coordinates span the whole int range, so a squared distance needs up to 65 bits.
__extension__ typedef unsigned __int128 Square;

Square SquaredDistance(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
  const auto dx = static_cast<Square>(ax > bx ? ax - bx : bx - ax);
  const auto dy = static_cast<Square>(ay > by ? ay - by : by - ay);
  return dx * dx + dy * dy;
}

bool LinePasses(const TLine& l, int px, int py) {
  const double a = static_cast<double>(l.y2) - l.y1;
  const double b = static_cast<double>(l.x2) - l.x1;
  const double len = std::sqrt(a * a + b * b);
  const double dist =
      len == 0.0
          ? 0.0
          : std::fabs(a * (static_cast<double>(px) - l.x1) - b * (static_cast<double>(py) - l.y1)) /
                len;
  const double half = l.width * 0.5;
  const double r = half + len;
  const long double r2 = static_cast<long double>(r) * r;
  return static_cast<long double>(SquaredDistance(px, py, l.x1, l.y1)) <= r2 &&
         static_cast<long double>(SquaredDistance(px, py, l.x2, l.y2)) <= r2 && dist <= half;
}

}  // namespace

int Scene::HitTest(int px, int py, int& index, int& kind) const {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (LinePasses(lines[i], px, py)) {
      index = static_cast<int>(i);
      kind = HitKind::kLine;
      return 1;
    }
  }
  for (std::size_t i = 0; i < circles.size(); ++i) {
    const TCircle& c = circles[i];
    // A negative radius squares like its positive counterpart.
    const auto r = static_cast<Square>(c.radius < 0 ? -std::int64_t{c.radius} : c.radius);
    if (SquaredDistance(px, py, c.x, c.y) <= r * r) {
      index = static_cast<int>(i);
      kind = HitKind::kCircle;
      return 1;
    }
  }
  return 0;
}

void Scene::AddLine(TLine line) {
  lines.push_back(line);
  AddLineRow(*this);
}

void Scene::AddCircle(TCircle circle) {
  circles.push_back(circle);
  AddCircleRow(*this);
}

void Scene::AddLabel(TOurLabel label) { labels.push_back(std::move(label)); }

SceneData Scene::Data() const {
  return {lines,
          circles,
          labels,
          cycles,
          {cursorSize, actionType, cursorColor, offsetY, offsetX, maxSettlement, maxSettlementDiff,
           unitLength}};
}
