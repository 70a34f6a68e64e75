// Scenes a damaged or hostile project can hold, drawn on a full-HD surface: each must cost about
// what the part of it that can show is worth, not what its figures claim. Opening such a project
// in the program is one such drawing; until it ends the window is frozen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <random>

#include "core/Scene.h"
#include "platform/QtCanvas.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// 100,000 labels in the largest font a file can ask for, over the whole surface.
void HugeLabels(Scene& s) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> x(-kWidth, kWidth), y(-kHeight, kHeight), c(0, 0xFFFFFF);
  for (int i = 0; i < 100000; ++i) {
    s.AddLabel({x(rng), y(rng), "\xcc\xe0\xf0\xea\xe0 " + std::to_string(i), 2147483647, c(rng)});
  }
}

// 100,000 discs far larger than the surface, some covering it, most crossing it.
void HugeCircles(Scene& s) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> x(-40000, 40000), y(-40000, 40000), r(1000, 60000),
      c(0, 0xFFFFFF);
  for (int i = 0; i < 100000; ++i) s.AddCircle({x(rng), y(rng), r(rng), c(rng), 1.0});
}

// 200,000 lines of the greatest width, criss-crossing the surface and far beyond, no picture.
void WideLines(Scene& s) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> x(-1000000, 1000000), w(1000, 2147483647), c(0, 0xFFFFFF);
  for (int i = 0; i < 200000; ++i) {
    s.AddLine({x(rng), x(rng), x(rng), x(rng), w(rng), c(rng), 1.0, 2.0});
  }
}

// 100,000 copies of one label in a huge font, stacked on the top-left corner of a 1000 x 1000
// plan, drawn at the plan's own size.
void StackedLabels(benchmark::State& state) {
  Scene s;
  QImage plan(1000, 1000, QImage::Format_RGB32);
  plan.fill(Qt::white);
  s.picture->AssignBitmap(plan);
  for (int i = 0; i < 100000; ++i) s.AddLabel({0, 0, "\xcc\xe0\xf0\xea\xe0 1", 1500, 255});
  QImage surface(1000, 1000, QImage::Format_RGB32);
  QtCanvas canvas(&surface);
  for (auto _ : state) {
    s.Render(canvas, 1);
    canvas.Flush();
    benchmark::DoNotOptimize(surface.constBits());
  }
}
BENCHMARK(StackedLabels)->Unit(benchmark::kMillisecond)->Iterations(2);

void RenderHostile(benchmark::State& state, void (*fill)(Scene&)) {
  Scene s;
  fill(s);
  QImage surface(kWidth, kHeight, QImage::Format_RGB32);
  QtCanvas canvas(&surface);
  for (auto _ : state) {
    s.Render(canvas, 1);
    canvas.Flush();
    benchmark::DoNotOptimize(surface.constBits());
  }
}

BENCHMARK_CAPTURE(RenderHostile, HugeLabels, HugeLabels)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderHostile, HugeCircles, HugeCircles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderHostile, WideLines, WideLines)->Unit(benchmark::kMillisecond);

}  // namespace
