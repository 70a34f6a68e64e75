#pragma once
// The one error of the spreadsheet layer: anything from a missing module to a call the office
// refuses. The message says in the user's words what went wrong; what the office itself said,
// in its own words, is the detail.

#include <QString>

#include "core/MessageText.h"

class AutomationError : public DetailedError {
 public:
  explicit AutomationError(const QString& message, const QString& detail = QString());
  QString message() const;
};
