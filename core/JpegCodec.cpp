// JPEG through libjpeg-turbo.

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "core/JpegDcPicture.h"
#include "core/Os.h"
#include "core/PagePrefetcher.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"

namespace {

// libjpeg reports errors through a callback that must not return. It longjmps back to a
// setjmp in one of the small step functions below; each step holds no object with a
// destructor while libjpeg runs, so the jump skips nothing that C++ would have to unwind.

// A progressive file can ask for any number of scans, each a pass over the whole picture;
// real files have about ten.
constexpr int kMaxJpegScans = 500;
// Rows handed to libjpeg per call.
constexpr JDIMENSION kRowBatch = 16;

// Room for a reason in Russian (two bytes a letter) around one of libjpeg's messages.
constexpr std::size_t kReasonLength = 3 * JMSG_LENGTH_MAX;

struct JpegFailure {
  jpeg_error_mgr mgr;  // first, so that cinfo->err points at the whole struct
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[kReasonLength];  // the reason, in the user's words
};

JpegFailure* FailureOf(j_common_ptr cinfo) { return reinterpret_cast<JpegFailure*>(cinfo->err); }

[[noreturn]] void JumpOut(j_common_ptr cinfo) { std::longjmp(FailureOf(cinfo)->jump, 1); }

[[noreturn]] void FailWith(j_common_ptr cinfo, const char* message) {
  std::snprintf(FailureOf(cinfo)->message, kReasonLength, "%s", message);
  JumpOut(cinfo);
}

// libjpeg speaks English: what a user can meet is said in the user's words, anything else
// as damaged data with libjpeg's own text as a detail.
const char* KnownJpegReason(int code) {
  switch (code) {
    case JERR_NO_SOI:
      return "это не файл JPEG";
    case JERR_INPUT_EMPTY:
      return "файл пуст";
    case JERR_INPUT_EOF:
      return "данные JPEG обрываются";
    case JERR_OUT_OF_MEMORY:
      return "не хватает памяти для данных JPEG";
    case JERR_IMAGE_TOO_BIG:
      return "картинка больше, чем может быть JPEG";
    case JERR_EMPTY_IMAGE:
    case JERR_NO_IMAGE:
      return "в данных JPEG нет картинки";
    case JERR_SOF_UNSUPPORTED:
      return "такой вид JPEG программа не читает";
    default:
      return nullptr;
  }
}

void OnJpegError(j_common_ptr cinfo) {
  char* reason = FailureOf(cinfo)->message;
  if (const char* known = KnownJpegReason(cinfo->err->msg_code)) {
    std::snprintf(reason, kReasonLength, "%s", known);
  } else {
    char library[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, library);
    std::snprintf(reason, kReasonLength, "данные JPEG повреждены (декодер: %s)", library);
  }
  JumpOut(cinfo);
}

// Warnings about corrupt data are tolerated, as picture viewers do: libjpeg repairs what it can
// (a file cut short ends in grey rows), and a plan with a damaged corner is still worth
// showing. Nothing is printed.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
}

void OnJpegOutputMessage(j_common_ptr) {}

void OnJpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxJpegScans) {
    FailWith(cinfo, "в данных JPEG больше проходов, чем бывает в настоящей картинке");
  }
}

void SetUpFailure(JpegFailure& failure) {
  jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = OnJpegError;
  failure.mgr.emit_message = OnJpegMessage;
  failure.mgr.output_message = OnJpegOutputMessage;
  failure.progress.progress_monitor = OnJpegProgress;
  failure.message[0] = '\0';
}

// The reason alone says what went wrong with data that was read; `what` says what was being
// done where no data explains it.
PictureError JpegError(const char* what, const JpegFailure& failure) {
  if (failure.message[0] == '\0') return PictureError(what);
  return PictureError(std::string(what) + ": " + failure.message);
}

PictureError JpegDataError(const JpegFailure& failure) {
  return PictureError(failure.message[0] != '\0' ? failure.message
                                                 : "данные JPEG не удаётся раскодировать");
}

bool JpegCreateDecompress(j_decompress_ptr cinfo, JpegFailure* failure) {
  if (setjmp(failure->jump) != 0) return false;
  jpeg_create_decompress(cinfo);
  return true;
}

bool IsCmykSpace(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

bool JpegReadHeader(j_decompress_ptr cinfo, JpegFailure* failure, const unsigned char* data,
                    unsigned long size) {
  if (setjmp(failure->jump) != 0) return false;
  jpeg_mem_src(cinfo, data, size);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), "в данных JPEG нет картинки");
  }
  // libjpeg-turbo turns grey and YCbCr straight into QImage's byte order; CMYK it cannot turn
  // into RGB, so those rows come out as CMYK and are converted in place.
  cinfo->out_color_space = IsCmykSpace(cinfo->jpeg_color_space) ? JCS_CMYK : JCS_EXT_BGRX;
  jpeg_calc_output_dimensions(cinfo);
  return true;
}

unsigned DivideBy255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// CMYK to 0xffRRGGBB, in place. Adobe's files store the inks inverted (255 = no ink).
void CmykRowToRgb32(unsigned char* row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, row += 4) {
    unsigned c = row[0], m = row[1], y = row[2], k = row[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    row[0] = static_cast<unsigned char>(DivideBy255(y * k));
    row[1] = static_cast<unsigned char>(DivideBy255(m * k));
    row[2] = static_cast<unsigned char>(DivideBy255(c * k));
    row[3] = 0xFF;
  }
}

// Decodes every row straight into its place in the picture: bits + row * bytesPerLine.
bool JpegReadPixels(j_decompress_ptr cinfo, JpegFailure* failure, unsigned char* bits,
                    qsizetype bytesPerLine) {
  if (setjmp(failure->jump) != 0) return false;
  jpeg_start_decompress(cinfo);
  const bool cmyk = cinfo->out_color_space == JCS_CMYK;
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION first = cinfo->output_scanline;
    const JDIMENSION count = std::min(kRowBatch, cinfo->output_height - first);
    JSAMPROW rows[kRowBatch];
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = bits + (first + i) * bytesPerLine;
    const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
    if (got == 0) FailWith(reinterpret_cast<j_common_ptr>(cinfo), "данные JPEG обрываются");
    if (cmyk) {
      for (JDIMENSION i = 0; i < got; ++i) {
        CmykRowToRgb32(rows[i], cinfo->output_width, cinfo->saw_Adobe_marker);
      }
    }
  }
  return true;
}

// The bytes of entropy-coded data in the scans of a JPEG file: what follows each SOS header up
// to the next marker other than a restart marker. Headers, tables, metadata and whatever
// follows the end of the picture (padding, a project's scene block) are not counted. The count
// stops once it reaches `enough`: a plan's scans run to tens of megabytes, and every open and
// every quick look at it asks only whether there are enough of them.
std::int64_t JpegEntropyCodedBytes(const QByteArray& data, std::int64_t enough) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
  const std::int64_t size = data.size();
  if (size < 2 || p[0] != 0xFF || p[1] != 0xD8) return 0;
  std::int64_t coded = 0;
  std::int64_t at = 2;
  while (at + 1 < size) {
    if (p[at] != 0xFF) return coded;  // not a marker where one must be: the rest is no picture
    const unsigned char marker = p[at + 1];
    at += 2;
    if (marker == 0xFF) {  // fill byte before a marker
      --at;
      continue;
    }
    if (marker == 0xD9) return coded;                                    // EOI
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (at + 2 > size) return coded;
    const std::int64_t length = (std::int64_t{p[at]} << 8) | p[at + 1];
    if (length < 2) return coded;
    at += length;
    if (marker != 0xDA) continue;
    // Entropy-coded data: 0xFF 0x00 is a stuffed data byte, 0xFF 0xD0..0xD7 a restart marker;
    // any other marker ends the scan.
    while (at < size) {
      const void* ff = std::memchr(p + at, 0xFF, static_cast<std::size_t>(size - at));
      const std::int64_t next = ff == nullptr ? size : static_cast<const unsigned char*>(ff) - p;
      coded += next - at;
      at = next;
      if (coded >= enough) return coded;
      if (at + 1 >= size) return coded + (size - at);
      const unsigned char after = p[at + 1];
      if (after == 0x00) {
        coded += 2;
        at += 2;
      } else if (after >= 0xD0 && after <= 0xD7) {
        at += 2;
      } else {
        break;
      }
    }
  }
  return coded;
}

// What the header claims must be worth decoding: within the pixel limit and, for Huffman-coded
// data, not far more pixels than the coded bytes can describe.
void CheckJpegClaims(const jpeg_decompress_struct& cinfo, const QByteArray& data,
                     std::int64_t maxPixels) {
  const std::int64_t width = cinfo.output_width;
  const std::int64_t height = cinfo.output_height;
  if (width * height > maxPixels) throw PixelLimitError(width, height, maxPixels);
  // Huffman-coded data spends at least one bit on every 8 x 8 block of a scan, so no real
  // picture packs more than 512 pixels into a byte of its scans. A file that claims far more is
  // cut short or made up, and must not make us set aside (and fill) a giant picture.
  // Arithmetic coding has no such floor: it describes a flat area in next to no bytes (a
  // 215-byte file can be a true 16384 x 16384 picture), so only the pixel limit holds for it.
  constexpr std::int64_t kMaxPixelsPerByte = 4096;
  const std::int64_t needed = (width * height + kMaxPixelsPerByte - 1) / kMaxPixelsPerByte;
  if (!cinfo.arith_code && JpegEntropyCodedBytes(data, needed) < needed) {
    throw PictureError("данных JPEG слишком мало для картинки " + std::to_string(width) + " × " +
                       std::to_string(height) + " пикселей");
  }
  if (cinfo.output_components != 4) throw PictureError("цвета этого JPEG программа не читает");
}

// The encoder writes into a QByteArray that grows as needed, so the result needs no copy.
struct ByteArrayDestination {
  jpeg_destination_mgr mgr;  // first, so that cinfo->dest points at the whole struct
  QByteArray* out;
};

ByteArrayDestination* DestinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
}

void OnDestinationInit(j_compress_ptr cinfo) {
  ByteArrayDestination* d = DestinationOf(cinfo);
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->out->data());
  d->mgr.free_in_buffer = static_cast<std::size_t>(d->out->size());
}

// Called when the buffer is full.
boolean OnDestinationFull(j_compress_ptr cinfo) {
  ByteArrayDestination* d = DestinationOf(cinfo);
  const qsizetype used = d->out->size();
  if (!ResizeBytes(*d->out, used + used / 2 + 65536)) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), "не хватает памяти для данных JPEG");
  }
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->out->data()) + used;
  d->mgr.free_in_buffer = static_cast<std::size_t>(d->out->size() - used);
  return TRUE;
}

void OnDestinationTerm(j_compress_ptr cinfo) {
  ByteArrayDestination* d = DestinationOf(cinfo);
  d->out->truncate(d->out->size() - static_cast<qsizetype>(d->mgr.free_in_buffer));
}

// `image` is Format_RGB32 or Format_ARGB32: bytes B, G, R, X in memory.
bool JpegCompress(j_compress_ptr cinfo, JpegFailure* failure, ByteArrayDestination* dest,
                  const QImage* image, int quality) {
  if (setjmp(failure->jump) != 0) return false;
  jpeg_create_compress(cinfo);
  cinfo->dest = &dest->mgr;
  cinfo->image_width = static_cast<JDIMENSION>(image->width());
  cinfo->image_height = static_cast<JDIMENSION>(image->height());
  cinfo->input_components = 4;
  cinfo->in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const unsigned char* bits = image->constBits();
  const qsizetype bytesPerLine = image->bytesPerLine();
  while (cinfo->next_scanline < cinfo->image_height) {
    const JDIMENSION first = cinfo->next_scanline;
    const JDIMENSION count = std::min(kRowBatch, cinfo->image_height - first);
    JSAMPROW rows[kRowBatch];
    for (JDIMENSION i = 0; i < count; ++i) {
      // libjpeg only reads the rows it is given.
      rows[i] = const_cast<unsigned char*>(bits + (first + i) * bytesPerLine);
    }
    jpeg_write_scanlines(cinfo, rows, count);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// Decodes one band of rows into its rows of the picture, `scratch` taking the rows above them
// that only smooth its colour: false for any error or warning.
bool JpegReadBand(j_decompress_ptr cinfo, JpegFailure* failure, const JpegBand& band,
                  unsigned char* bits, qsizetype bytesPerLine, unsigned char* scratch) {
  if (setjmp(failure->jump) != 0) return false;
  jpeg_start_decompress(cinfo);
  // The rows below the band, that smooth its last rows' colour, are decoded but not read.
  if (cinfo->output_height < static_cast<JDIMENSION>(band.skip + band.rows) ||
      cinfo->out_color_space != JCS_EXT_BGRX) {
    return false;
  }
  while (cinfo->output_scanline < static_cast<JDIMENSION>(band.skip + band.rows)) {
    const auto at = static_cast<int>(cinfo->output_scanline);
    JSAMPROW row[1] = {at < band.skip ? scratch
                                      : bits + (band.top + at - band.skip) * bytesPerLine};
    if (jpeg_read_scanlines(cinfo, row, 1) != 1) return false;
  }
  return cinfo->err->num_warnings == 0;
}

// The picture the bands are decoded into, taken once: its rows are written from several threads.
struct BandTarget {
  unsigned char* bits;
  qsizetype bytesPerLine;
  int width;
};

bool DecodeBand(const JpegBand& band, const BandTarget& image,
                std::vector<unsigned char>& scratch) {
  JpegFailure failure{};
  SetUpFailure(failure);
  jpeg_decompress_struct cinfo{};
  cinfo.err = &failure.mgr;
  if (!JpegCreateDecompress(&cinfo, &failure)) return false;
  struct Destroyer {
    j_decompress_ptr cinfo;
    ~Destroyer() { jpeg_destroy_decompress(cinfo); }
  } destroyer{&cinfo};
  const auto* bytes = reinterpret_cast<const unsigned char*>(band.jpeg.constData());
  if (!JpegReadHeader(&cinfo, &failure, bytes, static_cast<unsigned long>(band.jpeg.size())) ||
      cinfo.output_width != static_cast<JDIMENSION>(image.width)) {
    return false;
  }
  scratch.resize(static_cast<std::size_t>(image.bytesPerLine));
  return JpegReadBand(&cinfo, &failure, band, image.bits, image.bytesPerLine, scratch.data());
}

int JpegDecodeThreads() { return std::clamp(UsableCores(), 1, 16); }

// Below this many cores the reading of the DC coefficients that finds the bands costs more than
// the bands save.
constexpr int kLeastCoresForBands = 4;

// Below this many pixels a whole decode on one thread is soon done.
constexpr std::int64_t kLeastPixelsForBands = std::int64_t{1} << 22;

}  // namespace

bool DecodeJpegInBands(const QByteArray& data, QImage& image, int threads) {
  if (threads < 2 || image.format() != QImage::Format_RGB32) return false;
  const std::vector<JpegBand> bands = CutJpegIntoBands(data, 2 * threads, threads);
  if (bands.empty()) return false;
  // Taken once: a write through bits() may copy a shared image.
  const BandTarget target{image.bits(), image.bytesPerLine(), image.width()};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    std::vector<unsigned char> scratch;
    for (std::size_t i = next++; i < bands.size() && !failed; i = next++) {
      try {
        if (!DecodeBand(bands[i], target, scratch)) failed = true;
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<std::size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::exception&) {
    // No thread to spare: those there are, and this one, decode every band between them.
  }
  work();
  for (std::thread& h : helpers) h.join();
  return !failed;
}

namespace {

QImage DecodeWholeOrInBands(const QByteArray& data, std::int64_t maxPixels, bool bands) {
  JpegFailure failure{};
  SetUpFailure(failure);
  jpeg_decompress_struct cinfo{};
  cinfo.err = &failure.mgr;
  if (!JpegCreateDecompress(&cinfo, &failure))
    throw JpegError("декодер JPEG не запустился", failure);
  struct Destroyer {
    j_decompress_ptr cinfo;
    ~Destroyer() { jpeg_destroy_decompress(cinfo); }
  } destroyer{&cinfo};
  cinfo.progress = &failure.progress;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  if (!JpegReadHeader(&cinfo, &failure, bytes, static_cast<unsigned long>(data.size()))) {
    throw JpegDataError(failure);
  }
  const std::int64_t width = cinfo.output_width;
  const std::int64_t height = cinfo.output_height;
  CheckJpegClaims(cinfo, data, maxPixels);
  RequirePictureMemory(width, height, AvailableMemory());

  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  if (image.isNull()) throw PictureMemoryError(width, height);
  // A large baseline plan decodes in bands of rows on every core, to the same pixels; anything
  // the bands do not take, libjpeg decodes whole, over whatever rows they left.
  const int threads = JpegDecodeThreads();
  if (bands && width * height >= kLeastPixelsForBands && threads >= kLeastCoresForBands &&
      DecodeJpegInBands(data, image, threads)) {
    return image;
  }
  bool decoded = false;
  {
    const PagePrefetcher prefetcher(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
    decoded = JpegReadPixels(&cinfo, &failure, image.bits(), image.bytesPerLine());
  }
  if (!decoded) throw JpegDataError(failure);
  return image;
}

}  // namespace

QImage DecodeJpegWithLimit(const QByteArray& data, std::int64_t maxPixels) {
  return DecodeWholeOrInBands(data, maxPixels, true);
}

QImage DecodeJpeg(const QByteArray& data) { return DecodeJpegWithLimit(data, kMaxPicturePixels); }

QImage DecodeJpegOnOneThread(const QByteArray& data) {
  return DecodeWholeOrInBands(data, kMaxPicturePixels, false);
}

PictureHeader ReadJpegHeader(const QByteArray& data) {
  JpegFailure failure{};
  SetUpFailure(failure);
  jpeg_decompress_struct cinfo{};
  cinfo.err = &failure.mgr;
  if (!JpegCreateDecompress(&cinfo, &failure)) {
    throw JpegError("декодер JPEG не запустился", failure);
  }
  struct Destroyer {
    j_decompress_ptr cinfo;
    ~Destroyer() { jpeg_destroy_decompress(cinfo); }
  } destroyer{&cinfo};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  if (!JpegReadHeader(&cinfo, &failure, bytes, static_cast<unsigned long>(data.size()))) {
    throw JpegDataError(failure);
  }
  CheckJpegClaims(cinfo, data, kMaxPicturePixels);
  return {Picture::Kind::Jpeg, static_cast<int>(cinfo.output_width),
          static_cast<int>(cinfo.output_height)};
}

QByteArray EncodeJpeg(const QImage& image, int quality) {
  if (image.isNull()) throw PictureError("нет картинки, чтобы записать её в JPEG");
  const QImage source =
      IsBgrxFormat(image.format()) ? image : image.convertToFormat(QImage::Format_RGB32);
  if (source.isNull()) throw PictureMemoryError(image.width(), image.height());

  QByteArray out;
  // A plan at quality 100 takes roughly a byte per pixel; the buffer grows if it needs more.
  if (!ResizeBytes(out, std::min<qsizetype>(qsizetype{source.width()} * source.height() / 2,
                                            qsizetype{256} << 20) +
                            65536)) {
    throw PictureError("не хватает памяти для данных JPEG");
  }
  ByteArrayDestination dest{};
  dest.out = &out;
  dest.mgr.init_destination = OnDestinationInit;
  dest.mgr.empty_output_buffer = OnDestinationFull;
  dest.mgr.term_destination = OnDestinationTerm;

  JpegFailure failure{};
  SetUpFailure(failure);
  jpeg_compress_struct cinfo{};
  cinfo.err = &failure.mgr;
  const bool done = JpegCompress(&cinfo, &failure, &dest, &source, std::clamp(quality, 0, 100));
  jpeg_destroy_compress(&cinfo);
  if (!done) throw JpegError("картинку не удаётся записать в JPEG", failure);
  return out;
}
