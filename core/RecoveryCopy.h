#pragma once
// The recovery copy of work not saved to its project: where the copies live, their bytes, and
// the locks that tell the copies of a running program from those it left behind.
//
//   0   8 bytes "SMRECOV1"
//   8   uint32 version (1)
//   12  int64 process id, uint64 instance id (random) of the program that wrote it
//   28  int64 time of the last change, milliseconds since 1970 UTC
//   36  int32 lines, int32 circles, int32 labels
//   48  uint8 picture: 0 none, 1 a file on disk holds it, 2 its bytes are in the scene data
//   49  uint32 P, P bytes UTF-8 the project's path (empty: none)
//       uint32 Q, Q bytes UTF-8 the picture file's path, int64 its size, uint64 its checksum
//       uint64 S, the length of the scene data, which fills the rest of the file
//   then the scene data: a project file (ProjectFormat.h) whose picture part is the picture's
//   bytes (2) or empty (0, 1), with cycles and tail as a saved project has them.
// Everything little-endian, no padding.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kRecoveryMagic = "SMRECOV1";
inline constexpr std::uint32_t kRecoveryVersion = 1;
// Paths longer than this are no path this program wrote.
inline constexpr std::uint32_t kRecoveryMaxPath = 64 * 1024;
// The most bytes a header can take.
inline constexpr std::size_t kRecoveryMaxHeader =
    8 + 4 + 8 + 8 + 8 + 12 + 1 + 4 + kRecoveryMaxPath + 4 + kRecoveryMaxPath + 8 + 8 + 8;

enum class RecoveryPicture : std::uint8_t { None = 0, Referred = 1, Copied = 2 };

struct RecoveryHeader {
  std::int64_t pid = 0;
  std::uint64_t instance = 0;
  std::int64_t lastChangeMs = 0;
  std::int32_t lines = 0;
  std::int32_t circles = 0;
  std::int32_t labels = 0;
  RecoveryPicture picture = RecoveryPicture::None;
  QString projectPath;
  QString picturePath;
  std::int64_t pictureSize = 0;
  std::uint64_t pictureHash = 0;

  std::int64_t FigureCount() const { return std::int64_t{lines} + circles + labels; }
};

// The header for `dataSize` bytes of scene data behind it.
QByteArray EncodeRecoveryHeader(const RecoveryHeader& header, std::uint64_t dataSize);

// Parses the header at the start of `head` (the first bytes of a file of `fileSize` bytes) and
// checks that the scene data it announces fills the rest of the file exactly. Returns an empty
// string and sets `out` and `dataOffset` on success; otherwise why the file is no recovery copy
// this program can read.
std::string ParseRecoveryHeader(std::string_view head, std::uint64_t fileSize, RecoveryHeader& out,
                                std::size_t& dataOffset);

// A quick 64-bit checksum of bytes, to tell whether a picture file is still the one a copy
// refers to (no proof against anyone forging it).
std::uint64_t QuickHash64(std::string_view bytes);

// The checksum and size of a whole file, read in pieces; none when it cannot be read.
struct FileChecksum {
  std::int64_t size = 0;
  std::uint64_t hash = 0;
};
std::optional<FileChecksum> ChecksumOfFile(const QString& path);

// What tells one version of a file from another without reading it: a save by this program or
// any other replaces the file (a new inode) or at least changes its size or time.
struct FileStamp {
  bool exists = false;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOfFile(const QString& path);

// The picture part of a file that holds a picture: the bytes before the cycles and scene of a
// project, or the whole file.
QByteArray PicturePartOfFile(const QByteArray& file);

// A project's bytes: `picturePart`, then the scene data of a copy whose picture part is empty,
// with its tail moved to name the block behind the picture. Empty when `sceneData` has no
// tail or the whole would not fit a project.
QByteArray JoinPictureAndSceneData(const QByteArray& picturePart, const QByteArray& sceneData);

// The user's folder of recovery copies: $XDG_STATE_HOME/settlemark, or
// ~/.local/state/settlemark when that is not set to an absolute path.
QString RecoveryFolder();
// Makes the folder, readable by this user only; false when it cannot be made.
bool MakeRecoveryFolder(const QString& folder);

// An exclusive lock on a file beside a copy, held while the program that wrote the copy runs;
// the system lets it go when the process ends, however it ends.
class RecoveryLock {
 public:
  RecoveryLock() = default;
  ~RecoveryLock();
  RecoveryLock(RecoveryLock&& other) noexcept;
  RecoveryLock& operator=(RecoveryLock&& other) noexcept;
  RecoveryLock(const RecoveryLock&) = delete;
  RecoveryLock& operator=(const RecoveryLock&) = delete;

  // Takes the lock of `lockPath`, making the file when needed; none when another process (or
  // another lock of this one) holds it, or it cannot be made.
  static std::optional<RecoveryLock> Take(const QString& lockPath);
  bool held() const { return fd_ >= 0; }
  // Removes the lock file, then lets the lock go.
  void RemoveAndRelease();
  void Release();

 private:
  int fd_ = -1;
  QString path_;
};

// The lock file of a copy.
QString RecoveryLockPath(const QString& copyPath);
// A new copy's name in `folder`, with the process id and a random instance id.
QString NewRecoveryCopyPath(const QString& folder, std::int64_t pid, std::uint64_t instance);

// A copy that no running program holds. Its lock is held by whoever listed it, until let go.
struct LeftCopy {
  QString path;
  RecoveryHeader header;
  // Why the copy cannot be read; empty when its header reads.
  std::string damage;
  RecoveryLock lock;
};
// Every copy in `folder` whose lock could be taken, the newest first.
std::vector<LeftCopy> FindLeftCopies(const QString& folder);
