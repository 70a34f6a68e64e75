#pragma once
// Text to number conversions that fail loudly, for the settings fields: the failure reaches
// the application's error box with messages that name the text.

#include <QString>
#include <stdexcept>

class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole text as a signed decimal integer; ConversionError
// "'<text>' is not a valid integer value" otherwise.
int StrToInt(const QString& text);
// The whole text as a decimal real with "." as separator; ConversionError
// "'<text>' is not a valid floating point value" otherwise.
double StrToFloat(const QString& text);
