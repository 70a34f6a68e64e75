// The recovery copy's bytes, checksum, joining with a picture, and locks.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LittleEndian.h"
#include "core/ProjectFile.h"
#include "core/RecoveryCopy.h"
#include "core/Scene.h"

namespace {

// The view points into `b` without copying, so the array must outlive it. It carries the size, so
// zero bytes inside binary data don't end it early.
std::string_view View(const QByteArray& b) {
  return std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
}

// The values exercise the encoding: paths with non-Latin letters and a space, a time and a picture
// size too big for 32 bits, and a hash with its top bit set. The three counts add up to 3 + 1000 +
// 7 = 1010, the figure total that other tests expect.
RecoveryHeader SampleHeader() {
  RecoveryHeader h;
  h.pid = 4242;
  h.instance = 0x0123456789ABCDEFULL;
  h.lastChangeMs = 1'800'000'000'123;
  h.lines = 3;
  h.circles = 1000;
  h.labels = 7;
  h.picture = RecoveryPicture::Referred;
  h.projectPath = QStringLiteral("/дом/план проекта.bmp");
  h.picturePath = QStringLiteral("/дом/план проекта.bmp");
  h.pictureSize = 123456789012;
  h.pictureHash = 0xFEDCBA9876543210ULL;
  return h;
}

// The header is told the length of the data that follows it, which is what lets the parser notice
// a cut or lengthened file.
QByteArray Copy(const RecoveryHeader& h, const QByteArray& data) {
  return EncodeRecoveryHeader(h, static_cast<std::uint64_t>(data.size())) + data;
}

}  // namespace

TEST(RecoveryCopy, HeaderRoundTripsEveryField) {
  const RecoveryHeader h = SampleHeader();
  const QByteArray file = Copy(h, QByteArray("scene data"));
  RecoveryHeader back;
  std::size_t offset = 0;
  // The parser returns a reason for refusal, so an empty string means success; the header and the
  // start of the data come back through the last two arguments.
  ASSERT_EQ(ParseRecoveryHeader(View(file), static_cast<std::uint64_t>(file.size()), back, offset),
            "");
  EXPECT_EQ(back.pid, h.pid);
  EXPECT_EQ(back.instance, h.instance);
  EXPECT_EQ(back.lastChangeMs, h.lastChangeMs);
  EXPECT_EQ(back.FigureCount(), 1010);
  EXPECT_EQ(back.picture, h.picture);
  EXPECT_EQ(back.projectPath, h.projectPath);
  EXPECT_EQ(back.picturePath, h.picturePath);
  EXPECT_EQ(back.pictureSize, h.pictureSize);
  EXPECT_EQ(back.pictureHash, h.pictureHash);
  EXPECT_EQ(file.mid(static_cast<qsizetype>(offset)), QByteArray("scene data"));
}

TEST(RecoveryCopy, EveryCutAndEveryExtraByteIsRefused) {
  const QByteArray file = Copy(SampleHeader(), QByteArray(50, 'd'));
  // Runs from the empty file to one lacking just its last byte, so cuts fall inside the header as
  // well as inside the 50 data bytes.
  for (qsizetype n = 0; n < file.size(); ++n) {
    const QByteArray cut = file.left(n);
    RecoveryHeader h;
    std::size_t offset = 0;
    EXPECT_NE(ParseRecoveryHeader(View(cut), static_cast<std::uint64_t>(n), h, offset), "") << n;
  }
  // The header promises 50 data bytes and 51 follow, so trailing bytes are refused, not ignored.
  const QByteArray longer = file + 'x';
  RecoveryHeader h;
  std::size_t offset = 0;
  EXPECT_NE(ParseRecoveryHeader(View(longer), static_cast<std::uint64_t>(longer.size()), h, offset),
            "");
}

TEST(RecoveryCopy, ForeignOrHostileHeadersAreRefusedWithAReason) {
  const QByteArray good = Copy(SampleHeader(), QByteArray(8, 'd'));
  struct Case {
    const char* name;
    std::size_t at;
    QByteArray bytes;
    const char* reason;
  };
  // `at` is a byte offset into the encoded header, so a change of its layout must be followed
  // here. The version is little-endian: 02 00 00 00 reads as 2, the number quoted in the reason.
  // Byte arrays holding zeros are given their length, since a plain literal would end at the first
  // zero.
  const std::vector<Case> cases{
      {"magic", 0, "GIF89a", "это не копия несохранённой работы"},
      {"version", 8, QByteArray("\x02\0\0\0", 4), "другая версия программы (формат 2)"},
      {"negative count", 36, QByteArray("\xff\xff\xff\xff", 4), "отрицательно"},
      {"picture kind", 48, QByteArray("\x07", 1), "вид её картинки неизвестен"},
      // A path that claims 4 GiB: refused before anything is sized by it.
      {"path length", 49, QByteArray("\xff\xff\xff\xff", 4), "повреждён"},
  };
  for (const Case& c : cases) {
    QByteArray file = good;
    // As many bytes are replaced as are put in, so the file keeps its length and the refusal must
    // come from the altered field.
    file.replace(static_cast<qsizetype>(c.at), c.bytes.size(), c.bytes);
    RecoveryHeader h;
    std::size_t offset = 0;
    const std::string why =
        ParseRecoveryHeader(View(file), static_cast<std::uint64_t>(file.size()), h, offset);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
}

TEST(RecoveryCopy, ChecksumOfAFileIsThatOfItsBytesAndSeesOneChangedByte) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("f"));
  // The sizes lie at and on both sides of 32 bytes and 1 MiB, where mistakes in handling a short
  // remainder would show; 0 covers the empty file.
  for (qsizetype size : {0, 1, 31, 32, 33, 100, (1 << 20) - 1, 1 << 20, (1 << 20) + 33}) {
    QByteArray bytes(size, Qt::Uninitialized);
    // 131 is odd, so the pattern (7, 138, 13, ...) takes all 256 byte values before it repeats.
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closing flushes the buffered bytes, which must be on file before the checksum reads it by
    // path.
    f.close();
    const std::optional<FileChecksum> sum = ChecksumOfFile(path);
    ASSERT_TRUE(sum) << size;
    EXPECT_EQ(sum->size, size);
    EXPECT_EQ(sum->hash, QuickHash64(View(bytes))) << size;
    if (size > 0) {
      QByteArray changed = bytes;
      // Flips the lowest bit of the middle byte, index 16 for 33 bytes; an empty array has no byte
      // to flip, hence the check above.
      changed[size / 2] = static_cast<char>(changed[size / 2] ^ 1);
      EXPECT_NE(QuickHash64(View(changed)), QuickHash64(View(bytes))) << size;
    }
  }
  // A missing file gives no checksum at all, unlike an empty file, which gives one with size 0.
  EXPECT_FALSE(ChecksumOfFile(dir.filePath(QStringLiteral("none"))));
}

TEST(RecoveryCopy, PictureAndSceneDataJoinToTheProjectAsSaved) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Scene scene;
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(0x336699);
  scene.picture->AssignBitmap(image);
  scene.AddLine({1, 2, 30, 20, 2, 255, 0.5, 0.25});
  scene.AddCircle({5, 6, 3, 255, 1.5});
  scene.AddLabel({7, 8, "label", 8, 0});
  scene.cycles.kept = true;
  const QString path = dir.filePath(QStringLiteral("p.bmp"));
  scene.WriteProjectFile(path);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray saved = f.readAll();
  const QByteArray data = ProjectSceneData(0, scene.Data());
  const QByteArray part = PicturePartOfFile(saved);
  // Shows that something was really cut off; otherwise the part could be the whole file.
  EXPECT_LT(part.size(), saved.size());
  // Compared byte for byte: a recovered project must equal what an ordinary save writes.
  EXPECT_EQ(JoinPictureAndSceneData(part, data), saved);
  // A plain picture is its own picture part; data without a tail joins to nothing.
  EXPECT_EQ(PicturePartOfFile(QByteArray("BMxyz")), QByteArray("BMxyz"));
  EXPECT_TRUE(JoinPictureAndSceneData(part, QByteArray("no tail")).isEmpty());
}

TEST(RecoveryCopy, ALockIsHeldUntilLetGoAndHidesItsCopy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString copy = NewRecoveryCopyPath(dir.path(), 12, 34);
  QFile f(copy);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Copy(SampleHeader(), QByteArray(4, 'd')));
  f.close();
  std::optional<RecoveryLock> held = RecoveryLock::Take(RecoveryLockPath(copy));
  ASSERT_TRUE(held);
  // The second attempt comes from the same process, so the lock must also exclude its own holder;
  // POSIX record locks, owned per process, would be granted again here.
  EXPECT_FALSE(RecoveryLock::Take(RecoveryLockPath(copy)));
  EXPECT_TRUE(FindLeftCopies(dir.path()).empty());
  held->Release();
  std::vector<LeftCopy> left = FindLeftCopies(dir.path());
  ASSERT_EQ(left.size(), 1u);
  // The data are just four letters 'd', so listing a copy as undamaged says nothing about whether
  // its scene data can be read.
  EXPECT_EQ(left[0].damage, "");
  EXPECT_EQ(left[0].header.FigureCount(), 1010);
  // Listed, it is held by the lister.
  EXPECT_FALSE(RecoveryLock::Take(RecoveryLockPath(copy)));
}

TEST(RecoveryCopy, TheFolderIsTheUsersStateFolder) {
  const QByteArray old = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/somewhere/state");
  // These checks are EXPECT, not ASSERT, so a failure still reaches the restoring of the variable
  // below.
  EXPECT_EQ(RecoveryFolder(), QStringLiteral("/somewhere/state/settlemark"));
  // A relative path is not used; the default under the home folder takes its place.
  qputenv("XDG_STATE_HOME", "relative");
  EXPECT_EQ(RecoveryFolder(), QDir::homePath() + QStringLiteral("/.local/state/settlemark"));
  // A null array means the variable was unset, an empty one that it was set to nothing; the two
  // are restored differently because later tests share this environment.
  if (old.isNull()) {
    qunsetenv("XDG_STATE_HOME");
  } else {
    qputenv("XDG_STATE_HOME", old);
  }
}

TEST(RecoveryCopy, TheLockOfAKilledProgramIsStale) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString lockPath = RecoveryLockPath(NewRecoveryCopyPath(dir.path(), 1, 2));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::optional<RecoveryLock> lock = RecoveryLock::Take(lockPath);
    const char held = lock ? 'y' : 'n';
    // The byte tells the parent that the attempt to lock is over. `_exit` skips the test runner's
    // exit handlers and buffers inherited through the fork.
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    // `pause` returns after a handled signal, hence the loop. The child never leaves this scope,
    // so its lock is not released by a destructor.
    for (;;) ::pause();
  }
  char held = 0;
  // Blocks until the child has reported, so the next attempt can't run ahead of the child's.
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'y');
  EXPECT_FALSE(RecoveryLock::Take(lockPath));
  ::kill(child, SIGKILL);
  // `kill` only sends the signal; waiting makes sure the child is gone, and its open files closed,
  // before the lock is tried again.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL can't be caught, so the child had no chance to clean up, and still the lock is free.
  EXPECT_TRUE(RecoveryLock::Take(lockPath));
}
