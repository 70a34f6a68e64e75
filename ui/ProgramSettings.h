#pragma once
// The program's own settings, kept for the user and never in a project file: choices the
// windows remember from one run to the next.

#include <QSettings>
#include <memory>

std::unique_ptr<QSettings> ProgramSettings();
