#pragma once
// Shared by the spreadsheet tests: a workbook folder of its own per test, office settings that
// keep every office profile inside it, a string-grid stand-in, and the check that no office
// process of ours is left behind.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <stdexcept>
#include <vector>

#include "platform/spreadsheet/SpreadsheetAutomation.h"
#include "platform/spreadsheet/SpreadsheetExchange.h"

#ifndef SETTLEMARK_UNO_MODULE_PATH
#error "SETTLEMARK_UNO_MODULE_PATH must name the built UNO module"
#endif
#ifndef SETTLEMARK_BLANK_WORKBOOK
#error "SETTLEMARK_BLANK_WORKBOOK must name the workbook the build made"
#endif

// A folder with a fresh copy of the empty exchange workbook, and the office profiles under it.
class WorkbookFolder {
 public:
  WorkbookFolder() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    if (!QFile::copy(QStringLiteral(SETTLEMARK_BLANK_WORKBOOK), workbook()))
      throw std::runtime_error("the blank workbook cannot be copied");
    QFile::setPermissions(workbook(), QFile::ReadOwner | QFile::WriteOwner);
  }
  QString path() const { return dir_.path(); }
  QString workbook() const { return dir_.filePath(QStringLiteral("1.xls")); }
  QString profiles() const { return dir_.filePath(QStringLiteral("profiles")); }
  QString lockFile() const { return dir_.filePath(QStringLiteral(".~lock.1.xls#")); }

  OfficeSettings settings() const {
    OfficeSettings s = OfficeSettings::defaults();
    s.modulePath = QStringLiteral(SETTLEMARK_UNO_MODULE_PATH);
    s.profileParent = profiles();
    s.startTimeoutMs = 60000;
    return s;
  }

  // Live processes whose command line names this folder: our offices and their watchdogs.
  QStringList officeProcesses() const {
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-af"), path()});
    pgrep.waitForFinished(10000);
    const QString out = QString::fromLocal8Bit(pgrep.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
  }
  // Profiles still on disk.
  QStringList leftProfiles() const {
    return QDir(profiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

 private:
  QTemporaryDir dir_;
};

// A grid with the string grid's rules, stricter than needed: row 0 is the header, at least
// one row, always fewer fixed rows than rows. The exchange reaches it through GridTable.
class MemoryGrid {
 public:
  MemoryGrid(int columns, const std::vector<QStringList>& rows) : columns_(columns) {
    cells_.push_back(QStringList(columns, QStringLiteral("title")));
    for (const QStringList& row : rows) {
      QStringList r = row;
      while (r.size() < columns_) r << QString();
      cells_.push_back(r);
    }
    fixedRows_ = cells_.size() > 1 ? 1 : 0;
  }
  int RowCount() const { return static_cast<int>(cells_.size()); }
  int FixedRows() const { return fixedRows_; }
  QString Cells(int column, int row) const {
    return cells_.at(static_cast<size_t>(row)).at(column);
  }
  void setRowCount(int rows) {
    if (rows < 1 || rows <= fixedRows_)
      throw std::logic_error("the row count must stay above the fixed rows");
    cells_.resize(static_cast<size_t>(rows), QStringList(columns_, QString()));
  }
  void setFixedRows(int rows) {
    if (rows < 0 || rows >= RowCount())
      throw std::logic_error("the fixed rows must be fewer than the rows");
    fixedRows_ = rows;
  }
  void setCells(int column, int row, const QString& text) {
    cells_.at(static_cast<size_t>(row))[column] = text;
  }
  // Data rows, without the header.
  std::vector<QStringList> rows() const { return {cells_.begin() + 1, cells_.end()}; }

 private:
  int columns_;
  int fixedRows_ = 0;
  std::vector<QStringList> cells_;
};

// A shell script at `path` that stands in for a program, such as an office that fails.
inline bool WriteScript(const QString& path, const QByteArray& body) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write("#!/bin/sh\n" + body);
  f.close();
  return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A row of `columns` texts, each naming its place and carrying Cyrillic letters.
inline QStringList SampleRow(int row, int columns) {
  QStringList r;
  for (int c = 0; c < columns; ++c) r << QStringLiteral("Ряд %1 столбец %2").arg(row).arg(c);
  return r;
}
