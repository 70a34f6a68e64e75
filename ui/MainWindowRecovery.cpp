// The main window's recovery copies: the offer at start of the work a program before this one
// left unsaved, "Восстановить несохранённое…", the restore itself, and the question before Save
// Project replaces a project that someone else changed.

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUndoStack>
#include <QVBoxLayout>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FileBytes.h"
#include "core/MessageText.h"
#include "core/ProjectFormat.h"
#include "core/RecoveryCopy.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/RecoveryKeeper.h"

namespace {

// What a copy is, in one line: its project, the time of its last change and its figures.
QString Described(const RecoveryHeader& h) {
  const QString project = h.projectPath.isEmpty() ? QStringLiteral("без имени")
                                                  : QuotedPath(QFileInfo(h.projectPath).fileName());
  const QString when = QDateTime::fromMSecsSinceEpoch(h.lastChangeMs)
                           .toLocalTime()
                           .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  // The multi-string form of arg takes strings only, so the figure count goes in by a call of its
  // own.
  return QStringLiteral("проект %1, последнее изменение %2, фигур: %3")
      .arg(project, when)
      .arg(h.FigureCount());
}

// The file goes first, while the lock is still held, and the lock last. The copy's entry in a
// caller's vector is left in place, so a caller that keeps its list on show has to drop the entry
// itself.
void Forget(LeftCopy& copy) {
  QFile::remove(copy.path);
  copy.lock.RemoveAndRelease();
}

// Why the copy's bytes cannot be restored; empty when they can. `data` is set to its scene
// data.
std::string CheckCopy(const QByteArray& bytes, RecoveryHeader& header, QByteArray& data) {
  // The view shares the memory of `bytes`, and its explicit size keeps zero bytes inside the data
  // from ending it early.
  const std::string_view file(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  std::size_t offset = 0;
  std::string damage =
      ParseRecoveryHeader(file, static_cast<std::uint64_t>(file.size()), header, offset);
  if (!damage.empty()) return damage;
  // The scene data is all that follows the header. With an offset of 120 in a file of 1000 bytes,
  // the checks below see the last 880 bytes, and the same 880 are handed out at the end.
  const std::string_view scene = file.substr(offset);
  const std::optional<std::int32_t> block = FindProjectTail(scene);
  // This tests whether a position was found, not its value, so a block at position 0 passes. The
  // reasons are lower-case clauses because DamagedText sets them after a colon.
  if (!block) return "её фигуры и настройки обрываются";
  SceneBlock parsed;
  // The parsed block is dropped: parsing serves only to prove that the block can be read.
  damage = ParseSceneBlock(scene, *block, parsed);
  if (!damage.empty()) return "её фигуры и настройки повреждены (" + damage + ")";
  // Reached only when every check has passed. On failure `data` keeps what it held, though
  // `header` may already be filled in.
  data = bytes.mid(static_cast<qsizetype>(offset));
  return {};
}

enum class Answer { Restore, Delete, Later };

// A box whose Escape leaves the copy as it is.
Answer Ask(QWidget* parent, const char* name, const QString& text, bool canRestore) {
  QMessageBox box(canRestore ? QMessageBox::Question : QMessageBox::Warning,
                  QCoreApplication::applicationName(), text, QMessageBox::NoButton, parent);
  box.setObjectName(QString::fromLatin1(name));
  QPushButton* restore =
      canRestore ? box.addButton(QStringLiteral("Восстановить"), QMessageBox::AcceptRole) : nullptr;
  QPushButton* remove = box.addButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
  // Escape: neither. The box has no button for it, so an invisible one takes it.
  QPushButton* later = box.addButton(QString(), QMessageBox::RejectRole);
  later->hide();
  box.setEscapeButton(later);
  // When nothing can be restored, the hidden button becomes the default instead of the one that
  // deletes.
  box.setDefaultButton(restore != nullptr ? restore : later);
  box.exec();
  // The null test matters: clickedButton() is null when no button was clicked, and comparing that
  // with a null `restore` would read as a wish to restore.
  if (restore != nullptr && box.clickedButton() == restore) return Answer::Restore;
  if (box.clickedButton() == remove) return Answer::Delete;
  return Answer::Later;
}

QString DamagedText(const LeftCopy& copy, const std::string& damage) {
  // Both texts go in with one call, which fills the places in a single pass, so a path that itself
  // contains "%2" is not filled with the damage text.
  return QStringLiteral(
             "Копия несохранённой работы %1 не прочитана: %2.\nЕё нельзя восстановить. Удалить "
             "её?")
      .arg(QuotedPath(copy.path), QString::fromStdString(damage));
}

bool SameFile(const QString& a, const QString& b) {
  // The paths are compared as text once made absolute. Links are not resolved, so one file reached
  // by two names counts as two files. An empty `a` matches nothing, not even another empty path.
  return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

// Needs the File menu, Quit1 and the history to exist already. It must run before RestoreCopy or
// ConfirmReplacingChanged, which both use the keeper made at its end.
void MainWindow::CreateRecoveryCommands() {
  RecoverUnsaved1 = new QAction(QStringLiteral("Восстановить несохранённое…"), File);
  RecoverUnsaved1->setObjectName(QStringLiteral("RecoverUnsaved1"));
  File->insertAction(Quit1, RecoverUnsaved1);
  // The restore makes its own step of the history: it reads a project.
  Bind(RecoverUnsaved1, &QAction::triggered, &MainWindow::RecoverUnsaved1Click,
       UndoStep::Outside());
  recovery_ = std::make_unique<RecoveryKeeper>(scene_, history_->Stack(), projectPath_);
}

// Asks about the copies one at a time and stops at the first one restored. A restore that fails
// returns false, and the loop goes on to the next copy.
void MainWindow::OfferRecovery() {
  std::vector<LeftCopy> copies = FindLeftCopies(RecoveryFolder());
  for (LeftCopy& copy : copies) {
    if (copy.damage.empty()) {
      // The whole copy is checked before it is offered: one that cannot come back is not.
      QByteArray bytes;
      QString readError;
      RecoveryHeader header;
      QByteArray sceneData;
      // The result goes into the copy's own damage field, so damage reported by the search and
      // damage found here lead to the same warning below.
      copy.damage = ReadWholeFile(copy.path, bytes, readError)
                        ? CheckCopy(bytes, header, sceneData)
                        : "её не удаётся прочитать: " + readError.toStdString();
    }
    if (!copy.damage.empty()) {
      if (Ask(this, "DamagedRecoveryBox", DamagedText(copy, copy.damage), false) ==
          Answer::Delete) {
        Forget(copy);
      }
      continue;
    }
    const QString text =
        QStringLiteral(
            "Осталась несохранённая работа: %1.\n\n\"Восстановить\" откроет её такой, "
            "какой она была; \"Удалить\" забудет её.")
            .arg(Described(copy.header));
    const Answer answer = Ask(this, "RecoveryBox", text, true);
    if (answer == Answer::Delete) Forget(copy);
    // The others wait in "Восстановить несохранённое…".
    if (answer == Answer::Restore && RestoreCopy(std::move(copy))) return;
  }
}

void MainWindow::RecoverUnsaved1Click() {
  // The folder is searched anew on each call, so copies deleted or restored since the last time
  // are not listed from memory.
  std::vector<LeftCopy> copies = FindLeftCopies(RecoveryFolder());
  if (copies.empty()) {
    QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                    QStringLiteral("Несохранённой работы, которую можно восстановить, нет."),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("NoRecoveryBox"));
    box.exec();
    return;
  }
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("RecoverUnsavedWindow"));
  dialog.setWindowTitle(QStringLiteral("Восстановить несохранённое"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("RecoveryList"));
  // Row i of the list stands for copies[i], and the handlers below index by it. Damaged copies are
  // listed too, so that they can be deleted.
  for (const LeftCopy& copy : copies) {
    list->addItem(copy.damage.empty()
                      ? Described(copy.header)
                      : QStringLiteral("повреждена: ") + QDir::toNativeSeparators(copy.path));
  }
  list->setCurrentRow(0);
  list->setMinimumWidth(520);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* restore =
      buttons->addButton(QStringLiteral("Восстановить"), QDialogButtonBox::AcceptRole);
  restore->setObjectName(QStringLiteral("RestoreButton"));
  QPushButton* remove =
      buttons->addButton(QStringLiteral("Удалить"), QDialogButtonBox::DestructiveRole);
  remove->setObjectName(QStringLiteral("DeleteButton"));
  QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("CloseButton"));
  layout->addWidget(buttons);
  connect(restore, &QPushButton::clicked, &dialog, &QDialog::accept);
  connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
  connect(remove, &QPushButton::clicked, &dialog, [&] {
    const int row = list->currentRow();
    if (row < 0) return;
    // Forget needs the path and the lock, so it comes before the erase. Then the vector and the
    // list lose the same index: after deleting row 1 of three, the old row 2 is row 1 in both.
    Forget(copies[static_cast<std::size_t>(row)]);
    copies.erase(copies.begin() + row);
    // takeItem gives the item up to the caller, which has to delete it.
    delete list->takeItem(row);
    if (copies.empty()) dialog.reject();
  });
  const auto enable = [&] { restore->setEnabled(list->currentRow() >= 0); };
  connect(list, &QListWidget::currentRowChanged, &dialog, enable);
  // The first row was made current before the signal was connected, so the button's state is set
  // once by hand.
  enable();
  // A row of -1 must not reach the index below, where the cast would turn it into a huge number.
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return;
  RestoreCopy(std::move(copies[static_cast<std::size_t>(list->currentRow())]));
}

// Takes the copy over from the caller, whose element is moved from. Returns false only when the
// copy itself cannot be read or parsed, before the open project is touched. A missing or altered
// picture still counts as a restore and only adds a note.
bool MainWindow::RestoreCopy(LeftCopy copy) {
  QByteArray bytes;
  QString readError;
  RecoveryHeader h;
  QByteArray sceneData;
  // Read and checked again even after OfferRecovery has done so, because the question to the user
  // came in between and the menu command makes no such check.
  const std::string damage = ReadWholeFile(copy.path, bytes, readError)
                                 ? CheckCopy(bytes, h, sceneData)
                                 : "её не удаётся прочитать: " + readError.toStdString();
  if (!damage.empty()) {
    if (Ask(this, "DamagedRecoveryBox", DamagedText(copy, damage), false) == Answer::Delete) {
      Forget(copy);
    }
    return false;
  }
  QStringList notes;
  QString pictureSource;
  bool projectUnchanged = false;
  // The scene data alone is the fallback, opened when the picture cannot be read or joined to it.
  QByteArray project = sceneData;
  if (h.picture == RecoveryPicture::Referred) {
    QByteArray file;
    QString error;
    if (!ReadWholeFile(h.picturePath, file, error)) {
      notes << QStringLiteral(
                   "Картинки %1, на которой была работа, больше нет или её не прочитать (%2). "
                   "Фигуры и настройки восстановлены на чёрном фоне.")
                   .arg(QuotedPath(h.picturePath), error);
    } else {
      // The sizes are compared first, so the hash is computed only when they agree: a recorded
      // 1000 bytes against 1002 now is a change already.
      const bool same =
          file.size() == h.pictureSize &&
          QuickHash64(std::string_view(file.constData(), static_cast<std::size_t>(file.size()))) ==
              h.pictureHash;
      if (!same) {
        notes << QStringLiteral(
                     "Файл %1, на картинке которого была работа, изменился после последней правки. "
                     "Фигуры и настройки восстановлены на картинке, что в нём сейчас.")
                     .arg(QuotedPath(h.picturePath));
      }
      const QByteArray joined = JoinPictureAndSceneData(PicturePartOfFile(file), sceneData);
      if (!joined.isEmpty()) {
        project = joined;
        pictureSource = h.picturePath;
      }
      // True only if the picture was taken from the project file itself and that file still has
      // the recorded size and hash. Otherwise the keeper is told that the project may differ.
      projectUnchanged = same && SameFile(h.picturePath, h.projectPath);
    }
  }
  {
    // The braces end the command before the project path, the keeper and the clean state are set
    // below.
    const UndoHistory::Command command(history_, UndoStep::Open());
    FinishOpen();
    // Work without a project is opened under the copy's own path. That path is read here, before
    // the copy is moved into the keeper.
    OpenProject(h.projectPath.isEmpty() ? copy.path : h.projectPath, &project);
  }
  // Save Project proposes the project the work belongs to.
  projectPath_ = h.projectPath;
  recovery_->Adopt(std::move(copy), pictureSource, h.projectPath, projectUnchanged);
  // The work is not in its project: it stays unsaved, and its copy stays until it is saved.
  history_->Stack().resetClean();
  if (!notes.isEmpty()) ShowException(notes.join(QStringLiteral("\n\n")));
  return true;
}

// Gives the name to save under, or nothing when the user backs out. A file not changed elsewhere
// passes without a question.
std::optional<QString> MainWindow::ConfirmReplacingChanged(QString name) {
  while (recovery_->ChangedOnDisk(name)) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QStringLiteral("Файл %1 изменён в другом месте (другой программой или другой "
                                   "копией этой) после того, как эта программа открыла или "
                                   "сохранила его. Если заменить его, те изменения пропадут.")
                        .arg(QuotedPath(name)),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ChangedOnDiskBox"));
    QPushButton* saveAs = box.addButton(QStringLiteral("Сохранить как…"), QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton(QStringLiteral("Заменить"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(saveAs);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace) return name;
    if (box.clickedButton() != saveAs) return std::nullopt;
    const std::optional<QString> other = SaveDialog1->Execute(QString());
    if (!other) return std::nullopt;
    // The loop tests the newly chosen name as well: if plan A was changed elsewhere and the user
    // picks B, B is returned at once when unchanged, or asked about in its turn.
    name = *other;
  }
  return name;
}
