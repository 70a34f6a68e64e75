#include "ui/ProgramSettings.h"

std::unique_ptr<QSettings> ProgramSettings() {
  // An INI file of the user's configuration folder (~/.config/settlemark/settlemark.ini),
  // whatever the platform's native store.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("settlemark"), QStringLiteral("settlemark"));
}
