// Drawing the whole scene: every change ends with a full redraw, so this is the cost a user
// waits for after each edit.
#include <benchmark/benchmark.h>

#include <QImage>
#include <random>

#include "core/Scene.h"
#include "platform/QtCanvas.h"

namespace {

void FillScene(Scene& s, int figures, int w, int h) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> x(0, w - 1), y(0, h - 1), c(0, 0xFFFFFF);
  for (int i = 0; i < figures / 3; ++i) {
    s.AddLine({x(rng), y(rng), x(rng) / 8, y(rng) / 8, 10, c(rng), 1.5, 2.5});
    s.AddCircle({x(rng), y(rng), 5, c(rng), 3.0});
    std::string text = "P";
    text += std::to_string(i);
    s.AddLabel({x(rng), y(rng), text, 8, c(rng)});
  }
}

void BM_Render10kFigures1080p(benchmark::State& state) {
  Scene s;
  FillScene(s, 10000, 1920, 1080);
  QImage plan(1920, 1080, QImage::Format_RGB32);
  plan.fill(Qt::white);
  s.picture->AssignBitmap(plan);
  QImage surface(1920, 1080, QImage::Format_RGB32);
  QtCanvas canvas(&surface);
  for (auto _ : state) {
    s.Render(canvas, 1);
    canvas.Flush();
    benchmark::DoNotOptimize(surface.constBits());
  }
}
BENCHMARK(BM_Render10kFigures1080p)->Unit(benchmark::kMillisecond);

}  // namespace
