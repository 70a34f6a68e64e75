// The first view of a large plan: the time from the open command (the file dialog accepted) to
// the first drawn surface of a 12000 x 9000 baseline JPEG, against the whole decode of the same
// picture in the same run. The ratio counter is the first view's share of the whole decode.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <string>

#include "bench/bench_plan.h"
#include "core/FileBytes.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/Scene.h"
#include "platform/widgets/FileDialog.h"
#include "platform/widgets/PictureControl.h"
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

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// "Open Project" with `path` chosen in the dialog: seconds from the dialog's acceptance to the
// end of the command, when the view has been drawn.
double OpenThroughTheButton(const QString& path) {
  Clock::time_point accepted;
  QTimer::singleShot(0, App().mainWindow, [&] {
    App().mainWindow->OpenDialog->selectFile(path);
    accepted = Clock::now();
    App().mainWindow->OpenDialog->accept();
  });
  App().mainWindow->OpenButtonClick();
  return Seconds(accepted, Clock::now());
}

// The open's background decode ended and its news handled (the view drawn whole).
void WaitForTheWholePicture() {
  while (PictureInBackground::Running(*App().scene.picture)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  QCoreApplication::processEvents();
}

// Arg 0: the surface at the picture control's size (the view after a resize) over the plan's
// top-left corner; 1: the same over its bottom-right corner, so that the rows above it have to
// be skipped; 2: the whole plan on the surface, drawn from a part decoded at 1/8.
void BM_FirstViewAgainstWholeDecode(benchmark::State& state) {
  const QString path = PlanJpeg();
  QByteArray bytes;
  QString error;
  if (!ReadWholeFile(path, bytes, error)) std::abort();
  App().mainWindow->Image1->resize(1000, 700);
  double firstView = 0;
  double wholeDecode = 0;
  for (auto _ : state) {
    App().scene.picture->Clear();
    // Opening a plain picture keeps the offsets.
    App().scene.offsetX = state.range(0) == 1 ? 1000 - 12000 : 0;
    App().scene.offsetY = state.range(0) == 1 ? 700 - 9000 : 0;
    if (state.range(0) < 2) {
      App().mainWindow->Image1->setSurfaceSize(1000, 700);
    } else {
      const QSize whole = WholePlanSurface(QSize(1000, 700), QPoint(0, 0), QSize(12000, 9000));
      App().mainWindow->Image1->setSurfaceSize(whole.width(), whole.height());
    }
    App().mainWindow->Redraw();

    const double open = OpenThroughTheButton(path);
    state.SetIterationTime(open);
    firstView += open;
    WaitForTheWholePicture();
    if (App().scene.picture->width() != 12000) std::abort();

    App().scene.picture->Clear();  // one picture in memory at a time
    const Clock::time_point start = Clock::now();
    const QImage decoded = DecodeJpeg(bytes);
    wholeDecode += Seconds(start, Clock::now());
    benchmark::DoNotOptimize(decoded.constBits());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_view_ms"] = firstView / n * 1e3;
  state.counters["whole_decode_ms"] = wholeDecode / n * 1e3;
  state.counters["ratio"] = firstView / wholeDecode;
}
BENCHMARK(BM_FirstViewAgainstWholeDecode)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace
