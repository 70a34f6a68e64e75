/*
 * Keeps the message as UTF-8 in std::runtime_error, and message() decodes what() back.
 */
#include "platform/spreadsheet/AutomationError.h"

AutomationError::AutomationError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString AutomationError::message() const { return QString::fromStdString(what()); }
