// Opening and saving pictures and projects: what the user waits for after "Open Project" and
// "Save Project". Each comparison runs the nearest standard tool on the same file.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <filesystem>
#include <string>

#include "bench/bench_plan.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/Scene.h"

extern char** environ;

namespace {

constexpr int kPlanWidth = 12000;
constexpr int kPlanHeight = 9000;
const std::string kFolder = "/tmp/settlemark-bench";

// The big plan as a quality-90 JPEG, written once per run.
const QString& PlanJpeg() {
  static const QString path = [] {
    std::filesystem::create_directories(kFolder);
    const QString p = QString::fromStdString(kFolder + "/plan-12000x9000.jpg");
    const QByteArray jpeg = EncodeJpeg(MakeBenchPlan(kPlanWidth, kPlanHeight), 90);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size()) std::abort();
    return p;
  }();
  return path;
}

// User plus system time, in milliseconds, of this process or of its finished children.
double CpuMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Processor time per run of everything that worked on it: our decoder with its page-mapping
// thread, or the djpeg process. The CPU column is the benchmark thread alone, which for our
// decoder is what a user waits for when a second core is free; the machine's load shows in
// the real time.
void ReportCpu(benchmark::State& state, int who, double before) {
  state.counters["cpu_ms"] = benchmark::Counter((CpuMs(who) - before) / state.iterations());
}

void Run(const char* const* argv) {
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    std::abort();
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::abort();
}

void BM_OpenJpeg12000x9000(benchmark::State& state) {
  const QString path = PlanJpeg();
  const double cpu = CpuMs(RUSAGE_SELF);
  for (auto _ : state) {
    Picture picture;
    picture.LoadFromFile(path);
    benchmark::DoNotOptimize(picture.image().constBits());
  }
  ReportCpu(state, RUSAGE_SELF, cpu);
  state.counters["Mpx/s"] = benchmark::Counter(kPlanWidth * double(kPlanHeight) / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenJpeg12000x9000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// libjpeg-turbo's own command-line decoder, same file, its default PPM output thrown away.
void BM_Djpeg12000x9000(benchmark::State& state) {
  const std::string path = PlanJpeg().toStdString();
  const char* const argv[] = {"djpeg", "-outfile", "/dev/null", path.c_str(), nullptr};
  const double cpu = CpuMs(RUSAGE_CHILDREN);
  for (auto _ : state) Run(argv);
  ReportCpu(state, RUSAGE_CHILDREN, cpu);
}
BENCHMARK(BM_Djpeg12000x9000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// A project over the big JPEG: the picture part is the file's own bytes.
void BM_SaveJpegProject(benchmark::State& state) {
  Scene s;
  s.picture->LoadFromFile(PlanJpeg());
  for (int i = 0; i < 100; ++i) {
    s.AddCircle({i * 100, i * 80, 5, 255, 1.5});
    s.AddLine({i, i, i * 90, i * 70, 10, 255, 1.0, 2.0});
    std::string text = "P";  // not "P" + ...: GCC 12 warns wrongly about that at -O3
    text += std::to_string(i);
    s.AddLabel({i * 50, i * 40, text, 8, 255});
  }
  const QString target = QString::fromStdString(kFolder + "/project.jpg");
  for (auto _ : state) s.WriteProjectFile(target);
  state.SetBytesProcessed(state.iterations() * QFile(target).size());
}
BENCHMARK(BM_SaveJpegProject)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// What copying the file costs: std::filesystem::copy_file, then with the data flushed to the disk
// as a save does.
void BM_CopyJpegFile(benchmark::State& state) {
  const std::filesystem::path from = PlanJpeg().toStdString();
  const std::filesystem::path to = kFolder + "/copy.jpg";
  const bool flush = state.range(0) != 0;
  for (auto _ : state) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    if (flush) {
      QFile f(QString::fromStdString(to.string()));
      if (!f.open(QIODevice::ReadWrite) || fdatasync(f.handle()) != 0) std::abort();
    }
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(from));
}
BENCHMARK(BM_CopyJpegFile)
    ->ArgName("flushed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

void FillFigures(Scene& s, int count) {
  s.lines.reserve(count);
  s.circles.reserve(count);
  for (int i = 0; i < count; ++i) {
    s.lines.push_back({i, i + 1, i + 2, i + 3, 10, 255, i * 0.5, -1.0});
    s.circles.push_back({i, -i, 5, 33023, i * 0.25});
  }
}

const QString& BigProject() {
  static const QString path = [] {
    std::filesystem::create_directories(kFolder);
    Scene s;
    FillFigures(s, 100000);
    const QString p = QString::fromStdString(kFolder + "/figures.bmp");
    s.WriteProjectFile(p);
    return p;
  }();
  return path;
}

void BM_WriteProject100kCirclesAndLines(benchmark::State& state) {
  Scene s;
  FillFigures(s, 100000);
  const QString target = QString::fromStdString(kFolder + "/figures-out.bmp");
  for (auto _ : state) s.WriteProjectFile(target);
  state.SetBytesProcessed(state.iterations() * QFile(target).size());
}
BENCHMARK(BM_WriteProject100kCirclesAndLines)->Unit(benchmark::kMillisecond)->UseRealTime();

class CountingView : public ProjectView {
 public:
  void ClearTables() override {}
  void AddLineRow(const TLine&) override { ++rows; }
  void AddCircleRow(const TCircle&) override { ++rows; }
  void AddLabelRow(const TOurLabel&) override { ++rows; }
  void SelectTool(int) override {}
  void ShowSettings(const SettingsTexts&) override {}
  void ReevaluateCircles() override {}
  long long rows = 0;
};

void BM_ReadProject100kCirclesAndLines(benchmark::State& state) {
  const QString path = BigProject();
  Scene s;
  for (auto _ : state) {
    CountingView view;
    s.ReadProjectFile(path, view);
    if (view.rows != 200000) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_ReadProject100kCirclesAndLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
