#include "SafeSave.h"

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

namespace {

[[noreturn]] void Fail(int error) { throw SaveFailure(std::generic_category().message(error)); }

// The descriptor of the new file and, once it has one, its temporary name; both go away unless
// the file took the target's place.
struct TempFile {
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
  }
  int fd = -1;
  std::string name;
};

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

void SaveFileAtomically(const QString& path, std::span<const QByteArrayView> parts) {
  const QFileInfo info(path);
  // Saving through a symbolic link replaces the file it points to and keeps the link.
  const std::string target =
      QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath())
          .toStdString();
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) Fail(EISDIR);
  // A file the user may not write is not replaced either, although its folder would allow it.
  if (exists && ::access(target.c_str(), W_OK) != 0) Fail(errno);

  TempFile temp;
  // A file without a name first: if the program dies before the end, nothing is left behind.
  const std::string folder = target.substr(0, std::max<std::size_t>(target.rfind('/'), 1));
  temp.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool anonymous = temp.fd >= 0;
  if (!anonymous) {
    // File systems without unnamed files take a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
    std::string pattern = SiblingName(target, false);
    temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (temp.fd < 0) Fail(errno);
    temp.name = pattern;
  }
  if (exists || !anonymous) {
    mode_t mode = existing.st_mode & 07777;
    if (!exists) {
      mode = ::umask(0);
      ::umask(mode);
      mode = 0666 & ~mode;
    }
    if (::fchmod(temp.fd, mode) != 0) Fail(errno);
  }

  for (const QByteArrayView part : parts) {
    WriteAll(temp.fd, part.data(), static_cast<std::size_t>(part.size()));
  }
  if (::fdatasync(temp.fd) != 0) Fail(errno);

  if (anonymous) {
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
    for (int attempt = 0;; ++attempt) {
      const std::string name = SiblingName(target, true);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp.name = name;
        break;
      }
      if (errno != EEXIST || attempt == 100) Fail(errno);
    }
  }
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) Fail(errno);
  if (::rename(temp.name.c_str(), target.c_str()) != 0) Fail(errno);
  temp.name.clear();
}
