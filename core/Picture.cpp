#include "Picture.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "FileBytes.h"
#include "LittleEndian.h"
#include "PictureCodecs.h"
#include "PictureInBackground.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

namespace {

PictureError LimitError(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  return PictureError("picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels exceeds the limit of " + std::to_string(maxPixels) + " pixels");
}

PictureError NoMemoryError(std::int64_t width, std::int64_t height) {
  return PictureError("not enough memory for a picture of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels");
}

// A fresh picture of 100 megapixels is 400 MiB that the system must map and clear page by page
// when the decoder first writes it, which costs about half as long again as the decoding. A
// helper thread has the system map the pages ahead of the decoder, which fills the rows from the
// top, so that the two overlap. It never touches the pixels itself.
class PagePrefetcher {
 public:
  PagePrefetcher(uchar* pixels, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::size_t kWorthAThread = std::size_t{64} << 20;
    if (bytes < kWorthAThread) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(pixels) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(pixels) + bytes) & ~(page - 1);
    try {
      thread_ = std::thread([this, begin, end] {
        constexpr std::uintptr_t kStep = std::uintptr_t{8} << 20;
        for (std::uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed);
             at += kStep) {
          // Fails on kernels before 5.14; the decoder's own writes then map the pages.
          if (::madvise(reinterpret_cast<void*>(at), std::min(kStep, end - at),
                        MADV_POPULATE_WRITE) != 0) {
            break;
          }
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare: the decoder maps the pages as it writes them.
    }
#else
    (void)pixels;
    (void)bytes;
#endif
  }
  ~PagePrefetcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  PagePrefetcher(const PagePrefetcher&) = delete;
  PagePrefetcher& operator=(const PagePrefetcher&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// JPEG through libjpeg-turbo.
//
// libjpeg reports errors through a callback that must not return. It longjmps back to a
// setjmp in one of the small step functions below; each step holds no object with a
// destructor while libjpeg runs, so the jump skips nothing that C++ would have to unwind.

// A progressive file can ask for any number of scans, each a pass over the whole picture;
// real files have about ten.
constexpr int kMaxJpegScans = 500;
// Rows handed to libjpeg per call.
constexpr JDIMENSION kRowBatch = 16;

struct JpegFailure {
  jpeg_error_mgr mgr;  // first, so that cinfo->err points at the whole struct
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

JpegFailure* FailureOf(j_common_ptr cinfo) { return reinterpret_cast<JpegFailure*>(cinfo->err); }

[[noreturn]] void JumpOut(j_common_ptr cinfo) { std::longjmp(FailureOf(cinfo)->jump, 1); }

[[noreturn]] void FailWith(j_common_ptr cinfo, const char* message) {
  std::snprintf(FailureOf(cinfo)->message, JMSG_LENGTH_MAX, "%s", message);
  JumpOut(cinfo);
}

void OnJpegError(j_common_ptr cinfo) {
  (*cinfo->err->format_message)(cinfo, FailureOf(cinfo)->message);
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
    FailWith(cinfo, "the JPEG data has more scans than any real picture");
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

PictureError JpegError(const char* what, const JpegFailure& failure) {
  return PictureError(std::string(what) + ": " + failure.message);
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
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), "the JPEG data holds no picture");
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
    if (got == 0) FailWith(reinterpret_cast<j_common_ptr>(cinfo), "the JPEG data stops early");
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
// follows the end of the picture (padding, a project's scene block) are not counted.
std::int64_t JpegEntropyCodedBytes(const QByteArray& data) {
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
  if (width * height > maxPixels) throw LimitError(width, height, maxPixels);
  // Huffman-coded data spends at least one bit on every 8 x 8 block of a scan, so no real
  // picture packs more than 512 pixels into a byte of its scans. A file that claims far more is
  // cut short or made up, and must not make us set aside (and fill) a giant picture.
  // Arithmetic coding has no such floor: it describes a flat area in next to no bytes (a
  // 215-byte file can be a true 16384 x 16384 picture), so only the pixel limit holds for it.
  constexpr std::int64_t kMaxPixelsPerByte = 4096;
  if (!cinfo.arith_code && width * height > kMaxPixelsPerByte * JpegEntropyCodedBytes(data)) {
    throw PictureError("the JPEG data is far too short for a picture of " + std::to_string(width) +
                       " x " + std::to_string(height) + " pixels");
  }
  if (cinfo.output_components != 4) throw PictureError("the JPEG colour space is not supported");
}

// The encoder writes into a QByteArray that grows as needed, so the result needs no copy.
struct ByteArrayDestination {
  jpeg_destination_mgr mgr;  // first, so that cinfo->dest points at the whole struct
  QByteArray* out;
};

ByteArrayDestination* DestinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
}

bool Resize(QByteArray& bytes, qsizetype size) {
  try {
    bytes.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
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
  if (!Resize(*d->out, used + used / 2 + 65536)) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), "not enough memory for the JPEG data");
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

// ---------------------------------------------------------------------------------------------
// BMP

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
    throw PictureError("not a BMP file");
  }
  const std::uint32_t headerSize = le::GetU32(p + kBmpFileHeaderSize);
  const std::int64_t pixelOffset = le::GetU32(p + 10);
  if (headerSize == 12) {  // OS/2 1.x: 16-bit width and height, never compressed
    if (data.size() < 26) throw PictureError("the BMP header is cut short");
    const std::int64_t w = le::GetU16(p + 18), h = le::GetU16(p + 20);
    return {w, h, le::GetU16(p + 24), pixelOffset};
  }
  if (headerSize < 16) {
    throw PictureError("the BMP header has an impossible size of " + std::to_string(headerSize) +
                       " bytes");
  }
  if (data.size() < 26) throw PictureError("the BMP header is cut short");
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

bool IsBgrxFormat(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
}

QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

constexpr const char* kNotAPicture = "it is neither a BMP nor a JPEG picture";

}  // namespace

std::optional<std::int64_t> AvailableMemory() {
#if defined(__linux__)
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kib = 0;
  std::string unit;
  std::optional<std::int64_t> available;
  std::int64_t swapFree = 0;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") available = kib * 1024;
    if (key == "SwapFree:") swapFree = kib * 1024;
  }
  if (!available) return std::nullopt;
  std::int64_t bytes = *available + swapFree;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    bytes = std::min<std::int64_t>(bytes, static_cast<std::int64_t>(limit.rlim_cur));
  }
  return bytes;
#else
  return std::nullopt;
#endif
}

void RequirePictureMemory(std::int64_t width, std::int64_t height,
                          std::optional<std::int64_t> available) {
  if (!available) return;
  // Four bytes a pixel for the picture, and room for a drawing surface of a large screen and
  // the program's own working memory beside it.
  constexpr std::int64_t kSurfaceAndWork = std::int64_t{64} << 20;
  const std::int64_t needed = 4 * width * height + kSurfaceAndWork;
  if (needed <= *available) return;
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  throw PictureError("not enough memory for a picture of " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels: it needs " +
                     std::to_string((needed + kMiB - 1) / kMiB) + " MiB, the system has " +
                     std::to_string(*available / kMiB) + " MiB to spare");
}

QImage DecodeJpegWithLimit(const QByteArray& data, std::int64_t maxPixels) {
  JpegFailure failure{};
  SetUpFailure(failure);
  jpeg_decompress_struct cinfo{};
  cinfo.err = &failure.mgr;
  if (!JpegCreateDecompress(&cinfo, &failure)) throw JpegError("the JPEG decoder failed", failure);
  struct Destroyer {
    j_decompress_ptr cinfo;
    ~Destroyer() { jpeg_destroy_decompress(cinfo); }
  } destroyer{&cinfo};
  cinfo.progress = &failure.progress;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  if (!JpegReadHeader(&cinfo, &failure, bytes, static_cast<unsigned long>(data.size()))) {
    throw JpegError("the JPEG data cannot be decoded", failure);
  }
  const std::int64_t width = cinfo.output_width;
  const std::int64_t height = cinfo.output_height;
  CheckJpegClaims(cinfo, data, maxPixels);
  RequirePictureMemory(width, height, AvailableMemory());

  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  if (image.isNull()) throw NoMemoryError(width, height);
  bool decoded = false;
  {
    const PagePrefetcher prefetcher(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
    decoded = JpegReadPixels(&cinfo, &failure, image.bits(), image.bytesPerLine());
  }
  if (!decoded) throw JpegError("the JPEG data cannot be decoded", failure);
  return image;
}

QImage DecodeJpeg(const QByteArray& data) { return DecodeJpegWithLimit(data, kMaxPicturePixels); }

QByteArray EncodeJpeg(const QImage& image, int quality) {
  if (image.isNull()) throw PictureError("there is no picture to write as JPEG");
  const QImage source =
      IsBgrxFormat(image.format()) ? image : image.convertToFormat(QImage::Format_RGB32);
  if (source.isNull()) throw NoMemoryError(image.width(), image.height());

  QByteArray out;
  // A plan at quality 100 takes roughly a byte per pixel; the buffer grows if it needs more.
  if (!Resize(out, std::min<qsizetype>(qsizetype{source.width()} * source.height() / 2,
                                       qsizetype{256} << 20) +
                       65536)) {
    throw PictureError("not enough memory for the JPEG data");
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
  if (!done) throw JpegError("the picture cannot be written as JPEG", failure);
  return out;
}

namespace {

// What the header claims must be worth decoding; gives the height (rows may be stored
// top-down, with a negative height in the header).
std::int64_t CheckBmpClaims(const QByteArray& data, const BmpSize& size, std::int64_t maxPixels) {
  const std::int64_t height = size.height < 0 ? -size.height : size.height;
  if (size.width <= 0 || height == 0) {
    throw PictureError("the BMP header gives an impossible size of " + std::to_string(size.width) +
                       " x " + std::to_string(size.height) + " pixels");
  }
  if (size.width * height > maxPixels) throw LimitError(size.width, height, maxPixels);
  // A few bytes must not make the decoder set aside room for a giant picture: plain rows must
  // really be in the file (the last row's padding may be missing). RLE4 and RLE8 data has no
  // such bound: a delta escape skips any area in four bytes and a run fills 255 pixels in two,
  // so a 1,080-byte file can be a true 16384 x 16384 picture; only the pixel limit holds there.
  // Within the pixel limit none of these products can overflow.
  const std::int64_t rowBytes = (size.width * size.plainBitCount + 31) / 32 * 4;
  const std::int64_t available =
      data.size() - std::min<std::int64_t>(size.pixelOffset, data.size());
  if (rowBytes > 0 && available < rowBytes * (height - 1)) {
    throw PictureError("the BMP file is cut short: its header promises " +
                       std::to_string(rowBytes * height) + " bytes of pixels, it holds " +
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
    throw PictureError("the BMP data cannot be decoded: " + reader.errorString().toStdString());
  }
  // Transparency in a BMP is rare and never meant for a plan; drawing ignores it.
  if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) throw NoMemoryError(size.width, height);
  return image;
}

QImage DecodeBmp(const QByteArray& data) { return DecodeBmpWithLimit(data, kMaxPicturePixels); }

QByteArray EncodeBmp(const QImage& image) {
  if (image.isNull()) throw PictureError("there is no picture to write as BMP");
  const QImage source =
      IsBgrxFormat(image.format()) ? image : image.convertToFormat(QImage::Format_RGB32);
  if (source.isNull()) throw NoMemoryError(image.width(), image.height());

  // A standard 24-bit BMP with rows bottom-up, each padded to a multiple of four bytes.
  const qsizetype width = source.width();
  const qsizetype height = source.height();
  const qsizetype rowSize = (width * 3 + 3) & ~qsizetype{3};
  const qsizetype pixelOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
  const qsizetype fileSize = pixelOffset + rowSize * height;
  if (fileSize > qsizetype{UINT32_MAX}) {
    throw PictureError("the picture is too large for a BMP file");
  }
  QByteArray out;
  if (!Resize(out, fileSize)) throw PictureError("not enough memory for the BMP data");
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

namespace {

PictureHeader ReadHeaderOf(PictureCodec codec, const QByteArray& data) {
  switch (codec) {
    case PictureCodec::Bmp: {
      const BmpSize size = ReadBmpSize(data);
      const std::int64_t height = CheckBmpClaims(data, size, kMaxPicturePixels);
      QBuffer buffer;
      QImageReader reader;
      SetUpBmpReader(buffer, reader, data, kMaxPicturePixels);
      // Qt reads the header only; it refuses what its decoder would refuse at the start.
      if (!reader.canRead() || !reader.size().isValid()) {
        throw PictureError("the BMP data cannot be decoded: the BMP header cannot be read");
      }
      return {Picture::Kind::Bitmap, static_cast<int>(size.width), static_cast<int>(height)};
    }
    case PictureCodec::Jpeg: {
      JpegFailure failure{};
      SetUpFailure(failure);
      jpeg_decompress_struct cinfo{};
      cinfo.err = &failure.mgr;
      if (!JpegCreateDecompress(&cinfo, &failure)) {
        throw JpegError("the JPEG decoder failed", failure);
      }
      struct Destroyer {
        j_decompress_ptr cinfo;
        ~Destroyer() { jpeg_destroy_decompress(cinfo); }
      } destroyer{&cinfo};
      const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
      if (!JpegReadHeader(&cinfo, &failure, bytes, static_cast<unsigned long>(data.size()))) {
        throw JpegError("the JPEG data cannot be decoded", failure);
      }
      CheckJpegClaims(cinfo, data, kMaxPicturePixels);
      return {Picture::Kind::Jpeg, static_cast<int>(cinfo.output_width),
              static_cast<int>(cinfo.output_height)};
    }
    case PictureCodec::None:
      break;
  }
  throw PictureError(kNotAPicture);
}

}  // namespace

PictureHeader ReadPictureHeader(const QString& path, const QByteArray& bytes) {
  try {
    return ReadHeaderOf(DecoderForContent(bytes), bytes);
  } catch (const PictureError& e) {
    throw PictureError("Cannot open the picture \"" + Shown(path).toStdString() +
                       "\": " + e.what());
  }
}

PictureCodec DecoderForPath(const QString& path) {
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

bool IsBmpName(const QString& path) { return path.right(3).toUpper() == QLatin1String("BMP"); }

void Picture::Clear() {
  ++generation_;
  background_.reset();
  kind_ = Kind::None;
  image_ = QImage();
  source_.clear();
  undecoded_.clear();
}

void Picture::AssignBitmap(QImage image) {
  ++generation_;
  background_.reset();
  kind_ = Kind::Bitmap;
  image_ = std::move(image);
  source_.clear();
  undecoded_.clear();
}

void Picture::AssignJpeg(QByteArray source, QImage decoded) {
  ++generation_;
  background_.reset();
  kind_ = Kind::Jpeg;
  image_ = std::move(decoded);
  source_ = std::move(source);
  undecoded_.clear();
}

void Picture::AssignEmptyBitmap() { AssignBitmap(QImage()); }

void Picture::AssignUndecoded(QByteArray part) {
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
    reason = "not enough memory";
  }
  AssignEmptyBitmap();
  throw PictureError("Cannot open the picture \"" + Shown(path).toStdString() + "\": " + reason);
}

void Picture::LoadFromFile(const QString& path) {
  QByteArray bytes;
  QString error;
  if (!ReadWholeFile(path, bytes, error)) {
    AssignEmptyBitmap();
    throw PictureError("Cannot open the picture \"" + Shown(path).toStdString() +
                       "\": " + error.toStdString());
  }
  LoadFromBytes(path, std::move(bytes));
}
