// The monitoring report of a 12000 x 9000 plan against the picture export of a drawn view of the
// same size: the time from the command to a complete file, and the file's size. The report draws
// the whole plan first (the export takes the surface as it is), then embeds it once, as JPEG for
// a JPEG plan and losslessly for a bitmap.

#include <benchmark/benchmark.h>

#include <QDate>
#include <QFileInfo>
#include <QImage>
#include <filesystem>
#include <string>

#include "bench/bench_plan.h"
#include "core/Checks.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/PictureExport.h"
#include "core/Report.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"

namespace {

constexpr int kPlanWidth = 12000;
constexpr int kPlanHeight = 9000;
const std::string kFolder = "/tmp/settlemark-bench";

// The plan with a monitoring network on it: 400 points and 300 lines over the whole sheet.
Scene& PlanScene(bool jpeg) {
  static Scene s;
  static int kind = -1;
  if (kind != static_cast<int>(jpeg)) {
    const QImage plan = MakeBenchPlan(kPlanWidth, kPlanHeight);
    if (jpeg) {
      const QByteArray bytes = EncodeJpeg(plan, 90);
      s.picture->AssignJpeg(bytes, DecodeJpeg(bytes));
    } else {
      s.picture->AssignBitmap(plan);
    }
    s.circles.clear();
    s.lines.clear();
    for (int i = 0; i < 400; ++i) {
      const double v = (i % 13) * 1.0;
      const TColor band = BandColour(v, s.maxSettlement).value_or(kBandGreen);
      s.circles.push_back({300 + (i % 20) * 570, 300 + (i / 20) * 420, 25, band, v});
    }
    for (int i = 0; i < 300; ++i) {
      s.lines.push_back({300 + (i % 20) * 570, 300 + (i / 20) * 420, 870 + (i % 20) * 570,
                         300 + (i / 20) * 420, 8, kBandYellow, 1.0 + i % 7, 2.0});
    }
    kind = static_cast<int>(jpeg);
  }
  return s;
}

QImage DrawWholePlan(const Scene& s) {
  QImage surface(s.picture->image().size(), QImage::Format_RGB32);
  QtCanvas canvas(&surface);
  s.Render(canvas, 1);
  canvas.Flush();
  return surface;
}

void Report(benchmark::State& state) {
  const bool jpeg = state.range(0) != 0;
  Scene& s = PlanScene(jpeg);
  std::filesystem::create_directories(kFolder);
  const QString out = QString::fromStdString(kFolder + "/report.pdf");
  for (auto _ : state) {
    ReportPlan plan{DrawWholePlan(s), jpeg};
    WriteReportPdf(out, BuildReportContent(s, QStringLiteral("plan"), QDate(2026, 1, 1)), plan);
  }
  state.counters["MB"] = static_cast<double>(QFileInfo(out).size()) / 1e6;
  state.SetLabel(jpeg ? "JPEG plan" : "bitmap plan");
}

void Export(benchmark::State& state) {
  const bool jpeg = state.range(0) != 0;
  const QImage surface = DrawWholePlan(PlanScene(jpeg));
  std::filesystem::create_directories(kFolder);
  const QString out = QString::fromStdString(kFolder + (jpeg ? "/export.jpg" : "/export.bmp"));
  for (auto _ : state) WritePictureFile(out, surface);
  state.counters["MB"] = static_cast<double>(QFileInfo(out).size()) / 1e6;
  state.SetLabel(jpeg ? "JPEG export" : "BMP export");
}

}  // namespace

BENCHMARK(Report)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(Export)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
