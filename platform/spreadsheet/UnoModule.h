#pragma once
// The UNO module as the layers that talk to an office load it.

#include <QString>

#include "platform/spreadsheet/AutomationError.h"
#include "platform/spreadsheet/UnoModuleInterface.h"

// The module at `path`, loaded once and kept for the life of the process. Throws
// AutomationError when it is missing, cannot be loaded or does not fit this program.
const SmUnoInterface* LoadUnoModule(const QString& path);

// The office's own message about a failed module call.
QString UnoStatusText(const SmUnoStatus& status);

// The error of a module call that failed while the program tried to `action` (said as in
// "не удалось сохранить книгу"), with the office's own message as its detail.
AutomationError OfficeCallError(const SmUnoStatus& status, const QString& action);
