#pragma once
// A quick look at a JPEG: only the rows and columns that a view shows, and at a reduced scale
// when the view shows the picture smaller than it is. libjpeg-turbo decodes such a window of a
// large plan in a small part of the time of the whole picture.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>

#include "core/Canvas.h"

struct JpegPart {
  // The picture's full size, from its header.
  QSize picture;
  // Format_RGB32; each pixel stands for `scale` x `scale` picture pixels (fewer along the
  // picture's right and bottom edges). Null when `wanted` misses the picture.
  QImage image;
  int scale = 1;
  // The picture pixel under the top-left corner of `image`.
  QPoint origin;
};

// Refuses, with PictureError, a JPEG whose header claims more than `maxPicturePixels`, or, when
// it is Huffman-coded, far more pixels than its `bytes` bytes of data can hold.
void CheckJpegClaims(std::int64_t width, std::int64_t height, std::int64_t bytes, bool huffman,
                     std::int64_t maxPicturePixels);

// The scale (1, 2, 4 or 8) at which a picture drawn on a surface of `surface` pixels, shown
// stretched over a control of `control` pixels, loses nothing that the control can show: the
// largest that is not coarser than the control's own pixels in either direction.
int PartScaleFor(QSize surface, QSize control);

// The part of a picture drawn with its top-left corner at (x, y) that falls on `surface`, in
// picture pixels and held to the sides a JPEG can have (it may reach beyond the picture).
QRect SurfaceInPicture(const TRect& surface, int x, int y);

// Draws `part` where the whole picture, drawn with its top-left corner at (x, y), would be, each
// of its pixels over the picture pixels it stands for and nothing beyond the picture's edges.
void DrawJpegPart(Canvas& canvas, const JpegPart& part, int x, int y);

// Decodes the part of the JPEG `data` that covers `wanted` (picture pixels; whatever lies
// outside the picture is ignored) at 1/`scale` (1, 2, 4 or 8). The part may reach a little
// beyond `wanted` at its left and top, where the decoder's blocks begin.
// Throws PictureError for data that cannot be decoded, a picture above `maxPicturePixels`, a
// part above `maxPartPixels`, and for pictures whose whole data the decoder would have to read
// anyway (progressive and other multi-scan files) or whose colours need converting (CMYK).
JpegPart DecodeJpegPart(const QByteArray& data, QRect wanted, int scale,
                        std::int64_t maxPicturePixels, std::int64_t maxPartPixels);

// The whole picture at 1/8 as the first scan of a JPEG of several scans leaves it (a
// progressive file holds a coarse copy of all of it there): a quick look at a file that no part
// of can be decoded on its own. Only the first scan is read, so the cost is a small part of the
// whole decode's. Throws PictureError as DecodeJpegPart does, and for a JPEG of one scan.
JpegPart DecodeJpegFirstScan(const QByteArray& data, std::int64_t maxPicturePixels,
                             std::int64_t maxPartPixels);
// What DecodeJpegFirstScan checks before it decodes, at the cost of reading the header: the
// picture's size, or PictureError as DecodeJpegFirstScan would throw it before decoding. The
// decoder sets aside memory for every scan of the whole picture before it shows the first one,
// which for a large plan takes longer than a window may wait.
QSize CheckJpegFirstScan(const QByteArray& data, std::int64_t maxPicturePixels,
                         std::int64_t maxPartPixels);
