// Where the program finds its own files: beside the executable in a build folder, relative to
// it once installed; and which exchange workbook each user gets.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/spreadsheet/ProgramFiles.h"

namespace {

// Octal 0555: everybody may list and enter the folder, nobody may write to it. The execute bits
// matter, since without them the files inside could not be reached either.
constexpr QFile::Permissions kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::ExeOther;
// Octal 0777. Folders made by root have to be open to everybody, because the child process that
// runs the call under another user must be able to create files in them.
constexpr QFile::Permissions kOpenFolder =
    kReadOnlyFolder | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

// Missing parent folders are made first, because opening a file does not create them. The
// permissions are set after closing, so even a read-only mode does not hinder the writing. A
// failed ASSERT leaves just this helper, not the test that called it.
void Write(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
  file.close();
  file.setPermissions(permissions);
}

// A file that cannot be opened gives the text "<missing>", so a table row can expect absence as if
// it were contents. An empty file gives an empty array and stays distinct from that.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Root may write into any folder, so a folder without write permission only stops an ordinary
// user: when the tests run as root, the call is made in a child process that has given root up.
QString UserExchangeWorkbookAsOrdinaryUser(const QString& program, const QString& workbook,
                                           const QString& user) {
  if (geteuid() != 0) return UserExchangeWorkbook(program, workbook, user);
  // After the fork the child works on its own copy of memory, so the path it finds has to travel
  // back through a pipe.
  int fds[2];
  if (pipe(fds) != 0) return QStringLiteral("<no pipe>");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    // The order matters: once setuid has given root up, the process may no longer change its
    // groups. Clearing the supplementary groups keeps root's memberships from granting access to a
    // folder.
    if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(2);
    const QByteArray path = UserExchangeWorkbook(program, workbook, user).toUtf8();
    const bool written = write(fds[1], path.constData(), path.size()) == path.size();
    _exit(written ? 0 : 3);
  }
  // The parent has to close its own writing end, or read would wait forever for an end of data
  // that cannot come while a writer is open.
  close(fds[1]);
  QByteArray path;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) path.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit code 2 means that root could not be given up, 3 that the path was not written whole.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return QString::fromUtf8(path);
}

}  // namespace

TEST(ProgramFile, BesideTheExecutableFirstThenTheInstalledFolder) {
  struct Case {
    const char* name;
    bool beside;
    bool installed;
    // The comparison is between strings, so the "../share/settlemark" passed to the call must come
    // out resolved, as prefix/share/settlemark, with no ".." left in it.
    const char* expected;  // relative to the prefix
  };
  const Case cases[] = {
      {"build folder", true, false, "bin/1.xls"},
      {"both: the build folder wins", true, true, "bin/1.xls"},
      {"installed", false, true, "share/settlemark/1.xls"},
      {"missing: the installed place is named", false, false, "share/settlemark/1.xls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QDir().mkpath(prefix.filePath(QStringLiteral("bin")));
    if (c.beside) Write(prefix.filePath(QStringLiteral("bin/1.xls")), "b", QFile::ReadOwner);
    if (c.installed) {
      Write(prefix.filePath(QStringLiteral("share/settlemark/1.xls")), "i", QFile::ReadOwner);
    }
    EXPECT_EQ(ProgramFile(prefix.filePath(QStringLiteral("bin")), QStringLiteral("1.xls"),
                          QStringLiteral("../share/settlemark"))
                  .toStdString(),
              prefix.filePath(QString::fromLatin1(c.expected)).toStdString());
  }
}

// The help window's README: installed with the package's documents, which the installation
// check finds at bin/../share/doc/settlemark; this executable has none beside it.
TEST(ProgramDocFile, TheDocumentsFolderOfTheInstallation) {
  ASSERT_FALSE(QFileInfo::exists(QDir(ProgramFolder()).filePath(QStringLiteral("README.md"))));
  EXPECT_EQ(ProgramDocFile(QStringLiteral("README.md")).toStdString(),
            QDir::cleanPath(ProgramFolder() + QStringLiteral("/../share/doc/settlemark/README.md"))
                .toStdString());
}

// The program folder is prefix/bin; the shipped workbook is either beside the executable or in
// prefix/share/settlemark; the user's data folder is home/data.
TEST(UserExchangeWorkbook, BesideInAWritableFolderOtherwiseTheUsersOwnCopy) {
  struct Case {
    const char* name;
    bool beside;
    bool programFolderWritable;
    bool shipped;
    const char* userCopyBefore;  // nullptr: none
    const char* expected;        // relative to the temporary root
    const char* expectedBytes;
  };
  const Case cases[] = {
      {"build folder: in place", true, true, true, nullptr, "prefix/bin/1.xls", "shipped"},
      {"read-only folder: copied", true, false, true, nullptr, "home/data/1.xls", "shipped"},
      {"installed, read-only: copied", false, false, true, nullptr, "home/data/1.xls", "shipped"},
      {"installed in a writable prefix: copied", false, true, true, nullptr, "home/data/1.xls",
       "shipped"},
      {"the user's copy is kept", false, false, true, "user's tables", "home/data/1.xls",
       "user's tables"},
      {"nothing shipped: the user's place is named", false, false, false, nullptr,
       "home/data/1.xls", "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QFile::setPermissions(root.path(), kReadOnlyFolder);
    const QString program = root.filePath(QStringLiteral("prefix/bin"));
    const QString home = root.filePath(QStringLiteral("home"));
    const QString user = home + QStringLiteral("/data");
    QDir().mkpath(program);
    QDir().mkpath(home);
    QFile::setPermissions(home, kOpenFolder);
    const QString shipped = c.beside
                                ? program + QStringLiteral("/1.xls")
                                : root.filePath(QStringLiteral("prefix/share/settlemark/1.xls"));
    if (c.shipped)
      Write(shipped, "shipped", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (c.userCopyBefore) {
      Write(user + QStringLiteral("/1.xls"), c.userCopyBefore, kOpenFolder);
      QFile::setPermissions(user, kOpenFolder);
    }
    // Set after the shipped workbook is in place, because a read-only folder would stop an
    // ordinary user from writing it there.
    QFile::setPermissions(program, c.programFolderWritable ? kOpenFolder : kReadOnlyFolder);

    const QString path = UserExchangeWorkbookAsOrdinaryUser(program, shipped, user);

    EXPECT_EQ(path.toStdString(), root.filePath(QString::fromLatin1(c.expected)).toStdString());
    EXPECT_EQ(Read(path), QByteArray(c.expectedBytes));
    if (c.shipped) {
      EXPECT_EQ(Read(shipped), QByteArray("shipped"));
    }
    if (path != shipped && QFileInfo::exists(path)) {
      // Every exchange overwrites the workbook: the user's copy must be the user's to write.
      EXPECT_TRUE(QFileInfo(path).permissions().testFlag(QFile::WriteOwner));
    }
    // Working in place must not leave a data folder behind as a side effect.
    if (path == shipped) {
      EXPECT_FALSE(QFileInfo::exists(user));
    }
    // Opened again so that QTemporaryDir can delete what the folder holds.
    QFile::setPermissions(program, kOpenFolder);
  }
}
