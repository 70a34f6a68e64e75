// settlemark-tool: the project files of settlemark for scripts and reports.
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/ByteNames.h"
#include "tool/Commands.h"
#include "tool/ReportCommand.h"
#include "tool/ToolError.h"

namespace {

constexpr const char* kHelp =
    "Usage: settlemark-tool COMMAND ARGUMENTS\n"
    "Reads and writes settlemark project files for scripts and reports.\n"
    "\n"
    "Commands:\n"
    "  dump FILE                    print the settings, figures, picture kind and size, and the\n"
    "                               scene block offset of a project or picture as JSON\n"
    "  csv FILE                     print every circle and line with its settlements, ratio N\n"
    "                               and band under the stored limits and scale as CSV\n"
    "  history FILE                 print the settlement of every point in every measurement\n"
    "                               cycle, with its change and rate per day, as CSV\n"
    "  render FILE OUT              draw the plan with its figures and scale bar into OUT:\n"
    "                               BMP when the name ends in \"bmp\", otherwise JPEG\n"
    "  report FILE OUT.pdf          write the monitoring report of FILE as a PDF: the plan with\n"
    "                               its figures and point numbers, the limits and bands, and\n"
    "                               the tables of points and lines with what exceeds\n"
    "  make SCENE.json PICTURE OUT  write the project OUT from a scene as dump prints it and a\n"
    "                               BMP or JPEG picture file (\"-\" for none)\n"
    "  --help                       show this text\n"
    "  --version                    show the version\n"
    "\n"
    "File names are taken as the bytes given, whether UTF-8 or not.\n"
    "Exit status: 0 on success; 1 on any failure, with one line on stderr.\n";

struct Command {
  const char* name;
  const char* arguments;
  int count;
};

constexpr Command kCommands[] = {
    {"dump", "FILE", 1},           {"csv", "FILE", 1},
    {"history", "FILE", 1},        {"render", "FILE OUT", 2},
    {"report", "FILE OUT.pdf", 2}, {"make", "SCENE.json PICTURE OUT", 3},
};

// Qt's own chatter (e.g. about the runtime folder of the offscreen platform) would break the
// promise of one line on stderr; the tool reports what matters itself.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) std::fprintf(stderr, "settlemark-tool: %s\n", qPrintable(message));
}

int Fail(const std::string& message) {
  const std::string line = "settlemark-tool: " + OneLine(message) + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}

int Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("settlemark-tool " SETTLEMARK_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc < 2)
    return Fail(
        "usage: settlemark-tool dump|csv|history|render|report|make ARGUMENTS (see --help)");
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) command = &c;
  }
  if (command == nullptr) {
    return Fail(std::string("неизвестная команда «") + argv[1] + "» (см. --help)");
  }
  if (argc - 2 != command->count) {
    return Fail(std::string("usage: settlemark-tool ") + command->name + " " + command->arguments +
                " (see --help)");
  }

  // Names that are not UTF-8 are reached through links that live until the command ends.
  ByteNames names;
  std::vector<QString> args;
  for (int i = 2; i < argc; ++i) args.push_back(names.PathFor(QByteArray(argv[i])));
  const std::string name = command->name;
  if (name == "dump") {
    CommandDump(args[0]);
  } else if (name == "csv") {
    CommandCsv(args[0]);
  } else if (name == "history") {
    CommandHistory(args[0]);
  } else if (name == "render" || name == "report") {
    // Text needs the font database of a GUI application; no window is ever shown, so the
    // offscreen platform serves on machines without a display. Qt's own options are not
    // taken from the command line, where they would clash with file names.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQt);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    if (name == "render") {
      CommandRender(args[0], args[1]);
    } else {
      CommandReport(args[0], args[1]);
    }
  } else {
    CommandMake(args[0], args[1], args[2]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const ToolError& e) {
    return Fail(e.what());
  } catch (const std::bad_alloc&) {
    return Fail("не хватает памяти");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
