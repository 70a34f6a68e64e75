/*
 * Passes the error's texts to its base as UTF-8 and decodes what() back.
 */
#include "platform/spreadsheet/AutomationError.h"

AutomationError::AutomationError(const QString& message, const QString& detail)
    : DetailedError(message.toStdString(), detail.toStdString()) {}

QString AutomationError::message() const { return QString::fromStdString(what()); }
