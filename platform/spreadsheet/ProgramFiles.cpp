/*
 * Resolves the program's files against the real folder of the executable, trying beside it first
 * and then the installed folder, and picks or creates the workbook copy that the user may change.
 */
#include "platform/spreadsheet/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ProgramFolder() {
  const QFileInfo executable(QCoreApplication::applicationFilePath());
  const QString real = executable.canonicalFilePath();
  // The canonical path is empty when the file no longer exists; the unresolved folder is used
  // then.
  return real.isEmpty() ? executable.absolutePath() : QFileInfo(real).absolutePath();
}

QString ProgramFile(const QString& programFolder, const QString& name,
                    const QString& installedFolder) {
  const QDir folder(programFolder);
  const QString beside = folder.filePath(name);
  if (QFileInfo::exists(beside)) return beside;
  // From /opt/x/bin, "../share/x" and "a.ods" make /opt/x/share/x/a.ods.
  return QDir::cleanPath(folder.filePath(installedFolder + QLatin1Char('/') + name));
}

QString ProgramDataFile(const QString& name) {
  return ProgramFile(ProgramFolder(), name, QStringLiteral(SETTLEMARK_DATA_FOLDER));
}

QString ProgramModuleFile(const QString& name) {
  return ProgramFile(ProgramFolder(), name, QStringLiteral(SETTLEMARK_MODULE_FOLDER));
}

QString ProgramDocFile(const QString& name) {
  return ProgramFile(ProgramFolder(), name, QStringLiteral(SETTLEMARK_DOC_FOLDER));
}

QString UserExchangeWorkbook(const QString& programFolder, const QString& workbook,
                             const QString& userFolder) {
  const QFileInfo shipped(workbook);
  if (shipped.absolutePath() == QDir(programFolder).absolutePath() &&
      QFileInfo(programFolder).isWritable()) {
    return workbook;
  }
  const QString copy = QDir(userFolder).filePath(shipped.fileName());
  // An existing copy is left as it is, so the user's tables survive later runs even when the
  // shipped workbook changes.
  if (!QFileInfo::exists(copy) && QDir().mkpath(userFolder) && QFile::copy(workbook, copy)) {
    // The shipped workbook is read-only, and a copy keeps its permissions.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
  }
  return copy;
}
