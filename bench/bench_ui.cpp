// The main window's costs that the user feels: one move of the cursor marker (it must not
// depend on the scene), a wheel step (a full redraw over a large plan), a burst of wheel
// notches, rebuilding a figure table, repainting the picture over a much reduced surface
// with and without the pointer cross and with the points' numbers, and the averaged reduced
// view: its full rebuild against the nearest-pixel stretch it replaced, and a marker move over
// it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <random>
#include <vector>

#include "bench/bench_plan.h"
#include "core/PointMarks.h"
#include "core/Scene.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/ReducedSurface.h"
#include "platform/widgets/StringGrid.h"
#include "tests/program_under_test.h"
#include "ui/MainWindow.h"

namespace {

constexpr int kPlanW = 10000;
constexpr int kPlanH = 7000;

// `figures` figures spread over a plan of w x h, a third of each kind.
void FillScene(int figures, int w = kPlanW, int h = kPlanH) {
  App().scene.lines.clear();
  App().scene.circles.clear();
  App().scene.labels.clear();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> x(0, w - 1), y(0, h - 1), c(0, 0xFFFFFF);
  for (int i = 0; i < figures; ++i) {
    switch (i % 3) {
      case 0:
        App().scene.AddLine({x(rng), y(rng), x(rng), y(rng), 10, c(rng), 1.5, 2.5});
        break;
      case 1:
        App().scene.AddCircle({x(rng), y(rng), 5, c(rng), 3.0});
        break;
      default:
        App().scene.AddLabel({x(rng), y(rng), "P" + std::to_string(i), 8, c(rng)});
        break;
    }
  }
}

// The picture control at a typical window size, one surface pixel per control pixel.
void ViewAtScreenSize() {
  App().mainWindow->Image1->resize(1000, 700);
  App().mainWindow->Image1->setSurfaceSize(1000, 700);
  App().mainWindow->Redraw();
}

void BM_MarkerMove(benchmark::State& state) {
  FillScene(static_cast<int>(state.range(0)));
  ViewAtScreenSize();
  App().mainWindow->SelectTool(1);
  int i = 0;
  for (auto _ : state) {
    // A mouse moving to and fro over the picture: restore one square, save and draw another.
    const int x = 200 + (i % 50) * 7;
    ++i;
    App().mainWindow->OnMouseMove(Qt::NoModifier, x, 300);
  }
  App().mainWindow->Image1->Canvas().Flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarkerMove)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_WheelStepRedraw(benchmark::State& state) {
  static const QImage plan = MakeBenchPlan(kPlanW, kPlanH);
  App().scene.picture->AssignBitmap(plan);
  FillScene(10000);
  ViewAtScreenSize();
  bool in = true;
  for (auto _ : state) {
    // In and out in turn keeps the surface near the control's size.
    if (in) {
      App().mainWindow->FormMouseWheelUp();
    } else {
      App().mainWindow->FormMouseWheelDown();
    }
    in = !in;
    App().mainWindow->Image1->Canvas().Flush();
  }
  App().scene.picture->Clear();
}
BENCHMARK(BM_WheelStepRedraw)->Unit(benchmark::kMillisecond);

// One repaint of the picture control from a 10000 x 7000 surface shown at 1:10, as each mouse
// move asks for: arg 0 with the pointer shown (no cross), arg 1 with it hidden (the cross).
void BM_ReducedRepaint(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  PictureControl* image = App().mainWindow->Image1;
  image->resize(1000, 700);
  image->setSurfaceSize(kPlanW, kPlanH);
  App().mainWindow->Redraw();
  image->setCursor(mode == 0 ? Qt::ArrowCursor : Qt::BlankCursor);
  const QPoint at(500, 350);
  QMouseEvent move(QEvent::MouseMove, QPointF(at), image->mapToGlobal(QPointF(at)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(image, &move);
  QCoreApplication::processEvents();
  if (image->PointerCrossShown() != (mode != 0)) state.SkipWithError("cross not as expected");
  for (auto _ : state) image->repaint();
  image->setSurfaceSize(image->width(), image->height());
  App().mainWindow->SelectTool(1);
}
BENCHMARK(BM_ReducedRepaint)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The points' numbers over a 10000 x 7000 plan at 1:10 with `arg` points: arg 1 of the second
// argument draws the numbers anew for each repaint (a new set of points, as after an edit), 0
// repaints with the numbers already drawn (a mouse move).
void BM_PointNumbersRepaint(benchmark::State& state) {
  const auto points = static_cast<std::size_t>(state.range(0));
  const bool anew = state.range(1) != 0;
  PictureControl* image = App().mainWindow->Image1;
  image->resize(1000, 700);
  image->setSurfaceSize(kPlanW, kPlanH);
  App().mainWindow->Redraw();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> x(0, kPlanW - 1), y(0, kPlanH - 1);
  std::vector<TCircle> circles;
  for (std::size_t i = 0; i < points; ++i) circles.push_back({x(rng), y(rng), 5, 255, 1.0});
  std::vector<PointMark> marks[2] = {PointMarks(circles), PointMarks(circles)};
  marks[1].back().x += 1;
  int i = 0;
  image->setMarks(marks[0]);
  image->repaint();
  for (auto _ : state) {
    if (anew) image->setMarks(marks[++i % 2]);
    image->repaint();
  }
  state.counters["shown"] = image->MarksShown();
  image->setMarks({});
  image->setSurfaceSize(image->width(), image->height());
}
BENCHMARK(BM_PointNumbersRepaint)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A 14000 x 9500 plan shown in a 1000 x 700 control (about 1:14).
constexpr int kHugeW = 14000;
constexpr int kHugeH = 9500;

const QImage& HugePlan() {
  static const QImage plan = MakeBenchPlan(kHugeW, kHugeH);
  return plan;
}

// Averaging every control pixel from the surface: what a new surface or a new control size
// costs once.
void BM_ReducedRebuild(benchmark::State& state) {
  const QImage& plan = HugePlan();
  ReducedSurface reduced;
  for (auto _ : state) {
    reduced.Clear();
    reduced.Rebuild(plan, QSize(1000, 700));
    benchmark::DoNotOptimize(reduced.Image().constBits());
  }
  state.counters["surfaceMpx"] = static_cast<double>(kHugeW) * kHugeH / 1e6;
}
BENCHMARK(BM_ReducedRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The nearest-pixel stretch of the same surface that every paint of a reduced view used to do.
void BM_NearestStretchPaint(benchmark::State& state) {
  const QImage& plan = HugePlan();
  QImage shown(1000, 700, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&shown);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(shown.rect(), plan);
    p.end();
    benchmark::DoNotOptimize(shown.constBits());
  }
}
BENCHMARK(BM_NearestStretchPaint)->Unit(benchmark::kMillisecond);

// A mouse move over the reduced view of the huge plan, repaint included: the marker's two
// squares are averaged again, nothing else.
void BM_ReducedMarkerMove(benchmark::State& state) {
  FillScene(0);
  PictureControl* image = App().mainWindow->Image1;
  image->resize(1000, 700);
  image->setSurfaceSize(kHugeW, kHugeH);
  App().mainWindow->Redraw();
  image->Canvas().DrawImage(0, 0, HugePlan());
  App().mainWindow->SelectTool(1);
  image->repaint();  // the full rebuild, outside the measurement
  int i = 0;
  for (auto _ : state) {
    const int x = 200 + (i % 50) * 7;
    ++i;
    App().mainWindow->OnMouseMove(Qt::NoModifier, x, 300);
    image->repaint();
  }
  if (!image->ShownReduced()) state.SkipWithError("the view is not reduced");
  image->setSurfaceSize(image->width(), image->height());
}
BENCHMARK(BM_ReducedMarkerMove)->Unit(benchmark::kMicrosecond);

// Wheel notches queued while a render runs, as real wheel events through the window: from the
// whole of a 12000 x 9000 plan with 1,000 figures, one notch against 100 (in and out in turn,
// so that the last surface is about as large as the first). Each iteration ends when the
// surface has been drawn; the ratio of the two is what a burst costs over a single notch.
void BM_WheelNotches(benchmark::State& state) {
  constexpr int kBigW = 12000;
  constexpr int kBigH = 9000;
  static const QImage plan = MakeBenchPlan(kBigW, kBigH);
  App().scene.picture->AssignBitmap(plan);
  FillScene(1000, kBigW, kBigH);
  App().mainWindow->Image1->resize(1000, 700);
  App().mainWindow->OpenButton->setFocus();
  const int notches = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    App().mainWindow->WholePlan1Click();
    App().mainWindow->Image1->Canvas().Flush();
    state.ResumeTiming();
    for (int i = 0; i < notches; ++i) {
      const QPointF at(5, 5);
      QWheelEvent turn(at, App().mainWindow->Image1->mapToGlobal(at), QPoint(),
                       QPoint(0, i % 2 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(App().mainWindow->Image1, &turn);
    }
    App().mainWindow->Image1->Canvas().Flush();
  }
  state.counters["surfaceMpx"] = static_cast<double>(App().mainWindow->Image1->SurfaceWidth()) *
                                 App().mainWindow->Image1->SurfaceHeight() / 1e6;
  App().scene.picture->Clear();
  FillScene(0);
}
BENCHMARK(BM_WheelNotches)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// Clearing a table and appending one row per figure, as a rebuild after a deletion does.
void BM_TableRebuild(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  StringGrid* grid = App().mainWindow->StringGrid1;
  const TCircle circle{10, 20, 5, 255, 3.5};
  for (auto _ : state) {
    App().mainWindow->ClearTable(grid);
    for (int r = 0; r < rows; ++r) App().mainWindow->AddCircleRow(grid, circle);
  }
  App().mainWindow->ClearTable(grid);
  state.SetComplexityN(rows);
}
BENCHMARK(BM_TableRebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
