#pragma once
// Where the program's own files are: beside the executable in a build folder, or in the
// folders of an installation, found relative to the executable's real place so that an
// installed program works from any prefix and any current folder.

#include <QString>

// The folder of the executable, with symbolic links resolved.
QString ProgramFolder();

// `name` beside the executable when it is there (a build folder); otherwise `name` in
// `installedFolder`, a folder given relative to the executable's folder (e.g.
// "../share/settlemark"). The installed place is returned even when the file is missing, so
// that a failure names where it was looked for.
QString ProgramFile(const QString& programFolder, const QString& name,
                    const QString& installedFolder);

// ProgramFile for the installed data (workbook, translations), the installed modules and the
// installed documents (the README the help window shows).
QString ProgramDataFile(const QString& name);
QString ProgramModuleFile(const QString& name);
QString ProgramDocFile(const QString& name);

// The exchange workbook the user may overwrite, given the shipped `workbook` as ProgramFile
// finds it. A workbook beside the executable in a folder the user may write (a build folder)
// is used in place. An installed one is not writable, and one copy shared by several users
// would mix their tables: it is copied into `userFolder` on first use, and the copy is used
// from then on. When the copy cannot be made the user's copy is still named, and opening it
// reports the failure.
QString UserExchangeWorkbook(const QString& programFolder, const QString& workbook,
                             const QString& userFolder);
