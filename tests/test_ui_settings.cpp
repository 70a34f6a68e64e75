// The settings window and its fields driven by keys and clicks: marker size, marker colour
// with the colour chooser, and the unit length, with the conversion errors answered in the
// error box.

#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "platform/widgets/Application.h"
#include "platform/widgets/ColorDialog.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/RadioGroup.h"
#include "tests/test_ui_util.h"

namespace {

// How many pixels of the surface have exactly this colour.
int CountColour(QRgb colour) {
  const QImage& s = App().mainWindow->Image1->Surface();
  int n = 0;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) n += s.pixel(x, y) == colour ? 1 : 0;
  }
  return n;
}

// Replaces the whole text of a field by typing, as one change.
void TypeOver(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// Answers the next modal window if it is the error box, remembering its text.
std::shared_ptr<bool> AnswerErrorBox(QString* text) {
  return AnswerNextModal([text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    *text = box != nullptr ? box->text() : QStringLiteral("not an error box");
    w->close();
  });
}

}  // namespace

class TestSettings : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanupTestCase();

  void windowTexts();
  void settingsMenuShowsTheWindowModelessly();
  void markerSizeRemovesOldMarkerAtOnce();
  void conversionErrors_data();
  void conversionErrors();
  void unitLengthIsStored();
  void colourChooserConfirmed();
  void colourChooserCancelled();
};

void TestSettings::initTestCase() { StartProgram(); }

void TestSettings::init() {
  ResetProgram();
  App().settingsWindow->close();
}

namespace {

void OpenSettings() {
  App().mainWindow->Settings1->trigger();
  QVERIFY(QTest::qWaitForWindowExposed(App().settingsWindow));
  QVERIFY(QTest::qWaitForWindowActive(App().settingsWindow));
}

}  // namespace

void TestSettings::cleanupTestCase() { StopProgram(); }

void TestSettings::windowTexts() {
  QCOMPARE(App().settingsWindow->windowTitle(), QStringLiteral("Form4"));
  QCOMPARE(App().settingsWindow->Button1->text(), QStringLiteral("OK"));
  QCOMPARE(App().settingsWindow->Label1->text(), QStringLiteral("Размер курсора"));
  QCOMPARE(App().settingsWindow->Label4->text(), QStringLiteral("Цвет курсора"));
  QCOMPARE(App().settingsWindow->Label7->text(), QStringLiteral("Длинна одной единцы"));
  QCOMPARE(App().settingsWindow->Edit1->text(), QStringLiteral("5"));
  QCOMPARE(App().settingsWindow->Edit2->text(), QStringLiteral("255"));
  QCOMPARE(App().settingsWindow->Edit5->text(), QStringLiteral("20"));
  QCOMPARE(App().labelTextWindow->windowTitle(), QStringLiteral("Надпись"));
  QCOMPARE(App().labelTextWindow->Button1->text(), QStringLiteral("Ок"));
  QCOMPARE(App().firstLineLengthWindow->windowTitle(), QStringLiteral("ВВедите"));
  QCOMPARE(App().firstLineLengthWindow->Button1->text(), QStringLiteral("Ok"));
  QVERIFY(App().labelTextWindow->findChild<QLineEdit*>(QStringLiteral("Edit1")) != nullptr);
}

void TestSettings::settingsMenuShowsTheWindowModelessly() {
  OpenSettings();
  QVERIFY(!App().settingsWindow->isModal());
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QTRY_VERIFY(App().settingsWindow->Button1->hasFocus());  // the button has the focus when it opens
  // The picture still takes input while the settings are open.
  QTest::mouseClick(App().mainWindow->Image1, Qt::LeftButton, {}, {30, 30});
  QCOMPARE(App().scene.circles.size(), std::size_t{1});
  QTest::mouseClick(App().settingsWindow->Button1, Qt::LeftButton);
  QVERIFY(!App().settingsWindow->isVisible());
}

void TestSettings::markerSizeRemovesOldMarkerAtOnce() {
  App().mainWindow->SelectTool(Tool::kLine);
  const QImage clean = App().mainWindow->Image1->Surface().copy();
  QTest::mouseMove(App().mainWindow->Image1, {60, 60});
  QVERIFY(App().mainWindow->Image1->Surface() != clean);
  OpenSettings();
  TypeOver(App().settingsWindow->Edit1, QStringLiteral("8"));
  QCOMPARE(App().scene.cursorSize, 8);
  QCOMPARE(App().mainWindow->Image1->Surface(), clean);  // the size-5 marker went at once
  QTest::mouseMove(App().mainWindow->Image1, {100, 100});
  QCOMPARE(App().mainWindow->Image1->Surface().pixel(100, 92), qRgb(255, 0, 0));  // a size-8 bar
  QTest::mousePress(App().mainWindow->Image1, Qt::LeftButton, {}, {100, 100});
  QTest::mouseRelease(App().mainWindow->Image1, Qt::LeftButton, {}, {140, 100});
  QCOMPARE(App().scene.lines.back().width, 16);
}

void TestSettings::conversionErrors_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");
  QTest::newRow("size emptied") << "Edit1" << QString()
                                << QStringLiteral("'' is not a valid integer value");
  QTest::newRow("size not a number")
      << "Edit1" << QStringLiteral("x") << QStringLiteral("'x' is not a valid integer value");
  QTest::newRow("colour emptied") << "Edit2" << QString()
                                  << QStringLiteral("'' is not a valid integer value");
  QTest::newRow("unit with comma") << "Edit5" << QStringLiteral("1,5")
                                   << QStringLiteral("'1,5' is not a valid floating point value");
}

void TestSettings::conversionErrors() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QString, message);
  auto* edit = App().settingsWindow->findChild<QLineEdit*>(field);
  QVERIFY(edit != nullptr);
  QString shown;
  auto answered = AnswerErrorBox(&shown);
  edit->setText(text);  // one change of the field's text
  QTRY_VERIFY(*answered);
  QCOMPARE(shown, message);
  // Nothing changed in the scene.
  QCOMPARE(App().scene.cursorSize, 5);
  QCOMPARE(App().scene.cursorColor, 255);
  QCOMPARE(App().scene.unitLength, 20.0);
  // One box per change; nothing more is waiting.
  QTest::qWait(50);
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestSettings::unitLengthIsStored() {
  OpenSettings();
  TypeOver(App().settingsWindow->Edit5, QStringLiteral("0.5"));
  QCOMPARE(App().scene.unitLength, 0.5);
}

void TestSettings::colourChooserConfirmed() {
  OpenSettings();
  QCOMPARE(CountColour(qRgb(0, 255, 0)), 0);
  QColor offered;
  auto answered = AnswerNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QColorDialog*>(w);
    QVERIFY(d != nullptr);
    offered = d->currentColor();
    d->setCurrentColor(QColor(0, 255, 0));
    d->accept();
  });
  QTest::mouseClick(App().settingsWindow->Edit2, Qt::LeftButton);
  QTRY_VERIFY(*answered);
  QCOMPARE(offered, QColor(Qt::black));  // not the current marker colour
  QTRY_COMPARE(App().settingsWindow->Edit2->text(), QStringLiteral("65280"));
  QCOMPARE(App().scene.cursorColor, 65280);
  QVERIFY(CountColour(qRgb(0, 255, 0)) > 0);  // the scale bar, redrawn green at once
  QTRY_VERIFY(App().mainWindow->OpenButton->hasFocus());

  // Entering the field again opens the chooser again, with the last confirmed colour.
  answered = AnswerNextModal([&](QWidget* w) {
    offered = qobject_cast<QColorDialog*>(w)->currentColor();
    qobject_cast<QDialog*>(w)->reject();
  });
  App().settingsWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(App().settingsWindow));
  QTest::mouseClick(App().settingsWindow->Edit2, Qt::LeftButton);
  QTRY_VERIFY(*answered);
  QCOMPARE(offered, QColor(0, 255, 0));
}

void TestSettings::colourChooserCancelled() {
  OpenSettings();
  const QImage before = App().mainWindow->Image1->Surface().copy();
  auto answered = AnswerNextModal([](QWidget* w) {
    auto* d = qobject_cast<QColorDialog*>(w);
    d->setCurrentColor(QColor(0, 0, 255));
    d->reject();
  });
  QTest::mouseClick(App().settingsWindow->Edit2, Qt::LeftButton);
  QTRY_VERIFY(*answered);
  QTest::qWait(20);
  QCOMPARE(App().settingsWindow->Edit2->text(), QStringLiteral("255"));
  QCOMPARE(App().scene.cursorColor, 255);
  QCOMPARE(App().mainWindow->Image1->Surface(), before);
  QCOMPARE(App().settingsWindow->focusWidget(),
           App().settingsWindow->Edit2);  // the window's focus stays in the field
  // The field then takes a typed number.
  TypeOver(App().settingsWindow->Edit2, QStringLiteral("32768"));
  QCOMPARE(App().scene.cursorColor, 32768);
}

int main(int argc, char** argv) {
  Application app(argc, argv);
  Application::setApplicationName(QStringLiteral("settlemark"));
  TestSettings test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_ui_settings.moc"
