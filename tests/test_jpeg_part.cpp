// The quick partial decode of a JPEG for a first view, and the decode in the background that
// every use of the picture but the first view waits for.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/JpegPreview.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/PictureInBackground.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"
#include "tests/io_test_util.h"
#include "tests/libjpeg_writer.h"

namespace {

int MaxChannelDifference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

// The first component of the frame header made to name quantisation table 3, which the file
// never defines: the header reads, the decode fails as soon as it starts.
QByteArray WithUndefinedQuantTable(QByteArray jpeg) {
  const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  if (sof < 0) return {};
  // FF C0, length (2), precision (1), height (2), width (2), count (1), then id, sampling, table.
  jpeg[sof + 2 + 2 + 1 + 2 + 2 + 1 + 2] = 3;
  return jpeg;
}

QByteArray ProgressiveJpeg(const QImage& image = MakeTestImage(64, 48)) {
  LibjpegInput input;
  input.width = image.width();
  input.height = image.height();
  input.fillRow = [&](int y, unsigned char* row) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      row[x * 3] = static_cast<unsigned char>(qRed(p));
      row[x * 3 + 1] = static_cast<unsigned char>(qGreen(p));
      row[x * 3 + 2] = static_cast<unsigned char>(qBlue(p));
    }
  };
  // Full colour resolution at the finest quantisation, as the program writes its own JPEGs, so
  // that each block of flat colour decodes to that colour.
  input.configure = [](jpeg_compress_struct& cinfo) {
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_simple_progression(&cinfo);
  };
  return WriteWithLibjpeg(input);
}

QByteArray CmykJpeg(bool progressive = false) {
  LibjpegInput input;
  input.width = 32;
  input.height = 16;
  input.components = 4;
  input.space = JCS_CMYK;
  input.fillRow = [](int, unsigned char* row) { std::fill(row, row + 32 * 4, 100); };
  if (progressive) {
    input.configure = [](jpeg_compress_struct& cinfo) { jpeg_simple_progression(&cinfo); };
  }
  return WriteWithLibjpeg(input);
}

// A real header whose frame claims 60000 x 60000 pixels, with a few bytes of data behind it.
QByteArray HugeClaim() {
  QByteArray jpeg = EncodeJpeg(MakeTestImage(16, 16), 90);
  const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  if (sof < 0) return {};
  for (const int at : {5, 7}) {
    jpeg[sof + at] = static_cast<char>(0xEA);
    jpeg[sof + at + 1] = static_cast<char>(0x60);
  }
  return jpeg;
}

TEST(JpegPart, ScaleIsTheCoarsestTheControlStillShows) {
  struct Case {
    QSize surface, control;
    int scale;
  } cases[] = {
      {{418, 443}, {418, 443}, 1},    // one surface pixel per control pixel
      {{300, 300}, {418, 443}, 1},    // zoomed in
      {{836, 886}, {418, 443}, 2},    // exactly two per control pixel
      {{835, 886}, {418, 443}, 1},    // a pixel short of two across
      {{1800, 900}, {400, 300}, 2},   // the tighter direction decides
      {{4000, 4000}, {400, 400}, 8},  // never coarser than 1/8
      {{3199, 3200}, {400, 400}, 4},  // just below eight
      {{1000, 1000}, {0, 400}, 1},    // a control of no size
      {{0, 0}, {400, 400}, 1},        // a surface of no size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PartScaleFor(c.surface, c.control), c.scale)
        << c.surface.width() << " x " << c.surface.height();
  }
}

TEST(JpegPart, SurfaceInPictureFollowsTheOffsets) {
  constexpr int kFar = std::numeric_limits<int>::min();
  struct Case {
    TRect surface;
    int x, y;
    QRect wanted;
  } cases[] = {
      {{0, 0, 400, 300}, 0, 0, {0, 0, 400, 300}},
      {{0, 0, 400, 300}, -1000, -500, {1000, 500, 400, 300}},  // dragged up and left
      {{0, 0, 400, 300}, 50, 20, {0, 0, 350, 280}},            // black margins left and top
      {{0, 0, 400, 300}, 500, 0, {0, 0, 0, 300}},              // the picture right of it all
      {{0, 0, 400, 300}, kFar, kFar, {65535, 65535, 0, 0}},    // beyond any JPEG
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SurfaceInPicture(c.surface, c.x, c.y), c.wanted) << c.x << ", " << c.y;
  }
}

TEST(JpegPart, FullScalePartIsThatPartOfTheWholeDecode) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(300, 200), 95);
  const QImage whole = DecodeJpeg(jpeg);
  for (const QRect wanted :
       {QRect(0, 0, 300, 200), QRect(70, 45, 100, 60), QRect(250, 150, 200, 200)}) {
    const JpegPart part = DecodeJpegPart(jpeg, wanted, 1, kMaxPicturePixels, 1 << 20);
    EXPECT_EQ(part.picture, QSize(300, 200));
    ASSERT_FALSE(part.image.isNull());
    const QRect covered(part.origin, part.image.size());
    EXPECT_TRUE(covered.contains(wanted.intersected(QRect(0, 0, 300, 200))));
    // Blocks of 16 columns at most reach left of what was asked for; the rows start there.
    EXPECT_GT(part.origin.x(), wanted.left() - 16);
    EXPECT_EQ(part.origin.y(), wanted.top());
    // The colour smoothing of a column cut from its neighbour is all that may differ from the
    // whole decode.
    const int exactFrom = part.origin.x() > 0 ? 1 : 0;
    const int exactTo =
        part.image.width() - (part.origin.x() + part.image.width() < part.picture.width() ? 1 : 0);
    for (int y = 0; y < part.image.height(); ++y) {
      for (int x = exactFrom; x < exactTo; ++x) {
        ASSERT_EQ(part.image.pixel(x, y), whole.pixel(part.origin + QPoint(x, y)))
            << wanted.x() << ", " << wanted.y() << ": " << x << ", " << y;
      }
    }
  }
}

TEST(JpegPart, ReducedPartStandsForTheTilesUnderIt) {
  const QImage tiles = MakeTiles(400, 272);
  const QByteArray jpeg = EncodeJpeg(tiles, 100);
  for (const int scale : {2, 4, 8}) {
    const QRect wanted(90, 50, 250, 300);  // reaches past the bottom edge
    const JpegPart part = DecodeJpegPart(jpeg, wanted, scale, kMaxPicturePixels, 1 << 20);
    ASSERT_FALSE(part.image.isNull());
    EXPECT_EQ(part.scale, scale);
    const QRect covered(part.origin, part.image.size() * scale);
    EXPECT_TRUE(covered.contains(wanted.intersected(tiles.rect()))) << scale;
    // Nothing below the picture: the last row of the part holds its last picture rows.
    EXPECT_LT(covered.bottom() - scale, tiles.height());
    for (int y = 0; y < part.image.height(); ++y) {
      for (int x = 0; x < part.image.width(); ++x) {
        const QPoint centre = part.origin + QPoint(x * scale + scale / 2, y * scale + scale / 2);
        ASSERT_LE(MaxChannelDifference(part.image.pixel(x, y), tiles.pixel(centre)), 4)
            << "scale " << scale << " at " << x << ", " << y;
      }
    }
  }
}

TEST(JpegPart, PartOutsideThePictureIsEmpty) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(64, 32), 90);
  for (const QRect wanted : {QRect(), QRect(64, 0, 100, 100), QRect(0, 40, 10, 10)}) {
    const JpegPart part = DecodeJpegPart(jpeg, wanted, 2, kMaxPicturePixels, 1 << 20);
    EXPECT_EQ(part.picture, QSize(64, 32));
    EXPECT_TRUE(part.image.isNull());
  }
}

TEST(JpegPart, WhatNoQuickPartCanBeTakenFromIsRefused) {
  const QByteArray plain = EncodeJpeg(MakeTestImage(64, 32), 90);
  struct Case {
    const char* what;
    QByteArray data;
    int scale;
    std::int64_t maxPicture, maxPart;
  } cases[] = {
      {"not a JPEG", QByteArray("BM not a jpeg at all"), 1, kMaxPicturePixels, 1 << 20},
      {"cut in its header", plain.left(40), 1, kMaxPicturePixels, 1 << 20},
      {"progressive", ProgressiveJpeg(), 1, kMaxPicturePixels, 1 << 20},
      {"CMYK", CmykJpeg(), 1, kMaxPicturePixels, 1 << 20},
      {"a huge claim in few bytes", HugeClaim(), 8, kMaxPicturePixels, 1 << 20},
      {"above the picture limit", plain, 1, 64 * 32 - 1, 1 << 20},
      {"a part above its limit", plain, 1, kMaxPicturePixels, 64 * 32 - 1},
      {"no such scale", plain, 3, kMaxPicturePixels, 1 << 20},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(DecodeJpegPart(c.data, QRect(0, 0, 64, 32), c.scale, c.maxPicture, c.maxPart),
                 PictureError)
        << c.what;
  }
}

TEST(JpegPart, DrawnPartCoversThePictureAndNothingBeyondIt) {
  const QImage tiles = MakeTiles(100, 60);  // neither side a multiple of 8
  const QByteArray jpeg = EncodeJpeg(tiles, 100);
  // The program's surfaces are written straight; any other goes through the painter.
  for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    QImage surface(160, 120, format);
    for (const QPoint at : {QPoint(30, 20), QPoint(-45, -20)}) {
      surface.fill(Qt::black);
      QtCanvas canvas(&surface);
      const QRect wanted = SurfaceInPicture(canvas.ClipRect(), at.x(), at.y());
      const JpegPart part = DecodeJpegPart(jpeg, wanted, 8, kMaxPicturePixels, 1 << 20);
      DrawJpegPart(canvas, part, at.x(), at.y());
      canvas.Flush();
      const QRect picture(at, tiles.size());
      for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
          const QRgb drawn = surface.pixel(x, y);
          if (!picture.contains(x, y)) {
            ASSERT_EQ(drawn & 0xFFFFFF, 0u) << x << ", " << y;
            continue;
          }
          // The part's pixel whose 8 x 8 square holds this one.
          const QPoint p = QPoint(x, y) - at - part.origin;
          const QPoint source(p.x() / 8, p.y() / 8);
          ASSERT_EQ(drawn, part.image.pixel(source)) << format << ": " << x << ", " << y;
        }
      }
    }
  }
}

// ---- The decode in the background ------------------------------------------------------------

// Until a part decoded on a worker has been told of, ten seconds at most.
void WaitForAPart(const std::atomic<int>& parts) {
  for (int i = 0; i < 1000 && parts.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A black surface of `size` with the part of `jpeg` that falls on it, at 1/2, drawn with the
// picture's top-left corner at `at`: the first view of a control half the surface's size.
QImage PartAt1To2(const QByteArray& jpeg, QSize size, QPoint at) {
  QImage expected(size, QImage::Format_RGB32);
  expected.fill(Qt::black);
  QtCanvas canvas(&expected);
  const JpegPart part = DecodeJpegPart(jpeg, SurfaceInPicture(canvas.ClipRect(), at.x(), at.y()), 2,
                                       kMaxPicturePixels, 1 << 20);
  DrawJpegPart(canvas, part, at.x(), at.y());
  canvas.Flush();
  return expected;
}

// Holds a whole decode back until the test lets it go, so that the first view is still drawn
// for as long as the test looks at it.
class DecodeGate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return open_; });
  }
  void Open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

class BackgroundDecode : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

  BackgroundDecodeRequest Request() {
    BackgroundDecodeRequest r;
    r.control = QSize(400, 300);
    r.decoded = [this] { decoded_.fetch_add(1); };
    return r;
  }
  // The plain load of `bytes`, as the picture would be loaded at once.
  std::function<void(Picture&)> Load(const char* name, const QByteArray& bytes) const {
    return [path = Path(name), bytes](Picture& p) { p.LoadFromBytes(path, bytes); };
  }
  // The same load, once `gate` is open.
  std::function<void(Picture&)> HeldLoad(DecodeGate& gate, const char* name,
                                         const QByteArray& bytes) const {
    return [&gate, load = Load(name, bytes)](Picture& p) {
      gate.Wait();
      load(p);
    };
  }

  QTemporaryDir dir_;
  std::atomic<int> decoded_{0};
};

TEST_F(BackgroundDecode, EveryAccessorWaitsForTheWholePicture) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(640, 480), 90);
  Picture now;
  now.LoadFromBytes(Path("plan.jpg"), jpeg);

  // Each accessor on its own, first after the start.
  const std::function<void(const Picture&)> uses[] = {
      [&](const Picture& p) { EXPECT_EQ(p.kind(), Picture::Kind::Jpeg); },
      [&](const Picture& p) { EXPECT_FALSE(p.empty()); },
      [&](const Picture& p) { EXPECT_EQ(p.width(), 640); },
      [&](const Picture& p) { EXPECT_EQ(p.height(), 480); },
      [&](const Picture& p) { EXPECT_EQ(p.image(), now.image()); },
      [&](const Picture& p) { EXPECT_EQ(p.jpegSource(), jpeg); },
  };
  for (const auto& use : uses) {
    Picture picture;
    picture.AssignBitmap(MakeTestImage(10, 10));
    ASSERT_TRUE(PictureInBackground::Start(picture, jpeg, Request(), Load("plan.jpg", jpeg)));
    use(picture);
    EXPECT_FALSE(PictureInBackground::Pending(picture));
    EXPECT_EQ(picture.image(), now.image());
    const PictureInBackground::Outcome outcome = PictureInBackground::Finish(picture);
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.failure);
  }
  EXPECT_EQ(decoded_.load(), 6);
}

TEST_F(BackgroundDecode, OnlyAJpegWhoseFirstRowsDecodeGoesToTheBackground) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(64, 32), 90);
  struct Case {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"a BMP", EncodeBmp(MakeTestImage(8, 8))},
      {"a header cut short", jpeg.left(60)},
      {"a table it never defines", WithUndefinedQuantTable(jpeg)},
      {"progressive, CMYK", CmykJpeg(true)},
      {"CMYK", CmykJpeg()},
  };
  BackgroundDecodeRequest late = Request();
  late.partDecoded = [] {};
  for (const BackgroundDecodeRequest& request : {Request(), late}) {
    for (const Case& c : cases) {
      Picture picture;
      const QImage old = MakeTestImage(10, 10);
      picture.AssignBitmap(old);
      EXPECT_FALSE(PictureInBackground::Start(picture, c.bytes, request, Load("p.jpg", c.bytes)))
          << c.what;
      EXPECT_EQ(picture.image(), old);
      EXPECT_FALSE(PictureInBackground::Finish(picture).ended);
    }
  }
  EXPECT_EQ(decoded_.load(), 0);
}

// A progressive plan has no part that decodes on its own: its first scan, a coarse copy of the
// whole picture, is every first view until the whole decode, off this thread, is there.
TEST_F(BackgroundDecode, AProgressiveJpegShowsItsFirstScanUntilTheWholeIsThere) {
  const QImage tiles = MakeTiles(100, 60);  // neither side a multiple of 8
  const QByteArray jpeg = ProgressiveJpeg(tiles);
  Picture now;
  now.LoadFromBytes(Path("plan.jpg"), jpeg);

  // Its first scan decoded on the spot, or, where someone is there to be told, on a worker:
  // before that scan the decoder sets aside memory for every scan of the whole picture.
  for (const bool late : {false, true}) {
    std::atomic<int> parts{0};
    BackgroundDecodeRequest request = Request();
    if (late) request.partDecoded = [&parts] { parts.fetch_add(1); };
    Picture picture;
    ASSERT_TRUE(PictureInBackground::Start(picture, jpeg, request, Load("plan.jpg", jpeg)));
    QImage surface(400, 300, QImage::Format_RGB32);
    const auto firstView = [&](QPoint at) {
      surface.fill(Qt::black);
      QtCanvas canvas(&surface);
      EXPECT_TRUE(PictureInBackground::DrawFirstView(picture, canvas, at.x(), at.y()));
      canvas.Flush();
    };
    const auto shows = [&](QPoint at) {
      const QRect shown(at, tiles.size());
      for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
          if (!shown.contains(x, y)) {
            ASSERT_EQ(surface.pixel(x, y) & 0xFFFFFF, 0u) << x << ", " << y;
            continue;
          }
          // Each drawn pixel stands for the 8 x 8 block around it, which lies inside one tile;
          // the first scan leaves out the lowest bit of the block's mean and the finer scans.
          const QRgb tile = tiles.pixel(x - at.x(), y - at.y());
          ASSERT_LE(MaxChannelDifference(surface.pixel(x, y), tile), 10) << x << ", " << y;
        }
      }
    };
    if (late) {
      firstView(QPoint(30, 20));
      EXPECT_TRUE(PictureInBackground::LatePartAwaited(picture));
      QImage black(surface.size(), QImage::Format_RGB32);
      black.fill(Qt::black);
      EXPECT_EQ(surface, black);  // nothing of the picture until the scan is drawn
      WaitForAPart(parts);
      ASSERT_EQ(parts.load(), 1);
      PictureInBackground::DrawLatePart(picture, [&] { firstView(QPoint(30, 20)); });
      shows(QPoint(30, 20));
      EXPECT_FALSE(PictureInBackground::LatePartAwaited(picture));
    }
    for (const QPoint at : {QPoint(30, 20), QPoint(-45, -20)}) {
      firstView(at);
      shows(at);
    }
    EXPECT_TRUE(PictureInBackground::Running(picture));
    EXPECT_EQ(decoded_.load(), late ? 1 : 0);  // the run before this one's decode

    PictureInBackground::EndFirstView(picture);
    EXPECT_TRUE(PictureInBackground::Finish(picture).ended);
    EXPECT_EQ(decoded_.load(), late ? 2 : 1);
    EXPECT_EQ(picture.image(), now.image());
  }

  // Only a file of several scans has a first scan to show.
  EXPECT_THROW(DecodeJpegFirstScan(EncodeJpeg(tiles, 90), kMaxPicturePixels, 1 << 20),
               PictureError);
  EXPECT_THROW(DecodeJpegFirstScan(jpeg, kMaxPicturePixels, 13 * 8 - 1), PictureError);
  const JpegPart coarse =
      DecodeJpegFirstScan(jpeg.left(jpeg.size() / 3), kMaxPicturePixels, 1 << 20);
  EXPECT_EQ(coarse.image.size(), QSize(13, 8));  // a file cut short still shows what it has
}

TEST_F(BackgroundDecode, AFailureIsWhatTheLoadSaysAndLeaves) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(64, 32), 90);
  const QByteArray bad = WithUndefinedQuantTable(jpeg);
  ASSERT_FALSE(bad.isEmpty());
  Picture now;
  std::string said;
  try {
    now.LoadFromBytes(Path("bad.jpg"), bad);
  } catch (const PictureError& e) {
    said = e.what();
  }
  ASSERT_FALSE(said.empty());

  // The first view from the good bytes, the load from the bad ones: it fails on the worker.
  for (const bool takenByAnAccessor : {false, true}) {
    Picture picture;
    ASSERT_TRUE(PictureInBackground::Start(picture, jpeg, Request(), Load("bad.jpg", bad)));
    PictureInBackground::EndFirstView(picture);
    if (takenByAnAccessor) {
      EXPECT_TRUE(picture.empty());
    }
    const PictureInBackground::Outcome outcome = PictureInBackground::Finish(picture);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.failure, said);
    EXPECT_EQ(picture.kind(), now.kind());
    EXPECT_TRUE(picture.empty());
  }
  EXPECT_EQ(decoded_.load(), 2);
}

TEST_F(BackgroundDecode, ANewLoadReplacesADecodeStillRunning) {
  const QByteArray big = EncodeJpeg(MakeTestImage(1600, 1200), 90);
  Picture picture;
  ASSERT_TRUE(PictureInBackground::Start(picture, big, Request(), Load("big.jpg", big)));
  PictureInBackground::EndFirstView(picture);
  EXPECT_TRUE(PictureInBackground::Pending(picture));
  const QImage bitmap = MakeTestImage(20, 10);
  picture.AssignBitmap(bitmap);
  EXPECT_FALSE(PictureInBackground::Pending(picture));
  EXPECT_EQ(picture.image(), bitmap);
  EXPECT_EQ(picture.kind(), Picture::Kind::Bitmap);
  EXPECT_FALSE(PictureInBackground::Finish(picture).ended);
  EXPECT_EQ(decoded_.load(), 1);  // the replaced decode was waited for, not left running
}

TEST_F(BackgroundDecode, AFirstViewIsDrawnOnlyUntilItEnds) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(1200, 900), 90);
  Picture picture;
  ASSERT_TRUE(PictureInBackground::Start(picture, jpeg, Request(), Load("plan.jpg", jpeg)));
  // The request's control is 400 x 300: a surface twice as large takes a part at 1/2.
  QImage surface(800, 600, QImage::Format_RGB32);
  for (const QPoint at : {QPoint(-300, -200), QPoint(100, 50)}) {
    surface.fill(Qt::black);
    QtCanvas canvas(&surface);
    ASSERT_TRUE(PictureInBackground::DrawFirstView(picture, canvas, at.x(), at.y()));
    canvas.Flush();
    EXPECT_EQ(surface, PartAt1To2(jpeg, surface.size(), at));
  }
  // Nothing but the first view has run: the worker waits for its end.
  EXPECT_TRUE(PictureInBackground::Running(picture));
  EXPECT_EQ(decoded_.load(), 0);

  PictureInBackground::EndFirstView(picture);
  QtCanvas canvas(&surface);
  EXPECT_FALSE(PictureInBackground::DrawFirstView(picture, canvas, 0, 0));
  EXPECT_TRUE(PictureInBackground::Pending(picture));
  EXPECT_TRUE(PictureInBackground::Finish(picture).ended);
  EXPECT_EQ(decoded_.load(), 1);
  EXPECT_FALSE(PictureInBackground::DrawFirstView(picture, canvas, 0, 0));
  EXPECT_EQ(picture.width(), 1200);
}

// A part that would have the decoder read too much of the file before it is there is decoded
// on a worker: the first view draws nothing of the picture meanwhile, and once the part is
// there the first view draws it exactly as a part decoded on the spot.
TEST_F(BackgroundDecode, APartTooSlowForTheSpotIsDecodedOnAWorker) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(1200, 900), 90);
  std::atomic<int> parts{0};
  BackgroundDecodeRequest request = Request();
  request.partDecoded = [&parts] { parts.fetch_add(1); };
  // The view below needs the rows down to 800 of 900: far more than a quarter of the file.
  request.quickPartBytes = jpeg.size() / 4;
  // On one thread the coarse whole would come no sooner than the sharp part.
  request.coarseThreads = 1;
  Picture picture;
  ASSERT_TRUE(PictureInBackground::Start(picture, jpeg, request, Load("plan.jpg", jpeg)));
  const QPoint at(-300, -200);
  QImage surface(800, 600, QImage::Format_RGB32);
  const auto firstView = [&] {
    surface.fill(Qt::black);
    QtCanvas canvas(&surface);
    EXPECT_TRUE(PictureInBackground::DrawFirstView(picture, canvas, at.x(), at.y()));
    canvas.Flush();
  };
  firstView();
  QImage black(surface.size(), QImage::Format_RGB32);
  black.fill(Qt::black);
  EXPECT_EQ(surface, black);
  EXPECT_TRUE(PictureInBackground::LatePartAwaited(picture));
  WaitForAPart(parts);
  ASSERT_EQ(parts.load(), 1);
  EXPECT_TRUE(PictureInBackground::LatePartReady(picture));
  // Only the first view has run: the whole decode waits for its end.
  EXPECT_EQ(decoded_.load(), 0);

  // The view ends before the part comes, as the window's open does; the part still goes into
  // the view that waited for it, and the first view ends again.
  PictureInBackground::EndFirstView(picture);
  int redraws = 0;
  PictureInBackground::DrawLatePart(picture, [&] {
    ++redraws;
    firstView();
  });
  EXPECT_EQ(redraws, 1);
  const QImage expected = PartAt1To2(jpeg, surface.size(), at);
  EXPECT_EQ(surface, expected);
  EXPECT_FALSE(PictureInBackground::LatePartAwaited(picture));
  EXPECT_FALSE(PictureInBackground::LatePartReady(picture));
  PictureInBackground::DrawLatePart(picture, [&] { ++redraws; });
  EXPECT_EQ(redraws, 1);
  QtCanvas canvas(&surface);
  EXPECT_FALSE(PictureInBackground::DrawFirstView(picture, canvas, at.x(), at.y()));
  EXPECT_TRUE(PictureInBackground::Finish(picture).ended);
  EXPECT_EQ(picture.width(), 1200);

  // Without anyone to tell, or for a part that needs little of the file, the part is decoded
  // on the spot.
  for (const bool tell : {false, true}) {
    BackgroundDecodeRequest r = Request();
    if (tell) r.partDecoded = [&parts] { parts.fetch_add(1); };
    r.quickPartBytes = tell ? jpeg.size() : jpeg.size() / 4;
    Picture p;
    ASSERT_TRUE(PictureInBackground::Start(p, jpeg, r, Load("plan.jpg", jpeg)));
    QtCanvas c(&surface);
    surface.fill(Qt::black);
    EXPECT_TRUE(PictureInBackground::DrawFirstView(p, c, at.x(), at.y()));
    c.Flush();
    EXPECT_EQ(surface, expected) << tell;
    EXPECT_FALSE(PictureInBackground::LatePartAwaited(p));
    EXPECT_TRUE(PictureInBackground::Finish(p).ended);
  }
  EXPECT_EQ(parts.load(), 1);
}

// A view of the whole plan at 1/8 from a worker: the plan's DC coefficients read on several
// threads, the same pixels as libjpeg's part at 1/8, and the whole decode only after it.
TEST_F(BackgroundDecode, AWholePlanAtOneEighthComesBeforeTheWholeDecode) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(2400, 1800), 90);
  const QPoint at(-300, -200);
  QImage surface(800, 600, QImage::Format_RGB32);
  const auto firstView = [&](Picture& picture) {
    surface.fill(Qt::black);
    QtCanvas canvas(&surface);
    EXPECT_TRUE(PictureInBackground::DrawFirstView(picture, canvas, at.x(), at.y()));
    canvas.Flush();
  };
  std::atomic<int> parts{0};
  BackgroundDecodeRequest request = Request();
  request.control = QSize(100, 75);  // an eighth of the surface below, or less
  request.partDecoded = [&parts] { parts.fetch_add(1); };
  request.quickPartBytes = 0;

  // The part drawn as libjpeg's part at 1/8 would be.
  {
    Picture picture;
    ASSERT_TRUE(PictureInBackground::Start(picture, jpeg, request, Load("plan.jpg", jpeg)));
    firstView(picture);
    ASSERT_TRUE(PictureInBackground::LatePartAwaited(picture));
    PictureInBackground::EndFirstView(picture);
    WaitForAPart(parts);
    ASSERT_EQ(parts.load(), 1);
    PictureInBackground::DrawLatePart(picture, [&] { firstView(picture); });
    QImage expected(surface.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    QtCanvas canvas(&expected);
    const JpegPart part = DecodeJpegPart(jpeg, SurfaceInPicture(canvas.ClipRect(), at.x(), at.y()),
                                         8, kMaxPicturePixels, 1 << 20);
    DrawJpegPart(canvas, part, at.x(), at.y());
    canvas.Flush();
    EXPECT_EQ(surface, expected);
    EXPECT_TRUE(PictureInBackground::Finish(picture).ended);
    EXPECT_EQ(picture.width(), 2400);
  }

  // The whole decode, launched as the open ends, starts once the part is there. Nothing here
  // takes the part meanwhile, so what the load sees of it is what the worker left.
  Picture picture;
  std::atomic<bool> partBeforeWhole{false};
  const auto load = [&, plain = Load("plan.jpg", jpeg)](Picture& p) {
    partBeforeWhole = PictureInBackground::LatePartReady(picture);
    plain(p);
  };
  ASSERT_TRUE(PictureInBackground::Start(picture, jpeg, request, load));
  firstView(picture);
  PictureInBackground::EndFirstView(picture);
  for (int i = 0; i < 1000 && decoded_.load() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(decoded_.load(), 2);
  EXPECT_TRUE(partBeforeWhole.load());
  EXPECT_TRUE(PictureInBackground::Finish(picture).ended);
}

// A view that needs nearly all of the file decoded sharp shows the whole plan at 1/8 first,
// from its DC coefficients on several threads, when that comes far sooner; it serves every
// view until the whole decode, which waits for it, is there.
TEST_F(BackgroundDecode, AViewFarDownShowsTheWholePlanCoarseFirst) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(1200, 900), 90);
  std::atomic<int> parts{0};
  BackgroundDecodeRequest request = Request();
  request.partDecoded = [&parts] { parts.fetch_add(1); };
  request.quickPartBytes = jpeg.size() / 4;
  request.coarseThreads = 8;
  DecodeGate gate;
  Picture picture;
  ASSERT_TRUE(PictureInBackground::Start(picture, jpeg, request, HeldLoad(gate, "plan.jpg", jpeg)));
  QImage surface(800, 600, QImage::Format_RGB32);
  const auto firstView = [&](QPoint at) {
    surface.fill(Qt::black);
    QtCanvas canvas(&surface);
    EXPECT_TRUE(PictureInBackground::DrawFirstView(picture, canvas, at.x(), at.y()));
    canvas.Flush();
  };
  const auto coarseAt = [&](QPoint at) {
    QImage expected(surface.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    QtCanvas canvas(&expected);
    DrawJpegPart(canvas,
                 DecodeJpegPart(jpeg, QRect(0, 0, 1200, 900), 8, kMaxPicturePixels, 1 << 20),
                 at.x(), at.y());
    canvas.Flush();
    return expected;
  };
  // The bottom of the plan at 1/2: every row of the file is read for it.
  const QPoint bottom(-400, -300);
  firstView(bottom);
  ASSERT_TRUE(PictureInBackground::LatePartAwaited(picture));
  PictureInBackground::EndFirstView(picture);
  WaitForAPart(parts);
  ASSERT_EQ(parts.load(), 1);
  PictureInBackground::DrawLatePart(picture, [&] { firstView(bottom); });
  EXPECT_EQ(surface, coarseAt(bottom));
  // Standing in, it serves another view too, with nothing more to decode.
  PictureInBackground::DrawStandIn(picture, [&] { firstView(QPoint(-100, -50)); });
  EXPECT_EQ(surface, coarseAt(QPoint(-100, -50)));
  EXPECT_EQ(parts.load(), 1);
  gate.Open();
  EXPECT_TRUE(PictureInBackground::Finish(picture).ended);
  EXPECT_EQ(picture.width(), 1200);
}

// After the first view, while the whole picture is still on its way, a redraw that stands in
// (DrawStandIn) draws the first view's part where it fits the view and nothing elsewhere, and
// never waits; any other use still waits for the whole.
TEST_F(BackgroundDecode, AStandInAfterTheFirstViewNeverWaits) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(1200, 900), 90);
  DecodeGate gate;
  Picture picture;
  ASSERT_TRUE(
      PictureInBackground::Start(picture, jpeg, Request(), HeldLoad(gate, "plan.jpg", jpeg)));
  QImage surface(800, 600, QImage::Format_RGB32);
  const QPoint at(-300, -200);
  const auto draw = [&](QPoint where) {
    surface.fill(Qt::black);
    QtCanvas canvas(&surface);
    const bool drawn = PictureInBackground::DrawFirstView(picture, canvas, where.x(), where.y());
    canvas.Flush();
    return drawn;
  };
  ASSERT_TRUE(draw(at));
  PictureInBackground::EndFirstView(picture);
  EXPECT_FALSE(draw(at));  // without standing in: the whole picture, waited for
  QImage black(surface.size(), QImage::Format_RGB32);
  black.fill(Qt::black);
  for (const QPoint where : {at, QPoint(-250, -200)}) {
    bool drawn = false;
    PictureInBackground::DrawStandIn(picture, [&] { drawn = draw(where); });
    EXPECT_TRUE(drawn);
    EXPECT_EQ(surface, where == at ? PartAt1To2(jpeg, surface.size(), at) : black);
  }
  EXPECT_TRUE(PictureInBackground::Running(picture));
  gate.Open();
  EXPECT_TRUE(PictureInBackground::Finish(picture).ended);
  bool drawn = true;
  PictureInBackground::DrawStandIn(picture, [&] { drawn = draw(at); });
  EXPECT_FALSE(drawn);  // the whole picture is there: nothing stands in for it
  EXPECT_EQ(picture.width(), 1200);
}

TEST_F(BackgroundDecode, ReadingAProjectWithoutAWindowDecodesAtOnce) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(64, 32), 90);
  ASSERT_TRUE(WriteBytes(Path("plan.jpg"), jpeg));
  Scene s;
  NoProjectView view;
  const ProjectReadReport report = s.ReadProjectFile(Path("plan.jpg"), view);
  EXPECT_FALSE(report.pictureError);
  EXPECT_FALSE(PictureInBackground::Pending(*s.picture));
  EXPECT_FALSE(PictureInBackground::Finish(*s.picture).ended);
  EXPECT_EQ(s.picture->kind(), Picture::Kind::Jpeg);
}

}  // namespace
