/*
 * Turns two-column text into one settlement per plan point. The first line that is not blank fixes
 * the separator for the whole text and may be a header. After that each line is judged alone: one
 * that fails a check adds a problem and leaves the values as they were, so the result holds the
 * good lines even when others were refused.
 */
#include "core/CycleImport.h"

#include <QStringList>
#include <cmath>
#include <optional>

#include "core/Figures.h"
#include "core/NumberText.h"

namespace {

QChar DetectSeparator(const QStringList& lines) {
  for (const QString& line : lines) {
    if (line.trimmed().isEmpty()) continue;
    // Tried first, so "1;2,5" splits at the semicolon and its comma is left as a decimal mark.
    if (line.contains(QLatin1Char(';'))) return QLatin1Char(';');
    if (line.contains(QLatin1Char('\t'))) return QLatin1Char('\t');
    return QLatin1Char(',');
  }
  return QLatin1Char(';');
}

std::optional<long long> PointNumber(const QString& field) {
  bool ok = false;
  const long long n = field.toLongLong(&ok);
  return ok ? std::optional<long long>(n) : std::nullopt;
}

}  // namespace

CycleImport ParseCycleCsv(const std::string& text, std::size_t circleCount) {
  CycleImport out;
  out.values.assign(circleCount, kNotSet);
  QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // A mark left in place would stick to the first field and make a numeric first line pass for a
  // header.
  if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
  const QStringList lines = all.split(QLatin1Char('\n'));
  const QChar separator = DetectSeparator(lines);
  std::vector<bool> seen(circleCount, false);
  bool first = true;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty()) continue;
    const QString where = QStringLiteral("строка %1: ").arg(i + 1);
    QStringList fields = line.split(separator);
    for (QString& f : fields) f = f.trimmed();
    while (fields.size() > 2 && fields.back().isEmpty()) fields.removeLast();
    const std::optional<long long> number =
        fields.isEmpty() ? std::nullopt : PointNumber(fields[0]);
    // A first line whose first field is no number is the header.
    const bool header = first && !number;
    first = false;
    if (header) continue;
    // With a comma as separator "3,1,5" has three fields and is refused: its decimal comma cannot
    // be told from the separator.
    if (fields.size() != 2) {
      out.problems.push_back(where + QStringLiteral("нужны номер точки и осадка"));
      continue;
    }
    if (!number) {
      out.problems.push_back(where + QStringLiteral("«%1» — не номер точки").arg(fields[0]));
      continue;
    }
    QString valueText = fields[1];
    if (separator != QLatin1Char(',')) valueText.replace(QLatin1Char(','), QLatin1Char('.'));
    const std::optional<double> value = QTextToReal(valueText);
    if (!value || !std::isfinite(*value)) {
      out.problems.push_back(where + QStringLiteral("«%1» — не число").arg(fields[1]));
      continue;
    }
    // Testing for less than 1 first keeps the unsigned cast from turning a negative number into a
    // huge one.
    if (*number < 1 || static_cast<unsigned long long>(*number) > circleCount) {
      out.problems.push_back(where + QStringLiteral("точки %1 на плане нет").arg(*number));
      continue;
    }
    const auto index = static_cast<std::size_t>(*number - 1);
    if (seen[index]) {
      out.problems.push_back(where + QStringLiteral("точка %1 уже была выше").arg(*number));
      continue;
    }
    // Set only after every check: a refused "5;abc" does not block a later "5;1.2", but an
    // accepted value is never replaced.
    seen[index] = true;
    out.values[index] = *value;
    ++out.taken;
  }
  return out;
}
