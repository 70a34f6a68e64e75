#pragma once
// The drawing operations the scene and the cursor marker rely on. A canvas keeps its pen,
// brush and font from one call to the next: Render leaves state behind that the next
// Render and the marker depend on.

#include <QImage>
#include <QString>
#include <vector>

#include "core/Figures.h"
#include "core/Picture.h"

// A text to be drawn with a clear brush: top-left corner, font size in points, the text.
struct CanvasText {
  int x = 0;
  int y = 0;
  int size = 0;
  QString text;
};

struct TRect {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Bounding rectangle of the paintable area (the whole surface).
  virtual TRect ClipRect() const = 0;

  // Setting a brush colour also makes a clear brush solid again.
  virtual void SetBrushColor(TColor color) = 0;
  virtual void SetBrushClear() = 0;
  virtual void FillRect(const TRect& rect) = 0;

  // Draws the image with its top-left corner at (x, y) at its own size; nothing for a null image.
  virtual void DrawImage(int x, int y, const QImage& image) = 0;
  // Draws the picture's image as DrawImage does; a canvas that shows the surface reduced may
  // read the picture's reduced levels instead.
  virtual void DrawPicture(int x, int y, const Picture& picture) {
    DrawImage(x, y, picture.image());
  }
  // Draws the image with its top-left corner at (x, y), each of its pixels a square of
  // scale x scale, and only inside `clip`; nothing for a null image.
  virtual void DrawImageScaled(int x, int y, int scale, const QImage& image, const TRect& clip) = 0;

  // A width of 0 or 1 draws one pixel wide; a negative width is ignored.
  virtual void SetPenWidth(int width) = 0;
  virtual void SetPenColor(TColor color) = 0;
  virtual void SetFontColor(TColor color) = 0;
  virtual void SetFontSize(int points) = 0;

  virtual void MoveTo(int x, int y) = 0;
  // Straight line from the current position, excluding the end point; moves the position.
  virtual void LineTo(int x, int y) = 0;
  // Ellipse inscribed in [x1, x2) x [y1, y2): outlined with the pen, filled with the brush.
  virtual void Ellipse(int x1, int y1, int x2, int y2) = 0;
  // Rectangle [x1, x2) x [y1, y2): outlined with the pen, filled with the brush.
  virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
  // Top-left of the text at (x, y); a solid brush paints the box behind it.
  virtual void TextOut(int x, int y, const QString& text) = 0;
  // TextOut, telling whether it changed any pixel. Only a sure no counts; a canvas that cannot
  // tell says yes.
  virtual bool TextOutChanges(int x, int y, const QString& text) {
    TextOut(x, y, text);
    return true;
  }

  // Whether a line of this width, or an ellipse filled and outlined in one colour, would paint
  // every pixel of the clip box, so that nothing drawn before it can show. Only a sure yes
  // counts; a canvas that cannot tell says no.
  virtual bool LineCoversClip(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/, int /*width*/) const {
    return false;
  }
  virtual bool EllipseCoversClip(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) const {
    return false;
  }
  // Of texts about to be drawn in this order with a clear brush, which can leave a trace: one
  // each of whose pixels later texts paint solid cannot. Only a sure no counts; a canvas that
  // cannot tell says they all can.
  virtual std::vector<bool> TextsThatShow(const std::vector<CanvasText>& texts) {
    return std::vector<bool>(texts.size(), true);
  }
};

// Passes every call on to another canvas: the base of canvases that change a few of them.
class ForwardingCanvas : public Canvas {
 public:
  explicit ForwardingCanvas(Canvas& target) : t_(target) {}
  TRect ClipRect() const override { return t_.ClipRect(); }
  void SetBrushColor(TColor color) override { t_.SetBrushColor(color); }
  void SetBrushClear() override { t_.SetBrushClear(); }
  void FillRect(const TRect& rect) override { t_.FillRect(rect); }
  void DrawImage(int x, int y, const QImage& image) override { t_.DrawImage(x, y, image); }
  void DrawPicture(int x, int y, const Picture& picture) override { t_.DrawPicture(x, y, picture); }
  void DrawImageScaled(int x, int y, int scale, const QImage& image, const TRect& clip) override {
    t_.DrawImageScaled(x, y, scale, image, clip);
  }
  void SetPenWidth(int width) override { t_.SetPenWidth(width); }
  void SetPenColor(TColor color) override { t_.SetPenColor(color); }
  void SetFontColor(TColor color) override { t_.SetFontColor(color); }
  void SetFontSize(int points) override { t_.SetFontSize(points); }
  void MoveTo(int x, int y) override { t_.MoveTo(x, y); }
  void LineTo(int x, int y) override { t_.LineTo(x, y); }
  void Ellipse(int x1, int y1, int x2, int y2) override { t_.Ellipse(x1, y1, x2, y2); }
  void Rectangle(int x1, int y1, int x2, int y2) override { t_.Rectangle(x1, y1, x2, y2); }
  void TextOut(int x, int y, const QString& text) override { t_.TextOut(x, y, text); }
  bool TextOutChanges(int x, int y, const QString& text) override {
    return t_.TextOutChanges(x, y, text);
  }
  bool LineCoversClip(int x1, int y1, int x2, int y2, int width) const override {
    return t_.LineCoversClip(x1, y1, x2, y2, width);
  }
  bool EllipseCoversClip(int x1, int y1, int x2, int y2) const override {
    return t_.EllipseCoversClip(x1, y1, x2, y2);
  }
  std::vector<bool> TextsThatShow(const std::vector<CanvasText>& texts) override {
    return t_.TextsThatShow(texts);
  }

 protected:
  Canvas& Target() const { return t_; }

 private:
  Canvas& t_;
};
