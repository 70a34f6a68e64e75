// The cost of the undo history on a large plan: every recorded step compares the plan with the
// one before, so a cell edit, a deletion and a limit pass over 10,000 figures must stay quick,
// and 1,000 steps must not pile up memory.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QUndoStack>
#include <algorithm>
#include <random>
#include <string>

#include "core/Scene.h"
#include "platform/widgets/StringGrid.h"
#include "tests/program_under_test.h"
#include "ui/MainWindow.h"
#include "ui/UndoHistory.h"

namespace {

constexpr int kFigures = 10000;

// 10,000 figures, a third of each kind, with their table rows, evaluated; the history empty.
void FillPlan() {
  App().scene.lines.clear();
  App().scene.circles.clear();
  App().scene.labels.clear();
  App().mainWindow->ClearTables();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> x(0, 9999), y(0, 6999);
  std::uniform_real_distribution<double> s(0.0, 20.0);
  for (int i = 0; i < kFigures; ++i) {
    switch (i % 3) {
      case 0: {
        const TLine l{x(rng), y(rng), x(rng), y(rng), 10, 255, s(rng), s(rng)};
        App().scene.AddLine(l);
        App().mainWindow->AddLineRow(App().mainWindow->StringGrid2, l);
        break;
      }
      case 1: {
        const TCircle c{x(rng), y(rng), 5, 255, s(rng)};
        App().scene.AddCircle(c);
        App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, c);
        break;
      }
      default: {
        const TOurLabel b{x(rng), y(rng), "Марка " + std::to_string(i), 8, 255};
        App().scene.AddLabel(b);
        App().mainWindow->AddLabelRow(App().mainWindow->StringGrid3, b);
        break;
      }
    }
  }
  App().mainWindow->Edit3Change();
  App().mainWindow->Edit4Change();
  App().mainWindow->History().Clear();
}

// One keystroke into a cell, as the grid reports it: the cell holds the text, then the edit
// notification runs the handler and the history records.
void TypeCell(StringGrid* grid, int col, int row, const QString& text) {
  grid->setCells(col, row, text);
  emit grid->cellTextEdited(col, row, text);
}

void ReportHistory(benchmark::State& state, double maxStepMs) {
  state.counters["history_MiB"] =
      static_cast<double>(App().mainWindow->History().Bytes()) / (1024.0 * 1024.0);
  state.counters["steps"] = App().mainWindow->History().Stack().count();
  if (maxStepMs > 0) state.counters["max_step_ms"] = maxStepMs;
}

// 1,000 edits of settlements and sizes in all three tables, each its own step.
void BM_CellEdits(benchmark::State& state) {
  FillPlan();
  const int circles = static_cast<int>(App().scene.circles.size());
  const int lines = static_cast<int>(App().scene.lines.size());
  const int labels = static_cast<int>(App().scene.labels.size());
  double maxMs = 0;
  int i = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const int k = i++;
    switch (k % 3) {
      case 0:
        TypeCell(App().mainWindow->StringGrid1, 3, 1 + (k * 37) % circles,
                 QString::number(k % 17 + 0.5));
        break;
      case 1:
        TypeCell(App().mainWindow->StringGrid2, 2, 1 + (k * 53) % lines,
                 QString::number(k % 13 + 1));
        break;
      default:
        TypeCell(App().mainWindow->StringGrid3, 0, 1 + (k * 71) % labels,
                 QString::number(k % 20 + 6));
        break;
    }
    maxMs = std::max(maxMs, static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  ReportHistory(state, maxMs);
}
BENCHMARK(BM_CellEdits)->Iterations(1000)->Unit(benchmark::kMillisecond);

// The same keystrokes straight into the handler, which the history does not see: the
// difference to BM_CellEdits is what recording costs.
void BM_CellEditsUnrecorded(benchmark::State& state) {
  FillPlan();
  const int circles = static_cast<int>(App().scene.circles.size());
  int k = 0;
  for (auto _ : state) {
    const int row = 1 + (k * 37) % circles;
    const QString text = QString::number(k++ % 17 + 0.5);
    App().mainWindow->StringGrid1->setCells(3, row, text);
    App().mainWindow->StringGrid1SetEditText(3, row, text);
  }
}
BENCHMARK(BM_CellEditsUnrecorded)->Iterations(300)->Unit(benchmark::kMillisecond);

// The full redraw that every step, recorded or undone, ends with.
void BM_Redraw(benchmark::State& state) {
  FillPlan();
  for (auto _ : state) App().mainWindow->Redraw();
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond);

// What recording alone costs: a keystroke into a header cell, which the handler ignores at
// once (no redraw), yet the history compares the whole plan and keeps the change. Each one
// goes to another column, so none joins the one before.
void BM_RecordOnly(benchmark::State& state) {
  FillPlan();
  int k = 0;
  for (auto _ : state) {
    const int col = k % 4;
    TypeCell(App().mainWindow->StringGrid1, col, 0, QStringLiteral("h%1").arg(k++));
  }
  ReportHistory(state, 0);
}
BENCHMARK(BM_RecordOnly)->Iterations(1000)->Unit(benchmark::kMillisecond);

// 1,000 steps of every weight: cell edits, and every fifth a deleted row (which rebuilds its
// table and renumbers the circles) or a limit pass over all points.
void BM_MixedSteps(benchmark::State& state) {
  FillPlan();
  int k = 0;
  for (auto _ : state) {
    const int i = k++;
    const int lines = static_cast<int>(App().scene.lines.size());
    if (i % 5 != 4) {
      TypeCell(App().mainWindow->StringGrid2, 3, 1 + (i * 53) % lines, QString::number(i % 13 + 1));
    } else if (i % 10 == 4) {
      StringGrid* grid =
          i % 20 == 4 ? App().mainWindow->StringGrid1 : App().mainWindow->StringGrid2;
      grid->setSelection(0, 2 + i % 50, 0, 2 + i % 50, 0, 2 + i % 50);
      (i % 20 == 4 ? App().mainWindow->N1 : App().mainWindow->N2)->trigger();
    } else {
      // A keystroke in the box after a visit elsewhere: a step of its own.
      App().mainWindow->StringGrid1->setFocus();
      App().mainWindow->Edit3->setFocus();
      App().mainWindow->Edit3->setText(QString::number(5 + i % 7));
    }
  }
  ReportHistory(state, 0);
}
BENCHMARK(BM_MixedSteps)->Iterations(1000)->Unit(benchmark::kMillisecond);

// Undo and redo of the last step after 1,000 edits.
void BM_UndoRedoCellEdit(benchmark::State& state) {
  FillPlan();
  for (int k = 0; k < 1000; ++k) {
    TypeCell(App().mainWindow->StringGrid1, 3, 1 + k % static_cast<int>(App().scene.circles.size()),
             QString::number(k % 17 + 0.5));
  }
  double maxMs = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    App().mainWindow->History().Undo();
    App().mainWindow->History().Redo();
    maxMs = std::max(maxMs, static_cast<double>(timer.nsecsElapsed()) / 1e6 / 2);
  }
  ReportHistory(state, maxMs);
}
BENCHMARK(BM_UndoRedoCellEdit)->Unit(benchmark::kMillisecond);

// Deleting one row near the top of the circles table (the table is rebuilt) and undoing it.
void BM_DeleteRowAndUndo(benchmark::State& state) {
  FillPlan();
  double maxMs = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    App().mainWindow->StringGrid1->setSelection(0, 2, 0, 2, 0, 2);
    App().mainWindow->N1->trigger();
    const double deleteMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    App().mainWindow->History().Undo();
    maxMs = std::max({maxMs, deleteMs, static_cast<double>(timer.nsecsElapsed()) / 1e6});
  }
  ReportHistory(state, maxMs);
}
BENCHMARK(BM_DeleteRowAndUndo)->Unit(benchmark::kMillisecond);

// A limit pass that recolours every point, as one keystroke in the limit box.
void BM_LimitPass(benchmark::State& state) {
  FillPlan();
  double maxMs = 0;
  int i = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    App().mainWindow->Edit3->setText(i++ % 2 == 0 ? QStringLiteral("5") : QStringLiteral("15"));
    maxMs = std::max(maxMs, static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  ReportHistory(state, maxMs);
}
BENCHMARK(BM_LimitPass)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
