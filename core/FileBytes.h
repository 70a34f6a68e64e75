#pragma once
// Whole-file reading for the readers that parse a file from memory.

#include <QByteArray>
#include <QFile>
#include <QString>

// Reads every byte of the file into `bytes`. On failure returns false and sets `error` to the
// system's reason.
bool ReadWholeFile(const QString& path, QByteArray& bytes, QString& error);

// For readers that look at a few parts of a large file: `bytes` becomes a view of the file's
// contents mapped into memory, valid while `file` stays open (copied from the file when it
// cannot be mapped). On failure returns false and sets `error` to the system's reason
// in the user's words.
bool MapWholeFile(QFile& file, QByteArray& bytes, QString& error);
