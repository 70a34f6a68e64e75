// The main window's file commands: opening and saving a project, and saving the drawn view as
// a flat picture.

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStringList>
#include <QUndoStack>
#include <QUrl>
#include <optional>

#include "core/MessageText.h"
#include "core/Picture.h"
#include "core/PictureExport.h"
#include "core/Scene.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FileDialog.h"
#include "platform/widgets/PictureControl.h"
#include "ui/CursorMarker.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"
#include "ui/ProgramSettings.h"
#include "ui/RecoveryKeeper.h"

void MainWindow::CreateProjectCommands() {
  // One filter list for both dialogs; "dib", "jpe" and "jfif" are offered although the
  // reader decodes only by "bmp", "jpg" and "jpeg".
  const QList<FileDialog::Filter> filters{
      {QStringLiteral("Точечные рисунки(*.bmp;*.dib)"), QStringLiteral("*.bmp;*.dib")},
      {QStringLiteral("JPEG(*.jpg;*.jpeg;*.jpe;*.jfif)"),
       QStringLiteral("*.jpg;*.jpeg;*.jpe;*.jfif")},
  };
  // A picture or project dropped on the window opens as if chosen in the dialog.
  setAcceptDrops(true);
  OpenDialog = new FileDialog(FileDialog::Purpose::Open, this);
  OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
  OpenDialog->SetFilters(filters);
  // Shared by Save Project and Save As Picture; each command sets what it proposes.
  SaveDialog1 = new FileDialog(FileDialog::Purpose::Save, this);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->SetFilters(filters);
  SaveDialog1->SetDefaultExtension(QStringLiteral("bmp"));

  // The usual keys of a desktop editor, from every window of the program and from an open
  // menu; a modal dialog keeps them from starting a second command.
  Open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveProject1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveAsPicture1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  for (QAction* a : {Open, SaveProject1, SaveAsPicture1}) {
    a->setShortcutContext(Qt::ApplicationShortcut);
  }

  connect(ClearRecentFiles1, &QAction::triggered, this, [this] {
    ForgetRecentFiles();
    ShowRecentFiles();
  });
  // Read again each time the menu opens: another copy of the program may have added to it.
  connect(File, &QMenu::aboutToShow, this, [this] { ShowRecentFiles(); });
  ShowRecentFiles();

  Bind(OpenButton, &QPushButton::clicked, &MainWindow::OpenButtonClick, UndoStep::Open());
  Bind(Open, &QAction::triggered, &MainWindow::OnClickF, UndoStep::Open());
  Bind(Button2, &QPushButton::clicked, &MainWindow::Button2Click, UndoStep::Step("изменение"));
  Bind(SaveProject1, &QAction::triggered, &MainWindow::SaveProject1Click,
       UndoStep::Step("изменение"));
  Bind(Button3, &QPushButton::clicked, &MainWindow::Button3Click, UndoStep::Step("изменение"));
  Bind(SaveAsPicture1, &QAction::triggered, &MainWindow::SaveAsPicture1Click,
       UndoStep::Step("изменение"));
}

namespace {

QString RefusalText(const QString& path, OpenRefusal refusal) {
  QString why;
  switch (refusal) {
    case OpenRefusal::Folder:
      why = QStringLiteral("%1 — это папка, а не файл.");
      break;
    case OpenRefusal::NoPermission:
      why = QStringLiteral("Нет права читать файл %1.");
      break;
    case OpenRefusal::Unreadable:
      why = QStringLiteral("Файл %1 не удалось прочитать.");
      break;
    case OpenRefusal::NotAPicture:
      why = QStringLiteral(
          "Файл %1 не открыт: это не картинка BMP или JPEG и не проект, либо файл повреждён.");
      break;
  }
  return why.arg(QuotedPath(path)) +
         QStringLiteral("\nПлан, фигуры, таблицы и настройки остались такими, как были.");
}

// The first local file among what is dragged over the window, if any.
QString DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

void MainWindow::OpenButtonClick() {
  FinishOpen();
  const std::optional<QString> name = OpenDialog->Execute();
  if (!name) return;
  OpenProject(*name);
}

void MainWindow::OpenFile(const QString& name) {
  const UndoHistory::Command command(history_, UndoStep::Open());
  RunHandler([&] {
    // A name given from outside that names nothing is a mistake, not a fresh start.
    if (!QFileInfo::exists(name)) {
      ShowException(QStringLiteral("Файл %1 не найден. План, фигуры, таблицы и настройки "
                                   "остались такими, как были.")
                        .arg(QuotedPath(name)));
      return;
    }
    FinishOpen();
    OpenProject(name);
  });
}

namespace {

// "&1 /home/user/plans/site.jpg": numbered for the keyboard (1 to 9, then 10), the path shortened
// in the middle when it is long, and its ampersands doubled so that none becomes a key.
QString RecentFileCaption(int index, const QString& path, const QFontMetrics& metrics) {
  const QString number =
      index < 9 ? QStringLiteral("&%1").arg(index + 1) : QStringLiteral("1&%1").arg(index - 9);
  QString shown = metrics.elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle,
                                     metrics.averageCharWidth() * 70);
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return number + QLatin1Char(' ') + shown;
}

}  // namespace

void MainWindow::ShowRecentFiles() {
  const QStringList names = RecentFiles();
  RecentFiles1->clear();
  for (int i = 0; i < names.size(); ++i) {
    const QString name = names[i];
    QAction* item =
        RecentFiles1->addAction(RecentFileCaption(i, name, RecentFiles1->fontMetrics()));
    item->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
    item->setToolTip(QDir::toNativeSeparators(name));
    item->setData(name);
    // Queued, so that the menu has closed before the open shows anything.
    connect(
        item, &QAction::triggered, this, [this, name] { OpenRecentFile(name); },
        Qt::QueuedConnection);
  }
  RecentFiles1->addSeparator();
  RecentFiles1->addAction(ClearRecentFiles1);
  RecentFiles1->menuAction()->setEnabled(!names.isEmpty());
}

void MainWindow::OpenRecentFile(const QString& name) {
  if (!QFileInfo::exists(name)) {
    ForgetRecentFile(name);
    ShowRecentFiles();
    ShowException(QStringLiteral("Файл %1 не найден: он удалён, переименован или лежит на "
                                 "отключённом диске. Он убран из списка недавних файлов; план, "
                                 "фигуры, таблицы и настройки остались такими, как были.")
                      .arg(QuotedPath(name)));
    return;
  }
  OpenFile(name);
}

void MainWindow::RememberFile(const QString& path) {
  RememberRecentFile(path);
  ShowRecentFiles();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString name = DroppedFile(event->mimeData());
  if (name.isEmpty()) return;
  event->acceptProposedAction();
  // The drop ends before the open, which may show boxes of its own.
  QMetaObject::invokeMethod(
      this, [this, name] { OpenFile(name); }, Qt::QueuedConnection);
}

void MainWindow::OpenProject(const QString& name, const QByteArray* bytes) {
  ProjectReadReport report;
  recovery_->BeforeOpen();
  {
    // The open's own redraws may show a JPEG from a quick partial decode while the whole
    // picture is decoded in the background.
    const QScopedValueRollback<bool> opening(opening_, true);
    {
      const QScopedValueRollback<bool> held(redrawsHeld_, true);
      report = bytes != nullptr ? scene_.ReadProjectBytes(name, *bytes, *this)
                                : scene_.ReadProjectFile(name, *this);
    }
    if (report.refused) {
      // Nothing changed, so nothing is redrawn and the marker stays where it is.
      ShowException(RefusalText(name, *report.refused));
      return;
    }
    projectPath_ = name;
    recovery_->Opened(name);
    // A name that named nothing started an empty plan, and restored work was read from its
    // recovery copy: neither is a file to come back to.
    Redraw();
    // After the drawing, which may have set a part of the plan decoding on other threads: the
    // settings file is written meanwhile.
    if (bytes == nullptr && !report.fileMissing) RememberFile(name);
  }
  PictureInBackground::EndFirstView(*scene_.picture);
  // Told with what the decode met, at once if it has ended, else once it does (FinishOpen).
  openReport_ = {name, report};
  if (!PictureInBackground::Running(*scene_.picture)) FinishOpen();
}

void MainWindow::ReportOpen(const QString& name, const ProjectReadReport& report) {
  // The open has completed either way; what it could not take is told once the new state is
  // on the screen. A name that does not exist is no problem: it leaves an empty plan, which is
  // how a user starts afresh.
  QStringList problems;
  if (report.pictureError && !report.fileMissing) {
    QString text = QString::fromStdString(*report.pictureError);
    if (report.sceneRead) {
      text += QStringLiteral("\nФигуры и настройки проекта открыты без неё.");
    }
    problems << text;
  }
  if (report.projectError) problems << QString::fromStdString(*report.projectError);
  if (report.cyclesError) problems << QString::fromStdString(*report.cyclesError);
  if (report.cyclesNote) problems << QString::fromStdString(*report.cyclesNote);
  if (report.looksCutShort) {
    problems << QStringLiteral(
                    "Файл %1 похож на проект, записанный не до конца: за картинкой в нём есть "
                    "данные, но фигуры и настройки из них прочитать нельзя. Открыта только "
                    "картинка.")
                    .arg(QuotedPath(name));
  }
  if (!problems.isEmpty()) ShowException(problems.join(QStringLiteral("\n\n")));
}

void MainWindow::OnClickF() { OpenButtonClick(); }

void MainWindow::SaveProject1Click() {
  SaveDialog1->setWindowTitle(QStringLiteral("Сохранить проект"));
  // A name typed bare gets the extension of the plan's own kind, so that a JPEG plan is not
  // stored under a ".bmp" name.
  const bool jpeg = scene_.picture->kind() == Picture::Kind::Jpeg;
  SaveDialog1->SelectFilterOnOpen(jpeg ? 1 : 0);
  SaveDialog1->SetDefaultExtension(jpeg ? QStringLiteral("jpg") : QStringLiteral("bmp"));
  // The project's own name, never one an export chose: Enter must not write the project over
  // a flat picture.
  std::optional<QString> name = SaveDialog1->Execute(projectPath_);
  if (name) name = ConfirmReplacingChanged(*name);
  if (!name) return;
  // A failure throws with the file's name and the reason, and the old file stays as it was.
  const std::optional<OwnershipChange> change = scene_.WriteProjectFile(*name);
  projectPath_ = *name;
  recovery_->Saved(*name);
  history_->Stack().setClean();
  RememberFile(*name);
  TellOwnershipChange(*name, change);
}

void MainWindow::Button2Click() { SaveProject1Click(); }

void MainWindow::TellOwnershipChange(const QString& path,
                                     const std::optional<OwnershipChange>& change) {
  if (!change) return;
  QStringList lost;
  if (change->ownerChanged)
    lost << QStringLiteral("его владельцем теперь стали вы, а не %1")
                .arg(QString::fromStdString(change->oldOwner));
  if (change->groupChanged)
    lost << QStringLiteral("его группа теперь ваша, а не %1")
                .arg(QString::fromStdString(change->oldGroup));
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  QStringLiteral("Файл %1 сохранён, но %2. Права на чтение и запись остались "
                                 "прежними; если прежний владелец или группа должны и дальше "
                                 "изменять файл, верните его им (например, командой chown).")
                      .arg(QuotedPath(path), lost.join(QStringLiteral("; "))),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("OwnershipBox"));
  box.exec();
}

bool MainWindow::AgreeToReplaceProject(const QString& path) {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                  QStringLiteral("Файл %1 — проект: в нём, кроме картинки, хранятся фигуры и "
                                 "настройки. Если записать на его место картинку, все его "
                                 "фигуры будут потеряны.\n\nЗаменить проект картинкой?")
                      .arg(QuotedPath(path)),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("ReplaceProjectBox"));
  QPushButton* replace =
      box.addButton(QStringLiteral("Заменить картинкой"), QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton(QStringLiteral("Оставить проект"), QMessageBox::RejectRole);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  return box.clickedButton() == replace;
}

void MainWindow::Button3Click() {
  // The dialog is the one of Save Project, and proposes the name last chosen in either; its
  // title tells which of the two is under way. The name chosen decides the writer, so the
  // dialog's extension and filter stay the same whatever the plan is.
  SaveDialog1->setWindowTitle(QStringLiteral("Сохранить как картинку"));
  SaveDialog1->SelectFilterOnOpen(0);
  SaveDialog1->SetDefaultExtension(QStringLiteral("bmp"));
  const std::optional<QString> name = SaveDialog1->Execute();
  if (!name) return;
  // A flat picture over a project would lose every figure in it with one Enter.
  if (FileEndsWithProjectTail(*name) && !AgreeToReplaceProject(*name)) return;
  // The marker is part of the surface's pixels while it is shown; the export must not carry
  // it, and it stays away until the mouse moves again.
  cursorMarker_.Restore(Image1->Canvas(), scene_.cursorSize);
  cursorMarker_.Discard();
  Image1->Invalidate();
  // Shown reduced, the surface is drawn for the export alone and let go again.
  const std::optional<OwnershipChange> change = WritePictureFile(*name, Image1->RenderSurface());
  RememberFile(*name);
  TellOwnershipChange(*name, change);
}

void MainWindow::SaveAsPicture1Click() { Button3Click(); }
