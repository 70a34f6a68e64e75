#pragma once
// The UNO module as the layers that talk to an office load it.

#include <QString>

#include "platform/spreadsheet/UnoModuleInterface.h"

// The module at `path`, loaded once and kept for the life of the process. Throws
// AutomationError when it is missing, cannot be loaded or does not fit this program.
const SmUnoInterface* LoadUnoModule(const QString& path);

// The message of a failed module call.
QString UnoStatusText(const SmUnoStatus& status);
