#include "core/JpegPreview.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "core/Picture.h"

namespace {

// libjpeg reports errors through a callback that must not return; it longjmps back to the
// setjmp of one of the step functions below, which hold no object with a destructor while
// libjpeg runs.
struct PartFailure {
  jpeg_error_mgr mgr;  // first, so that cinfo->err points at the whole struct
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

PartFailure* FailureOf(j_common_ptr cinfo) { return reinterpret_cast<PartFailure*>(cinfo->err); }

[[noreturn]] void OnError(j_common_ptr cinfo) {
  (*cinfo->err->format_message)(cinfo, FailureOf(cinfo)->message);
  std::longjmp(FailureOf(cinfo)->jump, 1);
}

// A look at a damaged file shows what libjpeg makes of it, as the whole decode does; nothing is
// printed.
void OnMessage(j_common_ptr, int) {}
void OnOutputMessage(j_common_ptr) {}

bool CreateDecompress(j_decompress_ptr cinfo, PartFailure* failure) {
  if (setjmp(failure->jump) != 0) return false;
  jpeg_create_decompress(cinfo);
  return true;
}

bool ReadHeader(j_decompress_ptr cinfo, PartFailure* failure, const QByteArray* data) {
  if (setjmp(failure->jump) != 0) return false;
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(data->constData()),
               static_cast<unsigned long>(data->size()));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(failure->message, JMSG_LENGTH_MAX, "%s", "в данных JPEG нет картинки");
    return false;
  }
  return true;
}

// Starts decoding at 1/scale and narrows the output to the columns [*x, *x + *width), which
// libjpeg widens to whole blocks.
bool StartCropped(j_decompress_ptr cinfo, PartFailure* failure, int scale, JDIMENSION* x,
                  JDIMENSION* width) {
  if (setjmp(failure->jump) != 0) return false;
  cinfo->scale_num = 1;
  cinfo->scale_denom = static_cast<unsigned>(scale);
  cinfo->out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(cinfo);
  if (*x > 0 || *width < cinfo->output_width) jpeg_crop_scanline(cinfo, x, width);
  return true;
}

// Starts the output of the first scan alone at 1/8; the decoder reads no more than that scan.
bool StartFirstScan(j_decompress_ptr cinfo, PartFailure* failure) {
  if (setjmp(failure->jump) != 0) return false;
  cinfo->buffered_image = TRUE;
  cinfo->scale_num = 1;
  cinfo->scale_denom = 8;
  cinfo->out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(cinfo);
  jpeg_start_output(cinfo, 1);
  return true;
}

// Skips the rows above `first` and decodes `count` rows into bits + row * bytesPerLine.
bool ReadRows(j_decompress_ptr cinfo, PartFailure* failure, JDIMENSION first, JDIMENSION count,
              unsigned char* bits, qsizetype bytesPerLine) {
  if (setjmp(failure->jump) != 0) return false;
  if (first > 0 && jpeg_skip_scanlines(cinfo, first) != first) {
    std::snprintf(failure->message, JMSG_LENGTH_MAX, "%s", "данные JPEG обрываются");
    return false;
  }
  for (JDIMENSION row = 0; row < count;) {
    JSAMPROW rows[16];
    const JDIMENSION batch = std::min<JDIMENSION>(16, count - row);
    for (JDIMENSION i = 0; i < batch; ++i) rows[i] = bits + (row + i) * bytesPerLine;
    const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, batch);
    if (got == 0) {
      std::snprintf(failure->message, JMSG_LENGTH_MAX, "%s", "данные JPEG обрываются");
      return false;
    }
    row += got;
  }
  return true;
}

std::int64_t DivideUp(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// No JPEG has a side longer than this.
constexpr std::int64_t kMaxJpegSide = 65535;

int ToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// A decompressor whose header has been read and found fit for a quick look; destroyed with it.
struct CheckedHeader {
  CheckedHeader(const QByteArray& data, std::int64_t maxPicturePixels) {
    jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = OnError;
    failure.mgr.emit_message = OnMessage;
    failure.mgr.output_message = OnOutputMessage;
    cinfo.err = &failure.mgr;
    if (!CreateDecompress(&cinfo, &failure)) throw PictureError("декодер JPEG не запустился");
    created = true;
    // A constructor that throws runs no destructor: the decompressor goes here then.
    try {
      if (!ReadHeader(&cinfo, &failure, &data)) throw Cannot();
      CheckJpegClaims(cinfo.image_width, cinfo.image_height, data.size(), !cinfo.arith_code,
                      maxPicturePixels);
      if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        throw PictureError("цвета JPEG в CMYK нужно пересчитывать");
      }
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      created = false;
      throw;
    }
  }
  ~CheckedHeader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  CheckedHeader(const CheckedHeader&) = delete;
  CheckedHeader& operator=(const CheckedHeader&) = delete;

  PictureError Cannot() const {
    return PictureError(std::string("данные JPEG не удаётся раскодировать (декодер: ") +
                        failure.message + ")");
  }
  QSize Size() const {
    return QSize(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
  }

  PartFailure failure{};
  jpeg_decompress_struct cinfo{};
  bool created = false;
};

}  // namespace

void CheckJpegClaims(std::int64_t width, std::int64_t height, std::int64_t bytes, bool huffman,
                     std::int64_t maxPicturePixels) {
  if (width * height > maxPicturePixels) {
    throw PictureError("картинка " + std::to_string(width) + " × " + std::to_string(height) +
                       " пикселей больше предела");
  }
  // No real picture packs more than 512 pixels into a byte of Huffman-coded data; skipping the
  // rows of a file that claims far more would cost time out of all proportion to its size.
  constexpr std::int64_t kMaxPixelsPerByte = 4096;
  if (huffman && width * height > kMaxPixelsPerByte * bytes) {
    throw PictureError("данных JPEG слишком мало для её картинки");
  }
}

int PartScaleFor(QSize surface, QSize control) {
  if (control.width() <= 0 || control.height() <= 0) return 1;
  int scale = 1;
  while (scale < 8 && std::int64_t{2} * scale * control.width() <= surface.width() &&
         std::int64_t{2} * scale * control.height() <= surface.height()) {
    scale *= 2;
  }
  return scale;
}

QRect SurfaceInPicture(const TRect& surface, int x, int y) {
  const auto side = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, kMaxJpegSide));
  };
  const int left = side(std::int64_t{surface.left} - x);
  const int top = side(std::int64_t{surface.top} - y);
  return QRect(left, top, side(std::int64_t{surface.right} - x) - left,
               side(std::int64_t{surface.bottom} - y) - top);
}

void DrawJpegPart(Canvas& canvas, const JpegPart& part, int x, int y) {
  if (part.image.isNull()) return;
  const TRect picture{x, y, ToInt(std::int64_t{x} + part.picture.width()),
                      ToInt(std::int64_t{y} + part.picture.height())};
  canvas.DrawImageScaled(ToInt(std::int64_t{x} + part.origin.x()),
                         ToInt(std::int64_t{y} + part.origin.y()), part.scale, part.image, picture);
}

JpegPart DecodeJpegPart(const QByteArray& data, QRect wanted, int scale,
                        std::int64_t maxPicturePixels, std::int64_t maxPartPixels) {
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8) {
    throw PictureError("JPEG раскодируется только в масштабе 1/1, 1/2, 1/4 или 1/8");
  }
  CheckedHeader header(data, maxPicturePixels);
  jpeg_decompress_struct& cinfo = header.cinfo;
  if (jpeg_has_multiple_scans(&cinfo)) {
    throw PictureError("JPEG из нескольких проходов читается только целиком");
  }

  JpegPart part;
  part.picture = header.Size();
  part.scale = scale;
  const QRect shown = wanted.intersected(QRect(0, 0, part.picture.width(), part.picture.height()));
  if (shown.isEmpty()) return part;

  // The part in output pixels, each covering scale x scale picture pixels.
  auto x = static_cast<JDIMENSION>(shown.left() / scale);
  auto columns = static_cast<JDIMENSION>(DivideUp(std::int64_t{shown.right()} + 1, scale) - x);
  const auto firstRow = static_cast<JDIMENSION>(shown.top() / scale);
  const auto rows =
      static_cast<JDIMENSION>(DivideUp(std::int64_t{shown.bottom()} + 1, scale) - firstRow);
  if (std::int64_t{columns} * rows > maxPartPixels) {
    throw PictureError("часть картинки слишком велика для быстрого показа");
  }
  if (!StartCropped(&cinfo, &header.failure, scale, &x, &columns)) throw header.Cannot();
  if (cinfo.output_components != 4) throw PictureError("цвета этого JPEG программа не читает");

  QImage image(static_cast<int>(columns), static_cast<int>(rows), QImage::Format_RGB32);
  if (image.isNull()) throw PictureError("не хватает памяти для части картинки");
  if (!ReadRows(&cinfo, &header.failure, firstRow, rows, image.bits(), image.bytesPerLine())) {
    throw header.Cannot();
  }
  part.image = std::move(image);
  part.origin = QPoint(static_cast<int>(x) * scale, static_cast<int>(firstRow) * scale);
  return part;
}

namespace {

// The size of the picture of a JPEG of several scans whose first scan could be shown at 1/8
// within `maxPartPixels`.
QSize FirstScanSize(CheckedHeader& header, std::int64_t maxPartPixels) {
  if (!jpeg_has_multiple_scans(&header.cinfo)) {
    throw PictureError("у JPEG из одного прохода нет грубого первого прохода");
  }
  const QSize size = header.Size();
  const std::int64_t columns = DivideUp(size.width(), 8);
  const std::int64_t rows = DivideUp(size.height(), 8);
  if (columns * rows > maxPartPixels) {
    throw PictureError("часть картинки слишком велика для быстрого показа");
  }
  return size;
}

}  // namespace

QSize CheckJpegFirstScan(const QByteArray& data, std::int64_t maxPicturePixels,
                         std::int64_t maxPartPixels) {
  CheckedHeader header(data, maxPicturePixels);
  return FirstScanSize(header, maxPartPixels);
}

JpegPart DecodeJpegFirstScan(const QByteArray& data, std::int64_t maxPicturePixels,
                             std::int64_t maxPartPixels) {
  CheckedHeader header(data, maxPicturePixels);
  jpeg_decompress_struct& cinfo = header.cinfo;
  JpegPart part;
  part.picture = FirstScanSize(header, maxPartPixels);
  part.scale = 8;
  if (!StartFirstScan(&cinfo, &header.failure)) throw header.Cannot();
  if (cinfo.output_components != 4) throw PictureError("цвета этого JPEG программа не читает");
  QImage image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
               QImage::Format_RGB32);
  if (image.isNull()) throw PictureError("не хватает памяти для части картинки");
  if (!ReadRows(&cinfo, &header.failure, 0, cinfo.output_height, image.bits(),
                image.bytesPerLine())) {
    throw header.Cannot();
  }
  part.image = std::move(image);
  return part;
}
