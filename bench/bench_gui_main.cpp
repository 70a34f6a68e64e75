// Google Benchmark entry point of the window benchmarks: the application and the program's
// windows, the main one shown (offscreen) so that its controls have their sizes.
#include <benchmark/benchmark.h>

#include "platform/widgets/Application.h"
#include "ui/ProgramWindows.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Application app(argc, argv);
  Application::setQuitOnLastWindowClosed(false);
  CreateWindows();
  Form1->show();
  QApplication::processEvents();
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  DestroyWindows();
  return 0;
}
