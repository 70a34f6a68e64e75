// Measurement cycles over a large plan: 1,000 points (and 500 lines between them) in 100
// cycles. Switching the current cycle (tables refilled and evaluated, plan redrawn) and opening
// the history window, each beside one redraw of the plan, which they are reported against; and
// the size the cycles add to the project file against 8 bytes for each value they store.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>

#include "core/Cycles.h"
#include "core/Scene.h"
#include "platform/widgets/PictureControl.h"
#include "tests/program_under_test.h"
#include "ui/CycleHistoryWindow.h"
#include "ui/MainWindow.h"

namespace {

constexpr int kPoints = 1000;
constexpr int kLines = 500;
constexpr int kCycles = 100;

// The plan with its cycles, shown in the window; built once.
void MakePlan() {
  static bool made = false;
  if (made) return;
  made = true;
  App().Reset();
  Scene& s = App().scene;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> x(0, 3999), y(0, 2999);
  std::uniform_real_distribution<double> v(0.0, 12.0);
  for (int i = 0; i < kPoints; ++i) s.AddCircle({x(rng), y(rng), 6, 255, kNotSet});
  for (int i = 0; i < kLines; ++i) {
    const TCircle& a = s.circles[static_cast<std::size_t>(2 * i)];
    s.AddLine({a.x, a.y, x(rng), y(rng), 2, 255, kNotSet, kNotSet});
  }
  const auto d0 = static_cast<std::int32_t>(QDate(2024, 1, 1).toJulianDay());
  for (int k = 0; k < kCycles; ++k) {
    AddCycle(s, {d0 + 14 * k, ""}, {});
    for (TCircle& c : s.circles) c.value = v(rng);
    for (TLine& l : s.lines) l.settlement2 = v(rng);
    ApplyPointSettlements(s);
  }
  App().mainWindow->Image1->resize(1000, 700);
  App().mainWindow->Image1->setSurfaceSize(4000, 3000);
  App().mainWindow->ShowCycleValues();
}

void BM_Redraw(benchmark::State& state) {
  MakePlan();
  for (auto _ : state) {
    App().mainWindow->Redraw();
    App().mainWindow->Image1->Canvas().Flush();
  }
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond);

void BM_SwitchCycle(benchmark::State& state) {
  MakePlan();
  int k = 0;
  for (auto _ : state) {
    App().mainWindow->ShowCycle(k);
    App().mainWindow->Image1->Canvas().Flush();
    k = (k + 37) % kCycles;
  }
}
BENCHMARK(BM_SwitchCycle)->Unit(benchmark::kMillisecond);

void BM_OpenHistory(benchmark::State& state) {
  MakePlan();
  for (auto _ : state) {
    CycleHistoryWindow window(App().scene, nullptr);
    window.show();
    benchmark::DoNotOptimize(window.HistoryTable);
  }
}
BENCHMARK(BM_OpenHistory)->Unit(benchmark::kMillisecond);

// Bytes the cycles add to a project, per value stored (a point's value or a line end's).
void BM_FileSize(benchmark::State& state) {
  MakePlan();
  QTemporaryDir dir;
  Scene& s = App().scene;
  for (auto _ : state) s.WriteProjectFile(dir.filePath(QStringLiteral("with.bmp")));
  Cycles kept = s.cycles;
  s.cycles = Cycles{};
  s.WriteProjectFile(dir.filePath(QStringLiteral("without.bmp")));
  s.cycles = kept;
  const double extra =
      static_cast<double>(QFileInfo(dir.filePath(QStringLiteral("with.bmp"))).size() -
                          QFileInfo(dir.filePath(QStringLiteral("without.bmp"))).size());
  const double values = static_cast<double>(kCycles) * (kPoints + 2 * kLines);
  state.counters["bytesPerValue"] = extra / values;
  state.counters["extraMB"] = extra / 1e6;
}
BENCHMARK(BM_FileSize)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
