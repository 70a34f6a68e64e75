/*
 * Recognises a picture by its first bytes, has the matching codec decode it and keeps the result
 * with what saving needs. Clear and the Assign methods replace the kind, pixels, source bytes and
 * undecoded bytes together, and drop the pyramid and background decode of the old picture. A load
 * clears first, then ends in an assignment or in an empty bitmap and a PictureError. Readers that
 * need finished pixels call Settle first.
 */
#include "core/Picture.h"

#include <new>
#include <string>
#include <utility>

#include "core/FileBytes.h"
#include "core/MessageText.h"
#include "core/PictureCodecs.h"
#include "core/PictureInBackground.h"
#include "core/PlanPyramid.h"

namespace {

std::string Shown(const QString& path) { return QuotedPathUtf8(path); }

constexpr const char* kNotAPicture = "это не картинка BMP или JPEG";

std::string Pixels(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " × " + std::to_string(height) + " пикселей";
}

}  // namespace

PictureError PixelLimitError(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  return PictureError("картинка " + Pixels(width, height) + " больше предела в " +
                      std::to_string(maxPixels) + " пикселей");
}

PictureError PictureMemoryError(std::int64_t width, std::int64_t height) {
  return PictureError("не хватает памяти для картинки " + Pixels(width, height));
}

bool ResizeBytes(QByteArray& bytes, qsizetype size) {
  try {
    bytes.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool IsBgrxFormat(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
}

void RequirePictureMemory(std::int64_t width, std::int64_t height,
                          std::optional<std::int64_t> available) {
  if (!available) return;
  // Four bytes a pixel for the picture, and room for a drawing surface of a large screen and
  // the program's own working memory beside it.
  constexpr std::int64_t kSurfaceAndWork = std::int64_t{64} << 20;
  // For 10000 x 10000 pixels this is 400,000,000 + 67,108,864 = 467,108,864 bytes, which the
  // message rounds up to 446 МБ. The free amount is rounded down, so the two figures shown always
  // differ.
  const std::int64_t needed = 4 * width * height + kSurfaceAndWork;
  if (needed <= *available) return;
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  throw PictureError("не хватает памяти для картинки " + Pixels(width, height) + ": нужно " +
                     std::to_string((needed + kMiB - 1) / kMiB) + " МБ, а свободно " +
                     std::to_string(*available / kMiB) + " МБ");
}

namespace {

PictureHeader ReadHeaderOf(PictureCodec codec, const QByteArray& data) {
  switch (codec) {
    case PictureCodec::Bmp:
      return ReadBmpHeader(data);
    case PictureCodec::Jpeg:
      return ReadJpegHeader(data);
    case PictureCodec::None:
      break;
  }
  throw PictureError(kNotAPicture);
}

}  // namespace

PictureHeader ReadPictureHeader(const QString& path, const QByteArray& bytes) {
  try {
    // The content selects the codec here, not the extension; `path` only names the file in the
    // message.
    return ReadHeaderOf(DecoderForContent(bytes), bytes);
  } catch (const PictureError& e) {
    throw PictureError("Не удалось открыть картинку " + Shown(path) + ": " + e.what());
  }
}

PictureCodec DecoderForPath(const QString& path) {
  // Only the text after the last dot counts: "plan.v2.JPG" gives Jpeg, while "scans.bmp/plan"
  // leaves "bmp/plan" and gives None.
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return PictureCodec::None;
  const QStringView extension = QStringView(path).mid(dot + 1);
  if (extension.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0) return PictureCodec::Bmp;
  if (extension.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0 ||
      extension.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0) {
    return PictureCodec::Jpeg;
  }
  return PictureCodec::None;
}

PictureCodec DecoderForContent(const QByteArray& data) {
  if (data.startsWith("\xFF\xD8")) return PictureCodec::Jpeg;
  if (data.startsWith("BM")) return PictureCodec::Bmp;
  return PictureCodec::None;
}

// Unlike DecoderForPath this needs no dot: "planbmp" passes too.
bool IsBmpName(const QString& path) { return path.right(3).toUpper() == QLatin1String("BMP"); }

// Out of line: the background decode that a picture may own is complete only here.
Picture::Picture() = default;

Picture::~Picture() = default;

Picture::Picture(Picture&&) noexcept = default;

Picture& Picture::operator=(Picture&&) noexcept = default;

// Does not call Settle, so the outcome of a decode still running is dropped, not taken. The kind
// becomes None, whereas a failed load leaves Bitmap; empty() is true for both.
void Picture::Clear() {
  ++generation_;
  pyramid_.reset();
  background_.reset();
  kind_ = Kind::None;
  image_ = QImage();
  source_.clear();
  undecoded_.clear();
}

void Picture::AssignBitmap(QImage image) {
  ++generation_;
  pyramid_.reset();
  background_.reset();
  kind_ = Kind::Bitmap;
  image_ = std::move(image);
  source_.clear();
  undecoded_.clear();
}

void Picture::AssignJpeg(QByteArray source, QImage decoded) {
  ++generation_;
  pyramid_.reset();
  background_.reset();
  kind_ = Kind::Jpeg;
  image_ = std::move(decoded);
  source_ = std::move(source);
  undecoded_.clear();
}

// Settles first, since the background decode may bring the levels with it. The picture owns the
// result: the pointer holds until the next picture is assigned, or longer if a SharedCopy shares
// the levels.
const PlanPyramid* Picture::Pyramid() const {
  Settle();
  if (!pyramid_ && !image_.isNull()) pyramid_ = std::make_shared<const PlanPyramid>(image_);
  return pyramid_.get();
}

// QImage and QByteArray share their data until one side writes. Levels not built yet are not built
// here; the copy then builds its own on first use.
Picture Picture::SharedCopy() const {
  Settle();
  Picture copy;
  copy.generation_ = generation_;
  copy.kind_ = kind_;
  copy.image_ = image_;
  copy.source_ = source_;
  copy.undecoded_ = undecoded_;
  copy.pyramid_ = pyramid_;
  return copy;
}

void Picture::AssignEmptyBitmap() { AssignBitmap(QImage()); }

void Picture::AssignUndecoded(QByteArray part) {
  // Must come first, because it empties `undecoded_`.
  AssignEmptyBitmap();
  undecoded_ = std::move(part);
}

void Picture::LoadFromBytes(const QString& path, QByteArray bytes) {
  // The old picture goes first, so that it and the new one are never in memory together.
  Clear();
  std::string reason;
  try {
    switch (DecoderForContent(bytes)) {
      case PictureCodec::Bmp:
        AssignBitmap(DecodeBmp(bytes));
        return;
      case PictureCodec::Jpeg: {
        QImage decoded = DecodeJpeg(bytes);
        // `bytes` may be moved away only now that the decoder has finished reading them.
        AssignJpeg(std::move(bytes), std::move(decoded));
        return;
      }
      case PictureCodec::None:
        reason = kNotAPicture;
        break;
    }
  } catch (const PictureError& e) {
    reason = e.what();
  } catch (const std::bad_alloc&) {
    reason = "не хватает памяти";
  }
  // Raises the generation a second time after Clear, so compare generations for a difference, not
  // for a count of loads.
  AssignEmptyBitmap();
  throw PictureError("Не удалось открыть картинку " + Shown(path) + ": " + reason);
}

void Picture::LoadFromFile(const QString& path) {
  QByteArray bytes;
  QString error;
  // The old picture stays in memory during the read, but a failed read discards it as well.
  if (!ReadWholeFile(path, bytes, error)) {
    AssignEmptyBitmap();
    throw PictureError("Не удалось открыть картинку " + Shown(path) + ": " + error.toStdString());
  }
  LoadFromBytes(path, std::move(bytes));
}
