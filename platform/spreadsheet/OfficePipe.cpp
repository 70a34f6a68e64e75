#include "platform/spreadsheet/OfficePipe.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "core/MessageText.h"

QString PipeNameOf(const QString& unoUrl) {
  static const QRegularExpression pipe(QStringLiteral("^uno:pipe,name=([^;,]+)[;,]"));
  const QRegularExpressionMatch match = pipe.match(unoUrl);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString PipeSocketPath(const QString& name) {
  // The office's runtime puts its pipes where this variable says, else in /tmp when it may
  // write there, else in /var/tmp, and prefixes them with the user's number.
  QString folder = qEnvironmentVariable("OSL_SOCKET_PATH");
  if (folder.isEmpty())
    folder = ::access("/tmp", W_OK) == 0 ? QStringLiteral("/tmp") : QStringLiteral("/var/tmp");
  return folder + QStringLiteral("/OSL_PIPE_%1_%2").arg(::geteuid()).arg(name);
}

PipeOwner OwnerOfPipe(const QString& name) {
  struct stat st {};
  if (::lstat(QFile::encodeName(PipeSocketPath(name)).constData(), &st) != 0)
    return PipeOwner::Missing;
  // In the sticky temporary folder only its owner can remove or replace a socket of theirs.
  return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid() ? PipeOwner::ThisUser
                                                          : PipeOwner::Someone;
}

QString ForeignPipeMessage(const QString& name) {
  return QStringLiteral(
             "Канал связи с LibreOffice %1 принадлежит другому пользователю; программа к нему "
             "не обращается.")
      .arg(QuotedPath(PipeSocketPath(name)));
}

QString EditingOfficePipeName() {
  static const QString name = [] {
    QString random;
    for (int i = 0; i < 2; ++i)
      random += QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                         QLatin1Char('0'));
    return QStringLiteral("settlemark-workbook-") + random;
  }();
  return name;
}
