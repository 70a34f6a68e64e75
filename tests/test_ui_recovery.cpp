// The recovery copy of unsaved work: kept while the plan has unsaved changes, offered at the
// next start and restored as it was; removed by a save; damaged copies refused with a message;
// and the question before Save Project replaces a project that changed elsewhere.

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>
#include <functional>
#include <memory>

#include "core/FileBytes.h"
#include "core/RecoveryCopy.h"
#include "core/Scene.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FileDialog.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/StringGrid.h"
#include "tests/program_under_test.h"
#include "tests/test_ui_util.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"
#include "ui/RecoveryKeeper.h"

namespace {

// Drives the real main window through whole program runs: each test gets fresh temporary folders
// and a fixture project, changes the plan, then restarts, saves or opens other work and checks
// what became of the recovery copy. Modal windows are answered by functions queued through Run,
// because the action that opens them does not return until they close. Plans are compared mostly
// as bytes of project files written from the scene. The tests call WriteNow and OfferRecovery
// themselves, so the moments of writing and offering are fixed by the test.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A project of a 160 x 120 picture with one line and one circle.
void WriteFixtureProject(const QString& path, int circleX = 60) {
  Scene scene;
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(QColor(30, 90, 150));
  scene.picture->AssignBitmap(image);
  scene.AddLine({10, 10, 100, 20, 2, 255, 0.5, 0.7});
  // Only this x varies between fixtures, so a rewritten project keeps the picture size and the
  // figure counts and still differs in its bytes.
  scene.AddCircle({circleX, 70, 4, 255, 1.5});
  scene.WriteProjectFile(path);
}

// Everything the window shows of the plan: the three tables and the two limit fields.
QStringList Shown() {
  QStringList all;
  MainWindow* w = App().mainWindow;
  for (const StringGrid* grid : {w->StringGrid1, w->StringGrid2, w->StringGrid3}) {
    for (int r = 0; r < grid->RowCount(); ++r) all << Row(grid, r).join(QLatin1Char('|'));
    // Ends each table, so a row that moved from one grid to the next would still change the list.
    all << QStringLiteral("--");
  }
  all << w->Edit3->text() << w->Edit4->text();
  return all;
}

// Permission bits of a file or folder. A failed stat gives 0, which matches none of the modes the
// tests expect, so a missing file fails the comparison.
unsigned Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777u;
}

// Both runs share this process, so the environment set by init and the files on disk carry over,
// while the plan in memory does not. Tests fetch App().mainWindow again afterwards.
void Restart() {
  StopProgram();
  StartProgram();
}

// Clicks the button of the message box that shows `caption`.
std::function<void(QWidget*)> Click(const QString& caption, QString* text = nullptr) {
  return [caption, text](QWidget* w) {
    // A window that is not a message box, or a box without this button, is dismissed so that the
    // blocked action can return; the checks after it then see the wrong outcome.
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) {
      ModalScript::Dismiss(w);
      return;
    }
    // Taken before the click closes the box. Name and message share one string, as in
    // "RecoveryBox:...", so a test can check which box came and what it said.
    if (text != nullptr) *text = box->objectName() + QLatin1Char(':') + box->text();
    for (QAbstractButton* b : box->buttons()) {
      // The caption must match exactly, including the ellipsis character in the save-as button.
      if (b->text() == caption) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    }
    ModalScript::Dismiss(w);
  };
}

std::function<void(QWidget*)> Escape(QString* text = nullptr) {
  return [text](QWidget* w) {
    // Escape goes to any modal window, but the text is filled in for a message box alone; for
    // another window it stays as it was and the caller's text check fails.
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && text != nullptr) {
      *text = box->objectName() + QLatin1Char(':') + box->text();
    }
    QTest::keyClick(w, Qt::Key_Escape);
  };
}

// Answers a file dialog with `name`.
std::function<void(QWidget*)> SaveAs(const QString& name) {
  return [name](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    QLineEdit* field =
        dialog == nullptr ? nullptr : dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (field == nullptr) {
      ModalScript::Dismiss(w);
      return;
    }
    // An empty name keeps what the dialog proposes, which lets a test check the proposal by
    // looking at the file that gets written.
    if (!name.isEmpty()) {
      // Selecting first makes the typed name replace the proposal instead of being added to it.
      field->selectAll();
      TypeInto(field, name);
    }
    QTest::keyClick(field, Qt::Key_Return);
  };
}

// Runs `action` while `steps` answer the modal windows in order; every step must be taken and
// no other window may come up.
void Run(const std::function<void()>& action, std::vector<std::function<void(QWidget*)>> steps) {
  ModalScript script;
  // The answers must be queued before the action starts, since the action blocks inside the first
  // modal window.
  for (auto& s : steps) script.Add(s);
  action();
  QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 10000);
  // Gives an unexpected further window time to come up while the script is still watching, so it
  // is reported as an error.
  QTest::qWait(50);
  script.Stop();
  QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(QLatin1Char('\n'))));
}

// Changes as a user makes them: a point clicked on the picture and a limit typed.
void MakeChanges() {
  MainWindow* w = App().mainWindow;
  const QPoint at(120, 40);
  QTest::mouseMove(w->Image1, at);
  QTest::mousePress(w->Image1, Qt::LeftButton, {}, at);
  QTest::mouseRelease(w->Image1, Qt::LeftButton, {}, at);
  QTest::mouseClick(w->Edit3, Qt::LeftButton);
  // Selects the old limit so that 7 replaces it.
  QTest::keyClick(w->Edit3, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(w->Edit3, QStringLiteral("7"));
}

}  // namespace

// Qt Test calls init before and cleanup after each test, and once per row for tests with a _data
// slot, so every row starts from a new program and new folders.
class TestUiRecovery : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void closedUnsavedWorkIsOfferedAndRestoredAsItWas();
  void escapeLeavesTheCopyAndDeleteForgetsIt();
  void savedWorkLeavesNothing();
  void aRunningProgramsCopyIsNeverOffered();
  void openingOtherWorkKeepsTheCopyForTheMenu();
  void aChangedPictureIsToldAndTheFiguresRestored();
  void damagedOrForeignCopiesAreRefusedWithAMessage_data();
  void damagedOrForeignCopiesAreRefusedWithAMessage();
  void saveOverAProjectChangedElsewhereAsksFirst_data();
  void saveOverAProjectChangedElsewhereAsksFirst();

 private:
  QString Folder() const { return RecoveryFolder(); }
  // Counts the copies alone; other files in the folder do not match the pattern.
  QStringList Copies() const {
    return QDir(Folder()).entryList({QStringLiteral("recovery-*.smr")}, QDir::Files);
  }
  // The project opened and changed: its copy written.
  void OpenAndChange();

  // Held by pointer so that init can replace them: the folder of the previous test is deleted at
  // that moment, after cleanup has stopped its program.
  std::unique_ptr<QTemporaryDir> state_;
  std::unique_ptr<QTemporaryDir> files_;
  QString project_;
};

void TestUiRecovery::init() {
  state_ = std::make_unique<QTemporaryDir>();
  files_ = std::make_unique<QTemporaryDir>();
  QVERIFY(state_->isValid() && files_->isValid());
  // Set before StartProgram, so that recovery copies go under this test's folder and not into the
  // user's own state directory.
  qputenv("XDG_STATE_HOME", state_->path().toUtf8());
  project_ = files_->filePath(QStringLiteral("plan.bmp"));
  WriteFixtureProject(project_);
  StartProgram();
}

void TestUiRecovery::cleanup() { StopProgram(); }

void TestUiRecovery::OpenAndChange() {
  App().mainWindow->OpenFile(project_);
  QCOMPARE(App().scene.circles.size(), std::size_t{1});
  // A clean start proves that the unsaved state checked below comes from MakeChanges.
  QVERIFY(App().mainWindow->History().Stack().isClean());
  MakeChanges();
  QVERIFY(!App().mainWindow->History().Stack().isClean());
  App().mainWindow->Recovery().WriteNow();
  QCOMPARE(Copies().size(), 1);
}

// The full round trip. The plan is written to before.bmp, restored after a restart and written to
// after.bmp; equal bytes show that the scene came back, and equal Shown lists show that the window
// did too.
void TestUiRecovery::closedUnsavedWorkIsOfferedAndRestoredAsItWas() {
  OpenAndChange();
  // One circle from the fixture and one from the click on the picture.
  QCOMPARE(App().scene.circles.size(), std::size_t{2});
  const QString before = files_->filePath(QStringLiteral("before.bmp"));
  App().scene.WriteProjectFile(before);
  const QStringList shown = Shown();
  // Readable by this user alone.
  const QString copy = Folder() + QLatin1Char('/') + Copies().first();
  QCOMPARE(Mode(copy), 0600u);
  QCOMPARE(Mode(Folder()), 0700u);
  QCOMPARE(Mode(RecoveryLockPath(copy)), 0600u);
  // The picture is on disk: the copy refers to it rather than holding it.
  QVERIFY(QFileInfo(copy).size() < 2000);

  Restart();
  QString text;
  Run([] { App().mainWindow->OfferRecovery(); }, {Click(QStringLiteral("Восстановить"), &text)});
  QVERIFY2(text.startsWith(QStringLiteral("RecoveryBox:")), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("«plan.bmp»")), qPrintable(text));
  // One line and two circles make the three figures.
  QVERIFY2(text.contains(QStringLiteral("фигур: 3")), qPrintable(text));

  const QString after = files_->filePath(QStringLiteral("after.bmp"));
  App().scene.WriteProjectFile(after);
  QCOMPARE(Bytes(after), Bytes(before));
  QCOMPARE(Shown(), shown);
  // Unsaved, kept by this program under the same copy, and Save Project proposes the project.
  QVERIFY(!App().mainWindow->History().Stack().isClean());
  // The restored work goes on under the same file name instead of starting a second copy.
  QCOMPARE(App().mainWindow->Recovery().CopyPath(), copy);
  // The proposed name is accepted, so the bytes checked next show that the proposal was the
  // project itself. With one step queued, a further question would fail the run.
  Run([] { QTest::mouseClick(App().mainWindow->Button2, Qt::LeftButton); }, {SaveAs(QString())});
  QCOMPARE(Bytes(project_), Bytes(before));
  // The plan is clean after the save, so writing now removes the copy.
  App().mainWindow->Recovery().WriteNow();
  QVERIFY(Copies().isEmpty());
}

void TestUiRecovery::escapeLeavesTheCopyAndDeleteForgetsIt() {
  OpenAndChange();
  Restart();
  Run([] { App().mainWindow->OfferRecovery(); }, {Escape()});
  QCOMPARE(Copies().size(), 1);
  // Escape must restore nothing: the new program still has its empty plan.
  QCOMPARE(App().scene.circles.size(), std::size_t{0});
  Restart();
  Run([] { App().mainWindow->OfferRecovery(); }, {Click(QStringLiteral("Удалить"))});
  QVERIFY(Copies().isEmpty());
  // Lists files of every name, so a lock left behind by the deletion would fail here.
  QVERIFY(QDir(Folder()).entryList(QDir::Files).isEmpty());
  Restart();
  // With no steps queued, any window that comes up is an error.
  Run([] { App().mainWindow->OfferRecovery(); }, {});
}

void TestUiRecovery::savedWorkLeavesNothing() {
  OpenAndChange();
  Run([] { QTest::mouseClick(App().mainWindow->Button2, Qt::LeftButton); }, {SaveAs(QString())});
  QVERIFY(App().mainWindow->History().Stack().isClean());
  App().mainWindow->Recovery().WriteNow();
  QVERIFY(Copies().isEmpty());
  Restart();
  Run([] { App().mainWindow->OfferRecovery(); }, {});
}

void TestUiRecovery::aRunningProgramsCopyIsNeverOffered() {
  OpenAndChange();
  // The file exists, as OpenAndChange checked, yet it does not count as left while this program
  // keeps it.
  QVERIFY(FindLeftCopies(Folder()).empty());
  Run([] { App().mainWindow->OfferRecovery(); }, {});
  QCOMPARE(Copies().size(), 1);
}

void TestUiRecovery::openingOtherWorkKeepsTheCopyForTheMenu() {
  OpenAndChange();
  const QString other = files_->filePath(QStringLiteral("other.bmp"));
  // Circle x 30 instead of 60 tells the two works apart; after MakeChanges both have two circles,
  // so the count alone would not.
  WriteFixtureProject(other, 30);
  App().mainWindow->OpenFile(other);
  MakeChanges();
  App().mainWindow->Recovery().WriteNow();
  // The first work's copy is let go, the second's is kept by this program.
  QCOMPARE(Copies().size(), 2);
  QCOMPARE(FindLeftCopies(Folder()).size(), std::size_t{1});

  const auto restoreFromMenu = [](QWidget* w) {
    auto* list = w->findChild<QListWidget*>(QStringLiteral("RecoveryList"));
    // Exactly one entry may be listed, the first work; the copy this program is keeping must not
    // appear. Otherwise the window is dismissed and the checks on the scene fail.
    if (list == nullptr || list->count() != 1 ||
        !list->item(0)->text().contains(QStringLiteral("«plan.bmp»"))) {
      ModalScript::Dismiss(w);
      return;
    }
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("RestoreButton")), Qt::LeftButton);
  };
  Run([] { App().mainWindow->RecoverUnsaved1->trigger(); }, {restoreFromMenu});
  QCOMPARE(App().scene.circles.size(), std::size_t{2});
  QCOMPARE(App().scene.circles[0].x, 60);
  App().mainWindow->Recovery().WriteNow();
  // The second work stays in its copy, let go by the restore.
  QCOMPARE(FindLeftCopies(Folder()).size(), std::size_t{1});
}

void TestUiRecovery::aChangedPictureIsToldAndTheFiguresRestored() {
  OpenAndChange();
  // Copied by value, because the restart discards the scene it came from.
  const std::vector<TCircle> circles = App().scene.circles;
  Restart();
  // Rewritten between the restart and the offer, so the restore finds a project that differs from
  // the one the copy refers to.
  WriteFixtureProject(project_, 90);
  QString text;
  Run([] { App().mainWindow->OfferRecovery(); },
      {Click(QStringLiteral("Восстановить")), Escape(&text)});
  QVERIFY2(
      text.startsWith(QStringLiteral("ErrorBox:")) && text.contains(QStringLiteral("изменился")),
      qPrintable(text));
  QCOMPARE(App().scene.circles.size(), circles.size());
  // Index 1 is the clicked circle, which was never saved in the project, so it can only have come
  // from the copy.
  QCOMPARE(App().scene.circles[1].x, circles[1].x);
  QCOMPARE(App().scene.picture->width(), 160);

  // Gone: the figures on black.
  App().mainWindow->Recovery().WriteNow();
  Restart();
  QFile::remove(project_);
  // Cleared so that the message of the first round cannot satisfy the check of the second.
  text.clear();
  Run([] { App().mainWindow->OfferRecovery(); },
      {Click(QStringLiteral("Восстановить")), Escape(&text)});
  QVERIFY2(text.contains(QStringLiteral("больше нет")), qPrintable(text));
  QCOMPARE(App().scene.circles.size(), circles.size());
  QVERIFY(App().scene.picture->empty());
}

void TestUiRecovery::damagedOrForeignCopiesAreRefusedWithAMessage_data() {
  QTest::addColumn<int>("kind");
  QTest::newRow("foreign") << 0;
  QTest::newRow("cut short") << 1;
  QTest::newRow("tail damaged") << 2;
  QTest::newRow("empty") << 3;
  QTest::newRow("line count beyond the file") << 4;
}

void TestUiRecovery::damagedOrForeignCopiesAreRefusedWithAMessage() {
  QFETCH(int, kind);
  OpenAndChange();
  const QString good = Folder() + QLatin1Char('/') + Copies().first();
  // Stopped before the file is altered, so the program neither keeps the copy nor writes over the
  // damaged bytes.
  StopProgram();
  QByteArray bytes = Bytes(good);
  // Guards the chop and the offsets from the end used below.
  QVERIFY(bytes.size() > 100);
  switch (kind) {
    case 0:
      bytes = QByteArray("GIF89a") + QByteArray(400, 'x');
      break;
    case 1:
      bytes.chop(30);
      break;
    case 2:
      // The length stays right, so the refusal has to come from the content.
      bytes[bytes.size() - 1] = 'X';
      break;
    case 3:
      bytes.clear();
      break;
    // The sizes add up to 15 + 44 + 4 + 52 + 40 = 155 bytes after the line count, so the byte at
    // size - 156 is the last of its four. Setting it to 0x7f turns the count 1 into 0x7f000001, or
    // 2130706433 lines, far more than the file can hold.
    case 4:
      // The block: the tail (15 bytes) after the settings (44), no labels (4), two circles
      // (4 + 48), one line (4 + 40): the high byte of the line count.
      bytes[bytes.size() - 15 - 44 - 4 - 52 - 40 - 1] = '\x7f';
      break;
  }
  {
    QFile f(good);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  StartProgram();
  QString text;
  Run([] { App().mainWindow->OfferRecovery(); }, {Escape(&text)});
  QVERIFY2(text.startsWith(QStringLiteral("DamagedRecoveryBox:")), qPrintable(text));
  // Said in the window's language: apart from the copy's name, no English word.
  static const QRegularExpression name(QStringLiteral("«[^»]*»"));
  static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  // The object name before the colon is cut off and quoted names are removed first, since both may
  // contain Latin letters.
  QVERIFY2(!text.mid(text.indexOf(QLatin1Char(':')) + 1).remove(name).contains(latin),
           qPrintable(text));
  QCOMPARE(App().scene.circles.size(), std::size_t{0});
  QCOMPARE(Copies().size(), 1);
  // Escape left the damaged copy in place, so the same program offers it again and can delete it.
  Run([] { App().mainWindow->OfferRecovery(); }, {Click(QStringLiteral("Удалить"))});
  QVERIFY(Copies().isEmpty());
}

void TestUiRecovery::saveOverAProjectChangedElsewhereAsksFirst_data() {
  QTest::addColumn<QString>("answer");
  QTest::newRow("save as") << QStringLiteral("Сохранить как…");
  QTest::newRow("replace") << QStringLiteral("Заменить");
  QTest::newRow("cancel") << QStringLiteral("Отмена");
  QTest::newRow("escape") << QString();
}

void TestUiRecovery::saveOverAProjectChangedElsewhereAsksFirst() {
  QFETCH(QString, answer);
  OpenAndChange();
  const QString mine = files_->filePath(QStringLiteral("mine.bmp"));
  // What a save of this plan should produce, kept for comparison with whichever file gets written.
  App().scene.WriteProjectFile(mine);
  // Another program saves the project meanwhile.
  WriteFixtureProject(project_, 99);
  const QByteArray theirs = Bytes(project_);
  const QString elsewhere = files_->filePath(QStringLiteral("elsewhere.bmp"));

  QString text;
  // Accepting the proposed project name brings up the question; choosing to save under another
  // name opens a second file dialog, which needs a third step.
  std::vector<std::function<void(QWidget*)>> steps{SaveAs(QString())};
  steps.push_back(answer.isEmpty() ? Escape(&text) : Click(answer, &text));
  if (answer == QStringLiteral("Сохранить как…")) steps.push_back(SaveAs(elsewhere));
  Run([] { QTest::mouseClick(App().mainWindow->Button2, Qt::LeftButton); }, steps);
  QVERIFY2(text.startsWith(QStringLiteral("ChangedOnDiskBox:")) &&
               text.contains(QStringLiteral("plan.bmp")) &&
               text.contains(QStringLiteral("изменён в другом месте")),
           qPrintable(text));
  if (answer == QStringLiteral("Заменить")) {
    QCOMPARE(Bytes(project_), Bytes(mine));
  } else {
    // Every answer but the replacing one must leave the other program's file untouched.
    QCOMPARE(Bytes(project_), theirs);
  }
  // Checks both directions at once: the new file exists after the save-as answer and after no
  // other.
  QCOMPARE(QFile::exists(elsewhere), answer == QStringLiteral("Сохранить как…"));
  if (QFile::exists(elsewhere)) QCOMPARE(Bytes(elsewhere), Bytes(mine));

  // A file this program wrote itself is saved again without a question.
  if (answer == QStringLiteral("Заменить")) {
    // The limit is already 7 here, so the new difference comes from the second click. The single
    // queued step makes a repeated question an error.
    MakeChanges();
    Run([] { QTest::mouseClick(App().mainWindow->Button2, Qt::LeftButton); }, {SaveAs(QString())});
    QVERIFY(Bytes(project_) != Bytes(mine));
  }
}

int main(int argc, char** argv) {
  // The application object must exist before any widget is made. The result of qExec becomes the
  // exit code, which is zero when all tests pass.
  Application app(argc, argv);
  TestUiRecovery test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_ui_recovery.moc"
