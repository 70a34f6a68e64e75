/*
 * Wraps the optional results of QTextToInt and QTextToReal, turning an empty one into a
 * ConversionError whose UTF-8 message quotes the rejected text.
 */
#include "platform/widgets/Conversion.h"

#include "core/NumberText.h"

int StrToInt(const QString& text) {
  if (const auto v = QTextToInt(text)) return *v;
  throw ConversionError(
      QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}

double StrToFloat(const QString& text) {
  if (const auto v = QTextToReal(text)) return *v;
  throw ConversionError(
      QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
}
