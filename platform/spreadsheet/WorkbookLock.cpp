/*
 * Reads the lock file an office keeps beside an open workbook and judges whether that lock still
 * counts. The path is built from the workbook's name, and the file is split into fields that feed
 * either a message for the user or a WorkbookLock. A lock of this user on this machine is then
 * checked against the processes under /proc, by comparing the profile each office command line
 * names with the lock's own. Nothing is cached, so an answer holds only for the moment it was
 * asked.
 */
#include "platform/spreadsheet/WorkbookLock.h"

#include <pwd.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>
#include <utility>
#include <vector>

#include "core/MessageText.h"

// The fields of an office lock file: "user,system user,host,time,profile URL;", where a
// backslash escapes the next character.
QStringList LockFields(const QString& lockPath) {
  QFile file(lockPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.read(4096));
  QStringList fields;
  QString field;
  // A field is stored when its separator arrives, and the first unescaped semicolon ends the
  // reading: `A\,B,ann,pc;` gives "A,B", "ann" and "pc".
  for (int i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (ch == QLatin1Char('\\') && i + 1 < text.size()) {
      field += text[++i];
    } else if (ch == QLatin1Char(',') || ch == QLatin1Char(';')) {
      fields << field;
      field.clear();
      if (ch == QLatin1Char(';')) break;
    } else {
      field += ch;
    }
  }
  return fields;
}

QString LockPathOf(const QFileInfo& workbook) {
  return workbook.absoluteDir().filePath(QStringLiteral(".~lock.") + workbook.fileName() +
                                         QLatin1Char('#'));
}

bool IsStaleLockOfOurs(const QStringList& fields) {
  if (fields.size() < 5) return false;
  const QUrl profile(fields[4]);
  if (!profile.isLocalFile()) return false;
  const QString path = profile.toLocalFile();
  // The prefix keeps a missing folder of some other profile from passing as one of ours.
  return QFileInfo(path).fileName().startsWith(QLatin1String("settlemark-office-")) &&
         !QFileInfo::exists(path);
}

namespace {

// The login of this process's user.
QString LoginName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr)
    return QString::fromLocal8Bit(pw->pw_name);
  return qEnvironmentVariable("USER");
}

// Host names compare by their first label: the office may write the fully qualified one.
bool SameHost(const QString& a, const QString& b) {
  // "pc.lan" and "PC" match: both reduce to "pc".
  return a.section(QLatin1Char('.'), 0, 0)
             .compare(b.section(QLatin1Char('.'), 0, 0), Qt::CaseInsensitive) == 0;
}

QString ProfileFolder(const QString& url) {
  const QUrl u(url);
  return QDir::cleanPath(u.isLocalFile() ? u.toLocalFile() : url);
}

// The command lines of this user's office processes (the launcher and the office itself).
std::vector<QByteArrayList> OfficeCommandLines() {
  std::vector<QByteArrayList> lines;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    entry.toLongLong(&numeric);
    if (!numeric) continue;
    const QString dir = proc.filePath(entry);
    if (QFileInfo(dir).ownerId() != ::getuid()) continue;
    QFile cmdline(dir + QStringLiteral("/cmdline"));
    // A process may end between the listing and this read; it is then skipped.
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    QByteArrayList args = cmdline.readAll().split('\0');
    if (args.isEmpty()) continue;
    // Without a slash lastIndexOf gives -1, and mid(0) keeps the whole name.
    const QByteArray program = args.front().mid(args.front().lastIndexOf('/') + 1);
    if (program.startsWith("soffice") || program.startsWith("oosplash"))
      lines.push_back(std::move(args));
  }
  return lines;
}

}  // namespace

QString InUseMessage(const QFileInfo& workbook) {
  const QStringList fields = LockFields(LockPathOf(workbook));
  if (fields.size() >= 3) {
    const QString user = !fields[0].trimmed().isEmpty() ? fields[0].trimmed() : fields[1];
    return QStringLiteral(
               "Книгу %1 сейчас использует %2 на компьютере %3, и записать её нельзя. Закройте "
               "её там и попробуйте снова.")
        .arg(QuotedPath(workbook.absoluteFilePath()), user, fields[2]);
  }
  return QStringLiteral(
             "Книгу %1 записать нельзя: она открыта только для чтения или занята другой "
             "программой.")
      .arg(QuotedPath(workbook.absoluteFilePath()));
}

bool WorkbookLock::ours() const {
  return systemUser == LoginName() && SameHost(host, QSysInfo::machineHostName());
}

bool WorkbookLock::held() const {
  // The scan below sees only this user's processes on this machine, so it can prove nothing about
  // other locks.
  if (!ours()) return true;
  const QString profile = ProfileFolder(profileUrl);
  for (const QByteArrayList& args : OfficeCommandLines()) {
    bool namesProfile = false;
    for (const QByteArray& arg : args) {
      static const QByteArray option("-env:UserInstallation=");
      if (!arg.startsWith(option)) continue;
      namesProfile = true;
      if (ProfileFolder(QString::fromLocal8Bit(arg.mid(option.size()))) == profile) return true;
    }
    // Without the option the office runs on a profile we cannot compare, so it has to count as a
    // possible holder.
    if (!namesProfile) return true;
  }
  return false;
}

std::optional<WorkbookLock> ReadWorkbookLock(const QString& workbookPath) {
  const QString lockPath = LockPathOf(QFileInfo(workbookPath));
  if (!QFileInfo::exists(lockPath)) return std::nullopt;
  // An unreadable or short file is padded to five fields, which keeps the indexing below in range.
  // Its empty login normally matches nobody, so held() then answers true.
  QStringList fields = LockFields(lockPath);
  while (fields.size() < 5) fields << QString();
  return WorkbookLock{lockPath, fields[0], fields[1], fields[2], fields[4]};
}
