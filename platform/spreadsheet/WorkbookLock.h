#pragma once
// The office's lock file beside a workbook: whose it is, and whether an office still holds it.

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <optional>

// The office's lock of a workbook: who has it open, where, and with which office profile.
struct WorkbookLock {
  QString lockPath;
  QString user;        // the name the office was told, often empty
  QString systemUser;  // the login
  QString host;
  QString profileUrl;
  // Whether the lock is this user's on this machine.
  bool ours() const;
  // Whether an office that may hold it still runs: one of this user's with that profile, or
  // one whose profile cannot be told (the user's default one). A lock of another user or
  // machine is taken as held.
  bool held() const;
};
// The lock of the workbook at `workbookPath`; none when it has none.
std::optional<WorkbookLock> ReadWorkbookLock(const QString& workbookPath);

// The lock file's path beside `workbook`.
QString LockPathOf(const QFileInfo& workbook);
// Whether the fields of a lock file name one left by an office of ours that was killed: its
// profile folder is gone.
bool IsStaleLockOfOurs(const QStringList& fields);
// The fields of an office lock file: "user,system user,host,time,profile URL;", where a
// backslash escapes the next character. None when it cannot be read.
QStringList LockFields(const QString& lockPath);
// Why `workbook` cannot be written, naming who holds it when its lock says.
QString InUseMessage(const QFileInfo& workbook);
