// Writes small valid inputs for the fuzz targets into DIR/fuzz_picture_decoders and
// DIR/fuzz_project_reader. Usage: make_fuzz_seeds DIR

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/CyclesFormat.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/ProjectFormat.h"
#include "tests/libjpeg_writer.h"

namespace {

QImage Plan(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Dark lines run down each fourth column and across each fifth row; between them the colour
      // shifts with x and y, so pixel (1, 1) is (241, 230, 203). Red would go below zero from x =
      // 28 on, where qRgb keeps only the low byte; the plans made here are at most 17 wide.
      image.setPixel(
          x, y,
          (x % 4 == 0 || y % 5 == 0) ? qRgb(20, 20, 20) : qRgb(250 - 9 * x, 230, 200 + 3 * y));
    }
  }
  return image;
}

// JPEG variants our encoder never writes: progressive, grey and CMYK.
QByteArray LibJpeg(int width, int height, int components, J_COLOR_SPACE space, bool progressive) {
  LibjpegInput input;
  input.width = width;
  input.height = height;
  input.components = components;
  input.space = space;
  // Both lambdas capture by reference, so `input` must not outlive this call. Samples wrap at 256:
  // i = 35 in row 9 gives 245 + 117 = 362, stored as 106.
  input.fillRow = [&](int y, unsigned char* row) {
    for (int i = 0; i < width * components; ++i)
      row[i] = static_cast<unsigned char>(i * 7 + y * 13);
  };
  input.configure = [&](jpeg_compress_struct& cinfo) {
    jpeg_set_quality(&cinfo, 80, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
  };
  return WriteWithLibjpeg(input);
}

// A BMP as Qt writes it, for the palette and bit-depth variants.
QByteArray QtBmp(const QImage& image) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  // A buffer has no file name to take the format from, so it is named here.
  image.save(&buffer, "BMP");
  return out;
}

// With `cycles`, two measurement cycles lie between the picture and the block.
QByteArray Project(const QByteArray& picture, bool cycles = false) {
  const std::vector<TLine> lines = {{1, 2, 30, 40, 10, 255, -1.0, 2.5},
                                    {5, 5, 6, 6, 2, 65535, 3, 4}};
  const std::vector<TCircle> circles = {{10, 20, 5, 255, -1.0}, {-3, 7, 2, 33023, 7.5}};
  const std::vector<TOurLabel> labels = {{4, 5, "", 8, 0},
                                         {6, 7, "\xCE\xF1\xE0\xE4\xEA\xE0", 12, 255}};
  QByteArray out = picture;
  if (cycles) {
    Cycles c;
    // The inner index of the rows below is the cycle. Column `current` (1) repeats the settlements
    // of the figures above: −1 and 7.5 for the circles, (−1, 2.5) and (3, 4) for the lines. Keep
    // the two in step when changing either.
    c.list = {{2461000, "first"}, {2461030, ""}};
    c.current = 1;
    c.circleRows = {{1.0, -1.0}, {2.0, 7.5}};
    c.lineRows = {{{0.5, 1.5}, {-1.0, 2.5}}, {{3, 4}, {3, 4}}};
    AppendCyclesExtension(out, c, lines, circles);
  }
  AppendSceneBlock(out, {lines, circles, labels},
                   SceneSettings{7, 3, 65535, -2, 9, 12.5, 0.5, 0.25});
  // The tail stores where the block starts, computed before the tail itself is added: all bytes so
  // far less the block's. Without picture and cycles that is 0; with cycles it points behind them,
  // not at them.
  AppendProjectTail(
      out, static_cast<std::int32_t>(out.size() - SceneBlockSize({lines, circles, labels})));
  return out;
}

// False when the file cannot be opened or takes fewer bytes than given; an existing seed is
// overwritten.
bool Write(const QDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  // mkpath also succeeds for a directory that already exists, so a second run works.
  if (!root.mkpath("fuzz_picture_decoders") || !root.mkpath("fuzz_project_reader")) return 1;
  const QDir pictures(root.filePath("fuzz_picture_decoders"));
  const QDir projects(root.filePath("fuzz_project_reader"));

  const QByteArray bmp = EncodeBmp(Plan(7, 5));
  const QByteArray jpeg = EncodeJpeg(Plan(16, 8), 90);
  // The odd widths make BMP rows need padding to four bytes: 9 palette pixels take 12 bytes, 17
  // mono pixels take 4.
  const struct {
    const char* name;
    QByteArray bytes;
  } pictureSeeds[] = {
      {"rgb24.bmp", bmp},
      {"pal8.bmp", QtBmp(Plan(9, 4).convertToFormat(QImage::Format_Indexed8))},
      {"mono.bmp", QtBmp(Plan(17, 3).convertToFormat(QImage::Format_Mono))},
      {"baseline.jpg", jpeg},
      {"progressive.jpg", LibJpeg(12, 10, 3, JCS_RGB, true)},
      {"grey.jpg", LibJpeg(9, 9, 1, JCS_GRAYSCALE, false)},
      {"cmyk.jpg", LibJpeg(8, 8, 4, JCS_CMYK, false)},
  };
  // The last seed has neither block nor tail.
  const struct {
    const char* name;
    QByteArray bytes;
  } projectSeeds[] = {
      {"bmp-project", Project(bmp)},
      {"jpeg-project", Project(jpeg)},
      {"bare-project", Project(QByteArray())},
      {"jpeg-project-cycles", Project(jpeg, true)},
      {"bmp-project-cycles", Project(bmp, true)},
      {"plain-bmp", bmp},
  };
  bool ok = true;
  // Write stands before `ok`, so one failure does not keep the remaining seeds from being written.
  for (const auto& s : pictureSeeds) ok = Write(pictures, s.name, s.bytes) && ok;
  for (const auto& s : projectSeeds) ok = Write(projects, s.name, s.bytes) && ok;
  return ok ? 0 : 1;
}
