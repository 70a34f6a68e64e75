// The program's entry point: the application object, the five windows and the event loop.

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <exception>
#include <memory>

#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

int main(int argc, char** argv) {
  std::unique_ptr<Application> app;
  try {
    app = std::make_unique<Application>(argc, argv);
    Application::setApplicationName(QStringLiteral("settlemark"));
    // Closing the main window ends the program, even while the settings window is open.
    Application::setQuitOnLastWindowClosed(false);

    // Qt's own dialogs (colour chooser, file dialogs, message boxes) in Russian like the rest.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_ru"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      Application::installTranslator(translator.get());
    }

    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form4 = new TForm4;
    Form5 = new TForm5;
    QObject::connect(Form1, &TForm1::closed, app.get(), &QCoreApplication::quit);

    Form1->showMaximized();
    Application::exec();

    delete Form5;
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    return 0;
  } catch (...) {
    const QString message = ExceptionMessage(std::current_exception());
    if (app != nullptr) {
      ShowException(message);
    } else {
      std::fprintf(stderr, "settlemark: %s\n", message.toLocal8Bit().constData());
    }
    return 1;
  }
}
