// The help window that F1 opens with the README's "Using it", from wherever the keyboard is, and
// the manual page: valid troff that names every menu item and key the window offers.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <functional>

#include "platform/widgets/Application.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/StringGrid.h"
#include "tests/test_ui_util.h"
#include "ui/HelpWindow.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/UndoHistory.h"

#ifndef SETTLEMARK_README
#error "SETTLEMARK_README must name the README of the sources"
#endif
#ifndef SETTLEMARK_MANUAL
#error "SETTLEMARK_MANUAL must name the program's manual page"
#endif

namespace {

MainWindow& Form() { return *App().mainWindow; }

QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// F1 as the window system delivers it to the window that has the keyboard.
void PressF1(QWindow* window) { QTest::keyClick(window, Qt::Key_F1); }

// Where the keyboard is when F1 comes: sets it up and returns the window that has it.
using Place = std::function<QWindow*()>;

QWindow* OnThePicture() {
  QApplication::setActiveWindow(&Form());
  QTest::mouseClick(Form().Image1, Qt::LeftButton, {}, QPoint(30, 30));
  return Form().windowHandle();
}

QWindow* InAnOpenCell() {
  const TCircle circle{20, 20, 5, 255, 3.0};
  App().scene.AddCircle(circle);
  Form().AddCircleRow(Form().StringGrid1, circle);
  QApplication::setActiveWindow(&Form());
  StringGrid* grid = Form().StringGrid1;
  grid->setFocus();
  // From elsewhere: a click on the current cell would open its editor only later.
  grid->selectionModel()->clear();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(0, 3)).center());
  QTest::keyClick(grid, Qt::Key_5);
  if (!grid->Editing()) return nullptr;
  return Form().windowHandle();
}

QWindow* InTheSettingsWindow() {
  Form().Settings1->trigger();
  if (!QTest::qWaitForWindowActive(App().settingsWindow)) return nullptr;
  return App().settingsWindow->windowHandle();
}

QWindow* InTheOpenFileMenu() {
  QApplication::setActiveWindow(&Form());
  QMenuBar* bar = Form().MainMenu1;
  QTest::mouseClick(bar, Qt::LeftButton, {},
                    bar->actionGeometry(Form().File->menuAction()).center());
  if (!QTest::qWaitForWindowExposed(Form().File)) return nullptr;
  return Form().File->windowHandle();
}

}  // namespace

Q_DECLARE_METATYPE(Place)

class TestHelp : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { StartProgram(); }
  void init() {
    ResetProgram();
    // The edit menu names the last step; the manual names the items as they are without one.
    Form().History().Clear();
    Form().HelpFile = QStringLiteral(SETTLEMARK_README);
  }
  void cleanup() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (Form().HelpWindow1 != nullptr) Form().HelpWindow1->close();
    App().settingsWindow->close();
  }
  void cleanupTestCase() { StopProgram(); }

  void usingItSection_data();
  void usingItSection();
  void f1ShowsUsingIt_data();
  void f1ShowsUsingIt();
  void helpWithoutTheReadmePointsAtTheManual();
  void manualPageIsValidTroff();
  void manualNamesEveryMenuItemAndKey();
};

void TestHelp::usingItSection_data() {
  QTest::addColumn<QString>("markdown");
  QTest::addColumn<QString>("section");
  QTest::newRow("between two parts")
      << "# t\nintro\n\n## Using it\n\n- one\n- **two**\n\n## The file\nbytes\n"
      << "## Using it\n\n- one\n- **two**";
  QTest::newRow("deeper headings belong to it") << "## Using it\na\n### Detail\nb\n# Next\nc"
                                                << "## Using it\na\n### Detail\nb";
  QTest::newRow("a heading inside a code block does not end it")
      << "## Using it\n```sh\n## comment\n```\nafter\n## End"
      << "## Using it\n```sh\n## comment\n```\nafter";
  QTest::newRow("last part, Windows line ends") << "x\r\n## Using it\r\nline\r\n\r\n"
                                                << "## Using it\nline";
  QTest::newRow("no such part") << "# t\n## Use it\ntext"
                                << "";
  QTest::newRow("a mention is no heading") << "see ## Using it\ntext"
                                           << "";
}

void TestHelp::usingItSection() {
  QFETCH(QString, markdown);
  QFETCH(QString, section);
  QCOMPARE(UsingItSection(markdown), section);
}

void TestHelp::f1ShowsUsingIt_data() {
  QTest::addColumn<Place>("place");
  QTest::newRow("the picture") << Place(OnThePicture);
  QTest::newRow("an open table cell") << Place(InAnOpenCell);
  QTest::newRow("the settings window") << Place(InTheSettingsWindow);
  QTest::newRow("the open File menu") << Place(InTheOpenFileMenu);
}

void TestHelp::f1ShowsUsingIt() {
  QFETCH(Place, place);
  QCOMPARE(Form().HelpContents1->text(), QStringLiteral("Справка"));
  QCOMPARE(Form().HelpContents1->shortcut(), QKeySequence(Qt::Key_F1));
  QVERIFY(Form().HelpMenu1->actions().contains(Form().HelpContents1));
  QCOMPARE(Form().Help1->text(), QStringLiteral("Help"));

  QWindow* window = place();
  QVERIFY(window != nullptr);
  PressF1(window);
  QVERIFY(Form().HelpWindow1 != nullptr);
  QTRY_VERIFY(Form().HelpWindow1->isVisible());
  QCOMPARE(Form().HelpWindow1->objectName(), QStringLiteral("HelpWindow"));
  QCOMPARE(Form().HelpWindow1->windowTitle(), QStringLiteral("Справка"));
  const QString shown = Form().HelpWindow1->HelpText->toPlainText();
  // What the user sees, from the first line of the part to its last, and nothing after it.
  QVERIFY2(shown.startsWith(QStringLiteral("Using it")), qPrintable(shown.left(80)));
  QVERIFY(shown.contains(QStringLiteral("Тип действия")));
  QVERIFY(shown.contains(QStringLiteral("Недавние файлы")));
  QVERIFY(!shown.contains(QStringLiteral("little-endian")));
  // Rendered, not the Markdown source.
  QVERIFY(!shown.contains(QStringLiteral("**Open Project**")));
  // The menu the key came from is gone.
  QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
  // Escape puts the window away again, from the text it shows.
  QTest::keyClick(Form().HelpWindow1->HelpText, Qt::Key_Escape);
  QTRY_VERIFY(!Form().HelpWindow1->isVisible());
}

// Some installations leave the documents out: the window still says where to read on.
void TestHelp::helpWithoutTheReadmePointsAtTheManual() {
  QTemporaryDir dir;
  for (const QString& readme :
       {dir.filePath(QStringLiteral("README.md")), dir.filePath(QStringLiteral("other.md"))}) {
    Form().HelpFile = readme;
    if (readme.endsWith(QLatin1String("other.md"))) {
      QFile f(readme);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("# settlemark\n\n## Install\n\nmake\n");
    }
    PressF1(OnThePicture());
    QTRY_VERIFY(Form().HelpWindow1 != nullptr && Form().HelpWindow1->isVisible());
    const QString shown = Form().HelpWindow1->HelpText->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("man settlemark")), qPrintable(shown));
    QVERIFY(shown.contains(readme));
    Form().HelpWindow1->close();
  }
}

// As lintian checks it: no warning from the formatter, and a name line that lexgrog reads.
void TestHelp::manualPageIsValidTroff() {
  const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
  const QString lexgrog = QStandardPaths::findExecutable(QStringLiteral("lexgrog"));
  if (man.isEmpty() || lexgrog.isEmpty()) QSKIP("man-db is not installed");
  QProcess format;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
  format.setProcessEnvironment(env);
  format.start(man, {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                     QStringLiteral("-l"), QStringLiteral("-Tutf8"), QStringLiteral("-Z"),
                     QStringLiteral(SETTLEMARK_MANUAL)});
  QVERIFY(format.waitForFinished(60000));
  const QByteArray warnings = format.readAllStandardError();
  QVERIFY2(warnings.isEmpty(), warnings.constData());
  QCOMPARE(format.exitCode(), 0);
  QProcess grog;
  grog.setProcessEnvironment(env);
  grog.start(lexgrog, {QStringLiteral(SETTLEMARK_MANUAL)});
  QVERIFY(grog.waitForFinished(60000));
  QCOMPARE(grog.exitCode(), 0);
  QVERIFY(grog.readAllStandardOutput().contains("settlemark - mark foundation settlements"));
}

// A menu item or key added to the window without a word in the manual fails here.
void TestHelp::manualNamesEveryMenuItemAndKey() {
  // The page's words as a reader gets them: font changes and line breaks of the source aside.
  QString page = ReadText(QStringLiteral(SETTLEMARK_MANUAL));
  QVERIFY(!page.isEmpty());
  page.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
  page.replace(QRegularExpression(QStringLiteral(R"(\n\.(B|I|BR|RB|IR|RI|TP|SS|SH|PP)\b ?)")),
               QStringLiteral(" "));
  page.replace(QLatin1Char('\n'), QLatin1Char(' '));
  page.remove(QLatin1Char('"'));
  page.replace(QStringLiteral("\\-"), QStringLiteral("-"));

  QStringList missing;
  const auto check = [&](const QString& words) {
    QString plain = words;
    plain.remove(QLatin1Char('&'));
    if (!plain.isEmpty() && !page.contains(plain)) missing << plain;
  };
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    check(menu->title());
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || a->objectName().startsWith(QLatin1String("RecentFile"))) continue;
      if (a->menu() != nullptr) {
        walk(a->menu());
        continue;
      }
      check(a->text());
      for (const QKeySequence& key : a->shortcuts()) check(key.toString());
    }
  };
  for (QAction* top : Form().MainMenu1->actions()) {
    if (top->menu() != nullptr) {
      walk(top->menu());
    } else {
      check(top->text());
    }
  }
  for (QMenu* popup : {Form().PopupMenu1, Form().PopupMenu2, Form().PopupMenu3}) {
    for (QAction* a : popup->actions()) check(a->text());
  }
  for (const QString& button : {Form().OpenButton->text(), Form().Button2->text(),
                                Form().Button3->text(), Form().RadioGroup1->title()}) {
    check(button);
  }
  for (int i = 0; i < Form().RadioGroup1->Count(); ++i)
    check(Form().RadioGroup1->Button(i)->text());
  QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

int main(int argc, char** argv) {
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  Application::setQuitOnLastWindowClosed(false);
  int rc = 0;
  {
    TestHelp test;
    rc = QTest::qExec(&test, argc, argv);
  }
  StopProgram();
  return rc;
}

#include "test_ui_help.moc"
