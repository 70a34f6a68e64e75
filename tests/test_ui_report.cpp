// The report commands of the main window: "Отчёт (PDF)…" through the File menu and its save
// dialog, "Печать…" through Ctrl+P and the print dialog, and what either does without a plan.

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/Checks.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FileDialog.h"
#include "tests/test_ui_util.h"

namespace {

// Checks the report commands by the PDF files they leave behind, read back with the external tools
// pdftotext and pdfimages. One project file is written to a temporary directory at the start, and
// the program is reset before each test, so a test that needs a plan opens that file first. A
// ModalScript is set up before the click or key that brings up a dialog, because it has to be
// waiting when the dialog appears. PdfText squeezes runs of spaces in each line to one, so table
// rows can be matched without knowing the column widths.
QString PdfText(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  p.waitForFinished(60000);
  QStringList lines;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
    lines << line.simplified();
  }
  return lines.join(u'\n');
}

// "page num type width height ..." of the embedded pictures.
QStringList PdfImageSizes(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
  p.waitForFinished(60000);
  QStringList sizes;
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
  // The first two lines of the listing are the column titles and a rule, so the pictures start at
  // index 2.
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(u' ', Qt::SkipEmptyParts);
    // Fields 3 and 4 are width and height, giving "400x300"; the length test also drops the empty
    // piece after the last line break.
    if (f.size() > 4) sizes << f[3] + u'x' + f[4];
  }
  return sizes;
}

// Types `text` into the line edit as the user would and presses Enter.
void TypeAndEnter(QLineEdit* edit, const QString& text) {
  QVERIFY(TypeInto(edit, text));
  QTest::keyClick(edit, Qt::Key_Return);
}

// Clicks `action` in the File menu as the user does: the menu bar title, then the item.
void ClickFileItem(QAction* action) {
  QMenuBar* bar = App().mainWindow->MainMenu1;
  QTest::mouseClick(bar, Qt::LeftButton, {},
                    bar->actionGeometry(App().mainWindow->File->menuAction()).center());
  // The menu has to be on screen before the second click, which takes the item's position from the
  // menu's own layout.
  QVERIFY(QTest::qWaitForWindowExposed(App().mainWindow->File));
  QTest::mouseClick(App().mainWindow->File, Qt::LeftButton, {},
                    App().mainWindow->File->actionGeometry(action).center());
}

}  // namespace

class TestUiReport : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void fileMenuHoldsTheReportCommands();
  void reportOfTheWholePlanWhateverTheView();
  void cancellingTheReportWritesNothing();
  void printingThroughCtrlP();
  void withoutAPlanThereIsNoReport_data();
  void withoutAPlanThereIsNoReport();

 private:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Opens the small project through the Open dialog, as the user does.
  void OpenProject();

  // Shared by all the tests and removed with the test object, so PDFs written by one test are
  // still there in the next.
  QTemporaryDir dir_;
};

void TestUiReport::initTestCase() {
  StartProgram();

  // A separate scene, used just to write the file; the program gets these figures and limits by
  // opening it.
  Scene s;
  // The reports are later expected to embed a picture of exactly this size, 400x300.
  QImage ground(400, 300, QImage::Format_RGB32);
  ground.fill(qRgb(60, 90, 200));
  s.picture->AssignBitmap(ground);
  s.maxSettlement = 10;
  s.maxSettlementDiff = 0.02;
  s.circles = {{80, 120, 20, kBandGreen, 2}, {200, 200, 20, kBandRed, 12}};
  s.lines = {{100, 250, 300, 250, 6, kBandRed, 1, 90}};
  s.WriteProjectFile(Path(QStringLiteral("site.bmp")));
}

// withoutAPlanThereIsNoReport opens nothing itself and relies on this reset to drop the plan of an
// earlier test.
void TestUiReport::init() { ResetProgram(); }

void TestUiReport::OpenProject() {
  const ModalScript answer({[this](QWidget* w) {
    QCOMPARE(w->objectName(), QStringLiteral("OpenDialog"));
    TypeAndEnter(w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                 Path(QStringLiteral("site.bmp")));
  }});
  QTest::mouseClick(App().mainWindow->OpenButton, Qt::LeftButton);
  QVERIFY(answer.Done());
  // Two circles in the program's scene show that the figures were loaded, not just that the dialog
  // closed.
  QCOMPARE(App().scene.circles.size(), std::size_t{2});
}

void TestUiReport::fileMenuHoldsTheReportCommands() {
  QStringList items;
  for (QAction* a : App().mainWindow->File->actions()) items << a->objectName();
  QCOMPARE(items,
           (QStringList{"Open", "RecentFiles1", "SaveProject1", "SaveAsPicture1", "Report1",
                        "Print1", "DesignLimits1", "FirstLineLengh1", "RecoverUnsaved1", "Quit1"}));
  QCOMPARE(App().mainWindow->Report1->text(), QStringLiteral("Отчёт (PDF)…"));
  QCOMPARE(App().mainWindow->Print1->text(), QStringLiteral("Печать…"));
  QCOMPARE(App().mainWindow->Print1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
  QCOMPARE(App().mainWindow->ReportDialog->nameFilters(),
           QStringList{QStringLiteral("PDF(*.pdf) (*.pdf)")});
  QCOMPARE(App().mainWindow->ReportDialog->acceptMode(), QFileDialog::AcceptSave);
  QCOMPARE(App().mainWindow->ReportDialog->defaultSuffix(), QStringLiteral("pdf"));
}

void TestUiReport::reportOfTheWholePlanWhateverTheView() {
  OpenProject();
  // A view zoomed and moved away: the report still shows the whole plan at its own size.
  App().scene.offsetX = 37;
  App().scene.offsetY = -21;
  App().mainWindow->FormMouseWheelUp();
  // Taken after the move and the zoom, as a deep copy that later drawing into the surface cannot
  // alter.
  const QImage view = App().mainWindow->Image1->Surface().copy();

  const QString pdf = Path(QStringLiteral("site report"));
  const ModalScript answer({[pdf](QWidget* w) {
    QCOMPARE(w->objectName(), QStringLiteral("ReportDialog"));
    TypeAndEnter(w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), pdf);
  }});
  ClickFileItem(App().mainWindow->Report1);
  // Polled, unlike in OpenProject, so the dialog may also be answered after the menu click has
  // returned.
  QTRY_VERIFY(answer.Done());
  // The dialog gives a name without an extension ".pdf".
  const QString written = pdf + QStringLiteral(".pdf");
  QTRY_VERIFY(QFile::exists(written));

  const QString text = PdfText(written);
  QVERIFY2(text.contains(QStringLiteral("Проект: site.bmp")), qPrintable(text));
  // Circle 2 stands at (200, 200) with value 12 against the limit 10, and 12 / 10 = 1.2.
  QVERIFY(text.contains(QStringLiteral("2 200 200 12 1.2 красная")));
  // The line is 200 pixels long, which at a unit length of 20 makes 4000. Its settlements 1 and 90
  // differ by 89, so 89 / 4000 = 0.02225, and against the limit 0.02 that is 1.1125, printed as
  // 1.112.
  QVERIFY(text.contains(QStringLiteral("1 (100, 250) (300, 250) 1 90 4000 0.02225 1.112 красная")));
  QCOMPARE(PdfImageSizes(written), QStringList{QStringLiteral("400x300")});
  // The view is as it was.
  QCOMPARE(App().scene.offsetX, 37);
  QCOMPARE(App().scene.offsetY, -21);
  QCOMPARE(App().mainWindow->Image1->Surface(), view);
}

void TestUiReport::cancellingTheReportWritesNothing() {
  OpenProject();
  // Compared as a listing before and after, since the directory may already hold reports from
  // other tests.
  const QStringList before = QDir(dir_.path()).entryList(QDir::Files);
  const ModalScript answer({[](QWidget* w) {
    QCOMPARE(w->objectName(), QStringLiteral("ReportDialog"));
    QTest::keyClick(w, Qt::Key_Escape);
  }});
  ClickFileItem(App().mainWindow->Report1);
  QTRY_VERIFY(answer.Done());
  QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), before);
}

void TestUiReport::printingThroughCtrlP() {
  OpenProject();
  // Printing to a file is what the print dialog offers on any machine; the answer chooses it
  // through the dialog's own file name field and its Print button.
  const QString pdf = Path(QStringLiteral("printed.pdf"));
  QString dialogName;
  const ModalScript answer({[&dialogName, pdf](QWidget* w) {
    // Kept outside the lambda so that the name is compared in the test itself.
    dialogName = w->objectName();
    auto* dialog = qobject_cast<QPrintDialog*>(w);
    QVERIFY(dialog != nullptr);
    // Found by its object name inside the print dialog Qt builds from its own widgets; a native
    // system dialog has no such child.
    auto* file = w->findChild<QLineEdit*>(QStringLiteral("filename"));
    QVERIFY(file != nullptr);
    QVERIFY(file->isEnabled());
    file->setFocus(Qt::OtherFocusReason);
    file->selectAll();
    QTest::keyClick(file, Qt::Key_Delete);
    QTest::keyClicks(file, pdf);
    auto* buttons = w->findChild<QDialogButtonBox*>();
    QVERIFY(buttons != nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }});
  // Counts how often the action fires, which ties the dialog to the shortcut and shows that one
  // key press triggers it once.
  QSignalSpy triggered(App().mainWindow->Print1, &QAction::triggered);
  // A window shortcut works only in the active window, so the main window is activated before the
  // key is sent.
  QApplication::setActiveWindow(App().mainWindow);
  App().mainWindow->activateWindow();
  QTest::keyClick(App().mainWindow, Qt::Key_P, Qt::ControlModifier);
  QTRY_VERIFY(answer.Done());
  QCOMPARE(triggered.count(), 1);
  QCOMPARE(dialogName, QStringLiteral("PrintDialog"));
  QTRY_VERIFY(QFile::exists(pdf));
  const QString text = PdfText(pdf);
  QVERIFY2(text.contains(QStringLiteral("Проект: site.bmp")), qPrintable(text));
  // Circle 1 has value 2 against the limit 10: 2 / 10 = 0.2.
  QVERIFY(text.contains(QStringLiteral("1 80 120 2 0.2 зелёная")));
  QCOMPARE(PdfImageSizes(pdf), QStringList{QStringLiteral("400x300")});
}

void TestUiReport::withoutAPlanThereIsNoReport_data() {
  QTest::addColumn<QString>("item");
  // The values are object names of menu actions, looked up with findChild in the test.
  QTest::newRow("report") << "Report1";
  QTest::newRow("print") << "Print1";
}

void TestUiReport::withoutAPlanThereIsNoReport() {
  QFETCH(QString, item);
  QString seen;
  const ModalScript answer({[&seen](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // If some other window appears, its object name is recorded instead, so the comparison below
    // shows what came up.
    seen = box != nullptr ? box->text() : w->objectName();
    // Closed whatever it is, since a modal window left open would block the rest of the run.
    w->close();
  }});
  ClickFileItem(App().mainWindow->findChild<QAction*>(item));
  QTRY_VERIFY(answer.Done());
  QCOMPARE(seen, QStringLiteral("Отчёт строится по плану: сначала откройте картинку плана."));
}

int main(int argc, char** argv) {
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  TestUiReport test;
  // qExec returns the number of failed tests, so the exit code is 0 only when none failed.
  return QTest::qExec(&test, argc, argv);
}

#include "test_ui_report.moc"
