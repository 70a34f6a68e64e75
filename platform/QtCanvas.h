#pragma once
// The canvas over QPainter. It owns its pen, brush and font state and applies them to each
// drawing call, so the state outlives any one QPainter and survives from call to call.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <atomic>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/Canvas.h"
#include "core/PlanPyramid.h"

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

class QtCanvas : public Canvas {
 public:
  // The pen, brush, font and pen position that one drawing leaves to the next.
  struct State {
    int penWidth = 1;
    TColor penColor = 0;
    TColor brushColor = 0xFFFFFF;
    bool brushClear = false;
    TColor fontColor = 0;
    int fontSize = 8;
    int penX = 0;
    int penY = 0;
    bool operator==(const State&) const = default;
  };

  // Draws on `surface`, which must outlive the canvas (or be re-targeted with SetSurface).
  explicit QtCanvas(QImage* surface);
  ~QtCanvas() override;
  QtCanvas(const QtCanvas&) = delete;
  QtCanvas& operator=(const QtCanvas&) = delete;

  // Drawing keeps one QPainter open on the surface between calls (thousands of figures per
  // redraw). Whoever reads, copies, shows or resizes the surface goes through Surface() or
  // Flush() first, which ends that painter, so nobody sees a half-open paint.
  void SetSurface(QImage* surface);
  QImage* Surface();
  void Flush();

  // Shows a surface of `logical` pixels reduced onto the image drawn on: every coordinate and
  // the clip box stay those of the surface, and each image pixel takes the mean of the surface
  // part it stands for (figures antialiased, the plan averaged from its reduced levels). None:
  // one image pixel per surface pixel, as the surface itself.
  void SetView(std::optional<QSize> logical);
  std::optional<QSize> View() const { return view_; }
  // The surface's size: the image's, or the one a view stands for.
  QSize Logical() const;
  // The image pixels that cover the surface rectangle (x, y, w, h), cut to the image.
  QRect DeviceRect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const;

  State CurrentState() const;
  void SetState(const State& state);

  // Once `*flag` is set every drawing call does nothing more, so that a drawing nobody waits
  // for ends at once; the state calls still go on. Null: never.
  void SetCancel(const std::atomic<bool>* flag) { cancel_ = flag; }
  bool Cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

  // The parts of the surface that drawing may have changed since the last call, as a few
  // rectangles inside the surface (bounds are generous, never short); the call forgets them.
  // Whoever keeps a copy derived from the surface redoes only these parts.
  std::vector<QRect> TakeDirty();

  TRect ClipRect() const override;
  void SetBrushColor(TColor color) override;
  void SetBrushClear() override;
  void FillRect(const TRect& rect) override;
  void DrawImage(int x, int y, const QImage& image) override;
  void DrawPicture(int x, int y, const Picture& picture) override;
  void DrawImageScaled(int x, int y, int scale, const QImage& image, const TRect& clip) override;
  void SetPenWidth(int width) override;
  void SetPenColor(TColor color) override;
  void SetFontColor(TColor color) override;
  void SetFontSize(int points) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void TextOut(int x, int y, const QString& text) override;
  bool TextOutChanges(int x, int y, const QString& text) override;
  bool LineCoversClip(int x1, int y1, int x2, int y2, int width) const override;
  bool EllipseCoversClip(int x1, int y1, int x2, int y2) const override;
  std::vector<bool> TextsThatShow(const std::vector<CanvasText>& texts) override;

  // For the cursor marker: copy a rectangle of the surface out, and paint one back.
  // Parts of the rectangle outside the surface read as black and are not written.
  QImage CopyRect(int x, int y, int w, int h);
  void PasteRect(int x, int y, const QImage& image);

  int PenWidth() const { return s_.penWidth; }
  TColor PenColor() const { return s_.penColor; }
  TColor FontColor() const { return s_.fontColor; }
  int FontSize() const { return s_.fontSize; }
  bool BrushClear() const { return s_.brushClear; }
  TColor BrushColor() const { return s_.brushColor; }

 private:
  QPainter* Painter();
  // The plan averaged into a view (SetView).
  void AverageInto(int x, int y, const QImage& image, const PlanPyramid* pyramid);
  // Half a surface pixel in a view, where geometry is exact: a one-pixel line at x covers the
  // surface pixel [x, x + 1), whose centre is x + 0.5. Nothing on the surface itself.
  double Centre() const { return view_ ? 0.5 : 0.0; }
  QPen CurrentPen() const;
  // Sets pen and brush for an outlined shape in [x1, x2) x [y1, y2) and gives the box to draw;
  // nullopt when nothing of it can show.
  std::optional<QRectF> PrepareShape(int x1, int y1, int x2, int y2);
  // Makes the font of a size in points current; gives its size in pixels.
  int SelectFont(int points);
  // The advance of `text` in the current font, from the layout cache.
  int Advance(const QString& text);
  // Draws `text` of advance `w` in the current font with its top-left at (x, y), the way the
  // surface takes it, on any painter whose device is placed over the surface.
  void PaintText(QPainter& p, int x, int y, int w, const QString& text);
  // Draws only the glyphs of `text` whose boxes meet the surface, baseline at y + ascent.
  void DrawVisibleGlyphs(QPainter& p, int x, int y, const QString& text);

  // Grows the changed parts by the box [x1, x2) x [y1, y2) (ends in either order), cut to the
  // surface.
  void Touch(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);

  QImage* surface_;
  QPainter painter_;
  std::optional<QSize> view_;
  const std::atomic<bool>* cancel_ = nullptr;
  // Few rectangles: a marker move touches two small squares that may lie far apart, and one
  // box around both could span the plan.
  static constexpr std::size_t kMaxDirtyRects = 4;
  std::vector<QRect> dirty_;
  bool dirtyAll_ = false;
  State s_;
  QFont font_;
  int fontPixels_ = 0;
  std::optional<QFontMetrics> metrics_;
  // Text advances per (text, pixel size): a redraw writes the same labels again and again, and
  // laying out text in a large font is slow.
  QHash<std::pair<QString, int>, int> advances_;
};
