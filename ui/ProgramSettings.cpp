#include "ui/ProgramSettings.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kRecentFilesKey = QStringLiteral("recent/files");

// Absolute and without "." or "..", but with links kept as the user named them: the list shows
// what was chosen.
QString RecentName(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void StoreRecentFiles(const QStringList& list) {
  ProgramSettings()->setValue(kRecentFilesKey, list);
}

}  // namespace

std::unique_ptr<QSettings> ProgramSettings() {
  // An INI file of the user's configuration folder (~/.config/settlemark/settlemark.ini),
  // whatever the platform's native store.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("settlemark"), QStringLiteral("settlemark"));
}

QStringList WithRecentFile(QStringList list, const QString& path) {
  const QString name = RecentName(path);
  list.removeAll(name);
  list.prepend(name);
  while (list.size() > kMaxRecentFiles) list.removeLast();
  return list;
}

QStringList RecentFiles() {
  QStringList list;
  // Oldest first, so that each name ends up where its newest mention put it.
  const QStringList stored = ProgramSettings()->value(kRecentFilesKey).toStringList();
  for (auto it = stored.crbegin(); it != stored.crend(); ++it) {
    if (!it->isEmpty()) list = WithRecentFile(list, *it);
  }
  return list;
}

void RememberRecentFile(const QString& path) {
  if (path.isEmpty()) return;
  StoreRecentFiles(WithRecentFile(RecentFiles(), path));
}

void ForgetRecentFile(const QString& path) {
  QStringList list = RecentFiles();
  list.removeAll(RecentName(path));
  StoreRecentFiles(list);
}

void ForgetRecentFiles() { StoreRecentFiles({}); }
