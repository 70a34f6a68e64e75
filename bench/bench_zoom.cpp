// The whole plan in the real window, against one full decode of the same plan in the same run:
// "Весь план" from 1:1, one point placed, one cell edited and one wheel notch while the whole
// plan shows, each measured to the moment the view is drawn; and the memory the program holds
// at the whole-plan zoom against what it holds once the plan is open. Arg: 0 for a 12000 x 9000
// plan, 1 for a 20000 x 14000 A0 scan (quality-90 baseline JPEGs, written once per run); run
// each in a process of its own (--benchmark_filter=/0/, /1/), so that one plan's memory does
// not stand in the way of the next.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_plan.h"
#include "core/FileBytes.h"
#include "core/PictureCodecs.h"
#include "core/PictureInBackground.h"
#include "core/PlanPyramid.h"
#include "core/Scene.h"
#include "core/TableColumns.h"
#include "platform/widgets/FileDialog.h"
#include "platform/widgets/PictureControl.h"
#include "tests/program_under_test.h"
#include "ui/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kFolder = "/tmp/settlemark-bench-zoom";

const QSize kPlans[] = {{12000, 9000}, {20000, 14000}};

QString PlanJpeg(QSize size) {
  std::filesystem::create_directories(kFolder);
  const QString p = QString::fromStdString(kFolder + "/plan-" + std::to_string(size.width()) + "x" +
                                           std::to_string(size.height()) + ".jpg");
  if (!QFile::exists(p)) {
    const QByteArray jpeg = EncodeJpeg(MakeBenchPlan(size.width(), size.height()), 90);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) std::abort();
  }
  return p;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The resident memory of the process now, in MiB.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

PictureControl& Image() { return *App().mainWindow->Image1; }

// Until the view shows what the last command asked for.
void Shown() {
  Image().FinishPendingRedraw();
  Image().FinishDrawing();
}

// "Open Project" with `path` chosen in the dialog, and the whole picture decoded.
void Open(const QString& path) {
  QTimer::singleShot(0, App().mainWindow, [&] {
    App().mainWindow->OpenDialog->selectFile(path);
    App().mainWindow->OpenDialog->accept();
  });
  App().mainWindow->OpenButtonClick();
  while (PictureInBackground::Running(*App().scene.picture)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  QCoreApplication::processEvents();
  Shown();
}

void BM_WholePlanAgainstDecode(benchmark::State& state) {
  const QSize planSize = kPlans[state.range(0)];
  const QString path = PlanJpeg(planSize);
  QByteArray bytes;
  QString error;
  if (!ReadWholeFile(path, bytes, error)) std::abort();
  // A maximized window's picture area on a full-HD screen.
  App().mainWindow->Image1->resize(1000, 800);
  App().scene.picture->Clear();
  App().scene.circles.clear();
  App().scene.lines.clear();
  App().scene.labels.clear();
  App().mainWindow->ActualSize1Click();
  Shown();
  double decode = 0, whole = 0, point = 0, cell = 0, notch = 0;
  double opened = 0, most = 0;
  for (auto _ : state) {
    App().scene.picture->Clear();  // one picture in memory at a time
    Clock::time_point start = Clock::now();
    {
      // One full decode as libjpeg does it, on one thread: the measure of every ratio here.
      const QImage decoded = DecodeJpegOnOneThread(bytes);
      benchmark::DoNotOptimize(decoded.constBits());
      decode += Seconds(start);
    }
    App().mainWindow->ActualSize1Click();
    Shown();
    Open(path);
    if (App().scene.picture->width() != planSize.width()) std::abort();
    const double afterOpen = ResidentMiB();
    opened += afterOpen;

    start = Clock::now();
    App().mainWindow->WholePlan1Click();
    Shown();
    const double w = Seconds(start);
    whole += w;
    state.SetIterationTime(w);
    double peak = ResidentMiB();

    // A point placed in the middle of the view with the point tool.
    App().mainWindow->SelectTool(1);
    start = Clock::now();
    const int x = Image().width() / 2, y = Image().height() / 2;
    App().mainWindow->PictureMouseDown(Qt::LeftButton, Qt::NoModifier, x, y);
    App().mainWindow->PictureMouseUp(Qt::LeftButton, Qt::NoModifier, x, y);
    Shown();
    point += Seconds(start);
    peak = std::max(peak, ResidentMiB());

    // Its radius typed into its row.
    start = Clock::now();
    App().mainWindow->StringGrid1SetEditText(CircleCol::kRadius, 1, QStringLiteral("40"));
    Shown();
    cell += Seconds(start);

    start = Clock::now();
    App().mainWindow->FormMouseWheelUp();
    Shown();
    notch += Seconds(start);
    peak = std::max(peak, ResidentMiB());
    most = std::max(most, peak / afterOpen);
    App().scene.circles.clear();
    App().mainWindow->ClearTables();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["decode_ms"] = decode / n * 1e3;
  state.counters["whole_plan_ms"] = whole / n * 1e3;
  state.counters["whole_plan_ratio"] = whole / decode;
  state.counters["point_ratio"] = point / decode;
  state.counters["cell_ratio"] = cell / decode;
  state.counters["notch_ratio"] = notch / decode;
  state.counters["opened_MiB"] = opened / n;
  state.counters["memory_ratio"] = most;
  App().scene.picture->Clear();
}
BENCHMARK(BM_WholePlanAgainstDecode)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

namespace {

// The program's own decode of a large plan, in bands of rows on every core, against libjpeg's
// decode on one thread. Arg as above.
void BM_DecodeInBandsAgainstOneThread(benchmark::State& state) {
  const QSize planSize = kPlans[state.range(0)];
  QByteArray bytes;
  QString error;
  if (!ReadWholeFile(PlanJpeg(planSize), bytes, error)) std::abort();
  double bands = 0, one = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    {
      const QImage decoded = DecodeJpeg(bytes);
      benchmark::DoNotOptimize(decoded.constBits());
    }
    const double b = Seconds(start);
    bands += b;
    state.SetIterationTime(b);
    start = Clock::now();
    {
      const QImage decoded = DecodeJpegOnOneThread(bytes);
      benchmark::DoNotOptimize(decoded.constBits());
    }
    one += Seconds(start);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["bands_ms"] = bands / n * 1e3;
  state.counters["one_thread_ms"] = one / n * 1e3;
  state.counters["ratio"] = bands / one;
}
BENCHMARK(BM_DecodeInBandsAgainstOneThread)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The plan's part of one whole-plan view: a 12000 x 9000 plan averaged into 1000 x 800 from
// its reduced levels, as each redraw at that zoom does it.
void BM_AverageWholePlan(benchmark::State& state) {
  static const QImage plan = MakeBenchPlan(12000, 9000);
  static const PlanPyramid pyramid(plan);
  QImage view(1000, 800, QImage::Format_RGB32);
  for (auto _ : state) {
    view.fill(Qt::black);
    AveragePlanInto(view, view.rect(), plan, &pyramid, 0, 0, 1000.0 / 12000, 800.0 / 9600);
    benchmark::DoNotOptimize(view.constBits());
  }
}
BENCHMARK(BM_AverageWholePlan)->Unit(benchmark::kMillisecond);

}  // namespace
