// The program's entry point: the application object, the five windows and the event loop.

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/spreadsheet/ProgramFiles.h"
#include "platform/widgets/Application.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"

int main(int argc, char** argv) {
  std::unique_ptr<Application> app;
  try {
    app = std::make_unique<Application>(argc, argv);
    Application::setApplicationName(QStringLiteral("settlemark"));
    // Closing the main window ends the program, even while the settings window is open.
    Application::setQuitOnLastWindowClosed(false);

    // Qt's own dialogs (colour chooser, file dialogs, message boxes) in Russian like the rest.
    // An installation brings its own copy; a build uses Qt's.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(ProgramDataFile(QStringLiteral("translations/qtbase_ru.qm"))) ||
        translator->load(QStringLiteral("qtbase_ru"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      Application::installTranslator(translator.get());
    }

    Program program;
    QObject::connect(program.mainWindow, &MainWindow::closed, app.get(), &QCoreApplication::quit);

    program.mainWindow->showMaximized();
    Application::exec();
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
