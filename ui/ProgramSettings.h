#pragma once
// The program's own settings, kept for the user and never in a project file: choices the
// windows remember from one run to the next.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

std::unique_ptr<QSettings> ProgramSettings();

// The projects and pictures last opened or saved, newest first, at most kMaxRecentFiles.
constexpr int kMaxRecentFiles = 10;
// `list` with `path` first: taken out where it was, and the oldest dropped beyond the limit.
// Names are compared as absolute paths, so one file reached by two spellings is listed once.
QStringList WithRecentFile(QStringList list, const QString& path);
// The list as the settings hold it, cleaned of empty and repeated names and cut to the limit.
QStringList RecentFiles();
// Puts `path` first in the remembered list; read afresh first, so that what another running
// copy of the program remembered meanwhile is kept.
void RememberRecentFile(const QString& path);
// Takes `path` out of the remembered list.
void ForgetRecentFile(const QString& path);
void ForgetRecentFiles();
