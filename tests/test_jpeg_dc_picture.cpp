// The whole plan at 1/8 from the DC coefficients alone, read on several threads: the same
// pixels as libjpeg's own decode at 1/8, whatever the number of threads.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <random>
#include <string>

#include "core/JpegDcPicture.h"
#include "core/JpegPreview.h"
#include "core/PictureCodecs.h"
#include "core/PictureError.h"
#include "tests/io_test_util.h"
#include "tests/libjpeg_writer.h"

namespace {

constexpr std::int64_t kNoLimit = std::int64_t{1} << 40;

// A plan as scanners make them: white paper with thin dark lines, text-like noise in some
// bands and flat colour in others, so that the bytes per block differ a hundredfold from one
// share of the data to another.
QImage Plan(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const int band = (y / 37) % 4;
    for (int x = 0; x < width; ++x) {
      QRgb p = qRgb(250, 250, 245);
      if (band == 1) {
        const int v = static_cast<int>(random() % 256);
        p = qRgb(v, (v * 7 + x) % 256, (v + y) % 256);
      } else if (band == 2) {
        p = qRgb(40 + x % 180, 200, 30 + y % 200);
      }
      if (x % 53 == 0 || y % 41 == 0) p = qRgb(10, 10, 30);
      row[x] = p;
    }
  }
  return image;
}

struct Kind {
  const char* name;
  int components;  // 1: grey
  int h, v;        // the first component's sampling; the others 1 x 1
  int restartMcus;
  int quality;
  bool progressive = false;  // its first scan then holds every DC, less its lowest bit
  bool optimised = false;    // Huffman tables of the codes the picture uses, and no others
};

QByteArray Write(const QImage& image, const Kind& kind) {
  LibjpegInput input;
  input.width = image.width();
  input.height = image.height();
  input.components = kind.components;
  input.space = kind.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  input.fillRow = [&](int y, unsigned char* row) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (kind.components == 1) {
        row[x] = static_cast<unsigned char>(qGray(p));
        continue;
      }
      row[x * 3] = static_cast<unsigned char>(qRed(p));
      row[x * 3 + 1] = static_cast<unsigned char>(qGreen(p));
      row[x * 3 + 2] = static_cast<unsigned char>(qBlue(p));
    }
  };
  input.configure = [kind](jpeg_compress_struct& cinfo) {
    jpeg_set_quality(&cinfo, kind.quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = kind.h;
    cinfo.comp_info[0].v_samp_factor = kind.v;
    for (int c = 1; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.restart_interval = static_cast<unsigned>(kind.restartMcus);
    if (kind.progressive) jpeg_simple_progression(&cinfo);
    cinfo.optimize_coding = kind.optimised ? TRUE : FALSE;
  };
  return WriteWithLibjpeg(input);
}

QImage LibjpegAtOneEighth(const QByteArray& jpeg) {
  return DecodeJpegPart(jpeg, QRect(0, 0, 65535, 65535), 8, kNoLimit, kNoLimit).image;
}

QImage LibjpegWhole(const QByteArray& jpeg) {
  return DecodeJpegPart(jpeg, QRect(0, 0, 65535, 65535), 1, kNoLimit, kNoLimit).image;
}

// The picture decoded in bands, or a null image when they would not take it.
QImage InBands(const QByteArray& jpeg, QSize size, int threads) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(qRgb(255, 0, 255));
  return DecodeJpegInBands(jpeg, image, threads) ? image : QImage();
}

QImage Dc(const QByteArray& jpeg, int threads) {
  return DecodeJpegDcPicture(jpeg, kNoLimit, kNoLimit, threads).image;
}

}  // namespace

TEST(JpegDcPicture, IsLibjpegsOneEighthOnAnyNumberOfThreads) {
  const Kind kinds[] = {
      {"grey", 1, 1, 1, 0, 90},
      {"colour 4:4:4", 3, 1, 1, 0, 95},
      {"colour 4:2:0", 3, 2, 2, 0, 75},
      {"colour 4:2:2", 3, 2, 1, 0, 85},
      {"colour 4:4:0", 3, 1, 2, 0, 85},
      {"restarts every 3 MCUs", 3, 2, 2, 3, 90},
      {"grey, restarts every MCU", 1, 1, 1, 1, 90},
  };
  // Sides that leave partial blocks and partial MCUs on the right and at the bottom.
  const QImage plan = Plan(1203, 917, 7);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const QByteArray jpeg = Write(plan, kind);
    ASSERT_GT(jpeg.size(), 40 * 4096) << "too small to be read in 40 shares";
    const QImage expected = LibjpegAtOneEighth(jpeg);
    ASSERT_EQ(expected.size(), QSize(151, 115));
    for (const int threads : {1, 3, 40}) {
      SCOPED_TRACE(threads);
      const JpegPart part = DecodeJpegDcPicture(jpeg, kNoLimit, kNoLimit, threads);
      EXPECT_EQ(part.picture, plan.size());
      EXPECT_EQ(part.scale, 8);
      EXPECT_EQ(part.origin, QPoint(0, 0));
      EXPECT_TRUE(part.image == expected);
    }
  }
}

TEST(JpegDcPicture, DamagedDataGivesTheSamePictureOnAnyNumberOfThreads) {
  const Kind kind{"colour 4:2:0", 3, 2, 2, 0, 90};
  const QByteArray jpeg = Write(Plan(1600, 1200, 3), kind);
  const QImage whole = LibjpegAtOneEighth(jpeg);

  // Cut in the middle: what was read is the whole decode's, the rest mid-grey.
  const QByteArray cut = jpeg.left(jpeg.size() / 2);
  const QImage fromCut = Dc(cut, 1);
  ASSERT_EQ(fromCut.size(), whole.size());
  EXPECT_TRUE(fromCut == Dc(cut, 16));
  EXPECT_TRUE(fromCut.copy(0, 0, whole.width(), 20) == whole.copy(0, 0, whole.width(), 20));
  EXPECT_EQ(fromCut.pixel(whole.width() - 1, whole.height() - 1), qRgb(128, 128, 128));

  // Bytes changed at random: whatever one reader makes of them, the shares make the same.
  std::mt19937 random(11);
  for (int round = 0; round < 8; ++round) {
    QByteArray damaged = jpeg;
    const auto from = static_cast<unsigned>(jpeg.size() / 10);
    for (int i = 0; i < 20; ++i) {
      damaged[from + random() % static_cast<unsigned>(jpeg.size() - from - 2)] =
          static_cast<char>(random() % 256);
    }
    SCOPED_TRACE(round);
    const QImage one = Dc(damaged, 1);
    ASSERT_EQ(one.size(), whole.size());
    EXPECT_TRUE(one == Dc(damaged, 7));
    EXPECT_TRUE(one == Dc(damaged, 33));
  }
}

TEST(JpegDcPicture, RefusesWhatItDoesNotRead) {
  const QImage plan = Plan(256, 128, 1);
  const QByteArray baseline = Write(plan, {"colour", 3, 2, 2, 0, 90});

  LibjpegInput progressive;
  progressive.width = 64;
  progressive.height = 32;
  progressive.fillRow = [](int, unsigned char* row) { std::fill(row, row + 64 * 3, 90); };
  progressive.configure = [](jpeg_compress_struct& cinfo) { jpeg_simple_progression(&cinfo); };
  LibjpegInput cmyk = progressive;
  cmyk.components = 4;
  cmyk.space = JCS_CMYK;
  cmyk.fillRow = [](int, unsigned char* row) { std::fill(row, row + 64 * 4, 90); };
  cmyk.configure = nullptr;
  LibjpegInput rgb = progressive;
  rgb.configure = [](jpeg_compress_struct& cinfo) { jpeg_set_colorspace(&cinfo, JCS_RGB); };

  // The first Huffman table given three codes of one bit: more than one bit can tell apart.
  QByteArray overfull = baseline;
  {
    const qsizetype dht = overfull.indexOf(QByteArray("\xFF\xC4", 2));
    ASSERT_GT(dht, 0);
    char* counts = overfull.data() + dht + 5;
    int moved = 0;
    for (int l = 15; l > 0 && moved < 3; --l) {
      const int take = std::min(3 - moved, static_cast<int>(static_cast<unsigned char>(counts[l])));
      counts[l] = static_cast<char>(counts[l] - take);
      moved += take;
    }
    counts[0] = static_cast<char>(counts[0] + moved);
    ASSERT_EQ(moved, 3);
  }

  const struct {
    const char* name;
    QByteArray data;
    std::int64_t maxPicture, maxPart;
  } cases[] = {
      {"progressive", WriteWithLibjpeg(progressive), kNoLimit, kNoLimit},
      {"CMYK", WriteWithLibjpeg(cmyk), kNoLimit, kNoLimit},
      {"stored as RGB", WriteWithLibjpeg(rgb), kNoLimit, kNoLimit},
      {"picture above the limit", baseline, 256 * 128 - 1, kNoLimit},
      {"result above the limit", baseline, kNoLimit, 32 * 16 - 1},
      {"not a JPEG", QByteArray("BM\x10\0\0\0", 6), kNoLimit, kNoLimit},
      {"header cut short", baseline.left(100), kNoLimit, kNoLimit},
      {"a Huffman table with more codes than bits", overfull, kNoLimit, kNoLimit},
      {"empty", QByteArray(), kNoLimit, kNoLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodeJpegDcPicture(c.data, c.maxPicture, c.maxPart, 4), PictureError);
  }
  EXPECT_EQ(DecodeJpegDcPicture(baseline, 256 * 128, 32 * 16, 4).image.size(), QSize(32, 16));
}

// libjpeg-turbo smooths a first scan from the blocks around each one; read as it lies, each
// pixel is the mean of its 8 x 8 block of the picture that was written, as far as the DC's
// quantisation, its dropped lowest bit and the colour conversion each way allow.
TEST(JpegDcPicture, AProgressiveFilesFirstScanIsTheMeanOfEachBlock) {
  const QImage tiles = MakeTiles(1203, 917);
  const QImage plan = Plan(1203, 917, 5);
  const struct {
    Kind kind;
    const QImage* image;
  } cases[] = {
      {{"grey", 1, 1, 1, 0, 95, true}, &plan},
      {{"colour 4:4:4", 3, 1, 1, 0, 95, true}, &plan},
      {{"colour 4:4:4, restarts every 7 MCUs", 3, 1, 1, 7, 95, true}, &plan},
      {{"colour 4:2:0", 3, 2, 2, 0, 95, true}, &tiles},
  };
  for (const auto& [kind, picture] : cases) {
    SCOPED_TRACE(kind.name);
    const QImage& image = *picture;
    const QByteArray jpeg = Write(image, kind);
    // What was written: the grey is the one the file was given.
    QImage whole = image;
    if (kind.components == 1) {
      for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
          const int g = qGray(whole.pixel(x, y));
          whole.setPixel(x, y, qRgb(g, g, g));
        }
      }
    }
    const JpegPart part = DecodeJpegDcFirstScan(jpeg, kNoLimit, kNoLimit, 1);
    ASSERT_EQ(part.image.size(), QSize(151, 115));
    EXPECT_EQ(part.picture, image.size());
    EXPECT_EQ(part.scale, 8);
    EXPECT_TRUE(part.image == DecodeJpegDcFirstScan(jpeg, kNoLimit, kNoLimit, 8).image);
    int worst = 0;
    for (int by = 0; by < part.image.height(); ++by) {
      for (int bx = 0; bx < part.image.width(); ++bx) {
        int sum[3] = {0, 0, 0}, n = 0;
        for (int y = by * 8; y < std::min(by * 8 + 8, whole.height()); ++y) {
          for (int x = bx * 8; x < std::min(bx * 8 + 8, whole.width()); ++x) {
            const QRgb p = whole.pixel(x, y);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
            ++n;
          }
        }
        // Only whole blocks: the encoder repeats the edge pixels into the rest of a block.
        if (n < 64) continue;
        const QRgb got = part.image.pixel(bx, by);
        const int means[3] = {(sum[0] + 32) / 64, (sum[1] + 32) / 64, (sum[2] + 32) / 64};
        worst = std::max({worst, std::abs(qRed(got) - means[0]), std::abs(qGreen(got) - means[1]),
                          std::abs(qBlue(got) - means[2])});
      }
    }
    EXPECT_LE(worst, 5);
  }
  // A baseline file has no such scan.
  EXPECT_THROW(
      DecodeJpegDcFirstScan(Write(plan, {"baseline", 3, 2, 2, 0, 90}), kNoLimit, kNoLimit, 4),
      PictureError);
}

// A large plan decodes in bands of MCU rows on several threads, each band a JPEG of its own cut
// from the file at a row whose place the DC reader found: the very pixels of the whole decode,
// at every sampling and edge, or no bands at all.
TEST(JpegBands, AreTheRowsOfTheWholeDecode) {
  const struct {
    Kind kind;
    bool cut;  // whether the bands take it
  } cases[] = {
      {{"grey", 1, 1, 1, 0, 90}, true},
      {{"colour 4:4:4", 3, 1, 1, 0, 95}, true},
      {{"colour 4:2:0", 3, 2, 2, 0, 75}, true},
      {{"colour 4:2:2", 3, 2, 1, 0, 85}, true},
      {{"colour 4:4:0", 3, 1, 2, 0, 85}, true},
      {{"restarts every 3 MCUs", 3, 2, 2, 3, 90}, false},
      {{"progressive", 3, 2, 2, 0, 90, true}, false},
  };
  const QImage plan = Plan(1203, 917, 9);
  for (const auto& [kind, cut] : cases) {
    SCOPED_TRACE(kind.name);
    const QByteArray jpeg = Write(plan, kind);
    // A progressive file has no part of its own; a picture this small is decoded whole.
    const QImage whole = kind.progressive ? DecodeJpeg(jpeg) : LibjpegWhole(jpeg);
    ASSERT_EQ(whole.size(), plan.size());
    for (const int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      const QImage bands = InBands(jpeg, plan.size(), threads);
      EXPECT_EQ(!bands.isNull(), cut);
      if (!bands.isNull()) {
        EXPECT_TRUE(bands == whole);
      }
    }
  }

  // Tables of only the codes the picture uses may have none for a band's first whole DC: such
  // a band leaves the file to the whole decode, and whatever the bands do take is exact.
  const QByteArray optimised = Write(plan, {"optimised", 3, 2, 2, 0, 90, false, true});
  const QImage bands = InBands(optimised, plan.size(), 4);
  if (!bands.isNull()) {
    EXPECT_TRUE(bands == LibjpegWhole(optimised));
  }
}

// Data the DC reader finds a code in that its tables lack, or that ends early, is not cut into
// bands: the whole decode repairs it as libjpeg does. A plan large enough for bands decodes to
// libjpeg's pixels, damaged or not.
TEST(JpegBands, LeaveDamagedDataToTheWholeDecode) {
  const QByteArray jpeg = Write(Plan(2403, 1801, 4), {"colour 4:2:0", 3, 2, 2, 0, 90});
  EXPECT_TRUE(DecodeJpeg(jpeg) == LibjpegWhole(jpeg));
  EXPECT_TRUE(InBands(jpeg.left(jpeg.size() / 2), QSize(2403, 1801), 4).isNull());
  std::mt19937 random(5);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    QByteArray damaged = jpeg;
    const auto from = static_cast<unsigned>(jpeg.size() / 10);
    for (int i = 0; i < 20; ++i) {
      damaged[from + random() % static_cast<unsigned>(jpeg.size() - from - 2)] =
          static_cast<char>(random() % 256);
    }
    const QImage bands = InBands(damaged, QSize(2403, 1801), 4);
    const QImage whole = LibjpegWhole(damaged);
    if (!bands.isNull()) {
      EXPECT_TRUE(bands == whole);
    }
    EXPECT_TRUE(DecodeJpeg(damaged) == whole);
  }
}
