// The file commands of the main window as the user waits for them, past the file dialog:
// "Open Project" (read the file, refill the three tables, show the settings, re-evaluate the
// circles, redraw) and "Save Project" on a 12000 x 9000 JPEG plan with 10,000 figures, each
// against copying the same file; and "Сохранить как картинку" of a 1920 x 1080 picture area.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QFile>
#include <filesystem>
#include <string>

#include "bench/bench_plan.h"
#include "core/Cp1251.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/PictureExport.h"
#include "core/Scene.h"
#include "platform/widgets/PictureControl.h"
#include "tests/program_under_test.h"
#include "ui/MainWindow.h"

namespace {

const std::string kFolder = "/tmp/settlemark-bench-project";

// 6,000 circles with values over all four bands, 3,000 lines with settlements and 1,000
// labels, spread over the plan.
void AddTenThousandFigures(Scene& s) {
  for (int i = 0; i < 6000; ++i) {
    s.AddCircle({100 + (i * 37) % 11800, 100 + (i * 53) % 8800, 8, 255, 0.5 + i % 13});
  }
  for (int i = 0; i < 3000; ++i) {
    const int x = 100 + (i * 41) % 11500;
    const int y = 100 + (i * 29) % 8500;
    s.AddLine({x, y, x + 300, y + 200, 4, 32768, 1.0 + i % 7, 2.0 + i % 5});
  }
  for (int i = 0; i < 1000; ++i) {
    s.AddLabel({100 + (i * 97) % 11000, 100 + (i * 61) % 8600,
                QStringToCp1251(QStringLiteral("Марка %1").arg(i)), 10, 0});
  }
}

// The project over the plan, written once per run.
const QString& ProjectFile() {
  static const QString path = [] {
    std::filesystem::create_directories(kFolder);
    const QString plan = QString::fromStdString(kFolder + "/plan-12000x9000.jpg");
    const QByteArray jpeg = EncodeJpeg(MakeBenchPlan(12000, 9000), 90);
    QFile f(plan);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) std::abort();
    f.close();
    Scene s;
    s.picture->LoadFromFile(plan);
    AddTenThousandFigures(s);
    s.maxSettlement = 12;
    s.maxSettlementDiff = 0.002;
    const QString p = QString::fromStdString(kFolder + "/project.jpg");
    s.WriteProjectFile(p);
    return p;
  }();
  return path;
}

// "Open Project" after the dialog: what OpenButtonClick does with the chosen name.
void BM_OpenProjectInWindow(benchmark::State& state) {
  const QString path = ProjectFile();
  for (auto _ : state) {
    const ProjectReadReport report = App().scene.ReadProjectFile(path, *App().mainWindow);
    App().mainWindow->Redraw();
    if (!report.sceneRead) std::abort();
  }
  state.counters["figures"] =
      double(App().scene.lines.size() + App().scene.circles.size() + App().scene.labels.size());
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(path.toStdString()));
}
BENCHMARK(BM_OpenProjectInWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// The same file read into a scene that no window shows: the share of the core in the open.
void BM_OpenProjectWithoutWindow(benchmark::State& state) {
  const QString path = ProjectFile();
  Scene s;
  NoProjectView view;
  for (auto _ : state) {
    if (!s.ReadProjectFile(path, view).sceneRead) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(path.toStdString()));
}
BENCHMARK(BM_OpenProjectWithoutWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// "Save Project" after the dialog, over the opened project.
void BM_SaveProjectFromWindow(benchmark::State& state) {
  if (App().scene.ReadProjectFile(ProjectFile(), *App().mainWindow).sceneRead == false)
    std::abort();
  const QString to = QString::fromStdString(kFolder + "/saved.jpg");
  for (auto _ : state) App().scene.WriteProjectFile(to);
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(to.toStdString()));
}
BENCHMARK(BM_SaveProjectFromWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The floor for both: the same file copied, and flushed to the disk as a save flushes it.
void BM_CopyProjectFile(benchmark::State& state) {
  const std::filesystem::path from = ProjectFile().toStdString();
  const std::filesystem::path to = kFolder + "/copy.jpg";
  for (auto _ : state) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    QFile f(QString::fromStdString(to.string()));
    if (!f.open(QIODevice::ReadWrite) || fdatasync(f.handle()) != 0) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(from));
}
BENCHMARK(BM_CopyProjectFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// "Сохранить как картинку" after the dialog: a picture area of 1920 x 1080 over the opened
// project, written as BMP (argument 1) or JPEG at quality 100 (argument 0).
void BM_ExportPictureArea(benchmark::State& state) {
  if (App().scene.ReadProjectFile(ProjectFile(), *App().mainWindow).sceneRead == false)
    std::abort();
  App().mainWindow->Image1->setSurfaceSize(1920, 1080);
  App().scene.offsetX = -4000;
  App().scene.offsetY = -3000;
  App().mainWindow->Redraw();
  const bool bmp = state.range(0) != 0;
  const QString to = QString::fromStdString(kFolder + (bmp ? "/view.bmp" : "/view.jpg"));
  for (auto _ : state) WritePictureFile(to, App().mainWindow->Image1->Surface());
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(to.toStdString()));
}
BENCHMARK(BM_ExportPictureArea)
    ->ArgName("bmp")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
