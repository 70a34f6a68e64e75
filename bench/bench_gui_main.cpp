// Google Benchmark entry point of the window benchmarks: the application and the program's
// windows, the main one shown (offscreen) so that its controls have their sizes.
#include <benchmark/benchmark.h>

#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Application app(argc, argv);
  Application::setQuitOnLastWindowClosed(false);
  Form1 = new TForm1;
  Form2 = new TForm2;
  Form3 = new TForm3;
  Form4 = new TForm4;
  Form1->show();
  QApplication::processEvents();
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  delete Form4;
  delete Form3;
  delete Form2;
  delete Form1;
  return 0;
}
