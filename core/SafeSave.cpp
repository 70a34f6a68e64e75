#include "core/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/Os.h"

namespace {

[[noreturn]] void Fail(int error) { throw SaveFailure(std::generic_category().message(error)); }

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
  const QFileInfo info(path);
  // Saving through a symbolic link replaces the file it points to and keeps the link.
  target_ = QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath())
                .toStdString();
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
  if (exists || !anonymous_) {
    mode_t mode = existing.st_mode & 07777;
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

void SafeSaveFile::Commit() {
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
}

void SaveFileAtomically(const QString& path, std::span<const QByteArrayView> parts) {
  SafeSaveFile file(path);
  for (const QByteArrayView part : parts) {
    file.Write(part.data(), static_cast<std::size_t>(part.size()));
  }
  file.Commit();
}
