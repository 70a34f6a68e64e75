#pragma once
// The system's reason for a failed file or process call, in words the user of the program
// reads: the window speaks Russian, the system and Qt speak English.

#include <QString>

// What the failed call was about, where the system's code alone does not tell: "no
// permission" reads differently for a file the program could not read and one it could not
// write.
enum class FileAccess { Any, Read, Write };

// The reason for the system's error number `error`, starting with a small letter so that it
// can follow a colon. A number without a text of its own gives the system's text.
QString SystemReason(int error, FileAccess access = FileAccess::Any);

// The same for a reason the system or Qt gave as text (strerror, QFile::errorString): a known
// English text becomes its Russian one, any other text is returned as it is.
QString SystemReasonText(const QString& text, FileAccess access = FileAccess::Any);
