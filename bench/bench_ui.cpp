// The main window's costs that the user feels: one move of the cursor marker (it must not
// depend on the scene), a wheel step (a full redraw over a large plan), and rebuilding a
// figure table.
#include <benchmark/benchmark.h>

#include <QImage>
#include <random>

#include "PictureControl.h"
#include "Scene.h"
#include "StringGrid.h"
#include "Unit1.h"
#include "bench_plan.h"

namespace {

constexpr int kPlanW = 10000;
constexpr int kPlanH = 7000;

// `figures` figures spread over the plan, a third of each kind.
void FillScene(int figures) {
  scene.lines.clear();
  scene.circles.clear();
  scene.labels.clear();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> x(0, kPlanW - 1), y(0, kPlanH - 1), c(0, 0xFFFFFF);
  for (int i = 0; i < figures; ++i) {
    switch (i % 3) {
      case 0:
        scene.AddLine({x(rng), y(rng), x(rng), y(rng), 10, c(rng), 1.5, 2.5});
        break;
      case 1:
        scene.AddCircle({x(rng), y(rng), 5, c(rng), 3.0});
        break;
      default:
        scene.AddLabel({x(rng), y(rng), "P" + std::to_string(i), 8, c(rng)});
        break;
    }
  }
}

// The picture control at a typical window size, one surface pixel per control pixel.
void ViewAtScreenSize() {
  Form1->Image1->resize(1000, 700);
  Form1->Image1->setSurfaceSize(1000, 700);
  Form1->Redraw();
}

void BM_MarkerMove(benchmark::State& state) {
  FillScene(static_cast<int>(state.range(0)));
  ViewAtScreenSize();
  Form1->SelectTool(1);
  int i = 0;
  for (auto _ : state) {
    // A mouse moving to and fro over the picture: restore one square, save and draw another.
    const int x = 200 + (i % 50) * 7;
    ++i;
    Form1->OnMouseMove(Qt::NoModifier, x, 300);
  }
  Form1->Image1->Canvas().Flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarkerMove)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_WheelStepRedraw(benchmark::State& state) {
  static const QImage plan = MakeBenchPlan(kPlanW, kPlanH);
  scene.picture->AssignBitmap(plan);
  FillScene(10000);
  ViewAtScreenSize();
  bool in = true;
  for (auto _ : state) {
    // In and out in turn keeps the surface near the control's size.
    if (in) {
      Form1->FormMouseWheelUp();
    } else {
      Form1->FormMouseWheelDown();
    }
    in = !in;
    Form1->Image1->Canvas().Flush();
  }
  scene.picture->Clear();
}
BENCHMARK(BM_WheelStepRedraw)->Unit(benchmark::kMillisecond);

// Clearing a table and appending one row per figure, as a rebuild after a deletion does.
void BM_TableRebuild(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  StringGrid* grid = Form1->StringGrid1;
  const TCircle circle{10, 20, 5, 255, 3.5};
  for (auto _ : state) {
    Form1->ClearTable(grid);
    for (int r = 0; r < rows; ++r) Form1->AddCircleRow(grid, circle);
  }
  Form1->ClearTable(grid);
  state.SetComplexityN(rows);
}
BENCHMARK(BM_TableRebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
