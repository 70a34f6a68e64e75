// Any bytes to both picture decoders and to the quick looks at a JPEG. Whatever decodes must
// survive our own BMP writer and reader unchanged.

#include <QByteArray>
#include <QImage>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>

#include "core/JpegDcPicture.h"
#include "core/JpegPreview.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"

namespace {

// Large enough that the decoders' own bounds (the bytes a picture must hold for its size) are
// what stops a small input claiming a huge picture, not this limit.
constexpr std::int64_t kFuzzPixels = std::int64_t{1} << 24;

void CheckDecoded(const QImage& image) {
  if (image.isNull() || std::int64_t{image.width()} * image.height() > kFuzzPixels) std::abort();
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const QImage again = DecodeBmpWithLimit(EncodeBmp(image), kFuzzPixels);
  if (again.convertToFormat(QImage::Format_RGB32) != rgb) std::abort();
}

}  // namespace

// Qt's BMP reader reports damaged data on stderr as well; the fuzzer's log stays readable
// without it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const QImage image = DecodeJpegWithLimit(bytes, kFuzzPixels);
    if (image.format() != QImage::Format_RGB32) std::abort();
    CheckDecoded(image);
    // The same picture in bands of rows, where they take it, has the very same pixels (the
    // pictures a fuzzer makes are too small for the decode to take bands itself).
    QImage bands(image.size(), QImage::Format_RGB32);
    if (DecodeJpegInBands(bytes, bands, 3) && bands != image) std::abort();
  } catch (const PictureError&) {
  }
  // The first scan of a progressive file, and a part of a baseline one, as a first view takes
  // them.
  try {
    const JpegPart coarse = DecodeJpegFirstScan(bytes, kFuzzPixels, kFuzzPixels / 64);
    if (coarse.image.format() != QImage::Format_RGB32 || coarse.scale != 8) std::abort();
  } catch (const PictureError&) {
  }
  try {
    const JpegPart part = DecodeJpegPart(bytes, QRect(8, 8, 64, 48), 2, kFuzzPixels, 1 << 16);
    if (!part.image.isNull() && part.image.format() != QImage::Format_RGB32) std::abort();
  } catch (const PictureError&) {
  }
  // The whole picture at 1/8 from the DC coefficients: the same on one thread as on several.
  try {
    const JpegPart one = DecodeJpegDcPicture(bytes, kFuzzPixels, kFuzzPixels / 64, 1);
    if (one.image.format() != QImage::Format_RGB32 || one.scale != 8) std::abort();
    if (DecodeJpegDcPicture(bytes, kFuzzPixels, kFuzzPixels / 64, 3).image != one.image) {
      std::abort();
    }
  } catch (const PictureError&) {
  }
  try {
    const JpegPart first = DecodeJpegDcFirstScan(bytes, kFuzzPixels, kFuzzPixels / 64, 2);
    if (first.image.format() != QImage::Format_RGB32 || first.scale != 8) std::abort();
  } catch (const PictureError&) {
  }
  try {
    CheckDecoded(DecodeBmpWithLimit(bytes, kFuzzPixels));
  } catch (const PictureError&) {
  }
  return 0;
}
