/*
 * Checks the BMP and JPEG codecs, the header reader, the data-end finder and the Picture holder
 * against files that are mostly built in memory. The helpers up front either write a legal but
 * unusual file through libjpeg or forge a header whose claimed size its data does not back.
 * ErrorOf turns a PictureError into its text, so the tests can compare refusals by message and not
 * just by the fact of a throw. The expected messages are Russian and are matched mainly as
 * substrings, so rewording one in the codecs breaks the table rows here. The BMP suite tests read
 * samples from disk and skip themselves when the directory is absent, and the PictureLoad tests go
 * through real files in a temporary directory.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LittleEndian.h"
#include "core/Os.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/PictureEnd.h"
#include "tests/io_test_util.h"
#include "tests/libjpeg_writer.h"

namespace {

// Takes the largest of the three channel distances, so one bad channel is not averaged away by two
// good ones. For (10, 20, 30) against (12, 15, 30) the distances are 2, 5 and 0, and the result is
// 5. Alpha is left out.
int MaxChannelDifference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

// A JPEG of one colour written by libjpeg from raw samples, for the colour spaces that
// EncodeJpeg never produces (grey, CMYK, YCCK).
QByteArray RawJpeg(int width, int height, J_COLOR_SPACE in, J_COLOR_SPACE stored,
                   const std::vector<unsigned char>& pixel) {
  LibjpegInput input;
  input.width = width;
  input.height = height;
  // The sample's length sets the number of components, so it has to suit `in`: one value for grey,
  // four for CMYK.
  input.components = static_cast<int>(pixel.size());
  input.space = in;
  // The callbacks capture locals and parameters by reference. That holds because WriteWithLibjpeg
  // returns the finished bytes, so the callbacks are needed no longer than this call.
  input.fillRow = [&](int, unsigned char* row) {
    for (int x = 0; x < width; ++x) std::copy(pixel.begin(), pixel.end(), row + x * pixel.size());
  };
  input.configure = [&](jpeg_compress_struct& cinfo) {
    jpeg_set_colorspace(&cinfo, stored);
    // Quality 100 keeps the quantisation loss small enough for the caller to compare colours
    // within 3 levels.
    jpeg_set_quality(&cinfo, 100, TRUE);
  };
  return WriteWithLibjpeg(input);
}

// A legal progressive JPEG of a great many scans: every AC coefficient of every component in a
// band of its own, each sent in `passes` successive-approximation passes.
QByteArray ManyScanJpeg(int passes) {
  // Each entry is a libjpeg scan: the component count, four component indexes, the first and last
  // coefficient, then the successive-approximation bits Ah and Al. The script has 1 + 3 x 63 x
  // `passes` entries, so 190 for one pass and 568 for three.
  std::vector<jpeg_scan_info> script;
  script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});  // DC of all three components
  // Passes run downwards because the coarse bits must be sent before the bits that refine them.
  // With three passes the pairs (Ah, Al) are (0, 2), (2, 1) and (1, 0): the first pass has no
  // predecessor, hence Ah 0, and each later one starts where the one before it stopped.
  for (int pass = passes - 1; pass >= 0; --pass) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 1; k < 64; ++k) {
        const int ah = pass == passes - 1 ? 0 : pass + 1;
        script.push_back({1, {c, 0, 0, 0}, k, k, ah, pass});
      }
    }
  }
  const QImage image = MakeTestImage(32, 16);
  LibjpegInput input;
  input.width = image.width();
  input.height = image.height();
  input.components = 4;
  // Four bytes a pixel in the order blue, green, red, unused is how an RGB32 image lies in memory
  // on a little-endian machine, so whole rows can be copied without conversion.
  input.space = JCS_EXT_BGRX;
  input.fillRow = [&](int y, unsigned char* row) {
    std::copy_n(image.constScanLine(y), 4 * image.width(), row);
  };
  input.configure = [&](jpeg_compress_struct& cinfo) {
    // libjpeg keeps this pointer and does not copy the script, so the vector has to outlive the
    // compression. It must not grow after this point either.
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  };
  return WriteWithLibjpeg(input);
}

// A JPEG whose frame header claims width x height; the data behind it stays that of 8 x 8.
QByteArray JpegClaiming(int width, int height) {
  QByteArray jpeg = EncodeJpeg(MakeTestImage(8, 8), 90);
  // FF C0 opens the baseline frame header. Two length bytes and one precision byte follow the
  // marker, which puts the height at offsets 5 and 6 and the width at 7 and 8, high byte first. A
  // height of 16384 is 0x4000 and is stored as 40 00.
  const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  EXPECT_GT(sof, 0);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// The 54 header bytes of a 24-bit BMP that claims width x height, and no pixels.
QByteArray BmpHeaderClaiming(std::int32_t width, std::int32_t height) {
  // A 14-byte file header and a 40-byte info header make 54. The zero fill already gives "no
  // compression" and an empty palette count, so only the remaining fields that matter are written.
  QByteArray bmp(54, '\0');
  char* p = bmp.data();
  p[0] = 'B';
  p[1] = 'M';
  le::PutU32(p + 2, 54);
  le::PutU32(p + 10, 54);
  le::PutU32(p + 14, 40);
  le::PutI32(p + 18, width);
  // The height is signed: a negative value marks a top-down picture, and the oversize test passes
  // -70000 here to check that the sign does not get past the limit.
  le::PutI32(p + 22, height);
  le::PutU16(p + 26, 1);
  le::PutU16(p + 28, 24);
  return bmp;
}

// An RLE8 BMP of width x height whose data is only "end of bitmap": a legal, all-black picture
// of any size in about a kilobyte.
QByteArray Rle8BmpClaiming(std::int32_t width, std::int32_t height) {
  // The palette is 256 entries of 4 bytes, 1024 in all, and two bytes of data follow, so the file
  // is 1080 bytes whatever size it claims. The palette stays zero, which makes index 0 black.
  QByteArray bmp(54 + 1024 + 2, '\0');
  char* p = bmp.data();
  p[0] = 'B';
  p[1] = 'M';
  le::PutU32(p + 2, static_cast<std::uint32_t>(bmp.size()));
  le::PutU32(p + 10, 54 + 1024);
  le::PutU32(p + 14, 40);
  le::PutI32(p + 18, width);
  le::PutI32(p + 22, height);
  le::PutU16(p + 26, 1);
  le::PutU16(p + 28, 8);
  le::PutU32(p + 30, 1);  // BI_RLE8
  // The compressed data size, here just the two bytes of the end code. For RLE the stored length
  // cannot be worked out from the width and height.
  le::PutU32(p + 34, 2);
  le::PutU32(p + 46, 256);
  p[54 + 1024 + 1] = 1;  // 0x00 0x01: end of bitmap
  return bmp;
}

// A flat grey picture, arithmetic-coded: next to no bytes for any size.
QByteArray FlatArithmeticJpeg(int width, int height) {
  LibjpegInput input;
  input.width = width;
  input.height = height;
  input.components = 1;
  input.space = JCS_GRAYSCALE;
  // Equal samples leave nothing but the block averages to code, and these do not change from block
  // to block. The arithmetic coder then spends far less than a bit on each, which Huffman coding
  // cannot do.
  input.fillRow = [&](int, unsigned char* row) { std::fill(row, row + width, 128); };
  input.configure = [](jpeg_compress_struct& cinfo) { cinfo.arith_code = TRUE; };
  return WriteWithLibjpeg(input);
}

// Returns an empty string when `f` does not throw, so an empty result means success. Only
// PictureError is caught: another exception type escapes and fails the test, which makes the type
// of the error part of what is checked.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const PictureError& e) {
    return e.what();
  }
  return {};
}

// Calls the chosen decoder directly instead of letting the content choose it. That is what lets
// the tables hand a BMP to the JPEG decoder and the other way round.
std::string DecodeError(const QByteArray& data, bool jpegDecoder) {
  return ErrorOf([&] {
    if (jpegDecoder) {
      DecodeJpeg(data);
    } else {
      DecodeBmp(data);
    }
  });
}

}  // namespace

// The rule is the text after the last dot of the file name, whatever its case, and only bmp, jpg
// and jpeg count. A dot in a directory name does not count, so "dir.bmp/plan" has no decoder,
// while a name that is only an extension, ".jpg", does have one.
TEST(PictureNames, DecoderFollowsTheLastExtension) {
  const struct {
    const char* path;
    PictureCodec codec;
  } cases[] = {
      {"plan.bmp", PictureCodec::Bmp},
      {"PLAN.BmP", PictureCodec::Bmp},
      {"plan.jpg", PictureCodec::Jpeg},
      {"plan.JPG", PictureCodec::Jpeg},
      {"plan.jpeg", PictureCodec::Jpeg},
      {"a.b/plan.JpEg", PictureCodec::Jpeg},
      {"plan.bmp.jpg", PictureCodec::Jpeg},
      {"plan.jpg.bmp", PictureCodec::Bmp},
      {"plan.dib", PictureCodec::None},
      {"plan.jpe", PictureCodec::None},
      {"plan.jfif", PictureCodec::None},
      {"plan", PictureCodec::None},
      {"bmp", PictureCodec::None},
      {"plan.", PictureCodec::None},
      {"dir.bmp/plan", PictureCodec::None},
      {"plan.bmp ", PictureCodec::None},
      {"", PictureCodec::None},
      {".jpg", PictureCodec::Jpeg},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecoderForPath(QString::fromUtf8(c.path)), c.codec) << c.path;
  }
}

// Looser than DecoderForPath: the last three characters are compared and no dot is needed. "bmp"
// and "xbmp" therefore pass here, although DecoderForPath gives no codec for "bmp".
TEST(PictureNames, BmpNameIsTheLastThreeCharacters) {
  const struct {
    const char* path;
    bool bmp;
  } cases[] = {
      {"plan.bmp", true},  {"PLAN.BMP", true},   {"plan.bMp", true}, {"bmp", true},
      {"xbmp", true},      {"BM", false},        {"", false},        {"plan.dib", false},
      {"plan.jpg", false}, {"plan.bmp ", false}, {"plan.bm", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBmpName(QString::fromUtf8(c.path)), c.bmp) << c.path;
}

TEST(BmpCodec, RoundTripKeepsEveryPixel) {
  // Widths 1 to 5 cover every amount of row padding.
  const QSize sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 7}, {1000, 1}, {1, 300}};
  // Rows are padded to a multiple of 4 bytes. Width 1 takes 3 bytes and 1 of padding, width 2
  // takes 6 and 2, width 3 takes 9 and 3, width 4 takes 12 and none, and width 5 takes 15 and 1.
  for (const QSize size : sizes) {
    const QImage image = MakeTestImage(size.width(), size.height());
    const QByteArray bmp = EncodeBmp(image);
    const QImage back = DecodeBmp(bmp);
    ASSERT_EQ(back.size(), size);
    // QImage equality also compares the pixel format, so the decoded image is brought to RGB32 to
    // leave only the colours to differ.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image)
        << size.width() << " x " << size.height();
  }
}

TEST(BmpCodec, WritesAStandardBottomUp24BitFile) {
  // Only the left column is given colours, so the checks on stored pixels below keep to the first
  // pixel of each row.
  QImage image(3, 2, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(1, 2, 3));  // top-left
  image.setPixel(0, 1, qRgb(4, 5, 6));  // bottom-left
  const QByteArray bmp = EncodeBmp(image);
  const char* p = bmp.constData();
  const int rowSize = 12;  // 9 bytes of pixels padded to 12
  ASSERT_EQ(bmp.size(), 54 + rowSize * 2);
  EXPECT_EQ(bmp.left(2), "BM");
  EXPECT_EQ(le::GetU32(p + 2), 54u + rowSize * 2);
  EXPECT_EQ(le::GetU32(p + 10), 54u);
  EXPECT_EQ(le::GetU32(p + 14), 40u);
  EXPECT_EQ(le::GetI32(p + 18), 3);
  EXPECT_EQ(le::GetI32(p + 22), 2);  // positive: bottom-up
  EXPECT_EQ(le::GetU16(p + 26), 1);
  EXPECT_EQ(le::GetU16(p + 28), 24);
  EXPECT_EQ(le::GetU32(p + 30), 0u);
  // The first stored row is the bottom one, blue first.
  EXPECT_EQ(bmp.mid(54, 3), QByteArray("\x06\x05\x04", 3));
  // The top row of the image comes second in the file, 12 bytes after the bottom one.
  EXPECT_EQ(bmp.mid(54 + rowSize, 3), QByteArray("\x03\x02\x01", 3));
  EXPECT_EQ(bmp.mid(54 + 9, 3), QByteArray(3, '\0'));  // padding
}

TEST(BmpCodec, EncodesEveryImageFormatByItsColours) {
  const QImage base = MakeTestImage(13, 9);
  const QImage::Format formats[] = {QImage::Format_ARGB32,     QImage::Format_ARGB32_Premultiplied,
                                    QImage::Format_RGB888,     QImage::Format_Indexed8,
                                    QImage::Format_Grayscale8, QImage::Format_RGB16};
  // The reduced formats lose colours when `base` is converted to them, so the decoded picture is
  // compared with the converted image and not with `base`. The encoder has to keep what the image
  // holds at that point, not what it once held.
  for (const QImage::Format format : formats) {
    const QImage image = base.convertToFormat(format);
    const QImage back = DecodeBmp(EncodeBmp(image));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32),
              image.convertToFormat(QImage::Format_RGB32))
        << "format " << format;
  }
}

TEST(BmpCodec, IgnoresBytesAfterThePicture) {
  const QImage image = MakeTestImage(6, 5);
  QByteArray bytes = EncodeBmp(image);
  // The tail is not zero, so bytes wrongly taken for pixels would show up in the comparison.
  bytes.append(QByteArray(100, '\x7F'));
  EXPECT_EQ(DecodeBmp(bytes), image);
}

TEST(JpegCodec, RoundTripAtQuality100StaysClose) {
  // JPEG works in blocks of 8 pixels, or 16 where colour is subsampled. 16 x 16 fills its blocks
  // exactly, while 1 x 1, 7 x 5 and 33 x 17 leave partial blocks whose surplus must be cropped on
  // decoding.
  const QSize sizes[] = {{1, 1}, {7, 5}, {16, 16}, {33, 17}, {640, 480}};
  for (const QSize size : sizes) {
    const QImage image = MakeTestImage(size.width(), size.height(), true);
    const QImage back = DecodeJpeg(EncodeJpeg(image, 100));
    // Size and format stop the test if they are wrong, because the loops below read both images at
    // the same coordinates.
    ASSERT_EQ(back.size(), size);
    ASSERT_EQ(back.format(), QImage::Format_RGB32);
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const int d = MaxChannelDifference(image.pixel(x, y), back.pixel(x, y));
        sum += d;
        worst = std::max(worst, d);
      }
    }
    // The mean catches a slight shift of the whole picture and the worst value catches a single
    // broken pixel; either can be wrong while the other looks fine.
    EXPECT_LT(sum / (size.width() * size.height()), 1.5) << size.width() << " x " << size.height();
    EXPECT_LE(worst, 4) << size.width() << " x " << size.height();
  }
}

TEST(JpegCodec, LargePictureDecodesEveryRow) {
  // Above 64 MiB of pixels the decoder has the pages mapped ahead of it by a helper thread.
  const QImage image = MakeTestImage(4096, 4100, true);
  const QImage back = DecodeJpeg(EncodeJpeg(image, 100));
  ASSERT_EQ(back.size(), image.size());
  // A sample of the pixels keeps the test quick. Starting x at y % 5 shifts the sampled columns
  // from row to row, so they do not form fixed vertical lines.
  for (int y = 0; y < image.height(); y += 37) {
    for (int x = y % 5; x < image.width(); x += 101) {
      ASSERT_LE(MaxChannelDifference(image.pixel(x, y), back.pixel(x, y)), 4) << x << "," << y;
    }
  }
}

TEST(JpegCodec, QualityChangesTheSize) {
  const QImage image = MakeTestImage(200, 150);
  EXPECT_LT(EncodeJpeg(image, 30).size(), EncodeJpeg(image, 100).size());
  // Pins the default quality at 100 and also shows that encoding the same image twice gives the
  // same bytes.
  EXPECT_EQ(EncodeJpeg(image, 100), EncodeJpeg(image));
}

TEST(JpegCodec, DecodesIntoOpaqueRgb32Rows) {
  const QImage back = DecodeJpeg(EncodeJpeg(MakeTestImage(21, 3)));
  for (int y = 0; y < back.height(); ++y) {
    const uchar* row = back.constScanLine(y);
    // Looks at the fourth byte of each pixel in memory, because QImage::pixel() reports RGB32
    // pixels as opaque whatever that byte holds.
    for (int x = 0; x < back.width(); ++x) ASSERT_EQ(row[4 * x + 3], 0xFF) << x << "," << y;
  }
}

TEST(JpegCodec, EncodesFromAnyImageFormat) {
  const QImage base = MakeTestImage(24, 16);
  for (const QImage::Format format :
       {QImage::Format_RGB888, QImage::Format_Indexed8, QImage::Format_ARGB32_Premultiplied}) {
    const QImage back = DecodeJpeg(EncodeJpeg(base.convertToFormat(format)));
    EXPECT_EQ(back.size(), base.size()) << "format " << format;
  }
}

TEST(JpegCodec, DecodesGreyCmykAndYcck) {
  // With inverted samples a channel comes out as colour x black / 255. For the mixed case, 200 x
  // 204 / 255 is 160, 100 x 204 / 255 is 80 and 50 x 204 / 255 is 40. The YCCK case goes in as
  // CMYK and libjpeg converts it before storing it.
  const struct {
    const char* name;
    J_COLOR_SPACE in;
    J_COLOR_SPACE stored;
    std::vector<unsigned char> sample;
    QRgb expected;
  } cases[] = {
      {"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, {77}, qRgb(77, 77, 77)},
      // Adobe CMYK is stored inverted: 255 is no ink.
      {"cmyk red", JCS_CMYK, JCS_CMYK, {255, 0, 0, 255}, qRgb(255, 0, 0)},
      {"cmyk grey", JCS_CMYK, JCS_CMYK, {255, 255, 255, 128}, qRgb(128, 128, 128)},
      {"cmyk mixed", JCS_CMYK, JCS_CMYK, {200, 100, 50, 204}, qRgb(160, 80, 40)},
      {"ycck blue", JCS_CMYK, JCS_YCCK, {0, 0, 255, 255}, qRgb(0, 0, 255)},
  };
  for (const auto& c : cases) {
    const QImage image = DecodeJpeg(RawJpeg(16, 8, c.in, c.stored, c.sample));
    ASSERT_EQ(image.size(), QSize(16, 8)) << c.name;
    EXPECT_EQ(image.format(), QImage::Format_RGB32) << c.name;
    EXPECT_LE(MaxChannelDifference(image.pixel(5, 5), c.expected), 3)
        << c.name << ": got " << std::hex << image.pixel(5, 5);
  }
}

TEST(JpegCodec, RefusesProgressiveDataOfAbsurdlyManyScans) {
  // 1 + 3 x 63 = 190 scans is a legal, if odd, file; 1 + 3 x 63 x 3 = 568 scans would each cost
  // a pass over the whole picture.
  EXPECT_EQ(DecodeJpeg(ManyScanJpeg(1)).size(), QSize(32, 16));
  // The picture is only 32 x 16, so neither its pixel count nor its memory can be the cause of the
  // refusal; the message must name the number of passes.
  EXPECT_NE(ErrorOf([] { DecodeJpeg(ManyScanJpeg(3)); }).find("больше проходов"),
            std::string::npos);
}

TEST(JpegCodec, IgnoresBytesAfterThePicture) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(30, 20));
  QByteArray withTail = jpeg;
  // The length is given because the text contains a zero byte that would otherwise end it. 24
  // characters, the three bytes 00 FF D8 and the literal's own closing zero make 28. The start
  // marker in the tail must not be taken for another picture.
  withTail.append("a scene block and a tail\0\xFF\xD8", 28);
  EXPECT_EQ(DecodeJpeg(withTail), DecodeJpeg(jpeg));
}

TEST(JpegCodec, ToleratesDataCutShort) {
  // Like any viewer, the decoder shows what it has; the rows that are missing come out grey.
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(64, 64));
  // The cut falls past the headers, so the size is known and only scan data is lost. Compare the
  // refusal of a file cut after 20 bytes, where no picture has been described yet.
  const QImage image = DecodeJpeg(jpeg.left(jpeg.size() * 2 / 3));
  EXPECT_EQ(image.size(), QSize(64, 64));
}

TEST(PictureDecoders, RefuseWhatTheyCannotRead) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(20, 10));
  const QByteArray bmp = EncodeBmp(MakeTestImage(20, 10));
  // `reason` is a fragment of the expected message, short enough in places to fit several endings
  // of a word. The large JPEG rows rest on a bound of pixels per byte: at 4096 pixels a byte,
  // 16384 x 16384 needs 65536 bytes. The 66000 bytes added behind the picture would be enough if
  // they were counted, so these rows show that they are not.
  const struct {
    const char* name;
    QByteArray data;
    bool jpegDecoder;
    const char* reason;
  } cases[] = {
      {"empty to JPEG", QByteArray(), true, "файл пуст"},
      {"BMP to JPEG", bmp, true, "это не файл JPEG"},
      {"JPEG header only", jpeg.left(20), true, "в данных JPEG нет картинки"},
      {"JPEG without frame", jpeg.left(2) + QByteArray("\xFF\xD9", 2), true,
       "в данных JPEG нет картинки"},
      // What libjpeg says in its own words is only the detail.
      {"JPEG with a reserved marker",
       jpeg.left(2) + QByteArray("\xFF\x02\x00\x04", 4) + "ab" + jpeg.mid(2), true,
       "данные JPEG повреждены (декодер: Unsupported marker type 0x02)"},
      {"empty to BMP", QByteArray(), false, "это не файл BMP"},
      {"JPEG to BMP", jpeg, false, "это не файл BMP"},
      {"BMP cut in its header", bmp.left(20), false, "обрывается"},
      {"BMP header size 4",
       [&] {
         QByteArray b = bmp;
         // Offset 14 holds the size of the info header. The lambda changes a copy, so the rows
         // after this one still get the intact `bmp`.
         le::PutU32(b.data() + 14, 4);
         return b;
       }(),
       false, "невозможн"},
      {"BMP width 0", BmpHeaderClaiming(0, 10), false, "невозможн"},
      {"BMP height 0", BmpHeaderClaiming(10, 0), false, "невозможн"},
      {"BMP without pixels", BmpHeaderClaiming(10, 10), false, "обрывается"},
      // Within the pixel limit, but 54 bytes must not set aside room for 768 MiB of pixels.
      {"BMP of 16384 x 16384 in 54 bytes", BmpHeaderClaiming(16384, 16384), false,
       "по заголовку в нём 805306368 байт пикселей, а есть только 0"},
      {"BMP one row short", bmp.left(bmp.size() - 2 * 60), false, "обрывается"},
      {"JPEG of 16384 x 16384 in a few hundred bytes", JpegClaiming(16384, 16384), true,
       "данных JPEG слишком мало для картинки 16384 × 16384 пикселей"},
      // What follows the picture (padding, a project's scene block) is no picture data.
      {"JPEG of 16384 x 16384 padded to 66 KB", JpegClaiming(16384, 16384) + QByteArray(66000, 0),
       true, "данных JPEG слишком мало для картинки 16384 × 16384 пикселей"},
      {"JPEG of 16384 x 16384 with 66 KB of markers after its end",
       JpegClaiming(16384, 16384) + QByteArray(66000, '\xFF'), true,
       "данных JPEG слишком мало для картинки 16384 × 16384 пикселей"},
  };
  for (const auto& c : cases) {
    const std::string error = DecodeError(c.data, c.jpegDecoder);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(PictureDecoders, RefuseOversizedHeadersBeforeAllocating) {
  // Were the size not checked first, these would ask for gigabytes, and fail otherwise. Past
  // the pixel count, a header must still be backed by the bytes behind it.
  const struct {
    const char* name;
    QByteArray data;
    bool jpegDecoder;
    const char* message;
  } cases[] = {
      {"BMP 70000 x 70000", BmpHeaderClaiming(70000, 70000), false,
       "картинка 70000 × 70000 пикселей больше предела в 4294967296 пикселей"},
      {"BMP top-down 70000 x 70000", BmpHeaderClaiming(70000, -70000), false,
       "картинка 70000 × 70000 пикселей больше предела в 4294967296 пикселей"},
      {"BMP one row over", BmpHeaderClaiming(65536, 65537), false,
       "картинка 65536 × 65537 пикселей больше предела"},
      {"BMP extreme", BmpHeaderClaiming(INT32_MAX, INT32_MIN), false, "больше предела"},
      {"BMP of an A0 scan in 54 bytes", BmpHeaderClaiming(20000, 14000), false, "обрывается"},
      {"JPEG 60000 x 60000", JpegClaiming(60000, 60000), true,
       "данных JPEG слишком мало для картинки 60000 × 60000 пикселей"},
      {"JPEG of an A0 scan in a few hundred bytes", JpegClaiming(20000, 14000), true,
       "данных JPEG слишком мало для картинки 20000 × 14000 пикселей"},
  };
  for (const auto& c : cases) {
    const std::string error = DecodeError(c.data, c.jpegDecoder);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(PictureDecoders, PicturesNeedTheMemoryForThemAndASurface) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  // The expected figures match 4 bytes a pixel plus 64 MiB, rounded up to a whole MiB. 20000 x
  // 14000 x 4 is about 1068.1 MiB, with 64 more 1132.1, so 1133 is enough and 1132 is not. A 10 x
  // 10 picture needs 65 for the same reason. When the free memory is unknown, nothing is refused.
  const struct {
    const char* name;
    std::int64_t width, height;
    std::optional<std::int64_t> available;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"the system cannot tell", 65535, 65535, std::nullopt, nullptr},
      {"A0 scan with room", 20000, 14000, 1133 * kMiB, nullptr},
      {"A0 scan a MiB short", 20000, 14000, 1132 * kMiB,
       "не хватает памяти для картинки 20000 × 14000 пикселей: нужно 1133 МБ, а свободно 1132 МБ"},
      {"a small picture on a full machine", 10, 10, 63 * kMiB, "нужно 65 МБ"},
      {"a small picture", 10, 10, 65 * kMiB, nullptr},
  };
  for (const auto& c : cases) {
    const std::string error =
        ErrorOf([&] { RequirePictureMemory(c.width, c.height, c.available); });
    if (c.refusal == nullptr) {
      // Comparing with an empty string, not just testing for one, makes gtest print the unexpected
      // message.
      EXPECT_EQ(error, "") << c.name;
    } else {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
    }
  }
  // This machine runs the tests, so it has some memory to spare, and tells how much.
  const std::optional<std::int64_t> here = AvailableMemory();
#if defined(__linux__)
  ASSERT_TRUE(here.has_value());
  EXPECT_GT(*here, 64 * kMiB);
  EXPECT_NO_THROW(RequirePictureMemory(100, 100, here));
#endif
}

TEST(PictureDecoders, BlankPageAtTheLowestQualityStillDecodes) {
  // As compressible as a real picture gets: far fewer pixels per byte than the refusal bound.
  QImage blank(2048, 2048, QImage::Format_RGB32);
  blank.fill(Qt::white);
  const QByteArray jpeg = EncodeJpeg(blank, 0);
  // 2048 x 2048 / 512 is 8192 bytes, so the file has fewer than 512 pixels a byte. This leaves a
  // wide margin below the 4096 pixels a byte at which the next test calls data too dense.
  EXPECT_GT(jpeg.size(), 2048 * 2048 / 512);
  EXPECT_EQ(DecodeJpeg(jpeg).size(), blank.size());
}

TEST(PictureDecoders, ArithmeticCodingAndRleMayDescribeLargePicturesInFewBytes) {
  // No byte bound holds for these; the pixel limit still does.
  const QByteArray jpeg = FlatArithmeticJpeg(2048, 2048);
  // Checks the premise first: the file must be under 1024 bytes for its 4194304 pixels. If it were
  // larger, the decode below would succeed under the byte bound as well and would prove nothing
  // about the exemption.
  ASSERT_LT(jpeg.size() * 4096, 2048 * 2048) << "denser than the bound would allow";
  EXPECT_EQ(DecodeJpeg(jpeg).size(), QSize(2048, 2048));
  EXPECT_EQ(DecodeBmp(Rle8BmpClaiming(2048, 2048)).size(), QSize(2048, 2048));
  // RLE is exempt from the byte bound but not from the pixel limit, one row over 65536 x 65536
  // here.
  EXPECT_NE(DecodeError(Rle8BmpClaiming(65536, 65537), false).find("больше предела"),
            std::string::npos);
}

TEST(PictureHeader, KindAndSizeWithoutThePixels) {
  const QImage image = MakeTestImage(30, 20);
  const QByteArray jpeg = EncodeJpeg(image);
  const struct {
    const char* name;
    QByteArray data;
    Picture::Kind kind;
    QSize size;
  } cases[] = {
      {"p.jpg", jpeg, Picture::Kind::Jpeg, {30, 20}},
      {"p.JPEG", jpeg + QByteArray("scene block and tail"), Picture::Kind::Jpeg, {30, 20}},
      {"p.bmp", EncodeBmp(image), Picture::Kind::Bitmap, {30, 20}},
      // 16384 x 16384 pixels are never set aside for the header.
      {"rle.bmp", Rle8BmpClaiming(16384, 16384), Picture::Kind::Bitmap, {16384, 16384}},
      {"arith.jpg", FlatArithmeticJpeg(4096, 4096), Picture::Kind::Jpeg, {4096, 4096}},
      // The bytes decide, not the name.
      {"jpeg-named.bmp", jpeg, Picture::Kind::Jpeg, {30, 20}},
      {"plan.png", EncodeBmp(image), Picture::Kind::Bitmap, {30, 20}},
  };
  for (const auto& c : cases) {
    // Uses the content for the kind and the header for the size, so a JPEG called .bmp and a BMP
    // called .png are reported as what they are, and a tail behind the data changes nothing.
    const PictureHeader h = ReadPictureHeader(c.name, c.data);
    EXPECT_EQ(h.kind, c.kind) << c.name;
    EXPECT_EQ(QSize(h.width, h.height), c.size) << c.name;
  }
}

TEST(PictureHeader, RefusesWhatTheDecoderRefusesBeforeItsPixels) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(20, 10));
  const struct {
    const char* name;
    QByteArray data;
  } cases[] = {
      {"empty.jpg", QByteArray()},
      {"cut.jpg", jpeg.left(20)},
      {"claims.jpg", JpegClaiming(16384, 16384) + QByteArray(66000, 0)},
      {"huge.jpg", JpegClaiming(60000, 60000)},
      {"nopixels.bmp", BmpHeaderClaiming(16384, 16384)},
      {"huge.bmp", BmpHeaderClaiming(70000, 70000)},
      {"zero.bmp", BmpHeaderClaiming(0, 10)},
      {"bits.bmp",
       [] {
         // The 64 extra bytes are more than a 2 x 2 picture of 7 bits a pixel would take, so the
         // file is not refused for being short and the bit count at offset 28 is the only thing
         // wrong with it.
         QByteArray b = BmpHeaderClaiming(2, 2) + QByteArray(64, 0);
         le::PutU16(b.data() + 28, 7);  // no such bit count
         return b;
       }()},
  };
  for (const auto& c : cases) {
    // The same bytes go through the header reader and through a full load, and the two messages
    // must be identical. A check added to one path but not to the other shows up here as a
    // difference in the text.
    const std::string header = ErrorOf([&] { ReadPictureHeader(c.name, c.data); });
    Picture p;
    const std::string load = ErrorOf([&] { p.LoadFromBytes(c.name, c.data); });
    EXPECT_FALSE(header.empty()) << c.name;
    if (std::string(c.name) == "bits.bmp") {
      // Qt's reader refuses the header and the data at different points, for different reasons.
      const std::string said = std::string("Не удалось открыть картинку «") + c.name +
                               "»: данные BMP не удаётся раскодировать";
      // Only the shared beginning is compared. substr(0, n) accepts a string shorter than n, so a
      // short or empty message fails the comparison and does not throw.
      EXPECT_EQ(header.substr(0, said.size()), said);
      EXPECT_EQ(load.substr(0, said.size()), said);
    } else {
      EXPECT_EQ(header, load) << c.name;
    }
  }
}

TEST(PictureDecoders, BmpWithoutTheLastRowsPaddingStillDecodes) {
  // 20 pixels of 3 bytes fill 60 bytes, a multiple of four: drop 1 byte of a 21-pixel row.
  const QImage image = MakeTestImage(21, 10);
  const QByteArray bmp = EncodeBmp(image);
  // 21 pixels take 63 bytes and are padded to 64, so the missing byte carries no colour. The check
  // for truncated data must count the last row without its padding.
  EXPECT_EQ(DecodeBmp(bmp.left(bmp.size() - 1)).size(), image.size());
}

TEST(PictureDecoders, PixelLimitIsInclusive) {
  const QImage image = MakeTestImage(30, 20);
  const QByteArray bmp = EncodeBmp(image);
  const QByteArray jpeg = EncodeJpeg(image);
  // 30 x 20 is exactly 600 pixels: a limit of 600 accepts the picture and 599 refuses it, in both
  // decoders.
  EXPECT_EQ(DecodeBmpWithLimit(bmp, 600).size(), image.size());
  EXPECT_EQ(DecodeJpegWithLimit(jpeg, 600).size(), image.size());
  EXPECT_THROW(DecodeBmpWithLimit(bmp, 599), PictureError);
  EXPECT_THROW(DecodeJpegWithLimit(jpeg, 599), PictureError);
}

TEST(BmpSuite, GoodFilesDecodeToTheirHeaderSize) {
  const std::filesystem::path dir = BmpSuiteDir("g");
  if (dir.empty()) GTEST_SKIP() << "the BMP suite is not at " << SETTLEMARK_TESTDATA;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const QByteArray bytes = ReadBytes(QString::fromStdString(entry.path().string()));
    // A 14-byte file header and the 12-byte core header make 26, the smallest file whose size
    // fields can be read below.
    ASSERT_GE(bytes.size(), 26) << entry.path();
    const char* p = bytes.constData();
    // The old core header stores width and height as unsigned 16-bit values at 18 and 20. The
    // longer headers store them as signed 32-bit values at 18 and 22, where a negative height only
    // means top-down, hence the abs().
    const bool core = le::GetU32(p + 14) == 12;
    const int width = core ? le::GetU16(p + 18) : le::GetI32(p + 18);
    const int height = core ? le::GetU16(p + 20) : std::abs(le::GetI32(p + 22));
    QImage image;
    EXPECT_NO_THROW(image = DecodeBmp(bytes)) << entry.path();
    // If the decoder threw, `image` is still null and this fails too, so the size is reported
    // along with the exception.
    EXPECT_EQ(image.size(), QSize(width, height)) << entry.path();
    ++files;
  }
  // An empty directory would otherwise pass without having tested a single file.
  EXPECT_GT(files, 0);
}

TEST(BmpSuite, BadFilesAreRefusedOrDecodedWithoutHarm) {
  const std::filesystem::path dir = BmpSuiteDir("b");
  if (dir.empty()) GTEST_SKIP() << "the BMP suite is not at " << SETTLEMARK_TESTDATA;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const QByteArray bytes = ReadBytes(QString::fromStdString(entry.path().string()));
    // Both outcomes are allowed for a malformed file, but each has conditions: a decoded image
    // must be non-null and within the pixel limit, and a refusal must carry a message of more than
    // ten bytes. An exception of another type still fails the test.
    try {
      const QImage image = DecodeBmp(bytes);
      EXPECT_FALSE(image.isNull()) << entry.path();
      // One factor is widened before multiplying, as the product of two ints can overflow.
      EXPECT_LE(std::int64_t{image.width()} * image.height(), kMaxPicturePixels);
    } catch (const PictureError& e) {
      EXPECT_GT(std::string(e.what()).size(), 10u) << entry.path();
    }
    ++files;
  }
  EXPECT_GT(files, 0);
  const QByteArray big = ReadBytes(QString::fromStdString((dir / "reallybig.bmp").string()));
  // This sample is optional: no bytes means the check is left out.
  if (!big.isEmpty()) {
    EXPECT_NE(ErrorOf([&] { DecodeBmp(big); }).find("больше предела"), std::string::npos);
  }
}

// gtest builds a new fixture for each test, so each gets its own temporary directory and file
// names can be reused between tests. QTemporaryDir removes the directory when the fixture is
// destroyed.
class PictureLoad : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  QTemporaryDir dir_;
};

TEST_F(PictureLoad, JpegKeepsEveryByteOfItsFile) {
  QByteArray bytes = EncodeJpeg(MakeTestImage(40, 30));
  bytes.append("and whatever followed it");
  ASSERT_TRUE(WriteBytes(Path("plan.JPG"), bytes));
  Picture picture;
  picture.LoadFromFile(Path("plan.JPG"));
  EXPECT_EQ(picture.kind(), Picture::Kind::Jpeg);
  EXPECT_FALSE(picture.empty());
  EXPECT_EQ(picture.width(), 40);
  EXPECT_EQ(picture.height(), 30);
  // The source must be the file's own bytes, tail included. Encoding the decoded image again would
  // lose quality and drop the tail.
  EXPECT_EQ(picture.jpegSource(), bytes);
}

TEST_F(PictureLoad, BmpBecomesABitmap) {
  const QImage image = MakeTestImage(9, 4);
  ASSERT_TRUE(WriteBytes(Path("plan.bmp"), EncodeBmp(image)));
  Picture picture;
  picture.LoadFromFile(Path("plan.bmp"));
  EXPECT_EQ(picture.kind(), Picture::Kind::Bitmap);
  // BMP is lossless, so the image has to match exactly. Its file bytes are not kept as a JPEG
  // source.
  EXPECT_EQ(picture.image(), image);
  EXPECT_TRUE(picture.jpegSource().isEmpty());
}

// The name says nothing about the decoder: a JPEG saved under a BMP name, or under any name a
// file dialog offers, is still a JPEG.
TEST_F(PictureLoad, TheContentChoosesTheDecoderWhateverTheName) {
  const QImage image = MakeTestImage(12, 7);
  const QByteArray jpeg = EncodeJpeg(image);
  const QByteArray bmp = EncodeBmp(image);
  const struct {
    const char* name;
    const QByteArray& bytes;
    Picture::Kind kind;
  } cases[] = {
      {"jpeg.bmp", jpeg, Picture::Kind::Jpeg}, {"jpeg.dib", jpeg, Picture::Kind::Jpeg},
      {"jpeg", jpeg, Picture::Kind::Jpeg},     {"bmp.jpg", bmp, Picture::Kind::Bitmap},
      {"bmp.jpe", bmp, Picture::Kind::Bitmap}, {"bmp.jfif", bmp, Picture::Kind::Bitmap},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteBytes(Path(c.name), c.bytes));
    Picture picture;
    picture.LoadFromFile(Path(c.name));
    EXPECT_EQ(picture.kind(), c.kind) << c.name;
    EXPECT_EQ(picture.image().size(), image.size()) << c.name;
  }
  EXPECT_EQ(DecoderForContent(jpeg), PictureCodec::Jpeg);
  EXPECT_EQ(DecoderForContent(bmp), PictureCodec::Bmp);
  // Near misses: nothing at all, half of each signature, FF followed by the wrong marker,
  // lower-case letters and another image format. None of them contains a zero byte, so building
  // the QByteArray from a plain C string keeps them whole.
  for (const char* other : {"", "B", "\xFF", "\xFF\xD9", "bm", "\x89PNG\r\n", "my picture."}) {
    EXPECT_EQ(DecoderForContent(QByteArray(other)), PictureCodec::None) << other;
  }
}

TEST_F(PictureLoad, FailuresLeaveAnEmptyBitmapAndSayWhy) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(8, 8));
  // The files fail at different stages. The text has no known signature and is turned away before
  // a decoder is chosen, the other two start with a valid signature and fail inside their decoder,
  // and missing.jpg is never written, so the opening itself fails.
  ASSERT_TRUE(WriteBytes(Path("text.jpg"), "\xD0\x92 plain text"));
  ASSERT_TRUE(WriteBytes(Path("broken.jpg"), "\xFF\xD8 nothing more"));
  ASSERT_TRUE(WriteBytes(Path("broken.bmp"), "BM and nothing more"));
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"text.jpg", "это не картинка BMP или JPEG"},
      {"broken.jpg", "в данных JPEG нет картинки"},
      {"broken.bmp", "BMP"},
      {"missing.jpg", "нет такого файла или папки"},
  };
  for (const auto& c : cases) {
    Picture picture;
    // The picture starts out holding a JPEG, so the checks below show that a failed load discards
    // both the old image and its source. The kind ends as Bitmap, unlike after Clear(), which
    // gives None.
    picture.AssignJpeg(jpeg, DecodeJpeg(jpeg));  // something to lose
    const std::string error = ErrorOf([&] { picture.LoadFromFile(Path(c.name)); });
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(picture.kind(), Picture::Kind::Bitmap) << c.name;
    EXPECT_TRUE(picture.empty()) << c.name;
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.height(), 0);
    EXPECT_TRUE(picture.jpegSource().isEmpty());
  }
}

// Where a picture's own data ends decides whether the bytes behind it are a lost scene.
TEST(PictureDataEnd, FindsTheEndOfTheJpegAndBmpData) {
  const QByteArray jpeg = EncodeJpeg(MakeTestImage(20, 10), 80);
  // An APP1 segment holding a whole thumbnail JPEG, whose end marker is not the file's.
  QByteArray withThumbnail = jpeg.left(2);
  const QByteArray thumbnail = EncodeJpeg(MakeTestImage(4, 4), 50);
  // A JPEG segment length counts its own two bytes but not the marker, hence the + 2. It is a
  // 16-bit value, so the thumbnail has to stay small, here 4 x 4 pixels.
  const int length = static_cast<int>(thumbnail.size()) + 2;
  withThumbnail.append("\xFF\xE1");
  withThumbnail.append(static_cast<char>(length >> 8));
  withThumbnail.append(static_cast<char>(length & 0xFF));
  withThumbnail.append(thumbnail);
  // The start marker was copied with the first two bytes, so it is skipped here.
  withThumbnail.append(jpeg.mid(2));
  // Makes sure the assembled file is a valid JPEG before it is used to judge where JPEG data ends.
  ASSERT_EQ(DecodeJpeg(withThumbnail).size(), QSize(20, 10));
  const QByteArray bmp = EncodeBmp(MakeTestImage(5, 3));  // rows of 15 bytes and 1 of padding
  // 8 bytes and 13 characters make 21. Without the length the text would end at its second byte, a
  // zero.
  const QByteArray block("\x05\x00\x00\x00\x02\x00\x00\x00 half a scene", 21);
  // `end` is the offset just past the picture's data, or nothing when no end can be found. The BMP
  // has three rows of 16 bytes after 54 of header, 102 in all. With its last padding byte missing
  // the end is 101, the length of the file, and not the 102 that the header implies.
  const struct {
    const char* what;
    QByteArray file;
    std::optional<std::size_t> end;
  } cases[] = {
      {"plain JPEG", jpeg, jpeg.size()},
      {"JPEG and more", jpeg + block, jpeg.size()},
      {"JPEG with a thumbnail", withThumbnail + block, withThumbnail.size()},
      {"JPEG cut inside its scan", jpeg.left(jpeg.size() - 20), std::nullopt},
      {"plain BMP", bmp, bmp.size()},
      {"BMP and more", bmp + block, bmp.size()},
      {"BMP without the last padding", bmp.left(bmp.size() - 1), bmp.size() - 1},
      {"text", "\xD0\x92 plain text", std::nullopt},
      {"nothing", QByteArray(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PictureDataEnd(
                  std::string_view(c.file.constData(), static_cast<std::size_t>(c.file.size()))),
              c.end)
        << c.what;
  }
}

// The scan of a large plan is looked through sixteen bytes at a time: its stuffed FF bytes and
// restart markers, wherever they fall in those sixteen, are data, and its end is found.
TEST(PictureDataEnd, FindsTheEndOfAScanDenseWithStuffedBytesAndRestarts) {
  LibjpegInput input;
  input.width = 96;
  input.height = 64;
  // A fixed seed gives the same picture on each run. The unsigned arithmetic wraps by definition,
  // and the top byte is used because the low bits of such a generator repeat quickly.
  std::uint32_t noise = 12345;
  input.fillRow = [&](int, unsigned char* row) {
    for (int i = 0; i < input.width * 3; ++i) {
      noise = noise * 1103515245u + 12345u;
      row[i] = static_cast<unsigned char>(noise >> 24);
    }
  };
  input.configure = [](jpeg_compress_struct& cinfo) {
    // Noise at full quality gives a long scan with many FF bytes, each of which JPEG follows with
    // 00 so that it cannot be read as a marker.
    jpeg_set_quality(&cinfo, 100, TRUE);
    // Writes a restart marker between rows of blocks. The markers cycle from FF D0 to FF D7, and a
    // scan of 64 rows is long enough to reach FF D2, which is checked below.
    cinfo.restart_in_rows = 1;
  };
  const QByteArray jpeg = WriteWithLibjpeg(input);
  ASSERT_GT(jpeg.count("\xFF\x00"), 100);
  ASSERT_GT(jpeg.count("\xFF\xD2"), 0);
  const QByteArray block("\x05\x00\x00\x00\x02\x00\x00\x00 half a scene", 21);
  // Seventeen paddings, 0 to 16, go through all sixteen alignments and return to the first.
  for (int pad = 0; pad < 17; ++pad) {
    // A comment of `pad` bytes moves the scan by as many against the sixteen.
    QByteArray file = jpeg.left(2);
    file.append("\xFF\xFE");
    file.append('\0');
    // The length of the comment segment includes its own two bytes, so it runs from 2 to 18 and
    // the high byte written before it can stay zero.
    file.append(static_cast<char>(pad + 2));
    file.append(QByteArray(pad, 'c'));
    file.append(jpeg.mid(2));
    const auto endOf = [](const QByteArray& f) {
      return PictureDataEnd(std::string_view(f.constData(), static_cast<std::size_t>(f.size())));
    };
    EXPECT_EQ(endOf(file + block), file.size()) << pad;
    // Without the two bytes of the end marker there is no end to report. Stuffed bytes or restart
    // markers mistaken for one would give a value here.
    EXPECT_EQ(endOf(file.left(file.size() - 2)), std::nullopt) << pad;
  }
}

// A picture holds one source at a time: bytes left from an earlier one would be written into
// the next saved project.
TEST(PictureState, EveryAssignmentDropsTheEarlierSource) {
  Picture picture;
  // One object goes through all the assignments in turn, because what matters is what the previous
  // state leaves behind. Undecoded bytes come without an image, so the picture counts as empty
  // although it holds data.
  picture.AssignUndecoded("picture part");
  EXPECT_TRUE(picture.empty());
  picture.AssignJpeg("bytes", MakeTestImage(2, 2));
  EXPECT_TRUE(picture.undecodedSource().isEmpty());
  picture.AssignBitmap(MakeTestImage(3, 3));
  EXPECT_TRUE(picture.jpegSource().isEmpty());
  picture.AssignUndecoded("picture part");
  picture.Clear();
  EXPECT_TRUE(picture.undecodedSource().isEmpty());
  EXPECT_EQ(picture.kind(), Picture::Kind::None);
}

// A null image has no size to put into a header, so both encoders must throw and not return a file
// without pixels.
TEST(PictureEncoders, RefuseAnEmptyImage) {
  EXPECT_THROW(EncodeBmp(QImage()), PictureError);
  EXPECT_THROW(EncodeJpeg(QImage()), PictureError);
}
