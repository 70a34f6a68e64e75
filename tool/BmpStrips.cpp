#include "tool/BmpStrips.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/LittleEndian.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "tool/ToolError.h"

void WriteFully(QIODevice& out, const char* data, qint64 size) {
  // A write that hits a full disk or a size limit first writes what fits and reports no error;
  // the next one fails with the system's reason.
  while (size > 0) {
    const qint64 written = out.write(data, size);
    if (written <= 0) throw ToolError(out.errorString().toStdString());
    data += written;
    size -= written;
  }
}

void WriteBmpInStrips(const QImage& image, QIODevice& out, std::size_t stripBytes) {
  const bool bgrx =
      image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
  const std::int64_t height = image.height();
  const std::int64_t rowBytes = image.bytesPerLine();
  if (!bgrx || height < 2 || rowBytes <= 0) {
    const QByteArray whole = EncodeBmp(image);
    WriteFully(out, whole.constData(), whole.size());
    return;
  }
  // A BMP stores its rows bottom-up, so the strips are encoded from the bottom of the picture
  // upwards and their rows follow one another as in the whole file. Each strip is a view of
  // the picture's own rows; only its encoding is new memory.
  const std::int64_t rows =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(stripBytes) / rowBytes, 1, height);
  bool first = true;
  for (std::int64_t bottom = height; bottom > 0;) {
    const std::int64_t top = std::max<std::int64_t>(0, bottom - rows);
    const QImage strip(image.constScanLine(static_cast<int>(top)), image.width(),
                       static_cast<int>(bottom - top), image.bytesPerLine(), image.format());
    QByteArray bmp = EncodeBmp(strip);
    if (bmp.size() < 54) throw PictureError("кодировщик BMP не дал заголовка");
    const std::uint32_t pixelOffset = le::GetU32(bmp.constData() + 10);
    const std::uint32_t stripPixelBytes = le::GetU32(bmp.constData() + 34);
    if (pixelOffset < 54 || pixelOffset > static_cast<std::uint64_t>(bmp.size())) {
      throw PictureError("кодировщик BMP дал неожиданный заголовок");
    }
    if (first) {
      // The first strip's headers, grown to the whole picture: file size, height, pixel bytes
      // and resolution.
      const std::uint64_t rowSize = stripPixelBytes / static_cast<std::uint64_t>(bottom - top);
      const std::uint64_t pixelBytes = rowSize * static_cast<std::uint64_t>(height);
      if (pixelOffset + pixelBytes > UINT32_MAX) {
        throw PictureError("картинка слишком велика для файла BMP");
      }
      char* h = bmp.data();
      le::PutU32(h + 2, static_cast<std::uint32_t>(pixelOffset + pixelBytes));
      le::PutI32(h + 22, static_cast<std::int32_t>(height));
      le::PutU32(h + 34, static_cast<std::uint32_t>(pixelBytes));
      le::PutI32(h + 38, image.dotsPerMeterX());
      le::PutI32(h + 42, image.dotsPerMeterY());
      WriteFully(out, bmp.constData(), bmp.size());
      first = false;
    } else {
      WriteFully(out, bmp.constData() + pixelOffset, bmp.size() - pixelOffset);
    }
    bottom = top;
  }
}
