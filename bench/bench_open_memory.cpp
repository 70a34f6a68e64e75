// Peak memory of opening a JPEG as the program does. Usage:
//   bench_open_memory --make WIDTH HEIGHT FILE   writes a synthetic plan as a quality-90 JPEG
//   bench_open_memory FILE                       opens it and reports the peak resident size
// Run apart from the benchmarks, so that nothing else has raised the peak before.

#include <sys/resource.h>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Picture.h"
#include "bench_plan.h"

namespace {

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make") == 0) {
    const QByteArray jpeg = EncodeJpeg(MakeBenchPlan(std::atoi(argv[2]), std::atoi(argv[3])), 90);
    QFile f(QString::fromLocal8Bit(argv[4]));
    return f.open(QIODevice::WriteOnly) && f.write(jpeg) == jpeg.size() ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_open_memory [--make WIDTH HEIGHT] FILE\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  const double before = PeakMiB();
  Picture picture;
  picture.LoadFromFile(path);
  const double peak = PeakMiB();
  const double pixels = 4.0 * picture.width() * picture.height() / (1024.0 * 1024.0);
  const double file = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
  std::printf("picture %d x %d, file %.1f MiB\n", picture.width(), picture.height(), file);
  std::printf("peak resident %.1f MiB (%.1f MiB before opening)\n", peak, before);
  std::printf("4*W*H + file = %.1f MiB; peak / that = %.3f (opening alone: %.3f)\n", pixels + file,
              peak / (pixels + file), (peak - before) / (pixels + file));
  return 0;
}
