// The table passes a user waits for: a change of the settlement limit re-evaluates every row of
// the circles table, and deleting a row rebuilds the whole table. Both must grow linearly with
// the rows.
#include <benchmark/benchmark.h>

#include <QLineEdit>

#include "core/Scene.h"
#include "platform/widgets/StringGrid.h"
#include "tests/program_under_test.h"
#include "ui/MainWindow.h"

namespace {

TCircle CircleNumber(int i) {
  TCircle c;
  c.x = 10 + i % 300;
  c.y = 10 + (i / 300) % 400;
  c.radius = 5;
  c.color = 255;
  c.value = 0.5 + i % 13;  // spread over all four bands of the limits used below
  return c;
}

// An empty scene and tables, then `rows` circles appended as the point tool appends them.
void FillCircles(int rows) {
  App().scene.circles.clear();
  App().scene.lines.clear();
  App().scene.labels.clear();
  App().mainWindow->ClearTables();
  for (int i = 0; i < rows; ++i) {
    const TCircle c = CircleNumber(i);
    App().scene.AddCircle(c);
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, c);
  }
}

// One change of the limit box: the circles pass over every row and one redraw.
void BM_Edit3Change(benchmark::State& state) {
  FillCircles(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    App().mainWindow->Edit3->setText((++i % 2) != 0 ? QStringLiteral("12") : QStringLiteral("10"));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Edit3Change)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// "Удалить" on the first row: the figure goes, the picture is redrawn and the table is cleared
// and rebuilt from the list. The circle is put back untimed.
void BM_DeleteOneRow(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  FillCircles(rows);
  for (auto _ : state) {
    App().mainWindow->StringGrid1->setSelection(0, 1, 0, 1, 0, 1);
    App().mainWindow->N1Click();
    state.PauseTiming();
    const TCircle c = CircleNumber(rows);
    App().scene.AddCircle(c);
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, c);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DeleteOneRow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
