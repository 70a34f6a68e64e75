#include "ui/CursorMarker.h"

#include <algorithm>
#include <cstdint>

#include "core/Tools.h"

namespace {

// A marker larger than this is larger than any surface; drawing it at this size looks the
// same and keeps every coordinate well inside int.
constexpr int kMaxDrawnSize = 1 << 24;

struct Square {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The marker's square [x - size, x + size) x [y - size, y + size), cut to the surface.
Square SquareOnSurface(int x, int y, int size, const TRect& surface) {
  const std::int64_t left = std::max<std::int64_t>(std::int64_t{x} - size, surface.left);
  const std::int64_t top = std::max<std::int64_t>(std::int64_t{y} - size, surface.top);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + size, surface.right);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + size, surface.bottom);
  if (right <= left || bottom <= top) return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

}  // namespace

void CursorMarker::Draw(int x, int y, int size, int tool, TColor color, QtCanvas& canvas) {
  Restore(canvas, size);

  const Square sq = SquareOnSurface(x, y, size, canvas.ClipRect());
  savedImage = sq.width > 0 ? canvas.CopyRect(sq.left, sq.top, sq.width, sq.height) : QImage();

  // A marker of size 0 or below has no square to draw in.
  if (size > 0) {
    const int s = std::min(size, kMaxDrawnSize);
    canvas.SetPenColor(color);
    canvas.SetBrushClear();
    // Segments leave out their end point and the outlines stay inside [x - s, x + s), so the
    // whole marker lies in the saved square.
    // Lines: a cross in a square; points: a cross in a circle; labels: the vertical bar.
    if (tool == Tool::kLine || tool == Tool::kPoint || tool == Tool::kLabel) {
      canvas.MoveTo(x, y - s);
      canvas.LineTo(x, y + s);
    }
    if (tool == Tool::kLine || tool == Tool::kPoint) {
      canvas.MoveTo(x - s, y);
      canvas.LineTo(x + s, y);
      if (tool == Tool::kLine) {
        canvas.Rectangle(x - s, y - s, x + s, y + s);
      } else {
        canvas.Ellipse(x - s, y - s, x + s, y + s);
      }
    }
  }

  savedX = x;
  savedY = y;
  hasSaved = true;
}

void CursorMarker::Restore(QtCanvas& canvas, int size) {
  if (!hasSaved) return;
  const Square sq = SquareOnSurface(savedX, savedY, size, canvas.ClipRect());
  if (sq.width > 0 && !savedImage.isNull()) canvas.PasteRect(sq.left, sq.top, savedImage);
  Discard();
}

void CursorMarker::Discard() {
  hasSaved = false;
  savedImage = QImage();
}
