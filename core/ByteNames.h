#pragma once
// File names given as bytes that are not UTF-8, such as names in a Windows code page from an
// archive. A QString cannot hold them, so each is reached through a symbolic link with a UTF-8
// name, in a folder of this run, whose target holds the name's own bytes: reading through the
// link reads that file, and the crash-safe save follows links to their end, so it writes the
// file of the name given and keeps it.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class ByteNames {
 public:
  ByteNames();
  ~ByteNames();
  ByteNames(const ByteNames&) = delete;
  ByteNames& operator=(const ByteNames&) = delete;

  // The name by which the file named `bytes` is to be opened and saved: the name itself when
  // it is UTF-8, else a link to it that lives as long as this object. The link's own name is
  // the given name as far as it can be read, so that messages still show it. Throws
  // std::runtime_error when no link can be made.
  QString PathFor(const QByteArray& bytes);

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  int links_ = 0;
};
