#pragma once
// The cursor marker: a small shape drawn straight into the picture surface where the next
// figure will go. It saves the pixels under it before drawing and paints them back before it
// moves, so following the mouse never redraws the scene.

#include <QImage>

#include "core/Figures.h"
#include "platform/QtCanvas.h"

class CursorMarker {
 public:
  // Erases the marker where it is, saves the background at (x, y) and draws the marker of
  // `tool` there. Coordinates are surface pixels (no scene offsets).
  void Draw(int x, int y, int size, int tool, TColor color, QtCanvas& canvas);
  // Paints the saved background back, if any, and forgets it. `size` is the size the marker
  // was drawn with.
  void Restore(QtCanvas& canvas, int size);
  // Forgets the saved background without painting it (the surface has been redrawn).
  void Discard();

  bool HasSaved() const { return hasSaved; }
  int SavedX() const { return savedX; }
  int SavedY() const { return savedY; }

 private:
  // The part of the 2 x size square around (savedX, savedY) that lies on the surface, as it
  // was before the marker was drawn. Only that part can be drawn on, so only it is saved.
  QImage savedImage;
  int savedX = 0;
  int savedY = 0;
  bool hasSaved = false;
};
