// Drawing skips what cannot show (figures off the surface, figures painted over by one that
// covers it all, glyphs beyond the edges) and caches text layouts. None of that may change a
// pixel: every scene here is drawn both ways and compared with the drawing as it was before
// those savings, kept below as the reference.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "core/Cp1251.h"
#include "core/NumberText.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"

namespace {

// ---- the reference: every figure drawn, in full, as the canvas drew it before ----

int FontPixels(int points) {
  // Converts points to pixels at 96 dpi, and the 36 rounds to nearest: 8 points give (768 + 36) /
  // 72 = 11. The sign is dropped, and only size 0 comes out as 0 pixels and falls back to 8
  // points. The 64-bit type keeps the product from overflowing before the cap of 2000.
  const std::int64_t p = std::llabs(static_cast<long long>(points));
  std::int64_t px = (p * 96 + 36) / 72;
  if (px == 0) px = (8 * 96 + 36) / 72;
  return static_cast<int>(std::min<std::int64_t>(px, 2000));
}

// Takes the corners in any order and compares strictly, so a box that just touches the widened
// surface counts as inside. With width 300 and margin 2, a box starting at x = 302 is still drawn
// and one at 303 is not. The sums are 64-bit because scene coordinates may lie near the limits of
// int.
bool Outside(const QImage& s, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
             std::int64_t margin) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return x2 + margin < 0 || y2 + margin < 0 || x1 - margin > s.width() || y1 - margin > s.height();
}

// Pen, brush, font and position persist between calls, so what a figure looks like depends on the
// calls before it. The painter stays open on the surface for the object's whole life, so the image
// must outlive it.
class ReferenceCanvas : public Canvas {
 public:
  explicit ReferenceCanvas(QImage* surface) : s_(surface), p_(surface) {}
  TRect ClipRect() const override { return {0, 0, s_->width(), s_->height()}; }
  void SetBrushColor(TColor color) override {
    brush_ = color;
    clear_ = false;
  }
  void SetBrushClear() override { clear_ = true; }
  void FillRect(const TRect& r) override {
    if (!clear_) {
      // The right and bottom edges are exclusive, while a QRect built from two points includes
      // both, hence the -1: a rectangle from 0 to 300 fills columns 0 to 299.
      p_.fillRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)),
                  ToQColor(brush_));
    }
  }
  void DrawImage(int x, int y, const QImage& image) override {
    if (!image.isNull()) p_.drawImage(QPoint(x, y), image);
  }
  void DrawImageScaled(int x, int y, int scale, const QImage& image, const TRect& clip) override {
    if (image.isNull()) return;
    p_.setClipRect(QRect(QPoint(clip.left, clip.top), QPoint(clip.right - 1, clip.bottom - 1)));
    p_.drawImage(QRect(x, y, image.width() * scale, image.height() * scale), image);
    p_.setClipping(false);
  }
  void SetPenWidth(int width) override {
    // A negative width is ignored and the earlier one stays. ReferenceRender resets the width to 1
    // after each line, so a line of width -1 is drawn 1 wide.
    if (width >= 0) penWidth_ = width;
  }
  void SetPenColor(TColor color) override { pen_ = color; }
  void SetFontColor(TColor color) override { fontColor_ = color; }
  void SetFontSize(int points) override { fontSize_ = points; }
  void MoveTo(int x, int y) override {
    x_ = x;
    y_ = y;
  }
  void LineTo(int x, int y) override {
    const int x0 = x_, y0 = y_;
    // The position moves before any early return, so a skipped line still leaves the next one
    // starting at the right place.
    x_ = x;
    y_ = y;
    if (Outside(*s_, x0, y0, x, y, penWidth_ / 2 + 2)) return;
    if (penWidth_ <= 1) {
      QPen pen(ToQColor(pen_), 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
      pen.setCosmetic(true);
      p_.setPen(pen);
      // A thin line leaves out its end point, so one of zero length has no pixel to paint.
      if (x0 == x && y0 == y) return;
      const std::int64_t dx = std::int64_t{x} - x0, dy = std::int64_t{y} - y0;
      const std::int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
      // With a single step the shortened line would shrink to its start, so that one pixel is
      // drawn as a point.
      if (steps == 1) {
        p_.drawPoint(x0, y0);
        return;
      }
      // Stops one step short along the longer axis: from (0, 0) to (10, 4) there are 10 steps, t
      // is 0.9, and the line ends at (9, 4), rounded from (9, 3.6).
      const double t = static_cast<double>(steps - 1) / static_cast<double>(steps);
      p_.drawLine(QPointF(x0, y0), QPointF(std::round(x0 + static_cast<double>(dx) * t),
                                           std::round(y0 + static_cast<double>(dy) * t)));
      return;
    }
    // Wide lines, unlike thin ones, run to their full end point and get round caps beyond it.
    p_.setPen(QPen(ToQColor(pen_), std::min(penWidth_, 100000), Qt::SolidLine, Qt::RoundCap,
                   Qt::RoundJoin));
    p_.drawLine(QPoint(x0, y0), QPoint(x, y));
  }
  void Ellipse(int x1, int y1, int x2, int y2) override {
    if (Outside(*s_, x1, y1, x2, y2, 2)) return;
    const std::int64_t left = std::min(x1, x2), right = std::max(x1, x2);
    const std::int64_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    if (right - left < 1 || bottom - top < 1) return;
    QPen pen(ToQColor(pen_), 0);
    pen.setCosmetic(true);
    p_.setPen(pen);
    if (clear_) {
      p_.setBrush(Qt::NoBrush);
    } else {
      p_.setBrush(ToQColor(brush_));
    }
    // The box's right and bottom are exclusive too: a circle at x = 20 with radius 10 has the box
    // 10 to 30, and its outline runs from 10 to 29.
    p_.drawEllipse(QRectF(static_cast<double>(left), static_cast<double>(top),
                          static_cast<double>(right - left - 1),
                          static_cast<double>(bottom - top - 1)));
  }
  void Rectangle(int, int, int, int) override {}
  void TextOut(int x, int y, const QString& text) override {
    if (text.isEmpty()) return;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(FontPixels(fontSize_));
    p_.setFont(font);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(text);
    const int h = metrics.height();
    // The text hangs from (x, y) as its top left corner, so the box is the advance width by the
    // font height below that point.
    if (Outside(*s_, x, y, std::int64_t{x} + w, std::int64_t{y} + h, 2)) return;
    if (!clear_) p_.fillRect(QRect(x, y, w, h), ToQColor(brush_));
    p_.setPen(ToQColor(fontColor_));
    // drawText expects the baseline, so the ascent is added to the top.
    p_.drawText(QPoint(x, y + metrics.ascent()), text);
  }

 private:
  QImage* s_;
  QPainter p_;
  int penWidth_ = 1;
  TColor pen_ = 0;
  TColor brush_ = 0xFFFFFF;
  bool clear_ = false;
  TColor fontColor_ = 0;
  // This default matters: on the first pass the scale text is drawn before any label has set a
  // size. It has to agree with the one QtCanvas starts from, which the test takes to be 8 as well.
  int fontSize_ = 8;
  int x_ = 0;
  int y_ = 0;
};

// Saturates instead of wrapping, so a figure pushed past the range of int stays far out on its own
// side. Callers must add in 64 bits before passing the sum.
int At(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// The order decides what covers what: background, picture, scale, lines, discs, labels, each group
// in the scene's own order.
void ReferenceRender(const Scene& s, Canvas& c, int withScale) {
  // Besides choosing black, this ends the clear brush left by the labels of an earlier pass;
  // otherwise FillRect would paint nothing.
  c.SetBrushColor(0);
  c.FillRect(c.ClipRect());
  if (!s.picture->empty()) c.DrawImage(s.offsetX, s.offsetY, s.picture->image());
  if (withScale == 1) {
    c.SetPenWidth(3);
    c.SetPenColor(s.cursorColor);
    c.SetFontColor(s.cursorColor);
    c.MoveTo(10, 40);
    c.LineTo(110, 40);
    // The bar is 100 pixels long, hence the factor 100. No font size is set here, so the text
    // takes whatever size the canvas last had.
    c.TextOut(10, 10, RealToQText(s.unitLength * 100));
    c.SetPenWidth(1);
  }
  for (const TLine& l : s.lines) {
    c.SetPenWidth(l.width);
    c.SetPenColor(l.color);
    c.MoveTo(At(std::int64_t{l.x1} + s.offsetX), At(std::int64_t{l.y1} + s.offsetY));
    c.LineTo(At(std::int64_t{l.x2} + s.offsetX), At(std::int64_t{l.y2} + s.offsetY));
    c.SetPenWidth(1);
  }
  for (const TCircle& k : s.circles) {
    c.SetBrushColor(k.color);
    c.SetPenColor(k.color);
    const std::int64_t cx = std::int64_t{k.x} + s.offsetX, cy = std::int64_t{k.y} + s.offsetY;
    c.Ellipse(At(cx - k.radius), At(cy - k.radius), At(cx + k.radius), At(cy + k.radius));
  }
  for (const TOurLabel& l : s.labels) {
    // Without this, each label would get a box in the colour of the last disc behind it.
    c.SetBrushClear();
    c.SetFontColor(l.color);
    c.SetFontSize(l.size);
    c.TextOut(At(std::int64_t{l.x} + s.offsetX), At(std::int64_t{l.y} + s.offsetY),
              Cp1251ToQString(l.text));
  }
}

// ---- the scenes ----

// A plan as users mark it: walls of a few widths, measurement points, labels of usual sizes
// in Cyrillic and Latin, many of them on or across the surface's edges.
void OrdinaryFigures(Scene& s, unsigned seed, int w, int h) {
  std::mt19937 rng(seed);
  // Positions reach 60 pixels past every edge, and the ranges take in width -1 and 0 and font size
  // 0, which the canvas treats specially.
  std::uniform_int_distribution<int> x(-60, w + 60), y(-60, h + 60), c(0, 0xFFFFFF), width(-1, 12),
      radius(1, 25), size(0, 36);
  // The literal is split because a hex escape takes every hex digit that follows, and the 1 would
  // become part of it.
  const char* texts[] = {
      "\xcc\xe0\xf0\xea\xe0 \xb9"
      "1",
      "P12", "\xee\xf1\xe0\xe4\xea\xe0 3,5", "Wall A", "gjqy|\xc9"};
  for (int i = 0; i < 60; ++i) {
    // Braces evaluate the draws from left to right, so a seed gives the same figure whichever
    // compiler orders its call arguments differently.
    s.AddLine({x(rng), y(rng), x(rng), y(rng), width(rng), c(rng), 1.0, 2.0});
    s.AddCircle({x(rng), y(rng), radius(rng), c(rng), 1.0});
    s.AddLabel({x(rng), y(rng), texts[i % 5], size(rng), c(rng)});
  }
}

QImage Plan(int w, int h) {
  QImage plan(w, h, QImage::Format_RGB32);
  // Neighbouring pixels differ in colour, so a picture shifted by even one pixel shows up in the
  // comparison.
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) plan.setPixel(xx, yy, qRgb(xx % 256, yy % 256, (xx ^ yy) & 255));
  return plan;
}

struct SceneCase {
  const char* name;
  std::function<void(Scene&)> build;
  // Whether labels are painted over so thoroughly that some need not be drawn at all: the
  // comparison must then have covered that saving too.
  bool labelsHidden = false;
};

const SceneCase kScenes[] = {
    {"ordinary plan over a picture",
     [](Scene& s) {
       // Smaller than the surface and shifted, the picture covers columns 7 to 286 and rows up to
       // 184, so the black background shows around it.
       s.picture->AssignBitmap(Plan(280, 190));
       s.offsetX = 7;
       s.offsetY = -5;
       OrdinaryFigures(s, 1, 300, 200);
     }},
    {"ordinary figures without a picture", [](Scene& s) { OrdinaryFigures(s, 2, 300, 200); }},
    {"picture dragged far left and up",
     [](Scene& s) {
       s.picture->AssignBitmap(Plan(500, 400));
       s.offsetX = -150;
       s.offsetY = -120;
       OrdinaryFigures(s, 3, 500, 400);
     }},
    {"large labels across the edges",
     [](Scene& s) {
       OrdinaryFigures(s, 4, 300, 200);
       s.AddLabel({-40, -30,
                   "\xcc\xe0\xf0\xea\xe0 \xb9"
                   "17",
                   150, 0x00FFFF});
       s.AddLabel({250, 120, "Wall", 90, 0xFF00FF});
       s.AddLabel({-500, 20, "long text far to the left", 60, 0xFFFFFF});
     }},
    {"a disc that covers the surface, and figures after it",
     [](Scene& s) {
       OrdinaryFigures(s, 5, 300, 200);
       // The surface's corners are about 180 pixels from the centre, well within the radius of
       // 400. Lines and earlier discs vanish beneath it, while labels come later and stay visible.
       s.AddCircle({150, 100, 400, 0x3366CC, 1.0});
       s.AddCircle({20, 20, 10, 0x00FF00, 1.0});
     }},
    {"a wide line that covers the surface, then discs",
     [](Scene& s) {
       s.picture->AssignBitmap(Plan(300, 200));
       OrdinaryFigures(s, 6, 300, 200);
       // Goes in after OrdinaryFigures has added its 60 lines, so 30 are painted over and 30 still
       // show on top.
       s.lines.insert(s.lines.begin() + 30, TLine{-100, 100, 400, 100, 900, 0x808000, 1, 2});
     }},
    {"a pile of labels in huge fonts over the whole surface",
     [](Scene& s) {
       s.picture->AssignBitmap(Plan(300, 200));
       OrdinaryFigures(s, 8, 300, 200);
       std::mt19937 rng(9);
       std::uniform_int_distribution<int> x(-300, 300), y(-300, 200), size(96, 1600),
           c(0, 0xFFFFFF);
       for (int i = 0; i < 300; ++i) {
         s.AddLabel(
             {x(rng), y(rng), "\xcc\xe0\xf0\xea\xe0 " + std::to_string(i), size(rng), c(rng)});
         if (i % 50 == 0) s.AddLabel({x(rng), y(rng), "P" + std::to_string(i), 10, c(rng)});
       }
     },
     true},
    {"huge labels stacked on one spot: none hides another, for their edges blend",
     [](Scene& s) {
       OrdinaryFigures(s, 9, 300, 200);
       for (int i = 0; i < 100; ++i) {
         s.AddLabel({-60, -150, "Oo", 400, i % 2 == 0 ? 0x0000FF : 0x00FF00});
       }
     }},
    {"discs that almost cover the surface",
     [](Scene& s) {
       OrdinaryFigures(s, 7, 300, 200);
       // The corners lie at √(150² + 100²) ≈ 180.3 from the centre, just beyond the radius.
       s.AddCircle({150, 100, 180, 0x0000FF, 1.0});           // its corners stay out
       s.AddLine({-10, 100, 310, 100, 200, 0x00FF00, 1, 2});  // short of the top and bottom rows
     }},
};

}  // namespace

TEST(RenderReference, SavingsChangeNoPixel) {
  for (const SceneCase& c : kScenes) {
    Scene s;
    c.build(s);
    for (int withScale : {1, 0}) {
      QImage expected(300, 200, QImage::Format_RGB32);
      QImage actual(300, 200, QImage::Format_RGB32);
      // Rendering starts by filling everything black, so a background pixel left unpainted would
      // stay white and be counted.
      expected.fill(Qt::white);
      actual.fill(Qt::white);
      {
        // The block closes both canvases before the pixels are read and before another canvas
        // opens on the same image.
        ReferenceCanvas reference(&expected);
        QtCanvas canvas(&actual);
        // Twice on one canvas: the second drawing inherits the state the first left (the
        // scale text takes the last label's font size).
        for (int pass = 0; pass < 2; ++pass) {
          ReferenceRender(s, reference, withScale);
          s.Render(canvas, withScale);
        }
        EXPECT_EQ(canvas.FontSize(), s.labels.empty() ? 8 : s.labels.back().size) << c.name;
        EXPECT_EQ(canvas.PenWidth(), 1) << c.name;
      }
      if (withScale == 1) {
        std::vector<CanvasText> texts;
        // Places are worked out as in ReferenceRender, so the question concerns the same labels in
        // the same order. Labels do not depend on the scale, so once per scene is enough.
        for (const TOurLabel& l : s.labels) {
          texts.push_back({At(std::int64_t{l.x} + s.offsetX), At(std::int64_t{l.y} + s.offsetY),
                           l.size, Cp1251ToQString(l.text)});
        }
        QtCanvas canvas(&actual);
        const std::vector<bool> shows = canvas.TextsThatShow(texts);
        // Checks both ways: the marked scene must have at least one label reported as not showing,
        // and the others none.
        EXPECT_EQ(std::count(shows.begin(), shows.end(), false) > 0, c.labelsHidden) << c.name;
      }
      // Counting first gives one failure with the number of wrong pixels instead of up to 60000
      // messages.
      int differing = 0;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) differing += expected.pixel(x, y) != actual.pixel(x, y);
      EXPECT_EQ(differing, 0) << c.name << ", scale " << withScale;
    }
  }
}
