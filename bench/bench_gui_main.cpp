// Google Benchmark entry point of the window benchmarks: the application and the program's
// windows, the main one shown (offscreen) so that its controls have their sizes.
#include <benchmark/benchmark.h>

#include "platform/widgets/Application.h"
#include "tests/program_under_test.h"
#include "ui/MainWindow.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Application app(argc, argv);
  Application::setQuitOnLastWindowClosed(false);
  MakeProgram();
  App().mainWindow->show();
  QApplication::processEvents();
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  StopProgram();
  return 0;
}
