/*
 * Turns a file name given as raw bytes into a path that Qt can open. A name that comes through
 * decoding and encoding unchanged is returned as it is; another gets a symbolic link in a
 * temporary folder, made at the first such call and shared by later ones. Links are numbered, not
 * looked up, so the same bytes asked for twice give two paths.
 */
#include "core/ByteNames.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/MessageText.h"
#include "core/SystemReason.h"

ByteNames::ByteNames() = default;
ByteNames::~ByteNames() = default;

QString ByteNames::PathFor(const QByteArray& bytes) {
  const QString name = QFile::decodeName(bytes);
  if (QFile::encodeName(name) == bytes) return name;

  // The link's target is absolute, since the link lives elsewhere: the working folder's bytes
  // as the system gives them, then the name's.
  QByteArray target = bytes;
  if (!target.startsWith('/')) {
    std::vector<char> folder(4096);
    // Only ERANGE, a buffer too small, earns another try: sizes double from 4096 bytes, and ERANGE
    // at 2 MiB throws.
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
      if (errno != ERANGE || folder.size() > (std::size_t{1} << 20))
        throw std::runtime_error("Не удаётся узнать текущую папку: " +
                                 SystemReason(errno, FileAccess::Read).toStdString());
      folder.resize(folder.size() * 2);
    }
    target = QByteArray(folder.data()) + '/' + bytes;
  }
  if (!folder_) {
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                              QStringLiteral("/settlemark-names-XXXXXX"));
    if (!folder_->isValid()) {
      const std::string why =
          SystemReasonText(folder_->errorString(), FileAccess::Write).toStdString();
      // Emptied so that a later call tries again rather than using an invalid folder.
      folder_.reset();
      throw std::runtime_error("Не удаётся создать папку для имени файла не в UTF-8: " + why);
    }
  }
  // One folder per link, so that two names that read alike never share one.
  const QString folder = folder_->filePath(QString::number(++links_));
  // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; a trailing slash leaves
  // nothing, hence "file".
  const QString shown = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  const bool plain =
      !shown.isEmpty() && shown != QStringLiteral(".") && shown != QStringLiteral("..");
  const QString link = folder + QLatin1Char('/') + (plain ? shown : QStringLiteral("file"));
  if (!QDir().mkdir(folder) ||
      ::symlink(target.constData(), QFile::encodeName(link).constData()) != 0) {
    throw std::runtime_error("Не удаётся создать ссылку для имени файла " + QuotedPathUtf8(name) +
                             ": " + SystemReason(errno, FileAccess::Write).toStdString());
  }
  return link;
}
