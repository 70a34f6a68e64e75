#pragma once
// The decoders with an explicit pixel limit, for callers that need a smaller one than the
// program's (fuzzing, tools). DecodeJpeg and DecodeBmp use kMaxPicturePixels.

#include <QByteArray>
#include <QImage>
#include <cstdint>

QImage DecodeJpegWithLimit(const QByteArray& data, std::int64_t maxPixels);
QImage DecodeBmpWithLimit(const QByteArray& data, std::int64_t maxPixels);
