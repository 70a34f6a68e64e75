// The program's entry point: the application object, the five windows and the event loop.

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "core/ByteNames.h"
#include "platform/spreadsheet/ProgramFiles.h"
#include "platform/widgets/Application.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"

namespace {

constexpr const char* kHelp =
    "Использование: settlemark [ФАЙЛ]\n"
    "Отметки осадок фундаментов на плане здания и их проверка по допустимым значениям.\n"
    "\n"
    "  ФАЙЛ         открыть проект или картинку BMP или JPEG, как \"Открыть проект\"\n"
    "               (из нескольких имён открывается первое)\n"
    "  --help       показать эту справку\n"
    "  --version    показать версию\n"
    "\n"
    "Справка по окну: man settlemark.\n";

// What the command line asks before any window, which needs a display, is made.
std::optional<int> AnswerWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("settlemark " SETTLEMARK_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return std::nullopt;
}

// The first file name among the arguments the application left (it takes its own options),
// as the bytes given.
std::optional<QByteArray> FileArgument(int argc, char** argv) {
  bool names = false;
  for (int i = 1; i < argc; ++i) {
    if (!names && std::strcmp(argv[i], "--") == 0) {
      names = true;
      continue;
    }
    if (!names && argv[i][0] == '-') continue;
    return QByteArray(argv[i]);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> answered = AnswerWithoutWindow(argc, argv)) return *answered;
  std::unique_ptr<Application> app;
  try {
    app = std::make_unique<Application>(argc, argv);
    Application::setApplicationName(QStringLiteral("settlemark"));
    Application::setApplicationVersion(QStringLiteral(SETTLEMARK_VERSION));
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
    // What a program before this one left unsaved is offered before anything else opens.
    QTimer::singleShot(0, program.mainWindow, [&program] { program.mainWindow->OfferRecovery(); });
    // A name that is not UTF-8 is reached through a link that lives as long as the program.
    ByteNames names;
    if (const std::optional<QByteArray> file = FileArgument(argc, argv)) {
      const QString name = names.PathFor(*file);
      // Opened once the window has its size, so that the first view fits it.
      QTimer::singleShot(0, program.mainWindow,
                         [&program, name] { program.mainWindow->OpenFile(name); });
    }
    Application::exec();
    return 0;
  } catch (...) {
    const QString message = ExceptionMessage(std::current_exception());
    if (app != nullptr) {
      ShowException(message, ExceptionDetail(std::current_exception()));
    } else {
      std::fprintf(stderr, "settlemark: %s\n", message.toLocal8Bit().constData());
    }
    return 1;
  }
}
