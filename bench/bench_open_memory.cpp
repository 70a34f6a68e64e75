// Peak memory of opening a JPEG as the program does and viewing it at one surface pixel per
// control pixel. Usage:
//   bench_open_memory --make WIDTH HEIGHT FILE   writes a synthetic plan as a quality-90 JPEG
//   bench_open_memory FILE                       opens and draws it, reports the peak resident size
// Run apart from the benchmarks, so that nothing else has raised the peak before. The goal is a
// peak within 1.1 x (4 x W x H + file size), e.g. for a 20000 x 14000 A0 scan.

#include <sys/resource.h>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_plan.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"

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
  // Drawing the scale bar's text needs the font database.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString path = QString::fromLocal8Bit(argv[1]);
  const double before = PeakMiB();
  NoProjectView view;
  Scene scene;
  const ProjectReadReport report = scene.ReadProjectFile(path, view);
  if (report.pictureError) {
    std::fprintf(stderr, "%s\n", report.pictureError->c_str());
    return 1;
  }
  // The view at one surface pixel per control pixel, in a window of a large screen.
  QImage surface(1900, 1000, QImage::Format_RGB32);
  QtCanvas canvas(&surface);
  scene.Render(canvas, 1);
  canvas.Flush();
  const double peak = PeakMiB();
  const Picture& picture = *scene.picture;
  const double pixels = 4.0 * picture.width() * picture.height() / (1024.0 * 1024.0);
  const double file = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
  std::printf("picture %d x %d, file %.1f MiB\n", picture.width(), picture.height(), file);
  std::printf("peak resident %.1f MiB (%.1f MiB before opening)\n", peak, before);
  std::printf("4*W*H + file = %.1f MiB; peak / that = %.3f (opening alone: %.3f)\n", pixels + file,
              peak / (pixels + file), (peak - before) / (pixels + file));
  return 0;
}
