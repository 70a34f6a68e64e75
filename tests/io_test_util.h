#pragma once
// Small helpers shared by the picture and project file tests.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <filesystem>

#ifndef SETTLEMARK_TESTDATA
#define SETTLEMARK_TESTDATA ""
#endif

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A colour field. Unless `smooth`, it has steep gradients and sharp-edged squares of 8 pixels;
// smooth, every channel changes by at most one step a pixel.
inline QImage MakeTestImage(int width, int height, bool smooth = false) {
  QImage image(width, height, QImage::Format_RGB32);
  const auto wave = [](int v) { return 60 + std::abs(v % 256 - 128); };
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      if (smooth) {
        row[x] = qRgb(wave(x), wave(y + 50), wave(x + y + 100));
      } else {
        const int r = width > 1 ? 40 + 180 * x / (width - 1) : 90;
        const int g = height > 1 ? 30 + 200 * y / (height - 1) : 120;
        row[x] = qRgb(r, g, (x / 8 + y / 8) % 2 ? 200 : 60);
      }
    }
  }
  return image;
}

// Tiles of 16 x 16 pixels, each of its own flat colour: at 1/8 every decoded pixel lies inside
// one tile and must come out in its colour, and colour sampled at half rate is flat in each of
// its blocks.
inline QImage MakeTiles(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int tx = x / 16, ty = y / 16;
      image.setPixel(x, y, qRgb(30 + tx * 23 % 200, 40 + ty * 37 % 200, 60 + (tx + ty) * 11 % 180));
    }
  }
  return image;
}

// The BMP suite beside the project's clone, or an empty path when it is not there.
inline std::filesystem::path BmpSuiteDir(const char* sub) {
  const std::filesystem::path dir = std::filesystem::path(SETTLEMARK_TESTDATA) / "bmpsuite" / sub;
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}
