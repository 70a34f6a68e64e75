#pragma once
// A synthetic scanned plan for the file benchmarks: white paper, walls on a grid, tinted rooms,
// hatching and a little scanner noise, so that it compresses like a real plan does.

#include <QImage>
#include <algorithm>
#include <cstdint>

inline QImage MakeBenchPlan(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  std::uint32_t noise = 2463534242u;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const int roomY = y / 450;
    const bool wallRow = y % 450 < 4;
    for (int x = 0; x < width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int grain = static_cast<int>(noise & 7) - 4;
      const int roomX = x / 600;
      int r = 250, g = 250, b = 246;
      if ((roomX + roomY) % 3 == 1) {  // a tinted room
        r = 236;
        g = 244;
        b = 226;
      } else if ((roomX * 7 + roomY) % 5 == 2 && (x + y) % 24 < 2) {  // hatching
        r = g = b = 120;
      }
      if (x % 60 == 0 || y % 60 == 0) r = g = b = 205;  // the thin drawing grid
      if (wallRow || x % 600 < 4) r = g = b = 25;       // walls
      row[x] = qRgb(std::clamp(r + grain, 0, 255), std::clamp(g + grain, 0, 255),
                    std::clamp(b + grain, 0, 255));
    }
  }
  return image;
}
