#pragma once
// The background picture: nothing, a bitmap, or a JPEG that keeps every byte of the file it
// was decoded from, so that saving writes them back without re-encoding. Also the limits and
// errors that the codecs (PictureCodecs.h) share.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/PictureError.h"

// Pictures whose header claims more pixels than this are refused before any allocation. Real
// plans stay far below it (an A0 scan at 600 dpi has 2^28.1 pixels); what counts below it is
// the memory the machine has to spare (RequirePictureMemory).
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 32;

// Throws PictureError, before anything is set aside, when a picture of width x height pixels
// and a drawing surface beside it need more than `available` bytes (none: no check).
void RequirePictureMemory(std::int64_t width, std::int64_t height,
                          std::optional<std::int64_t> available);

// What the two codecs share.
PictureError PixelLimitError(std::int64_t width, std::int64_t height, std::int64_t maxPixels);
PictureError PictureMemoryError(std::int64_t width, std::int64_t height);
// Resizes `bytes`; false, with `bytes` as it was, when there is not enough memory.
bool ResizeBytes(QByteArray& bytes, qsizetype size);
// Format_RGB32 and Format_ARGB32: bytes B, G, R, X in memory, what the encoders take as they are.
bool IsBgrxFormat(QImage::Format format);

enum class PictureCodec { None, Bmp, Jpeg };
class PictureInBackground;
class PlanPyramid;
// The decoder a path's extension selects: "bmp" -> Bmp; "jpg", "jpeg" -> Jpeg; else None.
PictureCodec DecoderForPath(const QString& path);
// The decoder the data itself asks for, whatever its file is called: a JPEG begins with its
// start-of-image marker FF D8, a BMP with "BM"; anything else is None.
PictureCodec DecoderForContent(const QByteArray& data);
// Whether the last three characters of a name, in upper case, are "BMP".
bool IsBmpName(const QString& path);

class Picture {
 public:
  enum class Kind { None, Bitmap, Jpeg };

  Picture();
  ~Picture();
  Picture(Picture&&) noexcept;
  Picture& operator=(Picture&&) noexcept;

  // Each accessor first waits for a decode running in the background (PictureInBackground.h)
  // and takes its outcome.
  Kind kind() const {
    Settle();
    return kind_;
  }
  // No graphic, or a graphic of no pixels (what a failed load leaves).
  bool empty() const {
    Settle();
    return kind_ == Kind::None || image_.isNull();
  }
  int width() const {
    Settle();
    return image_.width();
  }
  int height() const {
    Settle();
    return image_.height();
  }
  const QImage& image() const {
    Settle();
    return image_;
  }
  // All bytes of the JPEG's source file; empty unless kind() is Jpeg.
  const QByteArray& jpegSource() const {
    Settle();
    return source_;
  }
  // The picture part of a project whose picture could not be decoded, so that saving the
  // project again writes it back rather than dropping it; empty otherwise.
  const QByteArray& undecodedSource() const {
    Settle();
    return undecoded_;
  }

  // The picture reduced by 4, 8, 16, ... (PlanPyramid.h), for views far smaller than it;
  // built on first use unless the background decode built it already. Null without pixels.
  const PlanPyramid* Pyramid() const;
  // Another picture over the same pixels and levels, for a drawing on another thread; it waits
  // for a decode in the background first. Nothing is copied.
  Picture SharedCopy() const;

  // Changes with every new picture (a load, an assignment, a clear), without waiting for a
  // decode in the background: what the undo history checks to learn that an open read a file.
  std::uint64_t generation() const { return generation_; }

  void Clear();
  void AssignBitmap(QImage image);
  void AssignJpeg(QByteArray source, QImage decoded);
  // After a failed load the picture is an empty bitmap of 0 x 0 pixels.
  void AssignEmptyBitmap();
  // An empty bitmap that keeps the bytes it could not be decoded from.
  void AssignUndecoded(QByteArray part);

  // Decodes `bytes` with the decoder that their first bytes select; `path` only names the file
  // in messages. On failure the picture is an empty bitmap and PictureError is thrown.
  void LoadFromBytes(const QString& path, QByteArray bytes);
  // Reads the file, then as LoadFromBytes.
  void LoadFromFile(const QString& path);

 private:
  friend class PictureInBackground;
  void Settle() const;

  std::uint64_t generation_ = 0;
  mutable Kind kind_ = Kind::None;
  mutable QImage image_;
  mutable QByteArray source_;
  mutable QByteArray undecoded_;
  mutable std::shared_ptr<const PlanPyramid> pyramid_;
  mutable std::unique_ptr<PictureInBackground> background_;
};

// The kind and size of a picture as its header gives them, for readers that need no pixels.
struct PictureHeader {
  Picture::Kind kind = Picture::Kind::None;
  int width = 0;
  int height = 0;
};

// Reads the header of `bytes` with the decoder that the extension of `path` selects, and
// refuses what that decoder would refuse before it decodes a pixel: a damaged or unsupported
// header, a size over the limits, data far too short for its size. Throws PictureError with the
// message Picture::LoadFromBytes gives.
PictureHeader ReadPictureHeader(const QString& path, const QByteArray& bytes);
