#pragma once
// Whole-file reading for the readers that parse a file from memory.

#include <QByteArray>
#include <QString>

// Reads every byte of the file into `bytes`. On failure returns false and sets `error` to the
// system's reason.
bool ReadWholeFile(const QString& path, QByteArray& bytes, QString& error);
