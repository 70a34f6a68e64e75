#pragma once
// Keeps a recovery copy (core/RecoveryCopy.h) of the plan while it has changes not saved to its
// project: a few seconds after the last change the window thread copies the scene's values
// and shares its picture, and a writer thread of its own puts them in the copy with the
// crash-safe save. Saving the project removes the copy; opening other work lets it stay for
// the next start.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "core/RecoveryCopy.h"

class QUndoStack;
class Scene;
struct RecoveryWriterState;

class RecoveryKeeper : public QObject {
  Q_OBJECT

 public:
  // How long after the last change the copy is written.
  static constexpr int kDelayMs = 3000;

  // Watches `history` (clean: saved); `projectPath` is the window's project, proposed for
  // Save Project, as it is at each write.
  RecoveryKeeper(Scene& scene, QUndoStack& history, const QString& projectPath);
  // Writes a change still waiting and lets the writer finish; the copy stays for the next start.
  ~RecoveryKeeper() override;

  // Before an open reads its file: the copy takes the work as it is now.
  void BeforeOpen();
  // The plan now shows the file at `path` as it is on disk. A copy of unsaved work stays where
  // it is for the next start or "Восстановить несохранённое…"; later changes go to a new copy.
  void Opened(const QString& path);
  // The plan was saved to `path`: the copy goes.
  void Saved(const QString& path);
  // A restored copy becomes the one kept for the plan; its picture is from `pictureSource` as
  // it is now (empty: none on disk), and the project at `projectPath` is taken as it is on disk
  // only when `projectUnchanged`.
  void Adopt(LeftCopy copy, const QString& pictureSource, const QString& projectPath,
             bool projectUnchanged);
  // Whether `path`, the project this program last opened or saved, has been replaced or
  // changed since by someone else.
  bool ChangedOnDisk(const QString& path) const;

  // Takes the copy of the plan as it is now and hands it to the writer, without waiting for
  // it: what the window thread pays for a copy.
  void Write();
  // Writes at once what is waiting, and waits until the writer is done.
  void WriteNow();
  // The copy of the present work; empty while there is none.
  QString CopyPath() const { return copyPath_; }
  void SetDelay(int ms) { delayMs_ = ms; }

 private:
  void PlanChanged();
  // Removes the copy of the present work.
  void Remove();
  // Leaves the copy of the present work for later and lets its lock go.
  void LetGo();

  Scene& scene_;
  QUndoStack& history_;
  const QString& projectPath_;
  QString folder_;
  QString copyPath_;
  RecoveryLock lock_;
  std::uint64_t instance_ = 0;
  std::int64_t lastChangeMs_ = 0;
  // The file that holds the picture as this program last read or wrote it.
  QString pictureSource_;
  FileStamp pictureStamp_;
  // The project file as this program last read or wrote it.
  QString stampedPath_;
  FileStamp projectStamp_;
  QTimer timer_;
  int delayMs_ = kDelayMs;
  std::shared_ptr<RecoveryWriterState> writer_;
  QThreadPool pool_;
};
