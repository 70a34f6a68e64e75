// The first view of a large plan: the time from the open command (as Open Project runs it once
// its dialog is accepted) to the first view of a 12000 x 9000 baseline or progressive JPEG on
// the surface, and to the end of the command, against the whole decode of the same picture in
// the same run. The ratio counter is the first view's share of the whole decode. And how often,
// and at what cost, opening a project with many figures draws.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <filesystem>
#include <string>

#include "bench/bench_plan.h"
#include "core/FileBytes.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/Scene.h"
#include "platform/widgets/PictureControl.h"
#include "tests/libjpeg_writer.h"
#include "tests/program_under_test.h"
#include "ui/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kFolder = "/tmp/settlemark-bench-first-view";

// The plan as a quality-90 baseline JPEG, written once per run.
const QString& PlanJpeg() {
  static const QString path = [] {
    std::filesystem::create_directories(kFolder);
    const QString p = QString::fromStdString(kFolder + "/plan-12000x9000.jpg");
    const QByteArray jpeg = EncodeJpeg(MakeBenchPlan(12000, 9000), 90);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) std::abort();
    return p;
  }();
  return path;
}

// The same plan as a progressive JPEG (libjpeg's usual scan script, quality 90), as some
// scanners and image editors write them.
const QString& PlanProgressiveJpeg() {
  static const QString path = [] {
    std::filesystem::create_directories(kFolder);
    const QString p = QString::fromStdString(kFolder + "/plan-12000x9000-progressive.jpg");
    const QImage plan = MakeBenchPlan(12000, 9000);
    LibjpegInput input;
    input.width = plan.width();
    input.height = plan.height();
    input.fillRow = [&plan](int y, unsigned char* row) {
      const auto* pixels = reinterpret_cast<const QRgb*>(plan.constScanLine(y));
      for (int x = 0; x < plan.width(); ++x) {
        row[x * 3] = static_cast<unsigned char>(qRed(pixels[x]));
        row[x * 3 + 1] = static_cast<unsigned char>(qGreen(pixels[x]));
        row[x * 3 + 2] = static_cast<unsigned char>(qBlue(pixels[x]));
      }
    };
    input.configure = [](jpeg_compress_struct& cinfo) {
      jpeg_set_quality(&cinfo, 90, TRUE);
      jpeg_simple_progression(&cinfo);
    };
    const QByteArray jpeg = WriteWithLibjpeg(input);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) std::abort();
    return p;
  }();
  return path;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Opening `path` as Open Project does once its dialog is accepted (the command that a file named
// on the command line runs): seconds to the end of the command, when the view has been drawn
// (but for a part decoded on a worker).
double OpenAsTheCommand(const QString& path) {
  const Clock::time_point start = Clock::now();
  App().mainWindow->OpenFile(path);
  return Seconds(start, Clock::now());
}

// The open's background decode ended and its news handled (the view drawn whole).
void WaitForTheWholePicture() {
  while (PictureInBackground::Running(*App().scene.picture)) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::processEvents();
}

// Arg 0: the surface at the picture control's size (the view after a resize) over the plan's
// top-left corner; 1: the same over its bottom-right corner, whose sharp part would have every
// row above it read first, so that the whole plan at 1/8 comes first; 2: the whole plan on the
// surface, drawn from the whole plan at 1/8. 3 and 4: as 0 and 2 for the progressive plan,
// drawn from its first scan.
void BM_FirstViewAgainstWholeDecode(benchmark::State& state) {
  const bool progressive = state.range(0) >= 3;
  const QString path = progressive ? PlanProgressiveJpeg() : PlanJpeg();
  const int view = progressive ? (state.range(0) == 3 ? 0 : 2) : static_cast<int>(state.range(0));
  QByteArray bytes;
  QString error;
  if (!ReadWholeFile(path, bytes, error)) std::abort();
  App().mainWindow->Image1->resize(1000, 700);
  double firstView = 0;
  double returned = 0;
  double wholeDecode = 0;
  for (auto _ : state) {
    App().scene.picture->Clear();
    // Opening a plain picture keeps the offsets.
    App().scene.offsetX = view == 1 ? 1000 - 12000 : 0;
    App().scene.offsetY = view == 1 ? 700 - 9000 : 0;
    if (view < 2) {
      App().mainWindow->Image1->setSurfaceSize(1000, 700);
    } else {
      const QSize whole = WholePlanSurface(QSize(1000, 700), QPoint(0, 0), QSize(12000, 9000));
      App().mainWindow->Image1->setSurfaceSize(whole.width(), whole.height());
    }
    App().mainWindow->Redraw();

    const double open = OpenAsTheCommand(path);
    const Clock::time_point ended = Clock::now();
    returned += open;
    // A part too slow to decode on the spot comes from a worker: the first view is there when
    // it has been drawn.
    // Waited for as the window's event loop waits, asleep: a loop that spins would take a core
    // from the decode's threads.
    while (PictureInBackground::LatePartAwaited(*App().scene.picture)) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double shown = open + Seconds(ended, Clock::now());
    state.SetIterationTime(shown);
    firstView += shown;
    WaitForTheWholePicture();
    if (App().scene.picture->width() != 12000) std::abort();
    if (App().scene.picture->jpegSource().size() != bytes.size()) std::abort();  // that file

    App().scene.picture->Clear();  // one picture in memory at a time
    const Clock::time_point start = Clock::now();
    // One full decode as libjpeg does it, on one thread: the measure of the ratios.
    const QImage decoded = DecodeJpegOnOneThread(bytes);
    wholeDecode += Seconds(start, Clock::now());
    benchmark::DoNotOptimize(decoded.constBits());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_view_ms"] = firstView / n * 1e3;
  state.counters["open_returns_ms"] = returned / n * 1e3;
  state.counters["whole_decode_ms"] = wholeDecode / n * 1e3;
  state.counters["ratio"] = firstView / wholeDecode;
}
BENCHMARK(BM_FirstViewAgainstWholeDecode)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// Opening a project over the 12000 x 9000 plan with 1,000 figures: how many times the open
// draws the plan, and the whole open (until the whole picture is drawn) against one drawing of
// the same view.
void BM_OpenProjectDrawings(benchmark::State& state) {
  const QString project = QString::fromStdString(kFolder + "/project-1000-figures.jpg");
  {
    Scene scene;
    scene.picture->LoadFromFile(PlanJpeg());
    for (int i = 0; i < 500; ++i) {
      const int x = 100 + (i % 25) * 460;
      const int y = 100 + (i / 25) * 430;
      scene.AddCircle({x, y, 12, 255, 1.0 + i % 7});
      scene.AddLine({x, y, x + 300, y + 200, 3, 32768, 2.0, 2.5});
    }
    scene.WriteProjectFile(project);
  }
  App().mainWindow->Image1->resize(1000, 700);
  App().mainWindow->Image1->setSurfaceSize(1000, 700);
  double open = 0;
  double drawing = 0;
  std::uint64_t drawings = 0;
  for (auto _ : state) {
    App().scene.picture->Clear();
    const std::uint64_t before = App().mainWindow->Drawings();
    Clock::time_point start = Clock::now();
    OpenAsTheCommand(project);
    WaitForTheWholePicture();
    open += Seconds(start, Clock::now());
    drawings += App().mainWindow->Drawings() - before;
    state.SetIterationTime(Seconds(start, Clock::now()));
    if (App().scene.circles.size() != 500) std::abort();

    start = Clock::now();
    App().mainWindow->Redraw();
    App().mainWindow->Image1->FinishDrawing();
    drawing += Seconds(start, Clock::now());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["drawings_per_open"] = static_cast<double>(drawings) / n;
  state.counters["open_ms"] = open / n * 1e3;
  state.counters["one_drawing_ms"] = drawing / n * 1e3;
  state.counters["ratio"] = open / drawing;
}
BENCHMARK(BM_OpenProjectDrawings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
