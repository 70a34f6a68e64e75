#pragma once
// The one error of the spreadsheet layer: anything from a missing module to a call the office
// refuses.

#include <QString>
#include <stdexcept>

class AutomationError : public std::runtime_error {
 public:
  explicit AutomationError(const QString& message);
  QString message() const;
};
