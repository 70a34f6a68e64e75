#pragma once
// The picture codecs: JPEG (JpegCodec.cpp) and BMP (BmpCodec.cpp).

#include <QByteArray>
#include <QImage>
#include <cstdint>

#include "core/Picture.h"

// The decoders. Each reads the picture's own data and ignores whatever follows it.
// They throw PictureError with a clear message for damaged, hostile or oversized data.
QImage DecodeJpeg(const QByteArray& data);
QImage DecodeBmp(const QByteArray& data);
// The same with an explicit pixel limit, for callers that need a smaller one than the
// program's (fuzzing, tools). DecodeJpeg and DecodeBmp use kMaxPicturePixels.
QImage DecodeJpegWithLimit(const QByteArray& data, std::int64_t maxPixels);

QImage DecodeBmpWithLimit(const QByteArray& data, std::int64_t maxPixels);

// Decodes the JPEG `data` into `image` (Format_RGB32, of the picture's size) in bands of rows on
// `threads` threads, each band the very rows of a whole decode. False, with `image` partly
// written, for a JPEG that cannot be cut into bands or whose decode meets any warning: it is
// then to be decoded whole.
bool DecodeJpegInBands(const QByteArray& data, QImage& image, int threads);
// libjpeg's decode of the whole picture on one thread, as any other program decodes it: what
// the decode in bands is measured and checked against.
QImage DecodeJpegOnOneThread(const QByteArray& data);
// Encoders. JPEG quality is 0..100; the program always uses 100.
QByteArray EncodeJpeg(const QImage& image, int quality = 100);
QByteArray EncodeBmp(const QImage& image);
// Header-only reads: the kind and size of the picture, refusing what the decoder would refuse
// before it decodes a pixel (with kMaxPicturePixels as the limit). They throw PictureError.
PictureHeader ReadJpegHeader(const QByteArray& data);
PictureHeader ReadBmpHeader(const QByteArray& data);
