// The recovery copy of a 12000 x 9000 plan with 1,000 figures: what taking it costs the window
// thread (the rest is the writer's), how long the writer takes, and the size of the copy, whose
// picture is referred to rather than copied.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUndoStack>
#include <random>
#include <string>

#include "bench/bench_plan.h"
#include "core/PictureCodecs.h"
#include "core/PictureInBackground.h"
#include "core/Scene.h"
#include "tests/program_under_test.h"
#include "ui/MainWindow.h"
#include "ui/RecoveryKeeper.h"

namespace {

struct Plan {
  QTemporaryDir state;
  QTemporaryDir files;
  qint64 projectBytes = 0;
};

// The plan opened as a project and changed: 1,000 figures, a third of each kind.
Plan& OpenedPlan() {
  static Plan* plan = [] {
    auto* p = new Plan;
    qputenv("XDG_STATE_HOME", p->state.path().toUtf8());
    MakeProgram();
    App().mainWindow->show();
    const QString path = p->files.filePath(QStringLiteral("plan.jpg"));
    {
      Scene scene;
      QImage image = MakeBenchPlan(12000, 9000);
      QByteArray jpeg = EncodeJpeg(image, 90);
      scene.picture->AssignJpeg(std::move(jpeg), std::move(image));
      scene.WriteProjectFile(path);
    }
    p->projectBytes = QFileInfo(path).size();
    App().mainWindow->OpenFile(path);
    while (PictureInBackground::Running(*App().scene.picture)) QApplication::processEvents();
    QApplication::processEvents();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> x(0, 11999), y(0, 8999);
    for (int i = 0; i < 1000; ++i) {
      if (i % 3 == 0) App().scene.AddLine({x(rng), y(rng), x(rng), y(rng), 3, 255, 1.0, 2.0});
      if (i % 3 == 1) App().scene.AddCircle({x(rng), y(rng), 5, 255, 3.0});
      if (i % 3 == 2) App().scene.AddLabel({x(rng), y(rng), "Марка " + std::to_string(i), 8, 0});
    }
    // A limit typed: the plan has unsaved changes.
    App().mainWindow->Edit3->setText(QStringLiteral("7"));
    return p;
  }();
  return *plan;
}

void BM_TakeRecoveryCopy(benchmark::State& state) {
  Plan& plan = OpenedPlan();
  RecoveryKeeper& keeper = App().mainWindow->Recovery();
  if (App().mainWindow->History().Stack().isClean()) {
    state.SkipWithError("the plan has no unsaved change");
    return;
  }
  double writerMs = 0;
  double firstWriterMs = -1;  // with the checksum of the picture file
  for (auto _ : state) {
    keeper.Write();
    state.PauseTiming();
    QElapsedTimer writer;
    writer.start();
    keeper.WriteNow();
    writerMs = static_cast<double>(writer.nsecsElapsed()) / 1e6;
    if (firstWriterMs < 0) firstWriterMs = writerMs;
    state.ResumeTiming();
  }
  state.counters["copy_bytes"] = static_cast<double>(QFileInfo(keeper.CopyPath()).size());
  state.counters["project_bytes"] = static_cast<double>(plan.projectBytes);
  state.counters["writer_ms"] = writerMs;
  state.counters["first_writer_ms"] = firstWriterMs;
}
BENCHMARK(BM_TakeRecoveryCopy)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
