#pragma once
// Replacing a file so that it is never left half-written.

#include <sys/types.h>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

// The system's reason a save failed, in the user's words (SystemReason.h), without the file
// name.
class SaveFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a save could not keep of the file it replaced: the new file belongs to the user who
// saved it, and to that user's group where the old group was not one of that user's. The names
// are the old owner's and group's (their numbers where the system has no name for them).
struct OwnershipChange {
  bool ownerChanged = false;
  bool groupChanged = false;
  std::string oldOwner;
  std::string oldGroup;
};

// Writes `parts` one after another into a new file in the folder of `path`, flushes it to the
// disk and only then puts it in the place of `path` in one step. The new file takes the
// permissions (never set-user-ID or set-group-ID) and, where the system lets this user, the
// owner and group of the file it replaces; what it could not take is returned. A `path` that
// is a symbolic link, or a chain of them, is followed to its end, and the links stay. Any
// failure throws SaveFailure and leaves `path` as it was; so does a crash at any point, since
// until the last step the new file has no name.
std::optional<OwnershipChange> SaveFileAtomically(const QString& path,
                                                  std::span<const QByteArrayView> parts);

// The call that hands the new file to the old file's owner and group; tests put one in its
// place that refuses as the system refuses users other than root.
using ChownCall = int (*)(int fd, uid_t owner, gid_t group);
void SetSafeSaveChown(ChownCall call);

// The same save for writers that produce their bytes piece by piece: the new file is opened
// beside `path` at construction, takes what Write gives it, and puts itself in the place of
// `path` at Commit. Destroyed without a Commit, it leaves nothing behind and `path` as it was.
// Every failure throws SaveFailure.
class SafeSaveFile {
 public:
  explicit SafeSaveFile(const QString& path);
  ~SafeSaveFile();
  SafeSaveFile(const SafeSaveFile&) = delete;
  SafeSaveFile& operator=(const SafeSaveFile&) = delete;

  void Write(const char* data, std::size_t size);
  // Returns what could not be kept of the replaced file's owner and group.
  std::optional<OwnershipChange> Commit();

 private:
  // Closes and removes the new file unless it took the target's place.
  void Discard();

  std::string target_;
  std::optional<OwnershipChange> ownership_;
  std::string name_;  // the temporary name, once the file has one
  int fd_ = -1;
  bool anonymous_ = false;
};
