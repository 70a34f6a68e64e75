/*
 * Turns a failed call's error number or English error text into a Russian reason for the user.
 * Both entry points search one constant table, by number or by text, and pass the row they find to
 * a shared helper that words permission errors by the kind of access refused. What the table does
 * not hold falls back to the system's own wording or to the caller's text. Nothing here is
 * modified after start-up.
 */
#include "core/SystemReason.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// One row serves both searches, so its number and English text must name the same error. The
// pointers refer to string literals, so rows own nothing.
struct Reason {
  int error;
  // Compared as a whole, ignoring case: a text that differs in wording finds no row.
  const char* system;  // the C library's and Qt's own English text
  // UTF-8, decoded only when the row is chosen.
  const char* shown;
};

// Qt's file errors (qt_error_string) use the C library's texts, so one table serves both.
constexpr Reason kReasons[] = {
    {ENOSPC, "No space left on device", "на диске нет места"},
    {EDQUOT, "Disk quota exceeded", "место, отведённое вам на диске (квота), кончилось"},
    {EACCES, "Permission denied", "нет прав доступа"},
    {EPERM, "Operation not permitted", "система не разрешает это действие"},
    {EROFS, "Read-only file system", "диск доступен только для чтения"},
    {ENOENT, "No such file or directory", "нет такого файла или папки"},
    {ENOTDIR, "Not a directory", "часть пути к файлу — не папка, а файл"},
    {EISDIR, "Is a directory", "это папка, а не файл"},
    {ELOOP, "Too many levels of symbolic links",
     "слишком много символических ссылок подряд (возможно, они ссылаются по кругу)"},
    {ENAMETOOLONG, "File name too long", "слишком длинное имя файла"},
    {EIO, "Input/output error", "ошибка ввода-вывода: диск или носитель, возможно, неисправен"},
    {EEXIST, "File exists", "такой файл уже есть"},
    {EMFILE, "Too many open files", "программа открыла слишком много файлов"},
    {ENFILE, "Too many open files in system", "в системе открыто слишком много файлов"},
    {EFBIG, "File too large", "файл слишком большой"},
    {ENOMEM, "Cannot allocate memory", "не хватает памяти"},
    {ETXTBSY, "Text file busy", "файл занят: это работающая программа"},
    {EBUSY, "Device or resource busy", "файл или устройство заняты"},
    {EXDEV, "Invalid cross-device link", "файлы находятся на разных дисках"},
    {ENOTEMPTY, "Directory not empty", "папка не пуста"},
    {EMLINK, "Too many links", "слишком много ссылок на файл"},
    {ESTALE, "Stale file handle", "файл на сетевом диске больше недоступен"},
    {ETIMEDOUT, "Connection timed out", "время ожидания ответа истекло"},
    {EAGAIN, "Resource temporarily unavailable", "ресурс временно недоступен"},
    {EINVAL, "Invalid argument", "недопустимое значение"},
    {ENODEV, "No such device", "нет такого устройства"},
    {ENXIO, "No such device or address", "устройство недоступно"},
    {ENOEXEC, "Exec format error", "файл не является программой для этой системы"},
    {EPIPE, "Broken pipe", "соединение разорвано"},
    {ECONNREFUSED, "Connection refused", "в соединении отказано"},
    {ECONNRESET, "Connection reset by peer", "соединение сброшено другой стороной"},
    {ENOTCONN, "Transport endpoint is not connected", "нет соединения"},
    {EINTR, "Interrupted system call", "действие прервано"},
    {ENOTSUP, "Operation not supported", "действие не поддерживается"},
    {EOVERFLOW, "Value too large for defined data type", "файл слишком большой для этого действия"},
    {ENOLCK, "No locks available", "файл не удаётся заблокировать"},
};

// Permissions read differently by what was refused.
QString Shown(const Reason& reason, FileAccess access) {
  // EACCES with Write gives "нет прав на запись", while ENOSPC with Write skips this block and
  // keeps its table text. With Any, both permission errors also keep their own rows' texts.
  if (reason.error == EACCES || reason.error == EPERM) {
    if (access == FileAccess::Read) return QStringLiteral("нет прав на чтение");
    if (access == FileAccess::Write) return QStringLiteral("нет прав на запись");
  }
  return QString::fromUtf8(reason.shown);
}

}  // namespace

QString SystemReason(int error, FileAccess access) {
  for (const Reason& reason : kReasons) {
    if (reason.error == error) return Shown(reason, access);
  }
  // strerror answers in the locale's encoding, hence the local 8-bit decoding; its buffer may be
  // reused by a later call, so the text is copied at once.
  return QString::fromLocal8Bit(std::strerror(error));
}

QString SystemReasonText(const QString& text, FileAccess access) {
  // Outer whitespace would defeat the whole-text comparison: "Permission denied\n" matches once
  // trimmed, but "open: Permission denied" still does not.
  const QString trimmed = text.trimmed();
  for (const Reason& reason : kReasons) {
    if (trimmed.compare(QLatin1String(reason.system), Qt::CaseInsensitive) == 0)
      return Shown(reason, access);
  }
  // Returns the untrimmed argument, so an unknown text keeps its outer whitespace.
  return text;
}
