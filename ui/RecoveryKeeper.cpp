#include "ui/RecoveryKeeper.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUndoStack>
#include <QtGlobal>
#include <exception>
#include <utility>

#include "core/Picture.h"
#include "core/PictureInBackground.h"
#include "core/ProjectFile.h"
#include "core/SafeSave.h"
#include "core/Scene.h"

// What the writer thread alone touches: the checksum of the picture file last referred to and
// the bytes of the picture last copied, so that neither is worked out again for each write.
struct RecoveryWriterState {
  QString hashedPath;
  FileStamp hashedStamp;
  FileChecksum checksum;
  bool copied = false;
  std::uint64_t copiedGeneration = 0;
  QByteArray copiedPart;
};

namespace {

// One write, as the window thread saw the plan.
struct CopyJob {
  QString path;
  RecoveryHeader header;
  SceneData data;
  FileStamp pictureStamp;
  std::shared_ptr<const Picture> picture;  // none: no picture
};

// The copy is this user's alone from its first byte: the crash-safe save keeps the mode of
// the file it replaces.
void MakePrivateFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

// The picture's bytes as a project would hold them, worked out once for each picture.
const QByteArray& CopiedPicture(const CopyJob& job, RecoveryWriterState& state) {
  if (!state.copied || state.copiedGeneration != job.picture->generation()) {
    state.copiedPart = ProjectPicturePart(*job.picture, IsBmpName(job.header.projectPath));
    state.copiedGeneration = job.picture->generation();
    state.copied = true;
  }
  return state.copiedPart;
}

void WriteCopy(CopyJob job, RecoveryWriterState& state) {
  try {
    RecoveryHeader& h = job.header;
    if (h.picture == RecoveryPicture::Referred) {
      if (state.hashedPath != h.picturePath || !(state.hashedStamp == job.pictureStamp)) {
        const std::optional<FileChecksum> sum = ChecksumOfFile(h.picturePath);
        // Read while it was being replaced: the file no longer holds this picture for sure.
        if (!sum || !(StampOfFile(h.picturePath) == job.pictureStamp)) {
          h.picture = RecoveryPicture::Copied;
        } else {
          state.hashedPath = h.picturePath;
          state.hashedStamp = job.pictureStamp;
          state.checksum = *sum;
        }
      }
      if (h.picture == RecoveryPicture::Referred) {
        h.pictureSize = state.checksum.size;
        h.pictureHash = state.checksum.hash;
      }
    }
    QByteArray picturePart;
    if (h.picture == RecoveryPicture::Copied) {
      h.picturePath.clear();
      picturePart = CopiedPicture(job, state);
    }
    const QByteArray data = ProjectSceneData(picturePart.size(), job.data);
    const QByteArray head = EncodeRecoveryHeader(h, static_cast<std::uint64_t>(picturePart.size()) +
                                                        static_cast<std::uint64_t>(data.size()));
    MakePrivateFile(job.path);
    const QByteArrayView parts[] = {head, picturePart, data};
    SaveFileAtomically(job.path, parts);
  } catch (const std::exception& e) {
    // The window goes on; the copy keeps its last good version.
    qWarning("settlemark: the recovery copy %s was not written: %s", qUtf8Printable(job.path),
             e.what());
  }
}

}  // namespace

RecoveryKeeper::RecoveryKeeper(Scene& scene, QUndoStack& history, const QString& projectPath)
    : scene_(scene),
      history_(history),
      projectPath_(projectPath),
      folder_(RecoveryFolder()),
      instance_(QRandomGenerator::system()->generate64()),
      writer_(std::make_shared<RecoveryWriterState>()) {
  // One writer: the copies go to disk in the order they were taken, and a removal after them.
  pool_.setMaxThreadCount(1);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &RecoveryKeeper::Write);
  connect(&history_, &QUndoStack::indexChanged, this, &RecoveryKeeper::PlanChanged);
  connect(&history_, &QUndoStack::cleanChanged, this, &RecoveryKeeper::PlanChanged);
}

RecoveryKeeper::~RecoveryKeeper() {
  if (timer_.isActive()) Write();
  pool_.waitForDone();
}

void RecoveryKeeper::PlanChanged() {
  if (history_.isClean()) {
    Remove();
    return;
  }
  lastChangeMs_ = QDateTime::currentMSecsSinceEpoch();
  timer_.start(delayMs_);
}

void RecoveryKeeper::Write() {
  timer_.stop();
  if (history_.isClean()) return;
  // Sharing a picture that is still being decoded would wait for the decode.
  if (PictureInBackground::Running(*scene_.picture)) {
    timer_.start(500);
    return;
  }
  if (!lock_.held()) {
    if (!MakeRecoveryFolder(folder_)) {
      qWarning("settlemark: no folder for recovery copies at %s", qUtf8Printable(folder_));
      return;
    }
    const QString path = NewRecoveryCopyPath(folder_, QCoreApplication::applicationPid(),
                                             instance_ + QRandomGenerator::global()->generate64());
    std::optional<RecoveryLock> lock = RecoveryLock::Take(RecoveryLockPath(path));
    if (!lock) return;
    lock_ = std::move(*lock);
    copyPath_ = path;
  }
  CopyJob job;
  job.path = copyPath_;
  job.data = scene_.Data();
  RecoveryHeader& h = job.header;
  h.pid = QCoreApplication::applicationPid();
  h.instance = instance_;
  h.lastChangeMs = lastChangeMs_;
  h.lines = static_cast<std::int32_t>(job.data.lines.size());
  h.circles = static_cast<std::int32_t>(job.data.circles.size());
  h.labels = static_cast<std::int32_t>(job.data.labels.size());
  h.projectPath = projectPath_;
  const Picture& picture = *scene_.picture;
  if (!picture.empty() || !picture.undecodedSource().isEmpty()) {
    job.picture = std::make_shared<const Picture>(picture.SharedCopy());
    // A file that is still as this program read or wrote it holds the picture: the copy
    // refers to it. Anything else has its bytes copied.
    const FileStamp now = pictureSource_.isEmpty() ? FileStamp{} : StampOfFile(pictureSource_);
    if (now.exists && now == pictureStamp_) {
      h.picture = RecoveryPicture::Referred;
      h.picturePath = pictureSource_;
      job.pictureStamp = now;
    } else {
      h.picture = RecoveryPicture::Copied;
    }
  }
  pool_.start(
      [job = std::move(job), state = writer_]() mutable { WriteCopy(std::move(job), *state); });
}

void RecoveryKeeper::Remove() {
  timer_.stop();
  if (!lock_.held()) return;
  auto lock = std::make_shared<RecoveryLock>(std::move(lock_));
  lock_ = RecoveryLock();
  pool_.start([lock, path = std::exchange(copyPath_, QString())] {
    QFile::remove(path);
    lock->RemoveAndRelease();
  });
}

void RecoveryKeeper::LetGo() {
  if (timer_.isActive()) Write();
  if (!lock_.held()) return;
  auto lock = std::make_shared<RecoveryLock>(std::move(lock_));
  lock_ = RecoveryLock();
  copyPath_.clear();
  pool_.start([lock] { lock->Release(); });
}

void RecoveryKeeper::BeforeOpen() {
  if (timer_.isActive()) Write();
}

void RecoveryKeeper::Opened(const QString& path) {
  if (history_.isClean()) {
    Remove();
  } else {
    LetGo();
  }
  pictureSource_ = path;
  pictureStamp_ = StampOfFile(path);
  stampedPath_ = path;
  projectStamp_ = pictureStamp_;
}

void RecoveryKeeper::Saved(const QString& path) {
  Remove();
  pictureSource_ = path;
  pictureStamp_ = StampOfFile(path);
  stampedPath_ = path;
  projectStamp_ = pictureStamp_;
}

void RecoveryKeeper::Adopt(LeftCopy copy, const QString& pictureSource, const QString& projectPath,
                           bool projectUnchanged) {
  Remove();
  pool_.waitForDone();
  copyPath_ = copy.path;
  lock_ = std::move(copy.lock);
  lastChangeMs_ = copy.header.lastChangeMs;
  pictureSource_ = pictureSource;
  pictureStamp_ = pictureSource.isEmpty() ? FileStamp{} : StampOfFile(pictureSource);
  stampedPath_ = projectPath;
  projectStamp_ = StampOfFile(projectPath);
  // Whatever is in the file now was not read by this program: saving over it asks first.
  if (!projectUnchanged) projectStamp_.size = -1;
}

bool RecoveryKeeper::ChangedOnDisk(const QString& path) const {
  if (stampedPath_.isEmpty() ||
      QFileInfo(path).absoluteFilePath() != QFileInfo(stampedPath_).absoluteFilePath()) {
    return false;
  }
  const FileStamp now = StampOfFile(path);
  return now.exists && !(now == projectStamp_);
}

void RecoveryKeeper::WriteNow() {
  if (timer_.isActive()) Write();
  pool_.waitForDone();
}
