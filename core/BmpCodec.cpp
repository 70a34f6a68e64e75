// BMP: the header is checked here, the pixels are decoded by Qt and encoded here.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "core/LittleEndian.h"
#include "core/Os.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"

namespace {

constexpr qsizetype kBmpFileHeaderSize = 14;
constexpr qsizetype kBmpInfoHeaderSize = 40;

// Width and height as the header claims them, read before anything is allocated.
struct BmpSize {
  std::int64_t width;
  std::int64_t height;  // may be negative: rows stored top-down
  // Bits per pixel of plain rows; 0 when compressed (RLE, JPEG or PNG inside), where the size
  // of the data says nothing exact.
  std::int64_t plainBitCount = 0;
  std::int64_t pixelOffset = 0;
};

BmpSize ReadBmpSize(const QByteArray& data) {
  const char* p = data.constData();
  if (data.size() < kBmpFileHeaderSize + 4 || p[0] != 'B' || p[1] != 'M') {
    throw PictureError("это не файл BMP");
  }
  const std::uint32_t headerSize = le::GetU32(p + kBmpFileHeaderSize);
  const std::int64_t pixelOffset = le::GetU32(p + 10);
  if (headerSize == 12) {  // OS/2 1.x: 16-bit width and height, never compressed
    if (data.size() < 26) throw PictureError("заголовок BMP обрывается");
    const std::int64_t w = le::GetU16(p + 18), h = le::GetU16(p + 20);
    return {w, h, le::GetU16(p + 24), pixelOffset};
  }
  if (headerSize < 16) {
    throw PictureError("у заголовка BMP невозможная длина: " + std::to_string(headerSize) +
                       " байт");
  }
  if (data.size() < 26) throw PictureError("заголовок BMP обрывается");
  BmpSize size{le::GetI32(p + 18), le::GetI32(p + 22)};
  if (headerSize >= 20 && data.size() >= 34) {
    const std::uint32_t compression = le::GetU32(p + 30);
    // BI_RGB, BI_BITFIELDS and BI_ALPHABITFIELDS store plain rows.
    if (compression == 0 || compression == 3 || compression == 6) {
      size.plainBitCount = le::GetU16(p + 28);
      size.pixelOffset = pixelOffset;
    }
  }
  return size;
}

// Format_RGB32 or Format_ARGB32 pixels to three bytes B, G, R each, four pixels at a time.
void PackBgrRow(const std::uint32_t* src, qsizetype width, char* dst) {
  qsizetype x = 0;
  for (; x + 4 <= width; x += 4, src += 4, dst += 12) {
    const std::uint32_t a = src[0], b = src[1], c = src[2], d = src[3];
    le::PutU32(dst, (a & 0xFFFFFF) | (b << 24));
    le::PutU32(dst + 4, ((b >> 8) & 0xFFFF) | (c << 16));
    le::PutU32(dst + 8, ((c >> 16) & 0xFF) | (d << 8));
  }
  for (; x < width; ++x, ++src, dst += 3) {
    dst[0] = static_cast<char>(*src & 0xFF);
    dst[1] = static_cast<char>((*src >> 8) & 0xFF);
    dst[2] = static_cast<char>((*src >> 16) & 0xFF);
  }
}

// What the header claims must be worth decoding; gives the height (rows may be stored
// top-down, with a negative height in the header).
std::int64_t CheckBmpClaims(const QByteArray& data, const BmpSize& size, std::int64_t maxPixels) {
  const std::int64_t height = size.height < 0 ? -size.height : size.height;
  if (size.width <= 0 || height == 0) {
    throw PictureError(
        "в заголовке BMP невозможный размер картинки: " + std::to_string(size.width) + " × " +
        std::to_string(size.height) + " пикселей");
  }
  if (size.width * height > maxPixels) throw PixelLimitError(size.width, height, maxPixels);
  // A few bytes must not make the decoder set aside room for a giant picture: plain rows must
  // really be in the file (the last row's padding may be missing). RLE4 and RLE8 data has no
  // such bound: a delta escape skips any area in four bytes and a run fills 255 pixels in two,
  // so a 1,080-byte file can be a true 16384 x 16384 picture; only the pixel limit holds there.
  // Within the pixel limit none of these products can overflow.
  const std::int64_t rowBytes = (size.width * size.plainBitCount + 31) / 32 * 4;
  const std::int64_t available =
      data.size() - std::min<std::int64_t>(size.pixelOffset, data.size());
  if (rowBytes > 0 && available < rowBytes * (height - 1)) {
    throw PictureError("файл BMP обрывается: по заголовку в нём " +
                       std::to_string(rowBytes * height) + " байт пикселей, а есть только " +
                       std::to_string(available));
  }
  return height;
}

// Qt's reader, with its allocation limit raised to ours.
void SetUpBmpReader(QBuffer& buffer, QImageReader& reader, const QByteArray& data,
                    std::int64_t maxPixels) {
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  reader.setDevice(&buffer);
  reader.setFormat("bmp");
  // Qt refuses images above 128 MiB by default; the pixel limit above is the one that counts,
  // at up to four bytes a pixel.
  const std::int64_t limitMiB = (maxPixels * 4 + (std::int64_t{1} << 20) - 1) >> 20;
  reader.setAllocationLimit(static_cast<int>(std::clamp<std::int64_t>(limitMiB, 1, INT_MAX)));
}

// Why Qt's reader refused the data; its own text is English.
std::string ReaderReason(const QImageReader& reader) {
  switch (reader.error()) {
    case QImageReader::UnsupportedFormatError:
      return "такой вид BMP программа не читает";
    case QImageReader::InvalidDataError:
      return "данные пикселей повреждены";
    case QImageReader::DeviceError:
      return "данные не читаются";
    case QImageReader::FileNotFoundError:
    case QImageReader::UnknownError:
      break;
  }
  return "причина неизвестна";
}

}  // namespace

QImage DecodeBmpWithLimit(const QByteArray& data, std::int64_t maxPixels) {
  const BmpSize size = ReadBmpSize(data);
  const std::int64_t height = CheckBmpClaims(data, size, maxPixels);
  RequirePictureMemory(size.width, height, AvailableMemory());
  QBuffer buffer;
  QImageReader reader;
  SetUpBmpReader(buffer, reader, data, maxPixels);
  QImage image;
  if (!reader.read(&image)) {
    throw PictureError("данные BMP не удаётся раскодировать: " + ReaderReason(reader));
  }
  // Transparency in a BMP is rare and never meant for a plan; drawing ignores it.
  if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) throw PictureMemoryError(size.width, height);
  return image;
}

QImage DecodeBmp(const QByteArray& data) { return DecodeBmpWithLimit(data, kMaxPicturePixels); }

PictureHeader ReadBmpHeader(const QByteArray& data) {
  const BmpSize size = ReadBmpSize(data);
  const std::int64_t height = CheckBmpClaims(data, size, kMaxPicturePixels);
  QBuffer buffer;
  QImageReader reader;
  SetUpBmpReader(buffer, reader, data, kMaxPicturePixels);
  // Qt reads the header only; it refuses what its decoder would refuse at the start.
  if (!reader.canRead() || !reader.size().isValid()) {
    throw PictureError("данные BMP не удаётся раскодировать: заголовок не читается");
  }
  return {Picture::Kind::Bitmap, static_cast<int>(size.width), static_cast<int>(height)};
}

QByteArray EncodeBmp(const QImage& image) {
  if (image.isNull()) throw PictureError("нет картинки, чтобы записать её в BMP");
  const QImage source =
      IsBgrxFormat(image.format()) ? image : image.convertToFormat(QImage::Format_RGB32);
  if (source.isNull()) throw PictureMemoryError(image.width(), image.height());

  // A standard 24-bit BMP with rows bottom-up, each padded to a multiple of four bytes.
  const qsizetype width = source.width();
  const qsizetype height = source.height();
  const qsizetype rowSize = (width * 3 + 3) & ~qsizetype{3};
  const qsizetype pixelOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
  const qsizetype fileSize = pixelOffset + rowSize * height;
  if (fileSize > qsizetype{UINT32_MAX}) {
    throw PictureError("картинка слишком велика для файла BMP");
  }
  QByteArray out;
  if (!ResizeBytes(out, fileSize)) throw PictureError("не хватает памяти для данных BMP");
  char* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  le::PutU32(p + 2, static_cast<std::uint32_t>(fileSize));
  le::PutU32(p + 6, 0);  // reserved
  le::PutU32(p + 10, static_cast<std::uint32_t>(pixelOffset));
  char* info = p + kBmpFileHeaderSize;
  le::PutU32(info, kBmpInfoHeaderSize);
  le::PutI32(info + 4, static_cast<std::int32_t>(width));
  le::PutI32(info + 8, static_cast<std::int32_t>(height));  // positive: bottom-up
  le::PutU16(info + 12, 1);                                 // planes
  le::PutU16(info + 14, 24);                                // bits per pixel
  le::PutU32(info + 16, 0);                                 // BI_RGB, no compression
  le::PutU32(info + 20, static_cast<std::uint32_t>(rowSize * height));
  le::PutI32(info + 24, source.dotsPerMeterX());
  le::PutI32(info + 28, source.dotsPerMeterY());
  le::PutU32(info + 32, 0);  // no palette
  le::PutU32(info + 36, 0);

  const qsizetype padding = rowSize - width * 3;
  for (qsizetype y = 0; y < height; ++y) {
    char* row = p + pixelOffset + (height - 1 - y) * rowSize;
    PackBgrRow(reinterpret_cast<const std::uint32_t*>(source.constScanLine(static_cast<int>(y))),
               width, row);
    for (qsizetype i = 0; i < padding; ++i) row[width * 3 + i] = 0;
  }
  return out;
}
