// The system's reasons in the user's words: each reason a save or a read can meet reads the
// same in Russian whether it comes as an error number or as the C library's (or Qt's) English
// text, and a reason without a text of its own is passed on as it came.

#include <gtest/gtest.h>
#include <locale.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "core/SystemReason.h"

namespace {

// The C library's own text for `error`, in English whatever the user's locale.
QString EnglishText(int error) {
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const QString text = QString::fromUtf8(strerror_l(error, c));
  freelocale(c);
  return text;
}

}  // namespace

TEST(SystemReason, EachKnownReasonReadsTheSameByNumberAndByText) {
  struct Case {
    int error;
    FileAccess access;
    const char* shown;
  };
  const Case cases[] = {
      {ENOSPC, FileAccess::Write, "на диске нет места"},
      {EDQUOT, FileAccess::Write, "место, отведённое вам на диске (квота), кончилось"},
      {EACCES, FileAccess::Write, "нет прав на запись"},
      {EACCES, FileAccess::Read, "нет прав на чтение"},
      {EACCES, FileAccess::Any, "нет прав доступа"},
      {EPERM, FileAccess::Write, "нет прав на запись"},
      {EPERM, FileAccess::Any, "система не разрешает это действие"},
      {EROFS, FileAccess::Write, "диск доступен только для чтения"},
      {ENOENT, FileAccess::Read, "нет такого файла или папки"},
      {ENOTDIR, FileAccess::Write, "часть пути к файлу — не папка, а файл"},
      {EISDIR, FileAccess::Write, "это папка, а не файл"},
      {ELOOP, FileAccess::Write,
       "слишком много символических ссылок подряд (возможно, они ссылаются по кругу)"},
      {ENAMETOOLONG, FileAccess::Write, "слишком длинное имя файла"},
      {EIO, FileAccess::Read, "ошибка ввода-вывода: диск или носитель, возможно, неисправен"},
      {EEXIST, FileAccess::Write, "такой файл уже есть"},
      {EFBIG, FileAccess::Write, "файл слишком большой"},
      {EMFILE, FileAccess::Read, "программа открыла слишком много файлов"},
      {ENOMEM, FileAccess::Any, "не хватает памяти"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    const QString shown = QString::fromUtf8(c.shown);
    EXPECT_EQ(SystemReason(c.error, c.access), shown);
    EXPECT_EQ(SystemReasonText(EnglishText(c.error), c.access), shown);
  }
}

TEST(SystemReason, QtsOwnTextOfAFailedOpenIsTranslatedToo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile missing(dir.filePath(QStringLiteral("missing.bmp")));
  ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
  EXPECT_EQ(SystemReasonText(missing.errorString(), FileAccess::Read),
            QStringLiteral("нет такого файла или папки"))
      << missing.errorString().toStdString();
}

TEST(SystemReason, AnUnknownReasonIsPassedOnAsItCame) {
  const int unknown = 4095;  // no error number of the system
  EXPECT_EQ(SystemReason(unknown), QString::fromLocal8Bit(std::strerror(unknown)));
  const QString texts[] = {
      QStringLiteral("The office refused the call"),
      QStringLiteral("Доступ запрещён"),  // already in the user's words (Qt's own translation)
      QString(),
  };
  for (const QString& text : texts) {
    EXPECT_EQ(SystemReasonText(text), text) << text.toStdString();
    EXPECT_EQ(SystemReasonText(text, FileAccess::Write), text) << text.toStdString();
  }
}
