#include "platform/widgets/ReducedSurface.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "core/Os.h"

namespace {

// The surface span [start, end) that each of `n` control pixels covers out of `total`.
void Spans(int total, int n, std::vector<int>& start, std::vector<int>& end) {
  start.resize(static_cast<std::size_t>(n));
  end.resize(static_cast<std::size_t>(n));
  for (int c = 0; c < n; ++c) {
    const auto i = static_cast<std::size_t>(c);
    start[i] = static_cast<int>(std::int64_t{c} * total / n);
    end[i] = std::max(static_cast<int>((std::int64_t{c} + 1) * total / n), start[i] + 1);
  }
}

// The first control pixel whose span ends after `from`, and the one past the last whose span
// starts before `to`: the ones that cover any of [from, to). Spans only grow from left to right.
std::pair<int, int> Covering(const std::vector<int>& start, const std::vector<int>& end, int from,
                             int to) {
  const auto first = std::upper_bound(end.begin(), end.end(), from) - end.begin();
  const auto last = std::lower_bound(start.begin(), start.end(), to) - start.begin();
  return {static_cast<int>(first), static_cast<int>(last)};
}

// Below this many surface pixels a thread costs more than it saves.
constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 21;

}  // namespace

void ReducedSurface::Rebuild(const QImage& surface, QSize control) {
  surface_ = surface.size();
  if (surface.isNull() || control.isEmpty() || surface.format() != QImage::Format_RGB32) {
    image_ = QImage();
    return;
  }
  if (image_.size() != control) {
    image_ = QImage(control, QImage::Format_RGB32);
    if (image_.isNull()) return;  // out of memory: the caller shows the surface as it is
  }
  Spans(surface.width(), control.width(), columnStart_, columnEnd_);
  Spans(surface.height(), control.height(), rowStart_, rowEnd_);
  Average(surface, 0, control.width(), 0, control.height());
}

void ReducedSurface::Update(const QImage& surface, const QRect& changed) {
  if (image_.isNull() || surface.size() != surface_) return;
  const QRect r = changed.intersected(surface.rect());
  if (r.isEmpty()) return;
  const auto [c0, c1] = Covering(columnStart_, columnEnd_, r.left(), r.right() + 1);
  const auto [r0, r1] = Covering(rowStart_, rowEnd_, r.top(), r.bottom() + 1);
  if (c0 < c1 && r0 < r1) Average(surface, c0, c1, r0, r1);
}

void ReducedSurface::Average(const QImage& surface, int c0, int c1, int r0, int r1) {
  const std::int64_t pixels =
      std::int64_t{columnEnd_[static_cast<std::size_t>(c1 - 1)] -
                   columnStart_[static_cast<std::size_t>(c0)]} *
      (rowEnd_[static_cast<std::size_t>(r1 - 1)] - rowStart_[static_cast<std::size_t>(r0)]);
  const int cores = UsableCores();
  const int threads = static_cast<int>(
      std::clamp<std::int64_t>(pixels / kPixelsPerThread, 1, std::min(cores, r1 - r0)));
  // Taken once here: a write through scanLine() may copy a shared image, which is no step for
  // several threads at once.
  uchar* const bits = image_.bits();
  if (threads == 1) {
    AverageRows(surface, bits, c0, c1, r0, r1);
    return;
  }
  // Bands of control rows read disjoint surface rows and write disjoint image rows.
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  const int rows = r1 - r0;
  for (int t = 1; t < threads; ++t) {
    const int from = r0 + static_cast<int>(std::int64_t{rows} * t / threads);
    const int to = r0 + static_cast<int>(std::int64_t{rows} * (t + 1) / threads);
    helpers.emplace_back(
        [this, &surface, bits, c0, c1, from, to] { AverageRows(surface, bits, c0, c1, from, to); });
  }
  AverageRows(surface, bits, c0, c1, r0, r0 + rows / threads);
  for (std::thread& h : helpers) h.join();
}

void ReducedSurface::AverageRows(const QImage& surface, uchar* bits, int c0, int c1, int r0,
                                 int r1) {
  const auto columns = static_cast<std::size_t>(c1 - c0);
  // Per control column the channel sums of the current control row: one pass over each
  // surface row adds its pixels in.
  std::vector<std::uint64_t> blue(columns), green(columns), red(columns);
  for (int r = r0; r < r1; ++r) {
    std::fill(blue.begin(), blue.end(), 0);
    std::fill(green.begin(), green.end(), 0);
    std::fill(red.begin(), red.end(), 0);
    const int y0 = rowStart_[static_cast<std::size_t>(r)];
    const int y1 = rowEnd_[static_cast<std::size_t>(r)];
    for (int y = y0; y < y1; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(surface.constScanLine(y));
      for (std::size_t k = 0; k < columns; ++k) {
        const auto c = static_cast<std::size_t>(c0) + k;
        // A row of one span holds at most 32767 pixels: 32 bits hold its sums.
        std::uint32_t b = 0, g = 0, rd = 0;
        for (int x = columnStart_[c]; x < columnEnd_[c]; ++x) {
          const QRgb p = line[x];
          b += p & 0xFFU;
          g += (p >> 8) & 0xFFU;
          rd += (p >> 16) & 0xFFU;
        }
        blue[k] += b;
        green[k] += g;
        red[k] += rd;
      }
    }
    auto* out = reinterpret_cast<QRgb*>(bits + image_.bytesPerLine() * r) + c0;
    for (std::size_t k = 0; k < columns; ++k) {
      const auto c = static_cast<std::size_t>(c0) + k;
      const std::uint64_t area =
          static_cast<std::uint64_t>(columnEnd_[c] - columnStart_[c]) * (y1 - y0);
      const auto mean = [area](std::uint64_t sum) {
        return static_cast<int>((sum + area / 2) / area);
      };
      out[k] = qRgb(mean(red[k]), mean(green[k]), mean(blue[k]));
    }
  }
}
