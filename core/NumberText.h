#pragma once
// Numbers as the program shows and reads them: locale-free, "." as the decimal separator.

#include <QString>
#include <optional>
#include <string>
#include <string_view>

// Signed decimal, no grouping: 255, -1.
std::string IntToText(long long v);
// General form with 15 significant digits: 10, 2.5, 0.333333333333333, 1E-5, 1.5E20.
std::string RealToText(double v);

// The whole text as a signed decimal 32-bit integer; nullopt when it is not one.
std::optional<int> TextToInt(std::string_view text);
// The whole text as a finite decimal real with an optional exponent; nullopt otherwise.
std::optional<double> TextToReal(std::string_view text);

// QString conveniences for the window layers.
QString IntToQText(long long v);
QString RealToQText(double v);
// A derived quantity (a length, a share) rounded to a thousandth, as the report and the status
// bar show it; a value too large to round keeps its digits.
QString ThousandthsQText(double v);
std::optional<int> QTextToInt(const QString& text);
std::optional<double> QTextToReal(const QString& text);
