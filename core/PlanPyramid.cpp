#include "core/PlanPyramid.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

#include "core/Os.h"

namespace {

// Below this side a level would hold too few pixels to be worth reading.
constexpr int kSmallestSide = 32;

// How many pixels of the plan's side of `planSide` pixel `i` of a level of reduction `f` covers.
int Covered(std::int64_t i, int f, int planSide) {
  return static_cast<int>(std::min<std::int64_t>(f, planSide - i * f));
}

// The mean of `sum` over `weight` plan pixels, rounded; a pixel that covers all it can covers a
// power of two, whose division is a shift.
std::uint64_t Mean(std::uint64_t sum, std::uint64_t weight) {
  if ((weight & (weight - 1)) == 0) {
    const int shift = __builtin_ctzll(weight);
    return (sum + (weight >> 1)) >> shift;
  }
  return (sum + weight / 2) / weight;
}

// Level rows [r0, r1) of `out`, each pixel the mean of the `step` x `step` pixels of `in` below
// it, where a pixel of `in` stands for covered(in) plan pixels each way.
void Reduce(const QImage& in, int inFactor, QImage& out, int step, QSize plan, int r0, int r1) {
  const int inW = in.width();
  const int inH = in.height();
  const int outW = out.width();
  const uchar* const inBits = in.constBits();
  const qsizetype inLine = in.bytesPerLine();
  uchar* const outBits = out.bits();
  const qsizetype outLine = out.bytesPerLine();
  // Plan pixels per pixel of `in` across: all but the last column stand for inFactor.
  std::vector<std::uint64_t> wx(static_cast<std::size_t>(inW));
  for (int i = 0; i < inW; ++i) {
    wx[static_cast<std::size_t>(i)] =
        static_cast<std::uint64_t>(Covered(i, inFactor, plan.width()));
  }
  std::vector<std::uint64_t> red(static_cast<std::size_t>(outW)), green(red.size()),
      blue(red.size()), n(red.size());
  // The plan itself: every pixel stands for one, and each output pixel adds whole runs of
  // `step` of them; only the last may be short.
  const bool plain = inFactor == 1;
  for (int r = r0; r < r1; ++r) {
    std::fill(red.begin(), red.end(), 0);
    std::fill(green.begin(), green.end(), 0);
    std::fill(blue.begin(), blue.end(), 0);
    std::fill(n.begin(), n.end(), 0);
    for (int j = r * step; j < std::min((r + 1) * step, inH); ++j) {
      const uchar* row = inBits + inLine * j;
      const auto wy = static_cast<std::uint64_t>(Covered(j, inFactor, plan.height()));
      for (int c = 0; c < outW; ++c) {
        const int i0 = c * step;
        const int i1 = std::min(i0 + step, inW);
        const auto k = static_cast<std::size_t>(c);
        if (plain) {
          std::uint32_t b = 0, g = 0, rd = 0;
          for (int i = i0; i < i1; ++i) {
            b += row[4 * i];
            g += row[4 * i + 1];
            rd += row[4 * i + 2];
          }
          blue[k] += b;
          green[k] += g;
          red[k] += rd;
          n[k] += static_cast<std::uint64_t>(i1 - i0);
          continue;
        }
        for (int i = i0; i < i1; ++i) {
          const std::uint64_t w = wy * wx[static_cast<std::size_t>(i)];
          blue[k] += w * row[4 * i];
          green[k] += w * row[4 * i + 1];
          red[k] += w * row[4 * i + 2];
          n[k] += w;
        }
      }
    }
    auto* o = reinterpret_cast<QRgb*>(outBits + outLine * r);
    for (std::size_t c = 0; c < n.size(); ++c) {
      const std::uint64_t m = n[c];
      o[c] = m == 0 ? qRgb(0, 0, 0)
                    : qRgb(static_cast<int>(Mean(red[c], m)), static_cast<int>(Mean(green[c], m)),
                           static_cast<int>(Mean(blue[c], m)));
    }
  }
}

// One level of reduction `step` below `in`, in bands of rows on threads of their own where the
// machine has them: the level's rows are each worked out alone.
QImage Reduced(const QImage& in, int inFactor, int step, QSize plan) {
  QImage out((in.width() + step - 1) / step, (in.height() + step - 1) / step, QImage::Format_RGB32);
  if (out.isNull()) return out;
  // Taken once: a write through scanLine() may copy a shared image, which is no step for two
  // threads at once.
  out.bits();
  const int rows = out.height();
  constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 22;
  constexpr int kMaxThreads = 8;
  const int cores = UsableCores();
  const int threads = static_cast<int>(
      std::clamp<std::int64_t>(std::int64_t{in.width()} * in.height() / kPixelsPerThread, 1,
                               std::min({cores, kMaxThreads, rows})));
  const auto bandTop = [&](int t) { return static_cast<int>(std::int64_t{rows} * t / threads); };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<std::size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
      helpers.emplace_back(
          [&, t] { Reduce(in, inFactor, out, step, plan, bandTop(t), bandTop(t + 1)); });
    }
  } catch (const std::exception&) {
    // No thread to spare: the bands without one are worked out here.
    for (int t = static_cast<int>(helpers.size()) + 1; t < threads; ++t) {
      Reduce(in, inFactor, out, step, plan, bandTop(t), bandTop(t + 1));
    }
  }
  Reduce(in, inFactor, out, step, plan, 0, bandTop(1));
  for (std::thread& h : helpers) h.join();
  return out;
}

}  // namespace

PlanPyramid::PlanPyramid(const QImage& plan) {
  if (plan.format() != QImage::Format_RGB32) return;
  const QSize size = plan.size();
  QImage below = plan;
  int factor = 1;
  int step = 4;
  while (std::max(below.width(), below.height()) / step >= kSmallestSide) {
    QImage next = Reduced(below, factor, step, size);
    if (next.isNull()) return;  // out of memory: the levels so far serve
    factor *= step;
    step = 2;
    levels_.push_back(next);
    below = std::move(next);
  }
}

std::int64_t PlanPyramid::Bytes() const {
  std::int64_t bytes = 0;
  for (const QImage& l : levels_) bytes += l.sizeInBytes();
  return bytes;
}

namespace {

// Below this many source pixels read a thread costs more than it saves.
constexpr std::int64_t kReadsPerThread = std::int64_t{1} << 20;
constexpr int kMaxAveragingThreads = 8;

// For each target pixel along one side, the source pixels it reads and their weights: the
// length, in plan pixels, that the pixel's share of the surface has in common with each.
struct Taps {
  std::vector<int> first;  // per target pixel, its first entry in index/weight, and one more
  std::vector<int> index;
  std::vector<float> weight;
};

// Target pixels [from, to) of scale `s` over a plan at `at` whose side has `planSide` pixels,
// read from a level of reduction `f`.
Taps MakeTaps(int from, int to, double s, double at, int planSide, int f) {
  Taps t;
  t.first.reserve(static_cast<std::size_t>(to - from + 1));
  const int levelSide = (planSide + f - 1) / f;
  for (int c = from; c < to; ++c) {
    t.first.push_back(static_cast<int>(t.index.size()));
    // The pixel's share of the plan, in plan pixels, cut to the plan.
    const double u0 = std::max(c / s - at, 0.0);
    const double u1 = std::min((c + 1) / s - at, static_cast<double>(planSide));
    if (u1 <= u0) continue;
    const int i0 = std::clamp(static_cast<int>(std::floor(u0 / f)), 0, levelSide - 1);
    const int i1 = std::clamp(static_cast<int>(std::ceil(u1 / f)), i0 + 1, levelSide);
    for (int i = i0; i < i1; ++i) {
      const double lo = std::max(u0, static_cast<double>(i) * f);
      const double hi = std::min(u1, static_cast<double>(i + 1) * f);
      if (hi > lo) {
        t.index.push_back(i);
        t.weight.push_back(static_cast<float>(hi - lo));
      }
    }
  }
  t.first.push_back(static_cast<int>(t.index.size()));
  return t;
}

// sum[i] += w * line[i]: the bulk of a view's averaging. Built for the wider vector registers
// too, where the processor has them: eight bytes widened and added at once instead of four.
// The loader picks the build before ThreadSanitizer's runtime is up, which that runtime does
// not survive: a thread-checking build has the one loop.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void AddWeightedRow(float* sum, const uchar* line, std::size_t n, float w) {
  for (std::size_t i = 0; i < n; ++i) sum[i] += w * static_cast<float>(line[i]);
}

}  // namespace

void AveragePlanInto(QImage& target, const QRect& clip, const QImage& plan,
                     const PlanPyramid* pyramid, double x, double y, double sx, double sy) {
  if (plan.isNull() || target.isNull() || !(sx > 0) || !(sy > 0)) return;
  const QRect area = clip.intersected(target.rect());
  if (area.isEmpty() || target.format() != QImage::Format_RGB32) return;
  const QImage* source = &plan;
  int f = 1;
  const double reduction = std::min(1 / sx, 1 / sy);
  if (pyramid != nullptr) {
    for (int l = 0; l < pyramid->LevelCount(); ++l) {
      if (pyramid->Factor(l) * 2 > reduction) break;
      source = &pyramid->Level(l);
      f = pyramid->Factor(l);
    }
  }
  QImage converted;
  if (source->format() != QImage::Format_RGB32) {
    converted = source->convertToFormat(QImage::Format_RGB32);
    source = &converted;
  }
  const Taps cols = MakeTaps(area.left(), area.right() + 1, sx, x, plan.width(), f);
  const Taps rows = MakeTaps(area.top(), area.bottom() + 1, sy, y, plan.height(), f);
  // The share of the surface one target pixel stands for, in plan pixels.
  const float pixelArea = static_cast<float>((1 / sx) * (1 / sy));
  const auto n = static_cast<std::size_t>(area.width());
  if (cols.index.empty() || rows.index.empty()) return;
  // The source columns any target pixel reads.
  const int from = *std::min_element(cols.index.begin(), cols.index.end());
  const int to = *std::max_element(cols.index.begin(), cols.index.end()) + 1;
  const auto span = static_cast<std::size_t>(to - from);
  const uchar* const sourceBits = source->constBits();
  const qsizetype sourceLine = source->bytesPerLine();
  uchar* const bits = target.bits();
  const qsizetype targetLine = target.bytesPerLine();
  // Per target row: first its source rows weighted into one row of sums (a sequential pass over
  // each source row), then each target pixel from its columns of that row.
  const auto averageRows = [&](int top, int bottom) {
    // Blue, green, red and the unused fourth byte of each source column, side by side as the
    // pixels lie: the sum over a source row is then one run over its bytes, which the compiler
    // turns into vector instructions.
    std::vector<float> sums(4 * span);
    for (int r = top; r < bottom; ++r) {
      const auto rr = static_cast<std::size_t>(r - area.top());
      const int j0 = rows.first[rr];
      const int j1 = rows.first[rr + 1];
      if (j0 == j1) continue;  // no plan in this row: what lies below stays
      std::fill(sums.begin(), sums.end(), 0.0F);
      float rowWeight = 0;
      for (int j = j0; j < j1; ++j) {
        const float wy = rows.weight[static_cast<std::size_t>(j)];
        rowWeight += wy;
        const uchar* line =
            sourceBits + sourceLine * rows.index[static_cast<std::size_t>(j)] + 4 * from;
        AddWeightedRow(sums.data(), line, 4 * span, wy);
      }
      auto* out = reinterpret_cast<QRgb*>(bits + targetLine * r) + area.left();
      for (std::size_t k = 0; k < n; ++k) {
        const int i0 = cols.first[k];
        const int i1 = cols.first[k + 1];
        if (i0 == i1) continue;
        // The four bytes of a pixel at once, as the sums lie: the compiler keeps them in one
        // vector register.
        float acc[4] = {0, 0, 0, 0};
        float ws = 0;
        for (int i = i0; i < i1; ++i) {
          const float w = cols.weight[static_cast<std::size_t>(i)];
          const float* column =
              sums.data() +
              4 * static_cast<std::size_t>(cols.index[static_cast<std::size_t>(i)] - from);
          for (int ch = 0; ch < 4; ++ch) acc[ch] += w * column[ch];
          ws += w;
        }
        // What the plan leaves of the pixel keeps what lay below.
        const float rest = std::max(0.0F, 1.0F - ws * rowWeight / pixelArea);
        const auto* below = reinterpret_cast<const uchar*>(out + k);
        uchar mixed[4];
        for (int ch = 0; ch < 4; ++ch) {
          const float v = acc[ch] / pixelArea + rest * static_cast<float>(below[ch]) + 0.5F;
          mixed[ch] = static_cast<uchar>(std::clamp(static_cast<int>(v), 0, 255));
        }
        out[k] = qRgb(mixed[2], mixed[1], mixed[0]);
      }
    }
  };
  // Every target row is worked out alone, so bands of rows on threads of their own give the
  // same pixels as one pass; a wheel notch at the whole plan waits for all of it.
  const std::int64_t reads =
      static_cast<std::int64_t>(rows.index.size()) * static_cast<std::int64_t>(span);
  const int cores = UsableCores();
  const int threads = static_cast<int>(std::clamp<std::int64_t>(
      reads / kReadsPerThread, 1, std::min({cores, kMaxAveragingThreads, area.height()})));
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  const auto bandTop = [&](int t) {
    return area.top() + static_cast<int>(std::int64_t{area.height()} * t / threads);
  };
  for (int t = 1; t < threads; ++t) helpers.emplace_back(averageRows, bandTop(t), bandTop(t + 1));
  averageRows(area.top(), bandTop(1));
  for (std::thread& h : helpers) h.join();
}
