#pragma once
// The monitoring report: the plan with its checked figures, the limits, and tables of the
// values with what exceeds, laid out on A4 pages. The same document goes to a PDF file and to
// a printer.

#include <QDate>
#include <QImage>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/Figures.h"
#include "core/PointMarks.h"
#include "core/SafeSave.h"

class Scene;
class QPagedPaintDevice;

// The report could not be made or written; the message says why (and names the file).
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One table row: its cell texts and, when the value falls in a band, the band's colour.
struct ReportRow {
  QStringList cells;
  std::optional<TColor> band;
};

struct ReportTable {
  QString title;
  QStringList headers;
  std::vector<ReportRow> rows;
};

// One band of the legend: its colour, its name and the range it covers, in numbers.
struct ReportBand {
  TColor colour = 0;
  QString name;
  QString range;
};

// Everything the report says, taken from the scene alone.
struct ReportContent {
  QString title;
  QStringList header;
  QString pointsLegendTitle;
  std::vector<ReportBand> pointsLegend;
  QString linesLegendTitle;
  std::vector<ReportBand> linesLegend;
  // The rows of both tables that reach orange or red, points first.
  QString exceedTitle;
  std::vector<ReportTable> exceed;
  ReportTable points;
  ReportTable lines;
  // The points' numbers on the plan.
  std::vector<PointMark> marks;
  // The measurement cycles, when the project has any.
  struct History {
    QStringList cycles;  // their dates, "2026-02-01", in order
    std::vector<std::int32_t> days;
    struct Point {
      QString number;
      std::vector<double> values;  // one per cycle, kNotSet where not measured
      QString change;
      QString rate;  // with a mark when it reaches the rate limit
      std::optional<TColor> band;
    };
    std::vector<Point> points;
    double limit = 0;
  };
  std::optional<History> history;
};

// The band names as the report writes them.
QString ReportBandName(TColor band);

ReportContent BuildReportContent(const Scene& s, const QString& projectName, const QDate& date);

// The plan drawn at the picture's own resolution, and whether it goes into the document as
// JPEG (for JPEG plans) or losslessly.
struct ReportPlan {
  QImage image;
  bool jpeg = false;
};

// A4 with margins, landscape when the plan is wider than tall.
QPageLayout ReportPageLayout(const QSize& planSize);

// Paints the whole report on `device` in its current page layout, starting on its current
// page. Throws ReportError when the device cannot be painted on.
void PaintReport(QPagedPaintDevice& device, const ReportContent& content, const ReportPlan& plan);

// Writes the report as a PDF. An existing file is replaced only by a complete new one; throws
// ReportError naming the file and the reason, and the file is then untouched. Returns what
// could not be kept of the old file's owner and group.
std::optional<OwnershipChange> WriteReportPdf(const QString& path, const ReportContent& content,
                                              const ReportPlan& plan);
