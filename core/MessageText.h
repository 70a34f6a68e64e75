#pragma once
// Pieces of the messages the program shows.

#include <QDir>
#include <QString>
#include <stdexcept>
#include <string>
#include <utility>

// A file's name as messages show it: in the system's own form, in «» quotes.
inline QString QuotedPath(const QString& path) {
  return QStringLiteral("«") + QDir::toNativeSeparators(path) + QStringLiteral("»");
}

inline std::string QuotedPathUtf8(const QString& path) { return QuotedPath(path).toStdString(); }

// A failure whose message says what happened in the user's words, with what another program
// said about it (in its own words) as a detail to look at only if wanted.
class DetailedError : public std::runtime_error {
 public:
  DetailedError(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};
