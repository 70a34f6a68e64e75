#pragma once
// Replacing a file so that it is never left half-written.

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

// The system's reason a save failed, without the file name.
class SaveFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `parts` one after another into a new file in the folder of `path`, flushes it to the
// disk and only then puts it in the place of `path` in one step, keeping the permissions of the
// file it replaces. Any failure throws SaveFailure and leaves `path` as it was; so does a crash
// at any point, since until the last step the new file has no name.
void SaveFileAtomically(const QString& path, std::span<const QByteArrayView> parts);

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
  void Commit();

 private:
  // Closes and removes the new file unless it took the target's place.
  void Discard();

  std::string target_;
  std::string name_;  // the temporary name, once the file has one
  int fd_ = -1;
  bool anonymous_ = false;
};
