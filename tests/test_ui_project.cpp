// The main window's file commands driven as a user drives them: the buttons and the File menu,
// the file dialogs answered by typing a name, the error box read and closed; then the files
// they wrote read back by the core and by readers nobody on this project wrote.

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/ByteNames.h"
#include "core/Cp1251.h"
#include "core/NumberText.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FileDialog.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/StringGrid.h"
#include "tests/test_ui_util.h"
#include "ui/CursorMarker.h"
#include "ui/FirstLineLengthWindow.h"
#include "ui/LabelTextWindow.h"
#include "ui/MainWindow.h"
#include "ui/ProgramSettings.h"
#include "ui/SettingsWindow.h"
#include "ui/UndoHistory.h"

namespace {

const QString kOpenDialog = QStringLiteral("OpenDialog");
const QString kSaveDialog = QStringLiteral("SaveDialog1");
const QString kErrorBox = QStringLiteral("ErrorBox");
const QString kReplaceProjectBox = QStringLiteral("ReplaceProjectBox");

// The plan pictures the tests open.
constexpr int kPlanWidth = 120;
constexpr int kPlanHeight = 90;

QImage MakePlan() {
  QImage image(kPlanWidth, kPlanHeight, QImage::Format_RGB32);
  for (int y = 0; y < kPlanHeight; ++y) {
    for (int x = 0; x < kPlanWidth; ++x) {
      image.setPixel(x, y, qRgb(40 + x, 30 + 2 * y, (x / 8 + y / 8) % 2 ? 200 : 60));
    }
  }
  return image;
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QImage Rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// ---- Answering the modal windows --------------------------------------------------------------

// How the test answers one modal window.
struct Answer {
  QString window;  // the objectName it must have
  enum class Act { Type, Accept, Cancel, Close, Custom } act = Act::Cancel;
  QString typed;  // Type: the name typed into the name field before Enter
  std::function<void(QWidget*)> custom;
};

Answer TypeName(const QString& dialog, const QString& name) {
  return {dialog, Answer::Act::Type, name, {}};
}
Answer AcceptProposed(const QString& dialog) { return {dialog, Answer::Act::Accept, {}, {}}; }
Answer Cancel(const QString& dialog) { return {dialog, Answer::Act::Cancel, {}, {}}; }
Answer CloseErrorBox() { return {kErrorBox, Answer::Act::Close, {}, {}}; }
// Clicks the button of a message box that carries `text`.
Answer ClickButton(const QString& box, const QString& text) {
  return {box, Answer::Act::Custom, {}, [text](QWidget* w) {
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
              if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
              }
            }
          }};
}
const QString kReplace = QStringLiteral("Заменить картинкой");

// What the test saw of one modal window when it came up.
struct Seen {
  QString window;
  QString title;
  QString proposed;     // file dialog: the text of the name field
  QString directory;    // file dialog: the folder shown
  QStringList filters;  // file dialog: the filter entries
  int filterIndex = -1;
  QString text;  // error box: the message
};

QLineEdit* NameField(QWidget* dialog) {
  return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

Seen Describe(QWidget* w) {
  Seen s;
  s.window = w->objectName();
  s.title = w->windowTitle();
  if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
    if (QLineEdit* name = NameField(dialog)) s.proposed = name->text();
    s.directory = dialog->directory().absolutePath();
    if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
      for (int i = 0; i < combo->count(); ++i) s.filters << combo->itemText(i);
      s.filterIndex = combo->currentIndex();
    }
  } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
    s.text = box->text();
  }
  return s;
}

// Runs `action`, answering the modal windows that come up, in order. A window that is not the
// one expected, or that comes up when no answer is left, is recorded and dismissed, so that a
// failing check never leaves the test waiting.
QList<Seen> Drive(const std::function<void()>& action, const QList<Answer>& answers) {
  QList<Seen> seen;
  ModalScript script;
  for (const Answer& a : answers) {
    script.Add([&seen, a](QWidget* w) {
      seen << Describe(w);
      if (a.window != seen.last().window) {
        seen.last().window += QStringLiteral(" (not expected)");
        ModalScript::Dismiss(w);
        return;
      }
      switch (a.act) {
        case Answer::Act::Type:
          if (QLineEdit* name = NameField(w)) {
            if (!TypeInto(name, a.typed)) {
              seen.last().window +=
                  QStringLiteral(" (shows \"%1\" after typing)").arg(name->text());
            }
            QTest::keyClick(name, Qt::Key_Return);
          }
          break;
        case Answer::Act::Accept:
          if (QLineEdit* name = NameField(w)) QTest::keyClick(name, Qt::Key_Return);
          break;
        case Answer::Act::Cancel:
          QTest::keyClick(w, Qt::Key_Escape);
          break;
        case Answer::Act::Close:
          ModalScript::Dismiss(w);
          break;
        case Answer::Act::Custom:
          a.custom(w);
          break;
      }
      if (w->isVisible()) {
        seen.last().window += QStringLiteral(" (still open after the answer)");
        ModalScript::Dismiss(w);
      }
    });
  }
  action();
  // Error boxes of failed commands come up once the handler is over; give them time.
  QDeadlineTimer deadline(10000);
  while (!script.Done() && !deadline.hasExpired()) QTest::qWait(10);
  QTest::qWait(50);
  script.Stop();
  QStringList left = script.Errors();
  for (qsizetype i = script.Answered(); i < answers.size(); ++i) {
    left << answers[i].window + QStringLiteral(" (never came)");
  }
  for (const QString& name : left) {
    seen << Seen{};
    seen.last().window = name;
  }
  return seen;
}

QStringList Windows(const QList<Seen>& seen) {
  QStringList names;
  for (const Seen& s : seen) names << s.window;
  return names;
}

// ---- The window's state ---------------------------------------------------------------------

QStringList GridTexts(const StringGrid* grid) {
  QStringList texts;
  for (int r = 0; r < grid->RowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < grid->ColCount(); ++c) row << grid->Cells(c, r);
    texts << row.join(QLatin1Char('|'));
  }
  return texts;
}

bool SameLine(const TLine& a, const TLine& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.width == b.width &&
         a.color == b.color && a.settlement1 == b.settlement1 && a.settlement2 == b.settlement2;
}
bool SameCircle(const TCircle& a, const TCircle& b) {
  return a.x == b.x && a.y == b.y && a.radius == b.radius && a.color == b.color &&
         a.value == b.value;
}
bool SameLabel(const TOurLabel& a, const TOurLabel& b) {
  return a.x == b.x && a.y == b.y && a.text == b.text && a.size == b.size && a.color == b.color;
}
template <class T, class Same>
bool SameList(const std::vector<T>& a, const std::vector<T>& b, Same same) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

// Everything a file command may or may not change.
struct WindowState {
  std::vector<TLine> lines;
  std::vector<TCircle> circles;
  std::vector<TOurLabel> labels;
  int cursorSize, actionType, cursorColor, offsetY, offsetX;
  double maxSettlement, maxSettlementDiff, unitLength;
  QImage picture;
  QImage surface;
  QStringList circlesTable, linesTable, labelsTable;
  int toolItem;
  QStringList fields;
  bool markerShown;
  int markerX, markerY;

  static WindowState Take() {
    WindowState s{App().scene.lines,
                  App().scene.circles,
                  App().scene.labels,
                  App().scene.cursorSize,
                  App().scene.actionType,
                  App().scene.cursorColor,
                  App().scene.offsetY,
                  App().scene.offsetX,
                  App().scene.maxSettlement,
                  App().scene.maxSettlementDiff,
                  App().scene.unitLength,
                  App().scene.picture->image(),
                  App().mainWindow->Image1->Surface().copy(),
                  GridTexts(App().mainWindow->StringGrid1),
                  GridTexts(App().mainWindow->StringGrid2),
                  GridTexts(App().mainWindow->StringGrid3),
                  App().mainWindow->RadioGroup1->ItemIndex(),
                  {App().settingsWindow->Edit1->text(), App().settingsWindow->Edit2->text(),
                   App().mainWindow->Edit3->text(), App().mainWindow->Edit4->text(),
                   App().settingsWindow->Edit5->text()},
                  App().cursorMarker.HasSaved(),
                  App().cursorMarker.SavedX(),
                  App().cursorMarker.SavedY()};
    return s;
  }
  bool SameSettings(const WindowState& o) const {
    return cursorSize == o.cursorSize && actionType == o.actionType &&
           cursorColor == o.cursorColor && offsetY == o.offsetY && offsetX == o.offsetX &&
           maxSettlement == o.maxSettlement && maxSettlementDiff == o.maxSettlementDiff &&
           unitLength == o.unitLength && toolItem == o.toolItem && fields == o.fields;
  }
  bool SameFiguresAndTables(const WindowState& o) const {
    return SameList(lines, o.lines, SameLine) && SameList(circles, o.circles, SameCircle) &&
           SameList(labels, o.labels, SameLabel) && circlesTable == o.circlesTable &&
           linesTable == o.linesTable && labelsTable == o.labelsTable;
  }
};

// The picture area after a redraw over no picture: black, with the scale bar from (10, 40) to
// (110, 40) and its text above it in the marker colour.
bool BlackWithScaleBar(const QImage& surface, TColor barColour) {
  if (surface.isNull() || surface.width() < 200 || surface.height() < 100) return false;
  if (QColor(surface.pixel(60, 40)) != ToQColor(barColour)) return false;
  const QRect bar(0, 0, 150, 60);
  for (int y = 0; y < surface.height(); ++y) {
    for (int x = 0; x < surface.width(); ++x) {
      if (!bar.contains(x, y) && (surface.pixel(x, y) & 0xFFFFFF) != 0) return false;
    }
  }
  return true;
}

// The mean difference of one colour channel between two pictures of one size.
double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

bool EndsWithTail(const QByteArray& bytes) { return bytes.endsWith("my picture."); }

qint64 LittleEndian32(const QByteArray& bytes, qsizetype at) {
  if (at < 0 || at + 4 > bytes.size()) return -1;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return v;
}

// The block offset that a project tail names.
qint64 TailOffset(const QByteArray& bytes) { return LittleEndian32(bytes, bytes.size() - 15); }

}  // namespace

class TestUiProject : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanupTestCase();

  void fileDialogsAsTheWindowOffersThem();
  void saveTellsWhatItCouldNotKeepOfOwnerAndGroup();
  void typedNameWinsOverAFolderLeftSelected();
  void cancellingChangesNothing_data();
  void cancellingChangesNothing();
  void openingANameThatDoesNotExist();
  void fileGivenFromOutside();
  void openingAPlainPicture_data();
  void openingAPlainPicture();
  void savedProjectReopensAsItWas();
  void storedToolIsLimitedToTheGroup_data();
  void storedToolIsLimitedToTheGroup();
  void jpegPlanSavedUnderABmpName();
  void bitmapPlanSavedUnderADibName();
  void undecodablePictureIsKeptWhenSavedAgain();
  void failedOpenChangesNothing_data();
  void failedOpenChangesNothing();
  void cutShortProjectOpensItsPictureAndSaysSo_data();
  void cutShortProjectOpensItsPictureAndSaysSo();
  void jpegProjectSavedAgain();
  void damagedProjectBlockIsReported();
  void nameWithoutExtensionSavesAsBmp();
  void bareNameTakesThePlansExtension_data();
  void bareNameTakesThePlansExtension();
  void saveDialogProposesTheLastNameAndOverwritesSilently();
  void saveProjectNeverProposesAnExportedName();
  void exportAsksBeforeReplacingAProject();
  void exportHasTheSurfaceSizeAfterZoom();
  void exportLeavesTheMarkerOut();
  void exportFormatFollowsTheName_data();
  void exportFormatFollowsTheName();
  void exportOfAnAreaWithoutPixelsIsRefused();
  void failedSaveKeepsSceneAndOldFile_data();
  void failedSaveKeepsSceneAndOldFile();
  void otherReadersOpenEveryFileWritten();
  void firstViewEndsInTheViewOfAnOpenAtOnce_data();
  void firstViewEndsInTheViewOfAnOpenAtOnce();
  void firstViewEndsInTheFilesOfAnOpenAtOnce_data();
  void firstViewEndsInTheFilesOfAnOpenAtOnce();
  void recentListKeepsTheNewestTen_data();
  void recentListKeepsTheNewestTen();
  void recentFilesListWhatWasOpenedAndSaved();
  void usualKeysRunTheFileCommands_data();
  void usualKeysRunTheFileCommands();
  void ctrlSSavesWithTheFocusOnThePicture();
  void windowRepaintsWhereTheFileDialogWasBeforeTheOpen();
  void windowRepaintsWhereAnotherWindowWasAtOnce_data();
  void windowRepaintsWhereAnotherWindowWasAtOnce();

 private:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Opens `path` through the Open Project button; the windows seen come back.
  static QList<Seen> OpenThrough(const QString& path, QList<Answer> more = {});
  static QList<Seen> Click(QAbstractButton* button, QList<Answer> answers);
  static void AddFigures();
  static void MoveMouseOverPicture(int x, int y);
  // A project over a JPEG plan large enough that its whole decode takes a while, with figures
  // and offsets.
  QString LargeJpegProject();
  static void WheelOverPicture(int notches);

  QTemporaryDir dir_;
  QImage plan_;
  QByteArray planBmp_;
  QByteArray planJpg_;
};

void TestUiProject::initTestCase() {
  QVERIFY(dir_.isValid());
  plan_ = MakePlan();
  planBmp_ = EncodeBmp(plan_);
  planJpg_ = EncodeJpeg(plan_, 100);
  QVERIFY(WriteBytes(Path("plan.bmp"), planBmp_));
  QVERIFY(WriteBytes(Path("plan.jpg"), planJpg_));

  QApplication::setApplicationName(QStringLiteral("settlemark"));
  StartProgram();
}

void TestUiProject::cleanupTestCase() { StopProgram(); }

namespace {
int RefuseAsForUsers(int, uid_t, gid_t) {
  errno = EPERM;
  return -1;
}
}  // namespace

// Saving over a file of another owner and group where the system does not let the user keep
// them: the save happens, and a warning in the window's language names what changed.
void TestUiProject::saveTellsWhatItCouldNotKeepOfOwnerAndGroup() {
  if (geteuid() != 0) QSKIP("only root can make a file that belongs to another user");
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("theirs.bmp"))})),
           QStringList{kSaveDialog});
  QCOMPARE(::chown(QFile::encodeName(Path("theirs.bmp")).constData(), 65534, 65534), 0);
  AddFigures();
  SetSafeSaveChown(RefuseAsForUsers);
  const QList<Seen> seen = Click(App().mainWindow->Button2,
                                 {TypeName(kSaveDialog, Path("theirs.bmp")),
                                  {QStringLiteral("OwnershipBox"), Answer::Act::Close, {}, {}}});
  SetSafeSaveChown(nullptr);
  QCOMPARE(Windows(seen), (QStringList{kSaveDialog, QStringLiteral("OwnershipBox")}));
  const QString text = seen[1].text;
  const passwd* owner = getpwuid(65534);
  QVERIFY2(text.contains(QString::fromUtf8("владельцем")) &&
               text.contains(QString::fromUtf8("группа")) &&
               text.contains(QStringLiteral("theirs.bmp")),
           qPrintable(text));
  if (owner != nullptr)
    QVERIFY2(text.contains(QString::fromUtf8(owner->pw_name)), qPrintable(text));
  QVERIFY(EndsWithTail(ReadBytes(Path("theirs.bmp"))));
}

void TestUiProject::init() {
  // The file dialogs keep their last names from test to test, as in one session of the
  // program; each test types the full path it means.
  ResetProgram();
}

QList<Seen> TestUiProject::Click(QAbstractButton* button, QList<Answer> answers) {
  return Drive([button] { QTest::mouseClick(button, Qt::LeftButton); }, std::move(answers));
}

QList<Seen> TestUiProject::OpenThrough(const QString& path, QList<Answer> more) {
  QList<Answer> answers{TypeName(kOpenDialog, path)};
  answers << more;
  return Click(App().mainWindow->OpenButton, answers);
}

// Figures as the mouse and the label dialog would add them: each appended to its list, then
// its row to its table.
void TestUiProject::AddFigures() {
  const TCircle circles[] = {
      {20, 30, 5, 255, 7.0},
      {60, 45, 4, 32768, kNotSet},
      {90, 70, 6, 16711680, 2.0},
  };
  for (const TCircle& c : circles) {
    App().scene.AddCircle(c);
    App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, c);
  }
  const TLine lines[] = {
      {0, 0, 30, 40, 4, 255, 12.0, 2.0},
      {10, 80, 100, 80, 2, 65280, kNotSet, kNotSet},
  };
  for (const TLine& l : lines) {
    App().scene.AddLine(l);
    App().mainWindow->AddLineRow(App().mainWindow->StringGrid2, l);
  }
  const TOurLabel labels[] = {
      {5, 60, QStringToCp1251(QStringLiteral("Осадка марки")), 10, 0},
      {50, 20, std::string(), 8, 255},
  };
  for (const TOurLabel& l : labels) {
    App().scene.AddLabel(l);
    App().mainWindow->AddLabelRow(App().mainWindow->StringGrid3, l);
  }
}

// A move that ends at (x, y) in picture-control pixels. It starts one pixel off, since a
// move to where the mouse already is produces no event.
void TestUiProject::MoveMouseOverPicture(int x, int y) {
  QTest::mouseMove(App().mainWindow->Image1, QPoint(x + 1, y));
  QTest::mouseMove(App().mainWindow->Image1, QPoint(x, y));
  QApplication::processEvents();
}

// Wheel notches as they reach the main window over the picture (the picture control passes
// the wheel on to its window): positive away from the user.
void TestUiProject::WheelOverPicture(int notches) {
  const QPointF at = App().mainWindow->Image1->mapTo(App().mainWindow, QPointF(20, 20));
  for (int i = 0; i < std::abs(notches); ++i) {
    QWheelEvent wheel(at, App().mainWindow->mapToGlobal(at), QPoint(),
                      QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(App().mainWindow, &wheel);
  }
}

// ---- The dialogs ----------------------------------------------------------------------------

void TestUiProject::fileDialogsAsTheWindowOffersThem() {
  const QStringList filters{QStringLiteral("Точечные рисунки(*.bmp;*.dib)"),
                            QStringLiteral("JPEG(*.jpg;*.jpeg;*.jpe;*.jfif)")};
  // The first filter lists the BMP names, ".dib" included, and nothing else.
  QDir(dir_.path()).mkdir(QStringLiteral("listing"));
  for (const char* name : {"a.bmp", "b.dib", "c.jpg", "d.jfif", "e.txt"}) {
    QVERIFY(WriteBytes(Path(QStringLiteral("listing/") + QLatin1String(name)), "x"));
  }
  QStringList listed;
  auto listing = [&](QWidget* w) {
    QLineEdit* name = NameField(w);
    QVERIFY(name != nullptr);
    name->clear();
    QTest::keyClicks(name, Path(QStringLiteral("listing")));
    QTest::keyClick(name, Qt::Key_Return);
    auto* view = w->findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view != nullptr);
    auto names = [view] {
      QStringList out;
      const QAbstractItemModel* m = view->model();
      for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
        out << m->index(r, 0, view->rootIndex()).data().toString();
      }
      out.sort();
      return out;
    };
    // The folder is read in the background; the comparison below tells if it never was.
    static_cast<void>(QTest::qWaitFor([&] { return names().size() >= 2; }, 5000));
    QTest::qWait(100);  // anything more the folder's watcher would add
    listed = names();
    QTest::keyClick(w, Qt::Key_Escape);
  };
  QList<Seen> seen =
      Click(App().mainWindow->OpenButton, {{kOpenDialog, Answer::Act::Custom, {}, listing}});
  QCOMPARE(Windows(seen), QStringList{kOpenDialog});
  QCOMPARE(seen[0].filters, filters);
  QCOMPARE(seen[0].filterIndex, 0);
  QCOMPARE(listed, (QStringList{"a.bmp", "b.dib"}));

  QCOMPARE(App().mainWindow->OpenDialog->objectName(), kOpenDialog);
  QVERIFY(App().mainWindow->OpenDialog->testOption(QFileDialog::DontUseNativeDialog));
  QCOMPARE(App().mainWindow->OpenDialog->acceptMode(), QFileDialog::AcceptOpen);
  QCOMPARE(App().mainWindow->OpenDialog->fileMode(), QFileDialog::AnyFile);
  QVERIFY(App().mainWindow->OpenDialog->defaultSuffix().isEmpty());

  seen = Click(App().mainWindow->Button2, {Cancel(kSaveDialog)});
  QCOMPARE(Windows(seen), QStringList{kSaveDialog});
  QCOMPARE(seen[0].filters, filters);
  QCOMPARE(seen[0].filterIndex, 0);
  QVERIFY(App().mainWindow->SaveDialog1->testOption(QFileDialog::DontUseNativeDialog));
  QVERIFY(App().mainWindow->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
  QCOMPARE(App().mainWindow->SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
  QCOMPARE(App().mainWindow->SaveDialog1->defaultSuffix(), QStringLiteral("bmp"));
  // One dialog each, kept by the window (the report has its own, for PDF files, and the
  // import of a levelling cycle its own, for text files).
  QStringList dialogs;
  for (const QFileDialog* d : App().mainWindow->findChildren<QFileDialog*>())
    dialogs << d->objectName();
  dialogs.sort();
  QCOMPARE(dialogs, (QStringList{QStringLiteral("ImportDialog"), kOpenDialog,
                                 QStringLiteral("ReportDialog"), kSaveDialog}));
}

void TestUiProject::typedNameWinsOverAFolderLeftSelected() {
  // Typing a path makes Qt's dialog select each folder on the way; one may stay selected, here
  // the folder shown. Enter must still take the typed name.
  auto typeWithFolderSelected = [this](QWidget* w) {
    QLineEdit* name = NameField(w);
    auto* list = w->findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(name != nullptr && list != nullptr);
    QVERIFY(TypeInto(name, Path("plan.jpg")));
    QTRY_VERIFY(list->rootIndex().isValid());
    list->selectionModel()->select(list->rootIndex(),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(name, Qt::Key_Return);
  };
  for (int round = 0; round < 2; ++round) {
    ResetProgram();
    const QList<Seen> seen =
        Click(App().mainWindow->OpenButton,
              {{kOpenDialog, Answer::Act::Custom, {}, typeWithFolderSelected}});
    QCOMPARE(Windows(seen), QStringList{kOpenDialog});
    QCOMPARE(App().scene.picture->kind(), Picture::Kind::Jpeg);
  }
}

void TestUiProject::cancellingChangesNothing_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("dialog");
  QTest::newRow("Open Project button") << "OpenButton" << kOpenDialog;
  QTest::newRow("File > Open Project") << "Open" << kOpenDialog;
  QTest::newRow("Save Project button") << "Button2" << kSaveDialog;
  QTest::newRow("File > Save Project") << "SaveProject1" << kSaveDialog;
  QTest::newRow("Save as picture button") << "Button3" << kSaveDialog;
  QTest::newRow("File > Save As Picture") << "SaveAsPicture1" << kSaveDialog;
}

void TestUiProject::cancellingChangesNothing() {
  QFETCH(QString, control);
  QFETCH(QString, dialog);
  QList<Seen> seen = OpenThrough(Path("plan.bmp"));
  QCOMPARE(Windows(seen), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Redraw();
  MoveMouseOverPicture(150, 120);
  QVERIFY(App().cursorMarker.HasSaved());
  const WindowState before = WindowState::Take();
  const QStringList filesBefore = QDir(dir_.path()).entryList(QDir::Files);

  std::function<void()> act;
  if (auto* button = App().mainWindow->findChild<QPushButton*>(control)) {
    act = [button] { QTest::mouseClick(button, Qt::LeftButton); };
  } else {
    QAction* action = App().mainWindow->findChild<QAction*>(control);
    QVERIFY2(action != nullptr, qPrintable(control));
    act = [action] { action->trigger(); };
  }
  seen = Drive(act, {Cancel(dialog)});
  QCOMPARE(Windows(seen), QStringList{dialog});

  const WindowState after = WindowState::Take();
  QVERIFY(after.SameFiguresAndTables(before));
  QVERIFY(after.SameSettings(before));
  QCOMPARE(after.picture, before.picture);
  // The marker is still drawn where it was: nothing was redrawn or restored.
  QCOMPARE(after.surface, before.surface);
  QVERIFY(after.markerShown);
  QCOMPARE(after.markerX, before.markerX);
  QCOMPARE(after.markerY, before.markerY);
  QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), filesBefore);
}

// ---- Opening --------------------------------------------------------------------------------

void TestUiProject::openingANameThatDoesNotExist() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Edit3->setText(QStringLiteral("12.5"));
  App().settingsWindow->Edit2->setText(QStringLiteral("65280"));
  App().mainWindow->RadioGroup1->Button(0)->click();
  App().scene.offsetX = 14;
  App().scene.offsetY = 9;
  const WindowState before = WindowState::Take();

  const QString missing = Path("no such plan.bmp");
  const QList<Seen> seen = OpenThrough(missing);
  // A new name starts an empty plan without a word.
  QCOMPARE(Windows(seen), QStringList{kOpenDialog});

  const WindowState after = WindowState::Take();
  QVERIFY(App().scene.picture->empty());
  QVERIFY(App().scene.lines.empty() && App().scene.circles.empty() && App().scene.labels.empty());
  for (StringGrid* grid : {App().mainWindow->StringGrid1, App().mainWindow->StringGrid2,
                           App().mainWindow->StringGrid3}) {
    QCOMPARE(grid->RowCount(), 1);
  }
  QVERIFY(after.SameSettings(before));
  QCOMPARE(App().mainWindow->RadioGroup1->ItemIndex(), 0);
  QVERIFY(BlackWithScaleBar(after.surface, 65280));
  QVERIFY(!App().cursorMarker.HasSaved());
}

// A name from the command line or a file dropped on the window opens as Open Project does; a
// name that names nothing is said to be missing and changes nothing; a name in a Windows code
// page opens and saves under its own bytes.
void TestUiProject::fileGivenFromOutside() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();

  QString said;
  auto answered = AnswerNextModal([&said](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    said = box != nullptr ? box->text() : w->objectName();
    ModalScript::Dismiss(w);
  });
  App().mainWindow->OpenFile(Path("no such plan.bmp"));
  QVERIFY(*answered);
  QVERIFY2(said.contains(QString::fromUtf8("не найден")), qPrintable(said));
  QCOMPARE(App().scene.circles.size(), std::size_t{3});
  QCOMPARE(App().scene.picture->width(), plan_.width());

  // Dropped: the first local file of those dragged.
  QMimeData dragged;
  dragged.setUrls({QUrl(QStringLiteral("https://example.org/x.bmp")),
                   QUrl::fromLocalFile(Path("plan.jpg")), QUrl::fromLocalFile(Path("plan.bmp"))});
  QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(App().mainWindow, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(App().mainWindow, &drop);
  QTRY_COMPARE(App().scene.picture->kind(), Picture::Kind::Jpeg);
  QVERIFY(App().scene.circles.empty());
  QCOMPARE(App().mainWindow->StringGrid1->RowCount(), 1);

  // "план.bmp" in Windows-1251, given as bytes.
  const QByteArray raw = QFile::encodeName(dir_.path()) + "/\xEF\xEB\xE0\xED.bmp";
  {
    QFile file(Path("plan.bmp"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::FILE* f = std::fopen(raw.constData(), "wb");
    QVERIFY(f != nullptr);
    QCOMPARE(std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), f),
             static_cast<std::size_t>(bytes.size()));
    QCOMPARE(std::fclose(f), 0);
  }
  ByteNames names;
  const QString link = names.PathFor(raw);
  App().mainWindow->OpenFile(link);
  QTRY_COMPARE(App().scene.picture->kind(), Picture::Kind::Bitmap);
  AddFigures();
  App().scene.WriteProjectFile(link);
  // The save went to the file of the given bytes, through the link, which stays a link.
  QVERIFY(QFileInfo(link).isSymLink());
  Scene reread;
  NoProjectView view;
  const ProjectReadReport report = reread.ReadProjectFile(link, view);
  QVERIFY(report.sceneRead);
  QCOMPARE(reread.circles.size(), std::size_t{3});
  struct stat st {};
  QCOMPARE(::lstat(raw.constData(), &st), 0);
  QVERIFY(S_ISREG(st.st_mode));
  ::unlink(raw.constData());  // beyond what the temporary folder can remove by itself
}

void TestUiProject::openingAPlainPicture_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("BMP") << "plan.bmp";
  QTest::newRow("JPEG") << "plan.jpg";
}

void TestUiProject::openingAPlainPicture() {
  QFETCH(QString, name);
  AddFigures();
  App().mainWindow->Edit4->setText(QStringLiteral("0.5"));
  App().settingsWindow->Edit1->setText(QStringLiteral("8"));
  App().settingsWindow->Edit5->setText(QStringLiteral("3"));
  App().mainWindow->RadioGroup1->Button(3)->click();
  App().scene.offsetX = 12;
  App().scene.offsetY = 7;
  App().mainWindow->Redraw();
  MoveMouseOverPicture(100, 100);
  const WindowState before = WindowState::Take();

  QCOMPARE(Windows(OpenThrough(Path(name))), QStringList{kOpenDialog});

  const WindowState after = WindowState::Take();
  QVERIFY(after.SameSettings(before));
  QCOMPARE(App().scene.actionType, 3);
  QVERIFY(App().scene.lines.empty() && App().scene.circles.empty() && App().scene.labels.empty());
  for (StringGrid* grid : {App().mainWindow->StringGrid1, App().mainWindow->StringGrid2,
                           App().mainWindow->StringGrid3}) {
    QCOMPARE(grid->RowCount(), 1);
  }
  const QImage expected =
      name.endsWith(QLatin1String(".bmp")) ? plan_ : Rgb32(DecodeJpeg(planJpg_));
  QCOMPARE(Rgb32(App().scene.picture->image()), expected);
  // Redrawn at the kept offsets, the marker's square forgotten rather than painted back.
  for (const QPoint p : {QPoint(60, 70), QPoint(115, 85), QPoint(3, 60)}) {
    QCOMPARE(QColor(after.surface.pixel(p.x() + 12, p.y() + 7)), QColor(expected.pixel(p)));
  }
  QCOMPARE(after.surface.pixel(5, 3) & 0xFFFFFF, 0u);
  QVERIFY(!App().cursorMarker.HasSaved());
}

void TestUiProject::savedProjectReopensAsItWas() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  // Settings through their fields, the tool through its group, the offsets by dragging.
  App().settingsWindow->Edit1->setText(QStringLiteral("7"));
  App().settingsWindow->Edit2->setText(QStringLiteral("65280"));
  App().settingsWindow->Edit5->setText(QStringLiteral("2.5"));
  App().mainWindow->Edit3->setText(QStringLiteral("12.5"));
  App().mainWindow->Edit4->setText(QStringLiteral("0.02"));
  App().mainWindow->RadioGroup1->Button(2)->click();
  double hr = 0;
  double wr = 0;
  App().mainWindow->GetRatios(hr, wr);
  QCOMPARE(hr, 1.0);
  QCOMPARE(wr, 1.0);
  QTest::mousePress(App().mainWindow->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QTest::mouseRelease(App().mainWindow->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(115, 108));
  QCOMPARE(App().scene.offsetX, 15);
  QCOMPARE(App().scene.offsetY, 8);
  App().mainWindow->RadioGroup1->Button(3)->click();
  AddFigures();
  const std::vector<TLine> savedLines = App().scene.lines;
  const std::vector<TCircle> savedCircles = App().scene.circles;
  const std::vector<TOurLabel> savedLabels = App().scene.labels;

  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("survey.bmp"))})),
           QStringList{kSaveDialog});
  const QByteArray file = ReadBytes(Path("survey.bmp"));
  QVERIFY(file.startsWith("BM"));
  QVERIFY(EndsWithTail(file));
  // The BMP header's file size is the whole file's, so that picture readers take it whole.
  QCOMPARE(LittleEndian32(file, 2), file.size());

  ResetProgram();
  const std::uint64_t drawings = App().mainWindow->Drawings();
  QCOMPARE(Windows(OpenThrough(Path("survey.bmp"))), QStringList{kOpenDialog});
  // Tables, boxes and settings are filled before the plan is drawn, once.
  QCOMPARE(App().mainWindow->Drawings() - drawings, std::uint64_t{1});

  QCOMPARE(Rgb32(App().scene.picture->image()), plan_);
  QVERIFY(SameList(App().scene.lines, savedLines, SameLine));
  QVERIFY(SameList(App().scene.labels, savedLabels, SameLabel));
  // The circles come back re-evaluated against the loaded limit 12.5: 7 is yellow, 2 green,
  // and the circle without a value keeps its colour.
  std::vector<TCircle> circles = savedCircles;
  circles[0].color = 65535;
  circles[2].color = 32768;
  QVERIFY(SameList(App().scene.circles, circles, SameCircle));
  QCOMPARE(GridTexts(App().mainWindow->StringGrid1),
           (QStringList{"номер|R|цвет|число", "1|5|65535|7", "2|4|32768|", "3|6|32768|2"}));
  // Showing the loaded limits ran the lines pass: N = 10 / (50 x 2.5) against 0.02.
  QCOMPARE(
      GridTexts(App().mainWindow->StringGrid2),
      (QStringList{"толщина|цвет|Осадка 1 т.|Осадка 2 т.|N", "4|255|12|2|0.08", "2|65280|||"}));
  QCOMPARE(GridTexts(App().mainWindow->StringGrid3), (QStringList{"размер|цвет", "10|0", "8|255"}));
  QCOMPARE(App().mainWindow->RadioGroup1->ItemIndex(), 3);
  QCOMPARE(App().scene.actionType, 3);
  QCOMPARE(App().scene.offsetX, 15);
  QCOMPARE(App().scene.offsetY, 8);
  QCOMPARE(App().scene.cursorSize, 7);
  QCOMPARE(App().scene.cursorColor, 65280);
  QCOMPARE(App().scene.maxSettlement, 12.5);
  QCOMPARE(App().scene.maxSettlementDiff, 0.02);
  QCOMPARE(App().scene.unitLength, 2.5);
  QCOMPARE(WindowState::Take().fields, (QStringList{"7", "65280", "12.5", "0.02", "2.5"}));
  // The opened scene is on the screen: a circle in its new colour at its place plus offsets.
  QCOMPARE(QColor(App().mainWindow->Image1->Surface().pixel(20 + 15, 30 + 8)), ToQColor(65535));
}

void TestUiProject::storedToolIsLimitedToTheGroup_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<int>("item");
  QTest::addColumn<int>("shape");
  QTest::newRow("7 selects the last item") << 7 << 4 << int(Qt::ArrowCursor);
  QTest::newRow("-3 selects none") << -3 << -1 << int(Qt::BlankCursor);
  QTest::newRow("2 is the drag tool") << 2 << 2 << int(Qt::PointingHandCursor);
}

void TestUiProject::storedToolIsLimitedToTheGroup() {
  QFETCH(int, stored);
  QFETCH(int, item);
  QFETCH(int, shape);
  Scene other;
  other.picture->AssignBitmap(plan_);
  other.actionType = stored;
  other.WriteProjectFile(Path("tool.bmp"));

  QCOMPARE(Windows(OpenThrough(Path("tool.bmp"))), QStringList{kOpenDialog});
  QCOMPARE(App().mainWindow->RadioGroup1->ItemIndex(), item);
  QCOMPARE(App().scene.actionType, item);
  QCOMPARE(int(App().mainWindow->Image1->cursor().shape()), shape);
}

// ---- The picture part by the name -----------------------------------------------------------

void TestUiProject::jpegPlanSavedUnderABmpName() {
  QCOMPARE(Windows(OpenThrough(Path("plan.jpg"))), QStringList{kOpenDialog});
  AddFigures();
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("site1.bmp"))})),
           QStringList{kSaveDialog});
  const QByteArray file = ReadBytes(Path("site1.bmp"));
  // The JPEG's own bytes, not a BMP.
  QVERIFY(file.startsWith(planJpg_));
  QCOMPARE(TailOffset(file), planJpg_.size());
  const std::vector<TCircle> circles = App().scene.circles;

  ResetProgram();
  // The bytes say JPEG, and the plan comes back with its figures, without a word.
  QCOMPARE(Windows(OpenThrough(Path("site1.bmp"))), QStringList{kOpenDialog});
  QCOMPARE(App().scene.picture->kind(), Picture::Kind::Jpeg);
  QCOMPARE(Rgb32(App().scene.picture->image()), Rgb32(DecodeJpeg(planJpg_)));
  QCOMPARE(App().scene.circles.size(), circles.size());
  for (std::size_t i = 0; i < circles.size(); ++i) {
    QCOMPARE(App().scene.circles[i].x, circles[i].x);
    QCOMPARE(App().scene.circles[i].value, circles[i].value);
  }
  QCOMPARE(App().scene.lines.size(), std::size_t{2});
  QCOMPARE(App().mainWindow->StringGrid1->RowCount(), 4);
  QCOMPARE(QColor(App().mainWindow->Image1->Surface().pixel(110, 85)),
           QColor(DecodeJpeg(planJpg_).pixel(110, 85)));

  // Saved again, the plan stays: the whole old file is the new picture part.
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("site1.bmp"))})),
           QStringList{kSaveDialog});
  const QByteArray again = ReadBytes(Path("site1.bmp"));
  QVERIFY(again.startsWith(file));
  QCOMPARE(TailOffset(again), file.size());
}

void TestUiProject::bitmapPlanSavedUnderADibName() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("plan.dib"))})),
           QStringList{kSaveDialog});
  const QByteArray file = ReadBytes(Path("plan.dib"));
  QVERIFY(file.startsWith("\xFF\xD8\xFF"));
  const qint64 b = TailOffset(file);
  QVERIFY(b > 0 && b < file.size());
  QCOMPARE(DecodeJpeg(file.left(b)).size(), plan_.size());

  ResetProgram();
  QCOMPARE(Windows(OpenThrough(Path("plan.dib"))), QStringList{kOpenDialog});
  QCOMPARE(App().scene.picture->kind(), Picture::Kind::Jpeg);
  QCOMPARE(App().scene.picture->image().size(), plan_.size());
  QCOMPARE(App().scene.circles.size(), std::size_t{3});
  QCOMPARE(App().scene.labels.size(), std::size_t{2});
  QCOMPARE(App().mainWindow->StringGrid3->RowCount(), 3);
}

void TestUiProject::undecodablePictureIsKeptWhenSavedAgain() {
  Scene other;
  other.picture->AssignBitmap(plan_);
  other.AddCircle({20, 30, 5, 255, 7.0});
  other.WriteProjectFile(Path("broken picture.bmp"));
  QByteArray file = ReadBytes(Path("broken picture.bmp"));
  file[14] = 3;  // no BMP header is 3 bytes long
  QVERIFY(WriteBytes(Path("broken picture.bmp"), file));

  const QList<Seen> seen = OpenThrough(Path("broken picture.bmp"), {CloseErrorBox()});
  QCOMPARE(Windows(seen), (QStringList{kOpenDialog, kErrorBox}));
  QVERIFY(App().scene.picture->empty());
  QCOMPARE(App().scene.circles.size(), std::size_t{1});

  // Saved over itself, and under another name, the file keeps the picture it could not show.
  const qint64 b = TailOffset(file);
  for (const char* name : {"broken picture.bmp", "broken copy.jpg"}) {
    QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path(name))})),
             QStringList{kSaveDialog});
    const QByteArray saved = ReadBytes(Path(name));
    QCOMPARE(TailOffset(saved), b);
    QCOMPARE(saved.left(b), file.left(b));
  }
}

void TestUiProject::jpegProjectSavedAgain() {
  QCOMPARE(Windows(OpenThrough(Path("plan.jpg"))), QStringList{kOpenDialog});
  const TCircle first{30, 30, 5, 255, kNotSet};
  App().scene.AddCircle(first);
  App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, first);
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("first.jpg"))})),
           QStringList{kSaveDialog});
  const QByteArray firstFile = ReadBytes(Path("first.jpg"));
  QVERIFY(firstFile.startsWith(planJpg_));

  QCOMPARE(Windows(OpenThrough(Path("first.jpg"))), QStringList{kOpenDialog});
  QCOMPARE(App().scene.circles.size(), std::size_t{1});
  const TCircle second{80, 60, 9, 32768, kNotSet};
  App().scene.AddCircle(second);
  App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, second);
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("second.jpg"))})),
           QStringList{kSaveDialog});
  const QByteArray secondFile = ReadBytes(Path("second.jpg"));
  // The whole first file is the picture part of the second; the new tail names the new block.
  QVERIFY(secondFile.startsWith(firstFile));
  QCOMPARE(TailOffset(secondFile), firstFile.size());

  ResetProgram();
  QCOMPARE(Windows(OpenThrough(Path("second.jpg"))), QStringList{kOpenDialog});
  QVERIFY(SameList(App().scene.circles, std::vector<TCircle>{first, second}, SameCircle));
  QCOMPARE(Rgb32(App().scene.picture->image()), Rgb32(DecodeJpeg(planJpg_)));
}

void TestUiProject::failedOpenChangesNothing_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("text named .jpg") << "notes.jpg" << QByteArray("Ведомость осадок, март");
  QTest::newRow("empty file") << "empty.bmp" << QByteArray();
  QTest::newRow("JPEG that does not decode")
      << "broken.jpg" << QByteArray("\xFF\xD8\xFF\xE0 broken");
  QTest::newRow("no read permission") << "locked.bmp" << QByteArray();
}

void TestUiProject::failedOpenChangesNothing() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  if (name == QLatin1String("locked.bmp")) {
    if (geteuid() == 0) QSKIP("file permissions do not bind root");
    QVERIFY(WriteBytes(Path(name), planBmp_));
    QVERIFY(QFile::setPermissions(Path(name), QFileDevice::WriteOwner));
  } else {
    QVERIFY(WriteBytes(Path(name), bytes));
  }
  QCOMPARE(Windows(OpenThrough(Path("plan.jpg"))), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Edit3->setText(QStringLiteral("12.5"));
  App().settingsWindow->Edit2->setText(QStringLiteral("65280"));
  App().mainWindow->RadioGroup1->Button(0)->click();
  App().scene.offsetX = 14;
  App().mainWindow->Redraw();
  MoveMouseOverPicture(100, 100);
  QVERIFY(App().cursorMarker.HasSaved());
  const WindowState before = WindowState::Take();

  const QList<Seen> seen = OpenThrough(Path(name), {CloseErrorBox()});
  QCOMPARE(Windows(seen), (QStringList{kOpenDialog, kErrorBox}));
  const QString text = seen[1].text;
  QVERIFY2(text.contains(name), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("остались такими, как были")), qPrintable(text));
  // Said in words, in the window's language: no byte values, no English.
  QVERIFY2(!text.contains(QStringLiteral("0x")) && !text.contains(QStringLiteral("Cannot")),
           qPrintable(text));

  const WindowState after = WindowState::Take();
  QVERIFY(after.SameFiguresAndTables(before));
  QVERIFY(after.SameSettings(before));
  QCOMPARE(App().scene.picture->kind(), Picture::Kind::Jpeg);
  QCOMPARE(after.picture, before.picture);
  QCOMPARE(after.surface, before.surface);
  QVERIFY(after.markerShown);
  QCOMPARE(after.markerX, before.markerX);
}

void TestUiProject::cutShortProjectOpensItsPictureAndSaysSo_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("JPEG project") << "cut.jpg";
  QTest::newRow("BMP project") << "cut.bmp";
}

void TestUiProject::cutShortProjectOpensItsPictureAndSaysSo() {
  QFETCH(QString, name);
  Scene other;
  other.picture->AssignBitmap(plan_);
  other.AddCircle({20, 30, 5, 255, 7.0});
  other.WriteProjectFile(Path(name));
  QByteArray file = ReadBytes(Path(name));
  file.chop(9);  // the copy lost its last bytes
  QVERIFY(WriteBytes(Path(name), file));
  AddFigures();

  const QList<Seen> seen = OpenThrough(Path(name), {CloseErrorBox()});
  QCOMPARE(Windows(seen), (QStringList{kOpenDialog, kErrorBox}));
  QVERIFY2(seen[1].text.contains(name), qPrintable(seen[1].text));
  QVERIFY2(seen[1].text.contains(QStringLiteral("записанный не до конца")),
           qPrintable(seen[1].text));
  QCOMPARE(App().scene.picture->image().size(), plan_.size());
  QVERIFY(App().scene.circles.empty() && App().scene.lines.empty() && App().scene.labels.empty());
  QCOMPARE(App().mainWindow->StringGrid1->RowCount(), 1);

  // A whole plain picture says nothing.
  QCOMPARE(Windows(OpenThrough(Path("plan.jpg"))), QStringList{kOpenDialog});
}

void TestUiProject::damagedProjectBlockIsReported() {
  // A tail that names a block far beyond the end of the file.
  QByteArray file = planBmp_;
  file.append("\x00\x00\x00\x7F", 4);
  file.append("my picture.");
  QVERIFY(WriteBytes(Path("damaged.bmp"), file));
  App().mainWindow->Edit3->setText(QStringLiteral("4"));
  AddFigures();
  const WindowState before = WindowState::Take();

  const QList<Seen> seen = OpenThrough(Path("damaged.bmp"), {CloseErrorBox()});
  QCOMPARE(Windows(seen), (QStringList{kOpenDialog, kErrorBox}));
  QVERIFY2(seen[1].text.contains(QStringLiteral("damaged.bmp")), qPrintable(seen[1].text));
  QVERIFY2(seen[1].text.contains(QStringLiteral("Данные проекта в файле")) &&
               seen[1].text.contains(QStringLiteral("повреждены")),
           qPrintable(seen[1].text));
  // The picture is open, without figures, and the settings stay.
  QCOMPARE(Rgb32(App().scene.picture->image()), plan_);
  QVERIFY(App().scene.circles.empty() && App().scene.lines.empty() && App().scene.labels.empty());
  QCOMPARE(App().mainWindow->StringGrid1->RowCount(), 1);
  QVERIFY(WindowState::Take().SameSettings(before));
}

// ---- Saving ---------------------------------------------------------------------------------

void TestUiProject::nameWithoutExtensionSavesAsBmp() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("no extension"))})),
           QStringList{kSaveDialog});
  QVERIFY(!QFileInfo::exists(Path("no extension")));
  const QByteArray file = ReadBytes(Path("no extension.bmp"));
  QVERIFY(file.startsWith("BM"));
  QCOMPARE(Rgb32(DecodeBmp(file)), plan_);
  QVERIFY(EndsWithTail(file));
}

void TestUiProject::bareNameTakesThePlansExtension_data() {
  QTest::addColumn<QString>("plan");
  QTest::addColumn<QString>("saved");
  QTest::addColumn<int>("filter");
  QTest::addColumn<QByteArray>("start");
  QTest::newRow("JPEG plan") << "plan.jpg"
                             << "bare1.jpg" << 1 << QByteArray("\xFF\xD8\xFF");
  QTest::newRow("BMP plan") << "plan.bmp"
                            << "bare2.bmp" << 0 << QByteArray("BM");
  // A name that does not exist starts a plan without a picture.
  QTest::newRow("no picture") << "nothing here.jpg"
                              << "bare3.bmp" << 0 << QByteArray();
}

void TestUiProject::bareNameTakesThePlansExtension() {
  QFETCH(QString, plan);
  QFETCH(QString, saved);
  QFETCH(int, filter);
  QFETCH(QByteArray, start);
  QCOMPARE(Windows(OpenThrough(Path(plan))), QStringList{kOpenDialog});
  AddFigures();
  const QString bare = QFileInfo(saved).completeBaseName();
  QList<Seen> seen = Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path(bare))});
  QCOMPARE(Windows(seen), QStringList{kSaveDialog});
  QCOMPARE(seen[0].filterIndex, filter);
  QVERIFY(!QFileInfo::exists(Path(bare)));
  const QByteArray file = ReadBytes(Path(saved));
  QVERIFY(file.startsWith(start));
  QVERIFY(EndsWithTail(file));

  // The export keeps its own extension and filter: its name decides the writer.
  const QString view = bare + QStringLiteral(" view");
  seen = Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path(view))});
  QCOMPARE(Windows(seen), QStringList{kSaveDialog});
  QCOMPARE(seen[0].filterIndex, 0);
  const QByteArray flat = ReadBytes(Path(view + QStringLiteral(".bmp")));
  QVERIFY(flat.startsWith("BM"));
  QVERIFY(!EndsWithTail(flat));
  // And Save Project its own again.
  seen = Click(App().mainWindow->Button2, {Cancel(kSaveDialog)});
  QCOMPARE(seen[0].filterIndex, filter);
}

void TestUiProject::saveDialogProposesTheLastNameAndOverwritesSilently() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Redraw();
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("proposed.bmp"))})),
           QStringList{kSaveDialog});
  QVERIFY(EndsWithTail(ReadBytes(Path("proposed.bmp"))));

  // The export proposes the project's name; confirming it and then the question replaces the
  // project with a flat picture.
  QList<Seen> seen = Click(App().mainWindow->Button3, {AcceptProposed(kSaveDialog),
                                                       ClickButton(kReplaceProjectBox, kReplace)});
  QCOMPARE(Windows(seen), (QStringList{kSaveDialog, kReplaceProjectBox}));
  QCOMPARE(seen[0].proposed, QStringLiteral("proposed.bmp"));
  QCOMPARE(QDir(seen[0].directory).canonicalPath(), QDir(dir_.path()).canonicalPath());
  QCOMPARE(seen[0].filterIndex, 0);
  const QByteArray flat = ReadBytes(Path("proposed.bmp"));
  QVERIFY(!EndsWithTail(flat));
  QCOMPARE(Rgb32(DecodeBmp(flat)), Rgb32(App().mainWindow->Image1->Surface()));

  // The open dialog proposes the name last opened in it.
  seen = Click(App().mainWindow->OpenButton, {Cancel(kOpenDialog)});
  QCOMPARE(seen[0].proposed, QStringLiteral("plan.bmp"));
  // A JPEG name chosen last is proposed as it is, although the first filter is selected.
  QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("proposed.jpg"))})),
           QStringList{kSaveDialog});
  seen = Click(App().mainWindow->Button2, {Cancel(kSaveDialog)});
  QCOMPARE(seen[0].proposed, QStringLiteral("proposed.jpg"));
  QCOMPARE(seen[0].filterIndex, 0);
}

void TestUiProject::saveProjectNeverProposesAnExportedName() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Redraw();
  // The plan just opened is the project until it is saved under another name.
  QList<Seen> seen = Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("object1.bmp"))});
  QCOMPARE(seen[0].proposed, QStringLiteral("plan.bmp"));
  const QByteArray project = ReadBytes(Path("object1.bmp"));
  QVERIFY(EndsWithTail(project));
  QCOMPARE(
      Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path("object1-view.jpg"))})),
      QStringList{kSaveDialog});
  const QByteArray view = ReadBytes(Path("object1-view.jpg"));
  QVERIFY(view.startsWith("\xFF\xD8\xFF"));

  // A figure more, then Save Project and Enter: the project is brought up to date, and the
  // exported picture stays as it was.
  App().scene.AddCircle({70, 10, 3, 255, 1.0});
  App().mainWindow->AddCircleRow(App().mainWindow->StringGrid1, App().scene.circles.back());
  seen = Click(App().mainWindow->Button2, {AcceptProposed(kSaveDialog)});
  QCOMPARE(Windows(seen), QStringList{kSaveDialog});
  QCOMPARE(seen[0].title, QStringLiteral("Сохранить проект"));
  QCOMPARE(seen[0].proposed, QStringLiteral("object1.bmp"));
  QCOMPARE(QDir(seen[0].directory).canonicalPath(), QDir(dir_.path()).canonicalPath());
  QCOMPARE(ReadBytes(Path("object1-view.jpg")), view);
  const QByteArray saved = ReadBytes(Path("object1.bmp"));
  QVERIFY(EndsWithTail(saved));
  QVERIFY(saved != project);

  // The export proposes the name last chosen in either command, as before.
  QCOMPARE(
      Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path("object1-view.jpg"))})),
      QStringList{kSaveDialog});
  seen = Click(App().mainWindow->Button3, {Cancel(kSaveDialog)});
  QCOMPARE(seen[0].proposed, QStringLiteral("object1-view.jpg"));
  // The project opened is the one proposed, with the figure saved last.
  for (const char* name : {"object1.bmp", "plan.jpg"}) {
    QCOMPARE(Windows(OpenThrough(Path(name))), QStringList{kOpenDialog});
    seen = Click(App().mainWindow->Button2, {Cancel(kSaveDialog)});
    QCOMPARE(seen[0].proposed, QString::fromLatin1(name));
  }
  QCOMPARE(Windows(OpenThrough(Path("object1.bmp"))), QStringList{kOpenDialog});
  QCOMPARE(App().scene.circles.size(), std::size_t{4});
}

// ---- Picture export -------------------------------------------------------------------------

void TestUiProject::exportAsksBeforeReplacingAProject() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Redraw();
  QList<Seen> seen = Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("site1b.jpg"))});
  QCOMPARE(Windows(seen), QStringList{kSaveDialog});
  QCOMPARE(seen[0].title, QStringLiteral("Сохранить проект"));
  const QByteArray project = ReadBytes(Path("site1b.jpg"));
  QVERIFY(EndsWithTail(project));

  // Enter in the export dialog, then Enter or Escape in the question: the project stays.
  const auto press = [](int key) {
    return Answer{kReplaceProjectBox, Answer::Act::Custom, {}, [key](QWidget* w) {
                    QTest::keyClick(w, static_cast<Qt::Key>(key));
                  }};
  };
  for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
    seen = Click(App().mainWindow->Button3, {AcceptProposed(kSaveDialog), press(key)});
    QCOMPARE(Windows(seen), (QStringList{kSaveDialog, kReplaceProjectBox}));
    QCOMPARE(seen[0].title, QStringLiteral("Сохранить как картинку"));
    QCOMPARE(seen[0].proposed, QStringLiteral("site1b.jpg"));
    QVERIFY2(seen[1].text.contains(QStringLiteral("site1b.jpg")), qPrintable(seen[1].text));
    QVERIFY2(seen[1].text.contains(QStringLiteral("фигуры будут потеряны")),
             qPrintable(seen[1].text));
    QCOMPARE(ReadBytes(Path("site1b.jpg")), project);
  }
  // Replacing is a choice of its own.
  seen = Click(App().mainWindow->Button3,
               {AcceptProposed(kSaveDialog), ClickButton(kReplaceProjectBox, kReplace)});
  QCOMPARE(Windows(seen), (QStringList{kSaveDialog, kReplaceProjectBox}));
  const QByteArray flat = ReadBytes(Path("site1b.jpg"));
  QVERIFY(flat.startsWith("\xFF\xD8"));
  QVERIFY(!EndsWithTail(flat));
  // A flat picture is replaced without a question, as are files that end in the mark but
  // name no place inside them.
  QVERIFY(WriteBytes(Path("odd.bmp"), QByteArray("\xFF\xFF\xFF\x7Fmy picture.")));
  for (const char* name : {"site1b.jpg", "odd.bmp"}) {
    QCOMPARE(Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path(name))})),
             QStringList{kSaveDialog});
  }
  QVERIFY(ReadBytes(Path("odd.bmp")).startsWith("BM"));
}

void TestUiProject::exportHasTheSurfaceSizeAfterZoom() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  const QSize control = App().mainWindow->Image1->size();
  WheelOverPicture(3);
  const QSize surface(App().mainWindow->Image1->SurfaceWidth(),
                      App().mainWindow->Image1->SurfaceHeight());
  QVERIFY(surface.width() < control.width() && surface.height() < control.height());
  QCOMPARE(App().mainWindow->Image1->size(), control);

  QCOMPARE(Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path("zoomed.bmp"))})),
           QStringList{kSaveDialog});
  QCOMPARE(Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path("zoomed.jpg"))})),
           QStringList{kSaveDialog});
  const QImage bmp = DecodeBmp(ReadBytes(Path("zoomed.bmp")));
  QCOMPARE(bmp.size(), surface);
  QCOMPARE(Rgb32(bmp), Rgb32(App().mainWindow->Image1->Surface()));
  QCOMPARE(DecodeJpeg(ReadBytes(Path("zoomed.jpg"))).size(), surface);

  WheelOverPicture(-5);
  const QSize larger(App().mainWindow->Image1->SurfaceWidth(),
                     App().mainWindow->Image1->SurfaceHeight());
  QVERIFY(larger.width() > control.width());
  QCOMPARE(Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path("larger.bmp"))})),
           QStringList{kSaveDialog});
  QCOMPARE(DecodeBmp(ReadBytes(Path("larger.bmp"))).size(), larger);
}

void TestUiProject::exportLeavesTheMarkerOut() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Edit3->setText(QStringLiteral("10"));
  App().mainWindow->RadioGroup1->Button(0)->click();
  App().mainWindow->Redraw();
  const QImage clean = App().mainWindow->Image1->Surface().copy();
  const WindowState before = WindowState::Take();
  MoveMouseOverPicture(40, 45);
  QVERIFY(App().cursorMarker.HasSaved());
  QVERIFY(App().mainWindow->Image1->Surface() != clean);

  QCOMPARE(Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path("marker.bmp"))})),
           QStringList{kSaveDialog});
  QCOMPARE(Rgb32(DecodeBmp(ReadBytes(Path("marker.bmp")))), Rgb32(clean));
  // Taken off the picture, and it stays off until the mouse moves again.
  QVERIFY(!App().cursorMarker.HasSaved());
  QCOMPARE(App().mainWindow->Image1->Surface(), clean);
  const WindowState after = WindowState::Take();
  QVERIFY(after.SameFiguresAndTables(before));
  QVERIFY(after.SameSettings(before));
  MoveMouseOverPicture(41, 45);
  QVERIFY(App().cursorMarker.HasSaved());
}

void TestUiProject::exportFormatFollowsTheName_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("bmp");
  QTest::newRow(".bmp") << "view.bmp" << true;
  QTest::newRow(".BMP") << "view2.BMP" << true;
  QTest::newRow(".bMp") << "view3.bMp" << true;
  QTest::newRow(".dib") << "view.dib" << false;
  QTest::newRow(".jpg") << "view.jpg" << false;
  QTest::newRow(".jpeg") << "view.jpeg" << false;
  QTest::newRow(".jpe") << "view.jpe" << false;
  QTest::newRow(".jfif") << "view.jfif" << false;
}

void TestUiProject::exportFormatFollowsTheName() {
  QFETCH(QString, name);
  QFETCH(bool, bmp);
  QCOMPARE(Windows(OpenThrough(Path("plan.jpg"))), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Redraw();
  const QImage surface = App().mainWindow->Image1->Surface().copy();
  QCOMPARE(Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path(name))})),
           QStringList{kSaveDialog});
  const QByteArray file = ReadBytes(Path(name));
  if (bmp) {
    QVERIFY(file.startsWith("BM"));
    QCOMPARE(Rgb32(DecodeBmp(file)), Rgb32(surface));
  } else {
    QVERIFY(file.startsWith("\xFF\xD8\xFF"));
    const QImage decoded = Rgb32(DecodeJpeg(file));
    QCOMPARE(decoded.size(), surface.size());
    // Quality 100: close to the surface on the whole (colour edges blur a little).
    const double mean = MeanDifference(decoded, surface);
    QVERIFY2(mean < 2.0, qPrintable(QString::number(mean)));
  }
  // A flat picture: no scene behind it.
  QVERIFY(!EndsWithTail(file));
}

void TestUiProject::exportOfAnAreaWithoutPixelsIsRefused() {
  QVERIFY(WriteBytes(Path("kept.bmp"), "the old file"));
  // Zoomed in until nothing is left of the surface's height.
  App().mainWindow->Image1->setSurfaceSize(App().mainWindow->Image1->SurfaceWidth(), 0);
  const QList<Seen> seen =
      Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path("kept.bmp")), CloseErrorBox()});
  QCOMPARE(Windows(seen), (QStringList{kSaveDialog, kErrorBox}));
  QVERIFY2(seen[1].text.contains(QStringLiteral("kept.bmp")), qPrintable(seen[1].text));
  QVERIFY2(seen[1].text.contains(QStringLiteral("нет ни одного пикселя")),
           qPrintable(seen[1].text));
  QCOMPARE(ReadBytes(Path("kept.bmp")), QByteArray("the old file"));
}

// ---- Failures -------------------------------------------------------------------------------

void TestUiProject::failedSaveKeepsSceneAndOldFile_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("reason");
  // The system's reason in the user's words, whichever of the two saves meets it.
  for (const char* command : {"Button2", "Button3"}) {
    const QString c = QString::fromLatin1(command);
    QTest::addRow("%s, missing folder", command)
        << c << "missing" << QStringLiteral("нет такого файла или папки");
    QTest::addRow("%s, a file where a folder should be", command)
        << c << "file as folder" << QStringLiteral("часть пути к файлу — не папка, а файл");
    QTest::addRow("%s, read-only folder", command)
        << c << "read-only" << QStringLiteral("нет прав на запись");
    QTest::addRow("%s, file size limit", command)
        << c << "size limit" << QStringLiteral("файл слишком большой");
  }
}

void TestUiProject::failedSaveKeepsSceneAndOldFile() {
  QFETCH(QString, command);
  QFETCH(QString, target);
  QFETCH(QString, reason);
  if (target == QLatin1String("read-only") && geteuid() == 0) {
    QSKIP("folder permissions do not bind root; the file size limit rows cover the old file");
  }
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  App().mainWindow->Redraw();

  QString path;
  QString folder;
  if (target == QLatin1String("missing")) {
    path = Path("missing folder/plan.bmp");
  } else if (target == QLatin1String("file as folder")) {
    QVERIFY(WriteBytes(Path("plain file"), "not a folder"));
    path = Path("plain file/plan.bmp");
  } else {
    folder = Path(target);
    QVERIFY(QDir().mkpath(folder));
    path = folder + QStringLiteral("/old.bmp");
    QVERIFY(WriteBytes(path, "the old file"));
  }
  const WindowState before = WindowState::Take();

  rlimit saved{};
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  if (target == QLatin1String("read-only")) {
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
  } else if (target == QLatin1String("size limit")) {
    rlimit limited = saved;
    limited.rlim_cur = 4096;  // the picture alone takes more
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  auto* button = App().mainWindow->findChild<QPushButton*>(command);
  const QList<Seen> seen = Click(button, {TypeName(kSaveDialog, path), CloseErrorBox()});
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  if (!folder.isEmpty()) {
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QCOMPARE(Windows(seen), (QStringList{kSaveDialog, kErrorBox}));
  const QString& text = seen[1].text;
  QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
  QVERIFY2(text.startsWith(command == QLatin1String("Button2")
                               ? QStringLiteral("Не удалось сохранить проект")
                               : QStringLiteral("Не удалось сохранить картинку")),
           qPrintable(text));
  QVERIFY2(text.contains(reason), qPrintable(text));
  // Russian apart from the file's name: no English word of the system's is left.
  static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
  QVERIFY2(!QString(text).remove(QDir::toNativeSeparators(path)).contains(latin), qPrintable(text));
  const WindowState after = WindowState::Take();
  QVERIFY(after.SameFiguresAndTables(before));
  QVERIFY(after.SameSettings(before));
  QCOMPARE(after.picture, before.picture);
  if (!folder.isEmpty()) {
    QCOMPARE(ReadBytes(path), QByteArray("the old file"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"old.bmp"});
  } else if (target == QLatin1String("file as folder")) {
    QCOMPARE(ReadBytes(Path("plain file")), QByteArray("not a folder"));
  } else {
    QVERIFY(!QFileInfo::exists(Path("missing folder")));
  }
}

// ---- Other readers --------------------------------------------------------------------------

namespace {

// A Python that has Pillow: the one on the path, or the system's own.
std::optional<QString> PythonWithPillow() {
  for (const QString& candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
    QProcess p;
    p.start(candidate, {QStringLiteral("-c"), QStringLiteral("import PIL.Image")});
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

void TestUiProject::otherReadersOpenEveryFileWritten() {
  const QString script = QFINDTESTDATA("interop_check.py");
  QVERIFY2(!script.isEmpty(), "interop_check.py is not beside this test");
  const std::optional<QString> python = PythonWithPillow();
  if (!python)
    QSKIP("no python3 with Pillow (package python3-pil); the other readers were not run");

  // A BMP must give the very pixels written. A JPEG must give what this project's decoder
  // makes of it, within the rounding by which decoders may differ.
  struct Written {
    QString name;
    QSize size;
    const char* format;
    QImage pixels;
    double tolerance;
  };
  std::vector<Written> files;
  auto jpeg = [this](const char* name, QSize size) {
    return Written{name, size, "JPEG", Rgb32(DecodeJpeg(ReadBytes(Path(name)))), 1.0};
  };

  // Projects over a bitmap (BMP and JPEG names) and over a JPEG: each begins with a picture.
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  for (const char* name : {"interop project.bmp", "interop project.jpg"}) {
    QCOMPARE(Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path(name))})),
             QStringList{kSaveDialog});
  }
  files.push_back({"interop project.bmp", plan_.size(), "BMP", plan_, 0});
  files.push_back(jpeg("interop project.jpg", plan_.size()));
  QCOMPARE(Windows(OpenThrough(Path("plan.jpg"))), QStringList{kOpenDialog});
  AddFigures();
  QCOMPARE(
      Windows(Click(App().mainWindow->Button2, {TypeName(kSaveDialog, Path("interop jpeg.jpg"))})),
      QStringList{kSaveDialog});
  files.push_back(jpeg("interop jpeg.jpg", plan_.size()));

  // Exports of a zoomed view, which is not the control's size.
  WheelOverPicture(2);
  const QImage surface = Rgb32(App().mainWindow->Image1->Surface());
  for (const char* name : {"interop view.bmp", "interop view.jpg"}) {
    QCOMPARE(Windows(Click(App().mainWindow->Button3, {TypeName(kSaveDialog, Path(name))})),
             QStringList{kSaveDialog});
  }
  files.push_back({"interop view.bmp", surface.size(), "BMP", surface, 0});
  files.push_back(jpeg("interop view.jpg", surface.size()));

  QStringList args{script};
  for (const Written& w : files) {
    QCOMPARE(w.pixels.size(), w.size);
    const QString expected = Path(w.name + QStringLiteral(".expected.ppm"));
    QVERIFY(w.pixels.save(expected, "PPM"));
    args << QStringLiteral("%1|%2|%3|%4|%5|%6")
                .arg(Path(w.name))
                .arg(w.size.width())
                .arg(w.size.height())
                .arg(QLatin1String(w.format), expected)
                .arg(w.tolerance);
  }
  QProcess check;
  check.setProcessChannelMode(QProcess::MergedChannels);
  check.start(*python, args);
  QVERIFY(check.waitForFinished(120000));
  const QString output = QString::fromUtf8(check.readAll());
  if (check.exitCode() == 77) QSKIP(qPrintable(output.trimmed()));
  QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, qPrintable(output));
  qInfo().noquote() << output.trimmed();
}

// ---- Opening a large JPEG: a first view, then everything as an open at once leaves it ----------

QString TestUiProject::LargeJpegProject() {
  const QString path = Path(QStringLiteral("large project.jpg"));
  if (QFileInfo::exists(path)) return path;
  QImage plan(2400, 1800, QImage::Format_RGB32);
  for (int y = 0; y < plan.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(plan.scanLine(y));
    for (int x = 0; x < plan.width(); ++x) {
      row[x] = qRgb(40 + x % 200, 30 + y % 210, ((x / 24 + y / 24) % 2) ? 210 : 50);
    }
  }
  Scene s;
  s.picture->AssignJpeg(EncodeJpeg(plan, 90), plan);
  s.AddCircle({700, 500, 12, 255, 7.0});
  s.AddLine({650, 420, 900, 640, 4, 65280, 1.0, 2.0});
  s.AddLabel({720, 460, QStringToCp1251(QStringLiteral("Марка")), 10, 16711680});
  s.offsetX = -550;
  s.offsetY = -380;
  s.actionType = 1;
  s.WriteProjectFile(path);
  return path;
}

namespace {

// The surface as it is now, without finishing a first view (Surface() would), once a drawing
// under way has ended.
QImage RawSurface() {
  QtCanvas& canvas = App().mainWindow->Image1->Canvas();
  App().mainWindow->Image1->FinishDrawing();
  return canvas.Surface()->copy();
}

// The view before each open: one surface pixel per control pixel, or zoomed out by `zoom`.
void StartView(int zoom, int tool) {
  App().mainWindow->SelectTool(tool);
  App().mainWindow->Image1->setSurfaceSize(App().mainWindow->Image1->width() * zoom,
                                           App().mainWindow->Image1->height() * zoom);
  App().mainWindow->Redraw();
}

// The open's background decode taken and its news handled.
bool DecodeHandled() {
  if (PictureInBackground::Pending(*App().scene.picture)) return false;
  QApplication::processEvents();
  return true;
}

}  // namespace

void TestUiProject::firstViewEndsInTheViewOfAnOpenAtOnce_data() {
  QTest::addColumn<QString>("then");
  QTest::addColumn<int>("zoom");
  QTest::addColumn<bool>("late");
  for (const bool late : {false, true}) {
    for (const int zoom : {1, 4}) {
      for (const char* then : {"nothing", "marker", "wheel", "drag", "whole plan", "edit"}) {
        QTest::addRow("%s, zoom %d%s", then, zoom, late ? ", its part decoded on a worker" : "")
            << QString::fromLatin1(then) << zoom << late;
      }
    }
  }
}

// Whatever follows an open at once, before the whole picture is there, ends in the very view
// that the same steps give after an open that decodes the picture before drawing it.
void TestUiProject::firstViewEndsInTheViewOfAnOpenAtOnce() {
  QFETCH(QString, then);
  QFETCH(int, zoom);
  QFETCH(bool, late);
  const QString path = LargeJpegProject();
  const auto steps = [&then] {
    if (then == QLatin1String("marker")) {
      MoveMouseOverPicture(150, 120);
    } else if (then == QLatin1String("wheel")) {
      WheelOverPicture(-1);
    } else if (then == QLatin1String("drag")) {
      App().mainWindow->SelectTool(2);
      QTest::mousePress(App().mainWindow->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
      QTest::mouseMove(App().mainWindow->Image1, QPoint(130, 90));
      QTest::mouseRelease(App().mainWindow->Image1, Qt::LeftButton, Qt::NoModifier,
                          QPoint(160, 130));
    } else if (then == QLatin1String("whole plan")) {
      App().mainWindow->WholePlan1->trigger();
    } else if (then == QLatin1String("edit")) {
      App().mainWindow->Edit3->setText(QStringLiteral("3"));
    }
  };

  StartView(zoom, 1);
  const ProjectReadReport report = App().scene.ReadProjectFile(path, *App().mainWindow);
  QVERIFY(!PictureInBackground::Pending(*App().scene.picture));  // read without the button: at once
  QVERIFY(!report.pictureError && !report.projectError);
  App().mainWindow->Redraw();
  steps();
  const QImage expected = RawSurface();
  const bool markerShown = App().cursorMarker.HasSaved();
  const QImage picture = App().scene.picture->image();
  const QPoint offsets(App().scene.offsetX, App().scene.offsetY);

  ResetProgram();
  StartView(zoom, 1);
  // Late: even the part in view is too much to decode on the spot, so the open's view waits for
  // it without the window.
  const std::int64_t quick = App().mainWindow->FirstViewQuickBytes;
  if (late) App().mainWindow->FirstViewQuickBytes = 1;
  bool decodingAfterOpen = false;
  bool partAwaited = false;
  bool pendingAfterSteps = false;
  const QList<Seen> seen = Drive(
      [&] {
        QTest::mouseClick(App().mainWindow->OpenButton, Qt::LeftButton);
        // The command is over and its window free while the whole picture is still on its way:
        // nothing that runs around the open (the undo history included) waits for it.
        decodingAfterOpen = PictureInBackground::Pending(*App().scene.picture);
        partAwaited = PictureInBackground::LatePartAwaited(*App().scene.picture);
        steps();
        // Only "Весь план" needs the plan's size; the rest is drawn over what the first view has
        // without waiting for the whole picture.
        pendingAfterSteps = PictureInBackground::Pending(*App().scene.picture);
      },
      {TypeName(kOpenDialog, path)});
  App().mainWindow->FirstViewQuickBytes = quick;
  QCOMPARE(Windows(seen), QStringList{kOpenDialog});
  QVERIFY(decodingAfterOpen);
  QCOMPARE(partAwaited, late);
  QCOMPARE(pendingAfterSteps, then != QLatin1String("whole plan"));
  QTRY_VERIFY(DecodeHandled());
  QCOMPARE(RawSurface(), expected);
  QCOMPARE(App().cursorMarker.HasSaved(), markerShown);
  QCOMPARE(App().scene.picture->image(), picture);
  QCOMPARE(QPoint(App().scene.offsetX, App().scene.offsetY), offsets);
}

void TestUiProject::firstViewEndsInTheFilesOfAnOpenAtOnce_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("name");
  QTest::newRow("export as BMP") << "export"
                                 << "view.bmp";
  QTest::newRow("export as JPEG") << "export"
                                  << "view.jpg";
  QTest::newRow("project over a BMP") << "save"
                                      << "saved.bmp";
  QTest::newRow("project over the JPEG") << "save"
                                         << "saved.jpg";
}

// The export and the save right after an open write what they write after an open at once.
void TestUiProject::firstViewEndsInTheFilesOfAnOpenAtOnce() {
  QFETCH(QString, command);
  QFETCH(QString, name);
  const QString path = LargeJpegProject();
  QPushButton* button =
      command == QLatin1String("export") ? App().mainWindow->Button3 : App().mainWindow->Button2;
  const QString out = Path(name);

  StartView(1, 1);
  App().scene.ReadProjectFile(path, *App().mainWindow);
  App().mainWindow->Redraw();
  QCOMPARE(Windows(Click(button, {TypeName(kSaveDialog, out)})), QStringList{kSaveDialog});
  const QByteArray expected = ReadBytes(out);
  QVERIFY(!expected.isEmpty());
  QVERIFY(QFile::remove(out));

  ResetProgram();
  StartView(1, 1);
  const QList<Seen> seen = Drive(
      [&] {
        QTest::mouseClick(App().mainWindow->OpenButton, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
      },
      {TypeName(kOpenDialog, path), TypeName(kSaveDialog, out)});
  QCOMPARE(Windows(seen), (QStringList{kOpenDialog, kSaveDialog}));
  QTRY_VERIFY(DecodeHandled());
  QVERIFY(ReadBytes(out) == expected);
}

// ---- Recent files, keys and repaints ---------------------------------------------------------

namespace {

// Chooses item `index` (from 0) of "Недавние файлы" with the mouse, through the File menu.
void ChooseRecentFile(int index) {
  MainWindow& form = *App().mainWindow;
  QApplication::setActiveWindow(&form);
  QMenuBar* bar = form.MainMenu1;
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(form.File->menuAction()).center());
  QVERIFY(QTest::qWaitForWindowExposed(form.File));
  // Down to the submenu, Right into it (its first item), Down to the item, Return.
  form.File->setActiveAction(form.RecentFiles1->menuAction());
  QTest::keyClick(form.File, Qt::Key_Right);
  QVERIFY(QTest::qWaitForWindowExposed(form.RecentFiles1));
  QVERIFY(index < form.RecentFiles1->actions().size());
  for (int i = 0; i < index; ++i) QTest::keyClick(form.RecentFiles1, Qt::Key_Down);
  QCOMPARE(form.RecentFiles1->activeAction(), form.RecentFiles1->actions()[index]);
  QTest::keyClick(form.RecentFiles1, Qt::Key_Return);
}

// The recent files as the menu shows them: "objectName|text|tooltip", the separator and
// "Очистить список" left out.
QStringList RecentItems() {
  QStringList items;
  for (QAction* a : App().mainWindow->RecentFiles1->actions()) {
    if (a->isSeparator() || a == App().mainWindow->ClearRecentFiles1) continue;
    items << a->objectName() + QLatin1Char('|') + a->text() + QLatin1Char('|') + a->toolTip();
  }
  return items;
}

// Where the keyboard is when a key comes: sets it up and returns the window that has it.
QWindow* KeyboardOn(const QString& place) {
  MainWindow& form = *App().mainWindow;
  QApplication::setActiveWindow(&form);
  if (place == QLatin1String("picture")) {
    QTest::mouseClick(form.Image1, Qt::LeftButton, {}, QPoint(40, 40));
    return form.windowHandle();
  }
  if (place == QLatin1String("open cell")) {
    const TCircle circle{20, 20, 5, 255, 3.0};
    App().scene.AddCircle(circle);
    form.AddCircleRow(form.StringGrid1, circle);
    StringGrid* grid = form.StringGrid1;
    grid->setFocus();
    // From elsewhere: a click on the current cell would open its editor only later.
    grid->selectionModel()->clear();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 3)).center());
    QTest::keyClick(grid, Qt::Key_4);
    return grid->Editing() ? form.windowHandle() : nullptr;
  }
  if (place == QLatin1String("open menu")) {
    QMenuBar* bar = form.MainMenu1;
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->actionGeometry(form.View1->menuAction()).center());
    return QTest::qWaitForWindowExposed(form.View1) ? form.View1->windowHandle() : nullptr;
  }
  if (place == QLatin1String("settings window")) {
    form.Settings1->trigger();
    return QTest::qWaitForWindowActive(App().settingsWindow) ? App().settingsWindow->windowHandle()
                                                             : nullptr;
  }
  return nullptr;
}

// Records, at each paint of a widget, the width of the plan the scene holds at that moment.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget* watched) : watched_(watched) { watched->installEventFilter(this); }
  ~PaintLog() override { watched_->removeEventFilter(this); }
  QList<int> widths;
  bool on = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (on && watched == watched_ && event->type() == QEvent::Paint)
      widths << App().scene.picture->width();
    return false;
  }

 private:
  QWidget* watched_;
};

}  // namespace

void TestUiProject::recentListKeepsTheNewestTen_data() {
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<QString>("added");
  QTest::addColumn<QStringList>("after");
  QStringList ten;
  for (int i = 0; i < 10; ++i) ten << QStringLiteral("/plans/%1.jpg").arg(i);
  QTest::newRow("first") << QStringList{} << "/plans/a.bmp" << QStringList{"/plans/a.bmp"};
  QTest::newRow("new goes first") << QStringList{"/plans/a.bmp"} << "/plans/b.bmp"
                                  << QStringList{"/plans/b.bmp", "/plans/a.bmp"};
  QTest::newRow("again: moved first, listed once")
      << QStringList{"/plans/b.bmp", "/plans/a.bmp", "/plans/c.bmp"} << "/plans/a.bmp"
      << QStringList{"/plans/a.bmp", "/plans/b.bmp", "/plans/c.bmp"};
  QTest::newRow("the eleventh drops the oldest")
      << ten << "/plans/new.jpg" << (QStringList{"/plans/new.jpg"} + ten.mid(0, 9));
  QTest::newRow("the oldest chosen again")
      << ten << "/plans/9.jpg" << (QStringList{"/plans/9.jpg"} + ten.mid(0, 9));
  QTest::newRow("one file by two spellings")
      << QStringList{"/plans/a.bmp"} << "/plans/x/../a.bmp" << QStringList{"/plans/a.bmp"};
  QTest::newRow("a relative name is made absolute")
      << QStringList{} << "site.jpg" << QStringList{QDir::current().filePath("site.jpg")};
}

void TestUiProject::recentListKeepsTheNewestTen() {
  QFETCH(QStringList, before);
  QFETCH(QString, added);
  QFETCH(QStringList, after);
  QCOMPARE(WithRecentFile(before, added), after);
  // The settings as another copy of the program or an older one may have left them: read back
  // cleaned of empty and repeated names and cut to ten.
  QStringList stored = before;
  stored.prepend(added);
  stored.insert(1, QString());
  stored << stored.value(0) << stored;
  ProgramSettings()->setValue(QStringLiteral("recent/files"), stored);
  QCOMPARE(RecentFiles(), after);
  ForgetRecentFiles();
}

// Opened and saved files go first into "Недавние файлы", each once; the list lives in the
// program's settings, and choosing an item opens it as Open Project does.
void TestUiProject::recentFilesListWhatWasOpenedAndSaved() {
  MainWindow& form = *App().mainWindow;
  ForgetRecentFiles();
  form.ShowRecentFiles();
  QCOMPARE(form.RecentFiles1->title(), QStringLiteral("Недавние файлы"));
  QCOMPARE(form.ClearRecentFiles1->text(), QStringLiteral("Очистить список"));
  QVERIFY(!form.RecentFiles1->menuAction()->isEnabled());
  QCOMPARE(form.File->actions().indexOf(form.RecentFiles1->menuAction()),
           form.File->actions().indexOf(form.Open) + 1);

  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  QCOMPARE(Windows(Click(form.Button2, {TypeName(kSaveDialog, Path("recent & co.bmp"))})),
           QStringList{kSaveDialog});
  QCOMPARE(Windows(Click(form.Button3, {TypeName(kSaveDialog, Path("recent-view.jpg"))})),
           QStringList{kSaveDialog});
  // A cancelled dialog, a new name (an empty plan) and a refused file leave no file to come
  // back to.
  QCOMPARE(Windows(Click(form.OpenButton, {Cancel(kOpenDialog)})), QStringList{kOpenDialog});
  QVERIFY(WriteBytes(Path("text.jpg"), "not a picture"));
  QCOMPARE(Windows(OpenThrough(Path("text.jpg"), {CloseErrorBox()})),
           (QStringList{kOpenDialog, kErrorBox}));
  QCOMPARE(Windows(OpenThrough(Path("no such plan.bmp"))), QStringList{kOpenDialog});
  QCOMPARE(RecentFiles(),
           (QStringList{Path("recent-view.jpg"), Path("recent & co.bmp"), Path("plan.bmp")}));
  // Opened again, it moves first.
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  const QStringList expected{Path("plan.bmp"), Path("recent-view.jpg"), Path("recent & co.bmp")};
  QCOMPARE(RecentFiles(), expected);
  QVERIFY(form.RecentFiles1->menuAction()->isEnabled());
  QCOMPARE(
      RecentItems(),
      (QStringList{"RecentFile1|&1 " + Path("plan.bmp") + "|" + Path("plan.bmp"),
                   "RecentFile2|&2 " + Path("recent-view.jpg") + "|" + Path("recent-view.jpg"),
                   "RecentFile3|&3 " + Path("recent && co.bmp") + "|" + Path("recent & co.bmp")}));
  // Kept in the program's settings file, which the next run reads (here the test's own).
  const QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("settlemark"),
                         QStringLiteral("settlemark"));
  QCOMPARE(stored.value(QStringLiteral("recent/files")).toStringList(), expected);
  QVERIFY(stored.fileName().startsWith(QDir::tempPath()));

  // Chosen from the menu: opened as Open Project opens it, as one step that starts the history
  // afresh.
  ResetProgram();
  App().scene.AddCircle({1, 1, 1, 255, kNotSet});
  App().mainWindow->AddCircleRow(form.StringGrid1, App().scene.circles[0]);
  ChooseRecentFile(2);
  QTRY_COMPARE(App().scene.circles.size(), std::size_t{3});
  QCOMPARE(App().scene.picture->width(), kPlanWidth);
  QCOMPARE(form.StringGrid1->RowCount(), 4);
  QVERIFY(!form.History().Undo1->isEnabled());
  QCOMPARE(RecentFiles().first(), Path("recent & co.bmp"));

  // One that is gone: a message, and out of the list; the plan stays as it was.
  QVERIFY(QFile::remove(Path("recent-view.jpg")));
  QString said;
  auto answered = AnswerNextModal([&said](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    said = box != nullptr ? box->text() : w->objectName();
    ModalScript::Dismiss(w);
  });
  ChooseRecentFile(2);
  QTRY_VERIFY(*answered);
  QVERIFY2(said.contains(QString::fromUtf8("не найден")) &&
               said.contains(QStringLiteral("recent-view.jpg")),
           qPrintable(said));
  QCOMPARE(RecentFiles(), (QStringList{Path("recent & co.bmp"), Path("plan.bmp")}));
  QCOMPARE(RecentItems().size(), 2);
  QCOMPARE(App().scene.circles.size(), std::size_t{3});

  // "Очистить список".
  form.ClearRecentFiles1->trigger();
  QVERIFY(RecentFiles().isEmpty());
  QVERIFY(RecentItems().isEmpty());
  QVERIFY(!form.RecentFiles1->menuAction()->isEnabled());
}

void TestUiProject::usualKeysRunTheFileCommands_data() {
  QTest::addColumn<QString>("place");
  QTest::addColumn<QKeySequence>("key");
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<QString>("title");
  const QString save = QStringLiteral("Сохранить проект");
  const QString picture = QStringLiteral("Сохранить как картинку");
  for (const char* place : {"picture", "open cell", "open menu", "settings window"}) {
    QTest::addRow("Ctrl+O from the %s", place)
        << place << QKeySequence(Qt::CTRL | Qt::Key_O) << kOpenDialog << QString();
    QTest::addRow("Ctrl+S from the %s", place)
        << place << QKeySequence(Qt::CTRL | Qt::Key_S) << kSaveDialog << save;
    QTest::addRow("Ctrl+Shift+S from the %s", place)
        << place << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) << kSaveDialog << picture;
  }
}

// Each key opens its command's dialog from wherever the keyboard is, and the menu shows it.
void TestUiProject::usualKeysRunTheFileCommands() {
  QFETCH(QString, place);
  QFETCH(QKeySequence, key);
  QFETCH(QString, dialog);
  QFETCH(QString, title);
  MainWindow& form = *App().mainWindow;
  QCOMPARE(form.Open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  QCOMPARE(form.SaveProject1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  QCOMPARE(form.SaveAsPicture1->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  // No key of the window's menus does two things.
  QStringList keys;
  std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      if (a->menu() != nullptr) collect(a->menu()->actions());
      for (const QKeySequence& k : a->shortcuts()) keys << k.toString();
    }
  };
  collect(form.MainMenu1->actions());
  for (QMenu* popup : {form.PopupMenu1, form.PopupMenu2, form.PopupMenu3})
    collect(popup->actions());
  QVERIFY(keys.contains(QStringLiteral("F1")));
  QStringList once = keys;
  once.removeDuplicates();
  QCOMPARE(keys.size(), once.size());

  QWindow* window = KeyboardOn(place);
  QVERIFY(window != nullptr);
  const QList<Seen> seen = Drive([&] { QTest::keySequence(window, key); }, {Cancel(dialog)});
  QCOMPARE(Windows(seen), QStringList{dialog});
  if (!title.isEmpty()) QCOMPARE(seen[0].title, title);
  QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
  App().settingsWindow->close();
}

// Ctrl+S from the main window, the picture last clicked, saves the project; while a dialog is
// open the keys start nothing else.
void TestUiProject::ctrlSSavesWithTheFocusOnThePicture() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  AddFigures();
  QWindow* window = KeyboardOn(QStringLiteral("picture"));
  QVERIFY(window != nullptr);
  const QString saved = Path("by key.bmp");
  const auto typeAfterAnotherKey = [&](QWidget* w) {
    // Inside the dialog the keys are the dialog's.
    QTest::keySequence(w->windowHandle(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QLineEdit* name = NameField(w);
    QVERIFY(name != nullptr && TypeInto(name, saved));
    QTest::keyClick(name, Qt::Key_Return);
  };
  const QList<Seen> seen =
      Drive([&] { QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_S)); },
            {{kSaveDialog, Answer::Act::Custom, {}, typeAfterAnotherKey}});
  QCOMPARE(Windows(seen), QStringList{kSaveDialog});
  const QByteArray bytes = ReadBytes(saved);
  QVERIFY(EndsWithTail(bytes));
  Scene reread;
  NoProjectView view;
  QVERIFY(reread.ReadProjectFile(saved, view).sceneRead);
  QCOMPARE(reread.circles.size(), App().scene.circles.size());
}

// The window repaints what the file dialog covered as soon as the dialog is gone, before the
// open reads the file chosen: the picture area shows the old plan there meanwhile, not the
// dialog. The list of names the dialog offered while the name was typed goes with the dialog,
// also when Enter reached the name field with the list still open (as the window system may
// deliver it): left open, the list stayed on the plan for good.
void TestUiProject::windowRepaintsWhereTheFileDialogWasBeforeTheOpen() {
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  QVERIFY(WriteBytes(Path("small.bmp"), EncodeBmp(MakePlan().copy(0, 0, 60, 40))));
  PictureControl* picture = App().mainWindow->Image1;
  PaintLog log(picture);
  bool overlapped = false;
  QPointer<QWidget> list;
  const auto chooseSmall = [&](QWidget* w) {
    const QRect area(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    overlapped = w->frameGeometry().intersects(area);
    QLineEdit* name = NameField(w);
    QVERIFY(name != nullptr && name->completer() != nullptr);
    // The field has the keyboard, as when the user types into it.
    QApplication::setActiveWindow(w);
    name->setFocus(Qt::OtherFocusReason);
    name->clear();
    list = name->completer()->popup();
    // The names of the folder are read in the background; the list shows at the first key
    // typed once they are there.
    QTest::keyClicks(name, Path("small.b"));
    for (const QChar key : QStringLiteral("mp")) {
      static_cast<void>(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
      QTest::keyClick(name, key.toLatin1());
    }
    QVERIFY(list->isVisible());
    log.on = true;
    QTest::keyClick(name, Qt::Key_Return);
  };
  const QList<Seen> seen =
      Click(App().mainWindow->OpenButton, {{kOpenDialog, Answer::Act::Custom, {}, chooseSmall}});
  QCOMPARE(Windows(seen), QStringList{kOpenDialog});
  QVERIFY(overlapped);
  QCOMPARE(App().scene.picture->width(), 60);
  QVERIFY(!log.widths.isEmpty());
  QCOMPARE(log.widths.first(), kPlanWidth);
  QTRY_COMPARE(log.widths.last(), 60);
  QVERIFY(list != nullptr);
  QVERIFY(!list->isVisible());
  QVERIFY(QApplication::activePopupWidget() == nullptr);
}

void TestUiProject::windowRepaintsWhereAnotherWindowWasAtOnce_data() {
  QTest::addColumn<QString>("window");
  QTest::newRow("the settings window") << "settings";
  QTest::newRow("a menu") << "menu";
  QTest::newRow("a message box") << "box";
}

// Any window of the program that goes (closed, hidden, a menu dismissed) leaves the picture
// beneath it repainted before the next line of the code that hid it runs.
void TestUiProject::windowRepaintsWhereAnotherWindowWasAtOnce() {
  QFETCH(QString, window);
  QCOMPARE(Windows(OpenThrough(Path("plan.bmp"))), QStringList{kOpenDialog});
  PictureControl* picture = App().mainWindow->Image1;
  const QPoint over = picture->mapToGlobal(QPoint(10, 10));
  QWidget* shown = nullptr;
  std::unique_ptr<QMessageBox> box;
  if (window == QLatin1String("settings")) {
    shown = App().settingsWindow;
    shown->move(over);
    App().mainWindow->Settings1->trigger();
  } else if (window == QLatin1String("menu")) {
    shown = App().mainWindow->View1;
    App().mainWindow->View1->popup(over);
  } else {
    box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("t"),
                                        QStringLiteral("x"), QMessageBox::Ok, App().mainWindow);
    shown = box.get();
    box->show();
    box->move(over);
  }
  QVERIFY(QTest::qWaitForWindowExposed(shown));
  QVERIFY(shown->frameGeometry().intersects(
      QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size())));
  QApplication::processEvents();
  PaintLog log(picture);
  log.on = true;
  shown->hide();
  // No event has been handled since: the paint came with the hide.
  QVERIFY(!log.widths.isEmpty());
}

int main(int argc, char** argv) {
  Application app(argc, argv);
  TestUiProject test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_ui_project.moc"
