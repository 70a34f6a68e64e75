#include "Scene.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "Cp1251.h"
#include "NumberText.h"

MyScene scene;

namespace {

// Figures from a file may sit anywhere in the int range; shifting them by the offsets must
// not overflow, so positions are added in 64 bits and held to the int range.
int At(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

MyScene::MyScene() : picture(std::make_unique<Picture>()) {}

MyScene::~MyScene() = default;

void MyScene::Render(Canvas& canvas, int withScale) const {
  const TRect clip = canvas.ClipRect();
  canvas.SetBrushColor(0);
  canvas.FillRect(clip);

  if (!picture->empty()) canvas.DrawImage(offsetX, offsetY, picture->image());

  if (withScale == 1) {
    canvas.SetPenWidth(3);
    canvas.SetPenColor(cursorColor);
    canvas.SetFontColor(cursorColor);
    canvas.MoveTo(10, 40);
    canvas.LineTo(110, 40);
    // The font size is left as the last label of the previous drawing set it.
    canvas.TextOut(10, 10, RealToQText(unitLength * 100));
    canvas.SetPenWidth(1);
  }

  for (const TLine& line : lines) {
    canvas.SetPenWidth(line.width);
    canvas.SetPenColor(line.color);
    canvas.MoveTo(At(std::int64_t{line.x1} + offsetX), At(std::int64_t{line.y1} + offsetY));
    canvas.LineTo(At(std::int64_t{line.x2} + offsetX), At(std::int64_t{line.y2} + offsetY));
    canvas.SetPenWidth(1);
  }

  for (const TCircle& c : circles) {
    canvas.SetBrushColor(c.color);
    canvas.SetPenColor(c.color);
    const std::int64_t cx = std::int64_t{c.x} + offsetX;
    const std::int64_t cy = std::int64_t{c.y} + offsetY;
    canvas.Ellipse(At(cx - c.radius), At(cy - c.radius), At(cx + c.radius), At(cy + c.radius));
  }

  for (const TOurLabel& label : labels) {
    canvas.SetBrushClear();
    canvas.SetFontColor(label.color);
    canvas.SetFontSize(label.size);
    canvas.TextOut(At(std::int64_t{label.x} + offsetX), At(std::int64_t{label.y} + offsetY),
                   Cp1251ToQString(label.text));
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

int MyScene::HitTest(int px, int py, int& index, int& kind) const {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (LinePasses(lines[i], px, py)) {
      index = static_cast<int>(i);
      kind = 0;
      return 1;
    }
  }
  for (std::size_t i = 0; i < circles.size(); ++i) {
    const TCircle& c = circles[i];
    // A negative radius squares like its positive counterpart.
    const auto r = static_cast<Square>(c.radius < 0 ? -std::int64_t{c.radius} : c.radius);
    if (SquaredDistance(px, py, c.x, c.y) <= r * r) {
      index = static_cast<int>(i);
      kind = 1;
      return 1;
    }
  }
  return 0;
}

void MyScene::AddLine(TLine line) { lines.push_back(line); }

void MyScene::AddCircle(TCircle circle) { circles.push_back(circle); }

void MyScene::AddLabel(TOurLabel label) { labels.push_back(std::move(label)); }
