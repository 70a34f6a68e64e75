/*
 * Writes and checks the header of a copy of unsaved work, and finds copies whose lock is free. A
 * lock file beside each copy decides whether it may be offered: the search takes the lock first,
 * reads the header only then, and hands both to the caller. Checksums and stamps tell whether a
 * file on disk has changed since it was last looked at. Two further functions cut the picture out
 * of a project and put a picture in front of stored scene data, which makes it a project again.
 */
#include "core/RecoveryCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/CyclesFormat.h"
#include "core/LittleEndian.h"
#include "core/ProjectFormat.h"
#include "core/SystemReason.h"

namespace {

void PutU32(QByteArray& out, std::uint32_t v) {
  char b[4];
  le::PutU32(b, v);
  out.append(b, 4);
}
void PutU64(QByteArray& out, std::uint64_t v) {
  char b[8];
  le::PutU64(b, v);
  out.append(b, 8);
}
void PutText(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  PutU32(out, static_cast<std::uint32_t>(utf8.size()));
  out.append(utf8);
}

bool GetU64(le::Reader& r, std::uint64_t& v) {
  std::string_view b;
  if (!r.Bytes(8, b)) return false;
  v = le::GetU64(b.data());
  return true;
}
// The cast undoes the one made when writing, so negative values come back unchanged.
bool GetI64(le::Reader& r, std::int64_t& v) {
  std::uint64_t u = 0;
  if (!GetU64(r, u)) return false;
  v = static_cast<std::int64_t>(u);
  return true;
}
bool GetU32(le::Reader& r, std::uint32_t& v) {
  std::string_view b;
  if (!r.Bytes(4, b)) return false;
  v = le::GetU32(b.data());
  return true;
}
// A path of at most kRecoveryMaxPath bytes of UTF-8.
bool GetText(le::Reader& r, QString& text) {
  // The length is limited before any bytes are taken by it, so a damaged length field cannot ask
  // for a huge text.
  std::uint32_t n = 0;
  std::string_view b;
  if (!GetU32(r, n) || n > kRecoveryMaxPath || !r.Bytes(n, b)) return false;
  text = QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
  return true;
}

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
constexpr std::size_t kBlock = 32;

// Each step can be undone (the multipliers are odd), so two different inputs never give the same
// result; the shifts bring the high bits down to the low ones.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// Four lanes of eight bytes each per block, so that the loop is not held up by one chain of
// multiplications.
struct Lanes {
  // Different starting values keep the lanes apart even when all four are fed the same words.
  std::uint64_t v[4] = {1, 2, 3, 4};
  std::uint64_t total = 0;

  // Whole blocks of `bytes`; returns how many bytes it took.
  std::size_t Blocks(std::string_view bytes) {
    // Rounds down to whole blocks: of 70 bytes it takes 64 and leaves 6 to the caller. Input may
    // be split over several calls without changing the result, as long as each call but the last
    // brings a multiple of 32 bytes.
    const std::size_t n = bytes.size() / kBlock * kBlock;
    for (std::size_t at = 0; at < n; at += kBlock) {
      for (int i = 0; i < 4; ++i) {
        const std::uint64_t w = le::GetU64(bytes.data() + at + 8 * static_cast<std::size_t>(i));
        const std::uint64_t x = (v[i] ^ w) * kMul;
        // A multiplication carries changes only upwards; rotating by 31 brings the high bits down,
        // where the next round spreads them again.
        v[i] = (x << 31) | (x >> 33);
      }
    }
    total += n;
    return n;
  }
  // `tail` is what Blocks left over, less than 32 bytes. The full length goes in first, so inputs
  // that differ only in trailing zero bytes start from different values.
  std::uint64_t Finish(std::string_view tail) const {
    std::uint64_t h = Mix((total + tail.size()) * kMul);
    for (std::uint64_t lane : v) h = Mix(h ^ lane) * kMul;
    for (char c : tail) h = (h ^ static_cast<unsigned char>(c)) * kMul;
    return Mix(h);
  }
};

}  // namespace

// The fields must go out in the order ParseRecoveryHeader reads them. With both paths empty the
// header takes 81 bytes, which is then also the offset of the scene data.
QByteArray EncodeRecoveryHeader(const RecoveryHeader& header, std::uint64_t dataSize) {
  QByteArray out;
  out.append(kRecoveryMagic.data(), static_cast<qsizetype>(kRecoveryMagic.size()));
  PutU32(out, kRecoveryVersion);
  PutU64(out, static_cast<std::uint64_t>(header.pid));
  PutU64(out, header.instance);
  PutU64(out, static_cast<std::uint64_t>(header.lastChangeMs));
  PutU32(out, static_cast<std::uint32_t>(header.lines));
  PutU32(out, static_cast<std::uint32_t>(header.circles));
  PutU32(out, static_cast<std::uint32_t>(header.labels));
  out.append(static_cast<char>(header.picture));
  PutText(out, header.projectPath);
  PutText(out, header.picturePath);
  PutU64(out, static_cast<std::uint64_t>(header.pictureSize));
  PutU64(out, header.pictureHash);
  PutU64(out, dataSize);
  return out;
}

std::string ParseRecoveryHeader(std::string_view head, std::uint64_t fileSize, RecoveryHeader& out,
                                std::size_t& dataOffset) {
  le::Reader r(head);
  std::string_view magic;
  if (!r.Bytes(kRecoveryMagic.size(), magic) || magic != kRecoveryMagic) {
    return "это не копия несохранённой работы этой программы";
  }
  std::uint32_t version = 0;
  if (!GetU32(r, version)) return "она обрывается внутри заголовка";
  // Compared before any later field is read, so that a different layout is reported as another
  // version and not as damage.
  if (version != kRecoveryVersion) {
    return "её записала другая версия программы (формат " + std::to_string(version) + ")";
  }
  RecoveryHeader h;
  std::string_view kind;
  std::uint64_t dataSize = 0;
  if (!GetI64(r, h.pid) || !GetU64(r, h.instance) || !GetI64(r, h.lastChangeMs) ||
      !r.I32(h.lines) || !r.I32(h.circles) || !r.I32(h.labels) || !r.Bytes(1, kind)) {
    return "она обрывается внутри заголовка";
  }
  if (h.lines < 0 || h.circles < 0 || h.labels < 0) return "число фигур в ней отрицательно";
  // Compared as unsigned: where char is signed, a byte of 0xFF would be -1 and pass the upper
  // limit.
  const auto picture = static_cast<unsigned char>(kind[0]);
  if (picture > static_cast<unsigned char>(RecoveryPicture::Copied)) {
    return "вид её картинки неизвестен";
  }
  h.picture = static_cast<RecoveryPicture>(picture);
  if (!GetText(r, h.projectPath) || !GetText(r, h.picturePath) || !GetI64(r, h.pictureSize) ||
      !GetU64(r, h.pictureHash) || !GetU64(r, dataSize)) {
    return "её заголовок повреждён или обрывается";
  }
  const std::size_t offset = head.size() - r.remaining();
  // The first test keeps the subtraction from wrapping around. A header of 81 bytes announcing 75
  // bytes of data needs a file of exactly 156; one byte more or less is refused.
  if (fileSize < offset || fileSize - offset != dataSize) {
    return "её длина не сходится с заголовком: копия обрезана или повреждена";
  }
  out = std::move(h);
  dataOffset = offset;
  return {};
}

std::uint64_t QuickHash64(std::string_view bytes) {
  Lanes lanes;
  const std::size_t taken = lanes.Blocks(bytes);
  return lanes.Finish(bytes.substr(taken));
}

// Gives the same hash as QuickHash64 over the whole content, because full blocks are fed in file
// order and just the last, shorter piece goes to Finish.
std::optional<FileChecksum> ChecksumOfFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  Lanes lanes;
  // 1 MiB is a multiple of the 32-byte block, so a full buffer is used up entirely and `held`
  // returns to 0. Otherwise a later read could be asked for 0 bytes and its answer taken for the
  // end of the file.
  QByteArray buffer(qsizetype{1} << 20, Qt::Uninitialized);
  qsizetype held = 0;
  for (;;) {
    const qint64 got = f.read(buffer.data() + held, buffer.size() - held);
    if (got < 0) return std::nullopt;
    held += static_cast<qsizetype>(got);
    // Short reads are gathered until the buffer is full; a read of 0 bytes is the end, and what is
    // held by then is still hashed before the loop ends.
    if (got == 0 || held == buffer.size()) {
      const std::size_t taken =
          lanes.Blocks(std::string_view(buffer.constData(), static_cast<std::size_t>(held)));
      // Less than a block is left over, moved to the front.
      std::memmove(buffer.data(), buffer.constData() + taken,
                   static_cast<std::size_t>(held) - taken);
      held -= static_cast<qsizetype>(taken);
      if (got == 0) break;
    }
  }
  FileChecksum sum;
  // `total` counts whole blocks only, so the leftover is added: 100 bytes are 96 + 4.
  sum.size = static_cast<std::int64_t>(lanes.total) + held;
  sum.hash = lanes.Finish(std::string_view(buffer.constData(), static_cast<std::size_t>(held)));
  return sum;
}

// Any failure of stat gives the default stamp, so a missing file and one that cannot be reached
// compare equal.
FileStamp StampOfFile(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  FileStamp s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  s.inode = st.st_ino;
  s.device = st.st_dev;
  return s;
}

// The tail alone is not enough to cut: the scene block must parse too. A picture that merely ends
// like a project is therefore returned whole.
QByteArray PicturePartOfFile(const QByteArray& file) {
  const std::string_view bytes(file.constData(), static_cast<std::size_t>(file.size()));
  const std::optional<std::int32_t> offset = FindProjectTail(bytes);
  SceneBlock block;
  if (!offset || !ParseSceneBlock(bytes, *offset, block).empty()) return file;
  return file.left(static_cast<qsizetype>(FindCyclesExtension(bytes, *offset).pictureEnd));
}

QByteArray JoinPictureAndSceneData(const QByteArray& picturePart, const QByteArray& sceneData) {
  const std::string_view data(sceneData.constData(), static_cast<std::size_t>(sceneData.size()));
  const std::optional<std::int32_t> offset = FindProjectTail(data);
  if (!offset) return {};
  // The stored offset counts from the start of the scene data, so the picture's length is added:
  // offset 60 behind a picture of 1000 bytes becomes 1060. The sum is made in 64 bits, so that the
  // limit can be tested before narrowing.
  const std::int64_t moved = std::int64_t{*offset} + picturePart.size();
  if (moved > std::numeric_limits<std::int32_t>::max()) return {};
  QByteArray joined = picturePart + sceneData;
  // The offset is the first field of the tail, 15 bytes before the end; the mark behind it stays
  // as it is.
  le::PutI32(joined.data() + joined.size() - static_cast<qsizetype>(kProjectTailSize),
             static_cast<std::int32_t>(moved));
  return joined;
}

QString RecoveryFolder() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    base = QDir::homePath() + QStringLiteral("/.local/state");
  }
  return base + QStringLiteral("/settlemark");
}

// The mode is set on a folder that already existed as well, and only on the last one of the path;
// parents made on the way keep their default mode.
bool MakeRecoveryFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

RecoveryLock::~RecoveryLock() { Release(); }

// The source is left with -1, so the descriptor is closed once, by the new owner.
RecoveryLock::RecoveryLock(RecoveryLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

RecoveryLock& RecoveryLock::operator=(RecoveryLock&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose the lock.
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

std::optional<RecoveryLock> RecoveryLock::Take(const QString& lockPath) {
  // O_CLOEXEC keeps the descriptor out of programs started from this one, which would otherwise go
  // on holding the lock after it ends. O_NOFOLLOW makes the open fail when the lock's name is a
  // symbolic link.
  const int fd = ::open(QFile::encodeName(lockPath).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  // flock belongs to this open file: a second open of the same file in this process is refused
  // like another process, so a program never offers its own copies either.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  RecoveryLock lock;
  lock.fd_ = fd;
  lock.path_ = lockPath;
  return lock;
}

void RecoveryLock::RemoveAndRelease() {
  // Removed while the lock is still held: once it is released, another program could take it, and
  // the removal would then pull the file away from its new holder.
  if (fd_ >= 0) QFile::remove(path_);
  Release();
}

// Closing the descriptor is what lets the flock go; the file itself stays. A second call does
// nothing.
void RecoveryLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

QString RecoveryLockPath(const QString& copyPath) { return copyPath + QStringLiteral(".lock"); }

// The instance is padded to 16 hex digits: process 4321 with instance 255 gives
// recovery-4321-00000000000000ff.smr. FindLeftCopies searches for this pattern, so the two must
// change together; the lock files end in .lock and do not match it.
QString NewRecoveryCopyPath(const QString& folder, std::int64_t pid, std::uint64_t instance) {
  return folder +
         QStringLiteral("/recovery-%1-%2.smr").arg(pid).arg(instance, 16, 16, QLatin1Char('0'));
}

std::vector<LeftCopy> FindLeftCopies(const QString& folder) {
  std::vector<LeftCopy> found;
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral("recovery-*.smr")}, QDir::Files | QDir::Hidden);
  for (const QFileInfo& info : files) {
    // Take makes a missing lock file, so a copy whose lock file is gone is listed as well.
    std::optional<RecoveryLock> lock = RecoveryLock::Take(RecoveryLockPath(info.filePath()));
    if (!lock) continue;  // a running program keeps it
    LeftCopy copy;
    copy.path = info.filePath();
    copy.lock = std::move(*lock);
    QFile f(copy.path);
    if (!f.open(QIODevice::ReadOnly)) {
      copy.damage = "её не удаётся прочитать: " +
                    SystemReasonText(f.errorString(), FileAccess::Read).toStdString();
    } else {
      // Reads no more than the longest possible header, however large the scene data is; the size
      // of the file is passed separately for the length check.
      const QByteArray head = f.read(static_cast<qint64>(kRecoveryMaxHeader));
      std::size_t dataOffset = 0;
      copy.damage = ParseRecoveryHeader(
          std::string_view(head.constData(), static_cast<std::size_t>(head.size())),
          static_cast<std::uint64_t>(f.size()), copy.header, dataOffset);
    }
    // Damaged copies are listed too, with `damage` saying why. Their header keeps its defaults, so
    // with a time of 0 they sort behind the copies with a real time.
    found.push_back(std::move(copy));
  }
  std::stable_sort(found.begin(), found.end(), [](const LeftCopy& a, const LeftCopy& b) {
    return a.header.lastChangeMs > b.header.lastChangeMs;
  });
  return found;
}
