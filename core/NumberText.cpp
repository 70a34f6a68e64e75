/*
 * Turns integers and reals into text and back without the locale, on top of std::to_chars and
 * std::from_chars. The std::string functions do the work; the QString ones convert and pass it on,
 * refusing non-ASCII characters on the way in. Parsing takes the whole text or nothing: blanks,
 * trailing characters and out-of-range values give nullopt.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `t` has the shape [+-]digits[.digits][(e|E)[+-]digits] with at least one mantissa
// digit. from_chars alone would also take "inf", "nan" and hexadecimal forms.
bool LooksLikeReal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Digits before and after the point share one count, so "5." and ".5" pass while "." and "+"
  // fail. "1e" fails further down for want of exponent digits.
  std::size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == t.size();
}

// from_chars refuses a leading plus, so it is taken off first. Only one goes: "++5" still fails.
std::string_view WithoutPlus(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  return t;
}

std::optional<std::string> AsciiOf(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (QChar ch : text) {
    // Past this check one UTF-16 unit is exactly one char; digits of other scripts are refused.
    if (ch.unicode() > 0x7F) return std::nullopt;
    out.push_back(static_cast<char>(ch.unicode()));
  }
  return out;
}

}  // namespace

std::string IntToText(long long v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string RealToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0.0) return "0";  // also -0
  char buf[64];
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". The general form switches to
  // an exponent from 1e15 up and below 1e-4, so 1e15 ends as "1E15".
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);
  // "1.5e+20" -> "1.5E20", "1e-05" -> "1E-5".
  std::string out(text.substr(0, e));
  out += 'E';
  std::string_view exp = text.substr(e + 1);
  if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
    if (exp.front() == '-') out += '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  out += exp;
  return out;
}

std::optional<int> TextToInt(std::string_view text) {
  std::string_view t = WithoutPlus(text);
  if (t.empty() || (t.front() != '-' && !IsDigit(t.front()))) return std::nullopt;
  if (t.front() == '-' && text.front() == '+') return std::nullopt;  // "+-5"
  int value = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), value, 10);
  // from_chars stops at the first character it cannot use, so "12a" is caught by the end check;
  // 2147483648 is caught by the error code.
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<double> TextToReal(std::string_view text) {
  if (!LooksLikeReal(text)) return std::nullopt;
  std::string_view t = WithoutPlus(text);
  double value = 0.0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

QString IntToQText(long long v) { return QString::fromStdString(IntToText(v)); }

QString RealToQText(double v) { return QString::fromStdString(RealToText(v)); }

QString ThousandthsQText(double v) {
  // 2.34567 becomes 2346 / 1000 = 2.346. Near the top of the double range v * 1000 overflows to
  // infinity, and v is then shown unrounded.
  const double r = std::round(v * 1000) / 1000;
  return RealToQText(std::isfinite(r) ? r : v);
}

std::optional<int> QTextToInt(const QString& text) {
  auto ascii = AsciiOf(text);
  if (!ascii) return std::nullopt;
  return TextToInt(*ascii);
}

std::optional<double> QTextToReal(const QString& text) {
  auto ascii = AsciiOf(text);
  if (!ascii) return std::nullopt;
  return TextToReal(*ascii);
}
