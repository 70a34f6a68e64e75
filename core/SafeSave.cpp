#include "core/SafeSave.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/Os.h"
#include "core/SystemReason.h"

namespace {

[[noreturn]] void Fail(int error) {
  throw SaveFailure(SystemReason(error, FileAccess::Write).toStdString());
}

// A hidden name beside the target: "dir/.name.XXXXXX", the Xs for mkostemp to fill or random.
std::string SiblingName(const std::string& target, bool random) {
  const std::size_t slash = target.rfind('/');
  std::string name = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".";
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; i < 6; ++i) {
    name += random ? kLetters[QRandomGenerator::global()->bounded(62)] : 'X';
  }
  return name;
}

ChownCall chownCall = ::fchown;

// The end of a chain of symbolic links, relative targets taken from the folder of their link.
// A name that is no link, or that does not exist, is its own end.
std::string FinalTarget(std::string path) {
  constexpr int kMaxLinks = 40;  // the system's own limit for one path
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) Fail(errno);
    if (static_cast<std::size_t>(n) == buffer.size()) Fail(ENAMETOOLONG);
    std::string target(buffer.data(), static_cast<std::size_t>(n));
    if (target.empty()) Fail(ENOENT);
    if (target.front() != '/') target = path.substr(0, path.rfind('/') + 1) + target;
    path = std::move(target);
  }
  Fail(ELOOP);
}

std::string OwnerName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->gr_name;
  return std::to_string(gid);
}

// Gives the new file the owner and group of the one it replaces, as far as the system lets this
// user: only root may give a file away, and a user may give it any group of theirs.
std::optional<OwnershipChange> KeepOwnership(int fd, const struct stat& old) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) Fail(errno);
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return std::nullopt;
  if (chownCall(fd, old.st_uid, old.st_gid) == 0) return std::nullopt;
  OwnershipChange change;
  change.ownerChanged = made.st_uid != old.st_uid;
  change.groupChanged =
      made.st_gid != old.st_gid && chownCall(fd, static_cast<uid_t>(-1), old.st_gid) != 0;
  if (!change.ownerChanged && !change.groupChanged) return std::nullopt;
  change.oldOwner = OwnerName(old.st_uid);
  change.oldGroup = GroupName(old.st_gid);
  return change;
}

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, p, std::min<std::size_t>(n, std::size_t{1} << 30));
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    p += written;
    n -= static_cast<std::size_t>(written);
  }
}

}  // namespace

SafeSaveFile::SafeSaveFile(const QString& path) {
  // Saving through a symbolic link, or a chain of them, replaces the file at its end and keeps
  // the links.
  target_ = FinalTarget(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) Fail(EISDIR);
  // A file the user may not write is not replaced either, although its folder would allow it.
  if (exists && ::access(target_.c_str(), W_OK) != 0) Fail(errno);

  // A file without a name first: if the program dies before the end, nothing is left behind.
  const std::string folder = target_.substr(0, std::max<std::size_t>(target_.rfind('/'), 1));
  fd_ = OpenUnnamedFile(folder);
  anonymous_ = fd_ >= 0;
  if (!anonymous_) {
    // File systems without unnamed files take a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
    std::string pattern = SiblingName(target_, false);
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) Fail(errno);
    name_ = pattern;
  }
  if (exists) {
    try {
      ownership_ = KeepOwnership(fd_, existing);
    } catch (const SaveFailure&) {
      Discard();
      throw;
    }
  }
  if (exists || !anonymous_) {
    // Set-user-ID and set-group-ID would make the saved bytes a program that runs as someone
    // else: they are never passed on.
    mode_t mode = existing.st_mode & 0777;
    if (!exists) {
      mode = ::umask(0);
      ::umask(mode);
      mode = 0666 & ~mode;
    }
    if (::fchmod(fd_, mode) != 0) {
      const int error = errno;
      Discard();
      Fail(error);
    }
  }
}

SafeSaveFile::~SafeSaveFile() { Discard(); }

void SafeSaveFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!name_.empty()) ::unlink(name_.c_str());
  name_.clear();
}

void SafeSaveFile::Write(const char* data, std::size_t size) { WriteAll(fd_, data, size); }

std::optional<OwnershipChange> SafeSaveFile::Commit() {
  if (::fdatasync(fd_) != 0) Fail(errno);
  if (anonymous_) {
    for (int attempt = 0;; ++attempt) {
      const std::string name = SiblingName(target_, true);
      if (NameUnnamedFile(fd_, name)) {
        name_ = name;
        break;
      }
      if (errno != EEXIST || attempt == 100) Fail(errno);
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  if (::rename(name_.c_str(), target_.c_str()) != 0) Fail(errno);
  name_.clear();
  return ownership_;
}

std::optional<OwnershipChange> SaveFileAtomically(const QString& path,
                                                  std::span<const QByteArrayView> parts) {
  SafeSaveFile file(path);
  for (const QByteArrayView part : parts) {
    file.Write(part.data(), static_cast<std::size_t>(part.size()));
  }
  return file.Commit();
}

void SetSafeSaveChown(ChownCall call) { chownCall = call != nullptr ? call : ::fchown; }
