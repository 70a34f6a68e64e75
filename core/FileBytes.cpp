/*
 * Loads a file into a QByteArray, by reading it into memory or by mapping it with reading as the
 * fallback. Failure returns false with a message in `error` and leaves `bytes` untouched.
 */
#include "core/FileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <new>
#include <utility>

#include "core/SystemReason.h"

bool ReadWholeFile(const QString& path, QByteArray& bytes, QString& error) {
  if (QFileInfo(path).isDir()) {
    error = QStringLiteral("это папка, а не файл");
    return false;
  }
  QFile file(path);
  // Unbuffered: the bytes go straight from the system into the one array that keeps them.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    error = SystemReasonText(file.errorString(), FileAccess::Read);
    return false;
  }
  const qint64 size = file.size();
  QByteArray data;
  try {
    data = QByteArray(size, Qt::Uninitialized);
  } catch (const std::bad_alloc&) {
    error = QStringLiteral("не хватает памяти, чтобы прочитать %1 байт").arg(size);
    return false;
  }
  qint64 done = 0;
  // A read may deliver fewer bytes than asked for, so the loop continues until the size taken
  // above is reached.
  while (done < size) {
    const qint64 got = file.read(data.data() + done, size - done);
    if (got < 0) {
      error = SystemReasonText(file.errorString(), FileAccess::Read);
      return false;
    }
    if (got == 0) break;  // the file shrank since it was opened
    done += got;
  }
  data.truncate(done);
  bytes = std::move(data);
  return true;
}

bool MapWholeFile(QFile& file, QByteArray& bytes, QString& error) {
  if (QFileInfo(file.fileName()).isDir()) {
    error = QStringLiteral("это папка, а не файл");
    return false;
  }
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    error = SystemReasonText(file.errorString(), FileAccess::Read);
    return false;
  }
  const qint64 size = file.size();
  // An empty file has nothing to map; it and a failed mapping take the reading path below.
  if (size > 0) {
    if (uchar* mapped = file.map(0, size)) {
      // Nothing is copied: `bytes` points into the mapping, which ends when `file` is destroyed,
      // so `file` must outlive it.
      bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size);
      return true;
    }
  }
  file.close();
  return ReadWholeFile(file.fileName(), bytes, error);
}
