#pragma once
// Replacing a file so that it is never left half-written.

#include <QByteArrayView>
#include <QString>
#include <span>
#include <stdexcept>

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
