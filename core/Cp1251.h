#pragma once
// Label texts are single-byte Windows-1251 in the scene and in project files.

#include <QString>
#include <string>
#include <string_view>

QString Cp1251ToQString(std::string_view bytes);
// Characters without a Windows-1251 form become '?'.
std::string QStringToCp1251(const QString& text);
