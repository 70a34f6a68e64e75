/*
 * Builds a throwaway profile, spawns the office on it as the leader of a new process group, and
 * starts a shell watchdog that holds the read end of a pipe. The office's pid doubles as its group
 * id, so a signal to -pid_ reaches the office's children too. running() collects the exit with
 * waitpid and records it in reaped_ and status_, which endGroup(), exitDescription() and
 * shutdown() go by. shutdown() keeps a fixed order: end the group, reap the office, send "done" to
 * the watchdog, remove the profile. Until that "done" the watchdog still covers a death of this
 * program.
 */
#include "platform/spreadsheet/OfficeProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/MessageText.h"
#include "core/SystemReason.h"
#include "platform/spreadsheet/SpreadsheetAutomation.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// One key of an office ini file such as versionrc ("buildid=40(Build:2)").
QString IniValue(const QString& path, const QByteArray& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most the first 64 KiB are searched. A missing file or key gives an empty string, and
  // ProfileSeed then leaves the setting out.
  for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
    // The '=' is part of the comparison, so a longer key that begins with the same letters does
    // not match.
    if (line.startsWith(key + '=')) return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
  }
  return {};
}

// Only the value is escaped; path and name go in as they are and must already be valid inside an
// XML attribute.
QByteArray SettingItem(const char* path, const char* name, const QString& value) {
  return QByteArray("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name +
         "\" oor:op=\"fuse\"><value>" + value.toHtmlEscaped().toUtf8() + "</value></prop></item>\n";
}

// A new profile makes the office run its first-start work (about a second, and a restart);
// recording that it has run already, for this very version, skips it.
QByteArray ProfileSeed(const QString& sofficePath) {
  // Links are followed first: soffice is often a link in a folder of commands, while versionrc and
  // bootstraprc lie beside the real program.
  const QString programDir = QFileInfo(QFileInfo(sofficePath).canonicalFilePath()).absolutePath();
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  xml += SettingItem("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
  xml += SettingItem("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false");
  xml += SettingItem("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true");
  xml += SettingItem("/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false");
  const QString build = IniValue(programDir + "/versionrc", "buildid");
  if (!build.isEmpty())
    xml += SettingItem("/org.openoffice.Setup/Office", "LastCompatibilityCheckID", build);
  const QString product = IniValue(programDir + "/bootstraprc", "ProductKey");
  // Takes the text after the last blank, so "Some Name 1.2" gives "1.2".
  const QString version = product.section(' ', -1);
  if (!version.isEmpty())
    xml += SettingItem("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
  xml += "</oor:items>\n";
  return xml;
}

// True while a process other than a zombie belongs to the group. Zombies count for kill(2),
// and a container's first process may never reap the office's orphaned children.
bool GroupHasLiveMembers(pid_t group) {
  QDir proc(QStringLiteral("/proc"));
  // Without /proc the group can only be probed with signal 0, which counts zombies as well.
  if (!proc.exists()) return ::kill(-group, 0) == 0;
  const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool isPid = false;
    entry.toInt(&isPid);
    if (!isPid) continue;
    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
    // A process may end between the listing and this open; it is then no live member and is passed
    // over.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.read(4096);
    // The command name stands in parentheses and may itself hold blanks or ')', so the fields are
    // counted from the last one: "57 (a) b) S 1 50" gives S, 1, 50, and the group is 50.
    const int close = line.lastIndexOf(')');
    if (close < 0) continue;
    // After the command name: state, parent, process group.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 3) continue;
    if (fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X") return true;
  }
  return false;
}

// An argument or environment vector that owns its strings.
class CStrings {
 public:
  void add(const QByteArray& text) { strings_.push_back(text.toStdString()); }
  // The pointers are rebuilt on each call because add() may move the strings. The result holds
  // until the next add() or data(), and ends with the null pointer that posix_spawn expects.
  char* const* data() {
    pointers_.clear();
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Spawns in a process group of its own, with default signal handling and an empty mask.
pid_t Spawn(const QByteArray& program, CStrings& argv, CStrings& envp, int stdinFd,
            const QByteArray& outputPath) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.constData(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: descriptor 1 must already be the output file
  // when 2 is made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and this program ignores SIGPIPE once
  // LoadUnoModule has run; without the reset the office would inherit that.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  // Group 0 means a new group numbered like the child's own pid, which is what lets endGroup() and
  // the watchdog signal -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    // posix_spawn returns its error instead of setting errno. It is stored after the destroy calls
    // so that the caller reads this value.
    errno = error;
    return -1;
  }
  return pid;
}

// The watchdog: a shell that waits on a pipe from this program. "done" means the office was
// shut down in order; end of file means the program died, and the office's group goes.
// (dash's kill takes a negative process group id directly, without "--".)
const char kWatchdogScript[] =
    "if read -r line && [ \"$line\" = done ]; then exit 0; fi\n"
    "kill -TERM \"-$1\" 2>/dev/null\n"
    "i=0\n"
    "while [ $i -lt 30 ] && kill -0 \"-$1\" 2>/dev/null; do sleep 0.1; i=$((i+1)); done\n"
    "kill -KILL \"-$1\" 2>/dev/null\n"
    "rm -rf -- \"$2\"\n";

}  // namespace

OfficeProcess::OfficeProcess(const QString& sofficePath, const QString& profileParent,
                             const QString& pipeName) {
  const QFileInfo program(sofficePath);
  if (!program.exists())
    throw AutomationError(
        QStringLiteral("LibreOffice не найден: нет файла %1.").arg(QuotedPath(sofficePath)));
  if (!program.isFile() || !program.isExecutable())
    throw AutomationError(QStringLiteral("LibreOffice не запускается: %1 — не программа.")
                              .arg(QuotedPath(sofficePath)));

  if (!QDir().mkpath(profileParent))
    throw AutomationError(QStringLiteral("Не удаётся создать папку для профиля LibreOffice %1.")
                              .arg(QuotedPath(profileParent)));
  // mkdtemp overwrites the XXXXXX in this buffer with the name it made, so the array is passed as
  // writable data and decoded afterwards. The path is absolute because it goes into a URL and into
  // environment variables.
  QByteArray pattern = QFile::encodeName(
      QDir(profileParent).absoluteFilePath(QStringLiteral("settlemark-office-XXXXXX")));
  if (::mkdtemp(pattern.data()) == nullptr)
    throw AutomationError(QStringLiteral("Не удаётся создать профиль LibreOffice в папке %1: %2.")
                              .arg(QuotedPath(profileParent), SystemReason(errno)));
  profile_ = QFile::decodeName(pattern);

  const QDir profile(profile_);
  // "user" receives the seed file below; the other four are the targets of the environment
  // overrides.
  for (const char* sub : {"user", "cache", "tmp", "config", "data"}) profile.mkpath(sub);
  QFile seed(profile.filePath(QStringLiteral("user/registrymodifications.xcu")));
  if (!seed.open(QIODevice::WriteOnly) || seed.write(ProfileSeed(sofficePath)) < 0) {
    const QString why = SystemReasonText(seed.errorString(), FileAccess::Write);
    QDir(profile_).removeRecursively();
    throw AutomationError(QStringLiteral("Не удаётся записать профиль LibreOffice: %1.").arg(why));
  }
  // Closing flushes the seed to disk before the office starts and reads it.
  seed.close();

  CStrings argv;
  argv.add(QFile::encodeName(program.absoluteFilePath()));
  for (const char* option :
       {"--headless", "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck"})
    argv.add(option);
  // The client's URL must name the same pipe, protocol and object; ExcelApplication's connect()
  // builds it from the same pipe name.
  argv.add(QByteArray("--accept=pipe,name=") + pipeName.toUtf8() +
           ";urp;StarOffice.ComponentContext");
  argv.add(QByteArray("-env:UserInstallation=") +
           QUrl::fromLocalFile(profile_).toString(QUrl::FullyEncoded).toUtf8());

  // The office's caches and temporary files stay inside the profile.
  const QList<QPair<QByteArray, QByteArray>> overrides = {
      {"XDG_CACHE_HOME", QFile::encodeName(profile.filePath(QStringLiteral("cache")))},
      {"XDG_CONFIG_HOME", QFile::encodeName(profile.filePath(QStringLiteral("config")))},
      {"XDG_DATA_HOME", QFile::encodeName(profile.filePath(QStringLiteral("data")))},
      {"TMPDIR", QFile::encodeName(profile.filePath(QStringLiteral("tmp")))},
  };
  CStrings envp;
  // Variables that are overridden are left out of the copy, so that no name occurs twice with
  // different values. SESSION_MANAGER is dropped without a replacement, which keeps the office out
  // of the desktop session.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const QByteArray entry(*e);
    const QByteArray name = entry.left(entry.indexOf('='));
    bool replaced = name == "SESSION_MANAGER";
    for (const auto& o : overrides) replaced = replaced || name == o.first;
    if (!replaced) envp.add(entry);
  }
  for (const auto& o : overrides) envp.add(o.first + '=' + o.second);

  pid_ = Spawn(argv.data()[0], argv, envp, -1, QFile::encodeName(profile.filePath("office.log")));
  if (pid_ < 0) {
    // Saved first, because removing the folder makes system calls that can change errno.
    const int error = errno;
    QDir(profile_).removeRecursively();
    throw AutomationError(QStringLiteral("Не удаётся запустить LibreOffice %1: %2.")
                              .arg(QuotedPath(program.absoluteFilePath()), SystemReason(error)));
  }
  startWatchdog();
}

OfficeProcess::~OfficeProcess() { shutdown(); }

void OfficeProcess::startWatchdog() {
  int fds[2];
  // Close-on-exec matters for the write end: a copy inherited by another child would keep the pipe
  // open after this program's death, and the watchdog would not see end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // the office is still ended by shutdown()
  CStrings argv;
  argv.add("/bin/sh");
  argv.add("-c");
  argv.add(kWatchdogScript);
  argv.add("settlemark-office-watchdog");
  // The script sees the pid as $1 and the profile folder as $2; the name added before them becomes
  // $0.
  argv.add(QByteArray::number(pid_));
  argv.add(QFile::encodeName(profile_));
  CStrings envp;
  envp.add("PATH=/usr/bin:/bin");
  // Spawn gives the watchdog a group of its own, so ending the office's group leaves it running.
  // The read end becomes its standard input.
  watchdog_ = Spawn("/bin/sh", argv, envp, fds[0], "/dev/null");
  ::close(fds[0]);
  if (watchdog_ < 0) {
    ::close(fds[1]);
    return;
  }
  // Stays open as long as the office is wanted, since closing it without "done" makes the watchdog
  // end the group.
  watchdogPipe_ = fds[1];
}

void OfficeProcess::stopWatchdog() {
  if (watchdogPipe_ >= 0) {
    static const char kDone[] = "done\n";
    // The size less one leaves out the terminating zero; the line break stays, because the
    // script's read waits for it.
    [[maybe_unused]] const ssize_t written = ::write(watchdogPipe_, kDone, sizeof kDone - 1);
    ::close(watchdogPipe_);
    watchdogPipe_ = -1;
  }
  if (watchdog_ > 0) {
    int status = 0;
    // A signal can interrupt the wait; it is repeated so that the watchdog does not stay behind as
    // a zombie.
    while (::waitpid(watchdog_, &status, 0) < 0 && errno == EINTR) {
    }
    watchdog_ = -1;
  }
}

bool OfficeProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // ECHILD means the exit status was collected elsewhere. The process counts as ended, with status
  // 0.
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return true;
}

QString OfficeProcess::exitDescription() const {
  if (!reaped_) return QStringLiteral("ещё работает");
  // The raw wait status packs both cases: 256 is exit code 1, and 9 is an end by signal 9.
  if (WIFEXITED(status_)) return QStringLiteral("код выхода %1").arg(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return QStringLiteral("сигнал %1").arg(WTERMSIG(status_));
  return QStringLiteral("состояние %1").arg(status_);
}

QString OfficeProcess::logTail() const {
  QFile log(QDir(profile_).filePath(QStringLiteral("office.log")));
  if (!log.open(QIODevice::ReadOnly)) return {};
  const qint64 size = log.size();
  // Of a 5000-byte log the bytes from 3000 on are read, so the text may begin in the middle of a
  // line.
  if (size > 2000) log.seek(size - 2000);
  return QString::fromUtf8(log.read(2000)).trimmed();
}

bool OfficeProcess::waitForExit(int timeoutMs) {
  const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
  while (running()) {
    // The deadline is tested after running(), so a timeout of 0 still gives true for a process
    // that has already ended.
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

void OfficeProcess::endGroup() {
  if (pid_ <= 0) return;
  running();
  // The office's children can outlive it, so a reaped leader alone does not mean that the group is
  // gone.
  if (!reaped_ || GroupHasLiveMembers(pid_)) {
    for (int signal : {SIGTERM, SIGKILL}) {
      ::kill(-pid_, signal);
      // TERM gets three seconds and KILL two, so the loop ends after about five seconds even if a
      // member survives.
      const auto deadline = steady_clock::now() + milliseconds(signal == SIGTERM ? 3000 : 2000);
      while (steady_clock::now() < deadline) {
        running();
        if (reaped_ && !GroupHasLiveMembers(pid_)) return;
        std::this_thread::sleep_for(milliseconds(20));
      }
    }
  }
}

void OfficeProcess::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (pid_ > 0) {
    endGroup();
    // The group's time ran out with the office still unreaped; this wait blocks until its exit can
    // be collected.
    if (!reaped_) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
      reaped_ = true;
    }
  }
  stopWatchdog();
  // Removed last, since a running office still writes its log, caches and settings there.
  if (!profile_.isEmpty()) QDir(profile_).removeRecursively();
}
