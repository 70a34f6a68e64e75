// settlemark-tool dump and csv on a 12000 x 9000 JPEG project: they print the picture's kind and
// size, never its pixels, so that extracting thousands of projects is bound by the disk. The
// full decode, as dump did it before, is measured beside them for comparison.
#include <benchmark/benchmark.h>

#include <QFile>
#include <filesystem>
#include <string>

#include "bench/bench_plan.h"
#include "core/PictureCodecs.h"
#include "core/Scene.h"
#include "tool/Commands.h"
#include "tool/PlanCsv.h"
#include "tool/SceneJson.h"

namespace {

const std::string kFolder = "/tmp/settlemark-bench";

// A project over a quality-90 12000 x 9000 plan with a few hundred figures, written once.
const QString& PlanProject() {
  static const QString path = [] {
    std::filesystem::create_directories(kFolder);
    const QString p = QString::fromStdString(kFolder + "/dump-plan-12000x9000.jpg");
    Scene s;
    s.picture->AssignJpeg(EncodeJpeg(MakeBenchPlan(12000, 9000), 90), QImage());
    for (int i = 0; i < 300; ++i) {
      s.AddLine({i * 40, i * 30, i * 40 + 200, i * 30 + 90, 3, 255, 1.5, 2.5});
      s.AddCircle({i * 40, i * 30, 8, 32768, 4.0});
      s.AddLabel({i * 40, i * 30 + 20, "P" + std::to_string(i), 12, 65535});
    }
    s.WriteProjectFile(p);
    return p;
  }();
  return path;
}

void Dump(benchmark::State& state, PictureReading reading) {
  const QString path = PlanProject();
  for (auto _ : state) {
    Scene s;
    const ProjectReadReport r = ReadProjectForTool(path, s, reading);
    if (r.pictureHeader.width != 12000) std::abort();
    benchmark::DoNotOptimize(SceneToJson(s, r.pictureHeader, r.blockOffset));
  }
}

void BM_DumpJpegProject(benchmark::State& state) { Dump(state, PictureReading::HeaderOnly); }
BENCHMARK(BM_DumpJpegProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CsvJpegProject(benchmark::State& state) {
  const QString path = PlanProject();
  for (auto _ : state) {
    Scene s;
    ReadProjectForTool(path, s, PictureReading::HeaderOnly);
    benchmark::DoNotOptimize(PlanCsv(s));
  }
}
BENCHMARK(BM_CsvJpegProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same dump with the picture decoded, as the command did before.
void BM_DumpJpegProjectDecoding(benchmark::State& state) { Dump(state, PictureReading::Decode); }
BENCHMARK(BM_DumpJpegProjectDecoding)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
