/*
 * Turns a scene into a report in two stages: a pure data stage fills ReportContent with ready
 * texts and band colours, and a painting stage lays that content out on a paged device. The
 * painting functions share one Pages object whose y is the current height in device units; each
 * starts at y, leaves it below what it drew, and asks for room or a new page first where it needs
 * one. The page layout has to be set before painting starts, because Pages reads the page size
 * once. For a PDF the whole document is built in memory and handed to the atomic save only when
 * complete.
 */
#include "core/Report.h"

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <numeric>
#include <string>

#include "core/Checks.h"
#include "core/MessageText.h"
#include "core/NumberText.h"
#include "core/SafeSave.h"
#include "core/Scene.h"

namespace {

// Stands in a cell for a missing value, an unknown band or a share that cannot be computed.
const QString kDash = QStringLiteral("—");

// kNotSet is a sentinel matched by exact equality, so it has to reach this point unscaled and
// unrounded.
QString Value(double v) { return v == kNotSet ? kDash : RealToQText(v); }

// Derived quantities are shown to a thousandth; the measured ones keep every digit the tables
// show, so that the report reads like the tables it came from.
QString Rounded(double v) { return ThousandthsQText(v); }

// The share of the limit; none when there is no value or no positive limit to share.
QString Share(std::optional<double> v, double limit) {
  // Written as a negated comparison so that a NaN limit is refused along with zero and negative
  // ones.
  if (!v || !(limit > 0)) return kDash;
  const double share = *v / limit;
  // A tiny limit can push the quotient to infinity, which is shown as a dash. A value of 15
  // against a limit of 50 gives 0.3.
  return std::isfinite(share) ? Rounded(share) : kDash;
}

QString Point(int x, int y) { return QStringLiteral("(%1, %2)").arg(IntToQText(x), IntToQText(y)); }

// The ranges are half-open and meet without gaps: with a limit of 50 the cuts are 16.5, 33 and 50,
// so 33 itself is orange and 50 is red. These are texts only. The rows get their colour from
// BandColour, so the two factors have to agree with it.
std::vector<ReportBand> Bands(double limit, const QString& v) {
  const QString low = RealToQText(0.33 * limit);
  const QString high = RealToQText(0.66 * limit);
  const QString top = RealToQText(limit);
  return {
      {kBandGreen, ReportBandName(kBandGreen), v + QStringLiteral(" < ") + low},
      {kBandYellow, ReportBandName(kBandYellow),
       low + QStringLiteral(" ≤ ") + v + QStringLiteral(" < ") + high},
      {kBandOrange, ReportBandName(kBandOrange),
       high + QStringLiteral(" ≤ ") + v + QStringLiteral(" < ") + top},
      {kBandRed, ReportBandName(kBandRed), v + QStringLiteral(" ≥ ") + top},
  };
}

// Appends the band's name as the last cell, so callers pass one cell fewer than the table has
// headers. DrawRow relies on that place when it puts the swatch in the last column.
ReportRow Row(QStringList cells, std::optional<TColor> band) {
  cells << (band ? ReportBandName(*band) : kDash);
  return {std::move(cells), band};
}

// An empty band compares unequal to both colours, so a row without a value does not count as
// exceeding.
bool Exceeds(const ReportRow& row) { return row.band == kBandOrange || row.band == kBandRed; }

// ---- Painting -------------------------------------------------------------------------------

constexpr double kTitlePoints = 14;
constexpr double kSectionPoints = 11;
constexpr double kBodyPoints = 9;
constexpr double kMarkPoints = 7;
// The floor for shrinking a wide table in DrawTable.
constexpr double kMinTablePoints = 4;
// Beyond this many plan pixels to an inch of paper neither a printer nor a reader zooming in
// gains anything, while the PDF engine's compression of a 12000 x 9000 bitmap plan at full size
// takes many seconds: a larger plan is embedded at this density.
constexpr double kMaxPlanPixelsPerInch = 600;

// TColor keeps red in the lowest byte and blue in the third: 0x00A5FF becomes red 255, green 165,
// blue 0.
QColor Colour(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QFont Font(double points, bool bold = false) {
  QFont f;
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// A pen that goes down the pages: everything is placed at the current height and moves it on.
class Pages {
 public:
  // The unit is device dots to a typographic point: at 1200 dpi it is 16.67, so Pt(6) is 100. The
  // size is read here once, so the device's layout must not change while this object is in use,
  // and both references must outlive it.
  Pages(QPagedPaintDevice& device, QPainter& painter)
      : device_(device),
        painter_(painter),
        unit_(device.logicalDpiY() / 72.0),
        width_(device.width()),
        height_(device.height()) {}

  double Pt(double points) const { return points * unit_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  // Top of the free area of the current page, in device units growing downwards. The drawing
  // functions also set it directly.
  double y = 0;

  // Measured against the report's device; metrics of the screen would give widths that do not
  // match the page's units.
  QFontMetricsF Metrics(const QFont& font) const { return QFontMetricsF(font, &device_); }

  // The painter stays active across the page break; only the height starts over.
  void NewPage() {
    if (!device_.newPage()) throw ReportError("не удаётся начать новую страницу");
    y = 0;
  }
  // Starts a new page unless `height` still fits on this one below the current height.
  void Room(double height) {
    // On an untouched page nothing is gained by another one, so a block taller than a page starts
    // here instead of leaving a blank page behind.
    if (y > 0 && y + height > height_) NewPage();
  }

  // One line of text at (x, y), moving down by its line spacing.
  void Line(double x, const QFont& font, const QString& text) {
    const QFontMetricsF m = Metrics(font);
    painter_.setFont(font);
    painter_.setPen(Qt::black);
    // drawText places the baseline, so the ascent is added to make y the top of the line.
    painter_.drawText(QPointF(x, y + m.ascent()), text);
    y += m.lineSpacing();
  }

  void Swatch(const QRectF& box, TColor colour) {
    painter_.setPen(QPen(Qt::black, Pt(0.4)));
    painter_.setBrush(Colour(colour));
    painter_.drawRect(box);
    // A brush left set would fill the rectangles drawn later: the frame around the plan would
    // cover the picture, and table cells would take the colour of the last swatch.
    painter_.setBrush(Qt::NoBrush);
  }

  QPainter& painter() { return painter_; }

 private:
  QPagedPaintDevice& device_;
  QPainter& painter_;
  double unit_;
  double width_;
  double height_;
};

// A block of lines at the top of page 1: the header, or a legend whose lines carry swatches.
struct Block {
  // May be empty; Draw then takes up no line for it.
  QString title;
  QStringList lines;
  std::vector<TColor> swatches;  // one a line, or none

  double Width(const Pages& pg) const {
    const QFontMetricsF body = pg.Metrics(Font(kBodyPoints));
    double w = pg.Metrics(Font(kBodyPoints, true)).horizontalAdvance(title);
    // Has to equal the indent in Draw, or DrawHeader would place the next block by a wrong width.
    const double indent = swatches.empty() ? 0 : body.ascent() + pg.Pt(4);
    for (const QString& line : lines) w = std::max(w, indent + body.horizontalAdvance(line));
    return w;
  }

  void Draw(Pages& pg, double x) const {
    const QFont body = Font(kBodyPoints);
    const QFontMetricsF m = pg.Metrics(body);
    if (!title.isEmpty()) pg.Line(x, Font(kBodyPoints, true), title);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      double indent = 0;
      if (!swatches.empty()) {
        const double side = m.ascent() * 0.9;
        // Drawn before the text, because Line moves y on. The square is centred on the height of
        // the line.
        pg.Swatch(QRectF(x, pg.y + (m.height() - side) / 2, side, side),
                  swatches[static_cast<std::size_t>(i)]);
        indent = m.ascent() + pg.Pt(4);
      }
      pg.Line(x + indent, body, lines[i]);
    }
  }
};

// Adds a line and a swatch together for each band, which keeps the two lists equal in length as
// Draw's indexing needs.
Block Legend(const QString& title, const std::vector<ReportBand>& bands) {
  Block b{title, {}, {}};
  for (const ReportBand& band : bands) {
    b.lines << band.name + QStringLiteral(": ") + band.range;
    b.swatches.push_back(band.colour);
  }
  return b;
}

void DrawHeader(Pages& pg, const ReportContent& c) {
  pg.Line(0, Font(kTitlePoints, true), c.title);
  pg.y += pg.Pt(4);
  // The header and the two legends side by side as far as the width allows, the rest below.
  const Block blocks[] = {{QString(), c.header, {}},
                          Legend(c.pointsLegendTitle, c.pointsLegend),
                          Legend(c.linesLegendTitle, c.linesLegend)};
  const double gap = pg.Pt(18);
  double x = 0;
  double top = pg.y;
  double bottom = pg.y;
  // Flows the blocks like words. On a page 500 wide with a gap of 18, widths 200 and 180 start at
  // 0 and 218; a third of 160 would end at 576, so it wraps to the left edge below the tallest
  // block so far.
  for (const Block& b : blocks) {
    const double w = b.Width(pg);
    // The first block of a row is placed even when it is wider than the page, since wrapping would
    // not help it.
    if (x > 0 && x + w > pg.Width()) {
      x = 0;
      top = bottom + pg.Pt(6);
    }
    // Draw moved y down for the previous block, so each neighbour goes back to the top of the row.
    pg.y = top;
    b.Draw(pg, x);
    bottom = std::max(bottom, pg.y);
    x += w + gap;
  }
  pg.y = bottom + pg.Pt(8);
}

// Fills what the header left of the current page and starts no page of its own. Without a picture,
// or without height left, it draws nothing and leaves y alone.
void DrawPlan(Pages& pg, const ReportContent& c, const ReportPlan& plan) {
  const QImage& image = plan.image;
  const double availableHeight = pg.Height() - pg.y;
  if (image.isNull() || availableHeight <= 0) return;
  // The smaller ratio lets the whole plan fit with its proportions kept: a 2000 x 1000 image in a
  // 1000 x 1500 area gets 0.5 and becomes 1000 x 500. A small plan is enlarged in the same way.
  const double scale =
      std::min(pg.Width() / image.width(), availableHeight / static_cast<double>(image.height()));
  const QRectF target((pg.Width() - image.width() * scale) / 2, pg.y, image.width() * scale,
                      image.height() * scale);
  QPainter& p = pg.painter();
  p.save();
  // Without the hint the PDF engine compresses pictures as JPEG; a bitmap plan stays exact.
  p.setRenderHint(QPainter::LosslessImageRendering, !plan.jpeg);
  // Pt(72) is one inch in device units. Checking the height alone is enough, because one scale
  // serves both directions.
  const double inches = target.height() / pg.Pt(72);
  if (image.height() > inches * kMaxPlanPixelsPerInch) {
    // A 12000 x 9000 plan printed 5 inches high is cut to 4000 x 3000. The lower bound of 1 keeps
    // a very thin plan from getting an empty size.
    const QSize fewer = image.size().scaled(
        std::max(1, static_cast<int>(target.width() / pg.Pt(72) * kMaxPlanPixelsPerInch)),
        std::max(1, static_cast<int>(inches * kMaxPlanPixelsPerInch)), Qt::KeepAspectRatio);
    p.drawImage(target, image.scaled(fewer, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  } else {
    p.drawImage(target, image);
  }
  // Keeps marks near the edge from spilling over the header or the margin. The clip is lifted by
  // restore before the frame is drawn, so the frame keeps its full line width.
  p.setClipRect(target);
  const QFont font = Font(kMarkPoints, true);
  // The marks use the scale of the full-size plan, which stays right even when the embedded
  // picture has fewer pixels.
  DrawPointMarks(p, c.marks,
                 {target.topLeft(), scale, scale, target, font, pg.Metrics(font), pg.Pt(1), false});
  p.restore();
  p.setPen(QPen(Qt::black, pg.Pt(0.5)));
  p.drawRect(target);
  pg.y = target.bottom();
}

// Column widths of `t` in `font`, each wide enough for its widest text; the band column has
// room for its swatch.
std::vector<double> ColumnWidths(Pages& pg, const ReportTable& t, const QFont& font) {
  const QFontMetricsF m = pg.Metrics(font);
  QFont headerFont = font;
  headerFont.setBold(true);
  const QFontMetricsF header = pg.Metrics(headerFont);
  std::vector<double> widths;
  for (qsizetype col = 0; col < t.headers.size(); ++col) {
    double w = header.horizontalAdvance(t.headers[col]);
    for (const ReportRow& row : t.rows) {
      // A row may have fewer cells than there are headers; DrawRow leaves the remaining ones
      // blank.
      if (col < row.cells.size()) w = std::max(w, m.horizontalAdvance(row.cells[col]));
    }
    if (col + 1 == t.headers.size()) w += m.ascent() + pg.Pt(3);
    widths.push_back(w + pg.Pt(6));
  }
  return widths;
}

// Draws one row at the current height without checking that it fits; DrawTable does that first.
void DrawRow(Pages& pg, const std::vector<double>& widths, const QStringList& cells,
             std::optional<TColor> band, const QFont& font, double height, bool heading) {
  QPainter& p = pg.painter();
  double x = 0;
  const double total = std::accumulate(widths.begin(), widths.end(), 0.0);
  // The shading goes first so that the cell borders and texts lie on top of it.
  if (heading) p.fillRect(QRectF(0, pg.y, total, height), QColor(230, 230, 230));
  p.setFont(font);
  const QFontMetricsF m = pg.Metrics(font);
  for (std::size_t col = 0; col < widths.size(); ++col) {
    QRectF cell(x, pg.y, widths[col], height);
    p.setPen(QPen(Qt::black, pg.Pt(0.4)));
    p.drawRect(cell);
    QRectF text = cell.adjusted(pg.Pt(3), 0, -pg.Pt(3), 0);
    if (!heading && band && col + 1 == widths.size()) {
      const double side = m.ascent() * 0.8;
      pg.Swatch(QRectF(text.left(), cell.center().y() - side / 2, side, side), *band);
      text.setLeft(text.left() + side + pg.Pt(3));
    }
    p.setPen(Qt::black);
    if (static_cast<qsizetype>(col) < cells.size()) {
      p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, cells[col]);
    }
    x += widths[col];
  }
  pg.y += height;
}

// Fits the table to the page by shrinking its font: a natural width of 1200 on a page 800 wide
// turns 9 points into 6. The columns are then measured again, since their padding does not shrink
// with the font.
void DrawTable(Pages& pg, const ReportTable& t) {
  double points = kBodyPoints;
  std::vector<double> widths = ColumnWidths(pg, t, Font(points));
  const double natural = std::accumulate(widths.begin(), widths.end(), 0.0);
  if (natural > pg.Width()) {
    points = std::max(kMinTablePoints, points * pg.Width() / natural);
    widths = ColumnWidths(pg, t, Font(points));
  }
  const QFont font = Font(points);
  QFont headingFont = font;
  headingFont.setBold(true);
  const double height = pg.Metrics(font).height() + pg.Pt(4);
  const QFont titleFont = Font(kBodyPoints + 1, true);

  // The title never stays alone at the foot of a page.
  pg.Room(pg.Metrics(titleFont).lineSpacing() + 2 * height);
  pg.Line(0, titleFont, t.title);
  if (t.rows.empty()) {
    pg.Line(0, Font(kBodyPoints), QStringLiteral("нет"));
    pg.y += pg.Pt(8);
    return;
  }
  DrawRow(pg, widths, t.headers, std::nullopt, headingFont, height, true);
  for (const ReportRow& row : t.rows) {
    // The heading row is repeated on each further page, so the columns stay readable there.
    if (pg.y + height > pg.Height()) {
      pg.NewPage();
      DrawRow(pg, widths, t.headers, std::nullopt, headingFont, height, true);
    }
    DrawRow(pg, widths, row.cells, row.band, font, height, false);
  }
  pg.y += pg.Pt(10);
}

// The history table with the last cycles that fit the page's width.
ReportTable HistoryTable(Pages& pg, const ReportContent::History& h) {
  const QFontMetricsF m = pg.Metrics(Font(kBodyPoints));
  // Sample texts stand for the widest expected cells, including a rate with its limit mark, so the
  // count of cycles does not depend on the data.
  const double cycleWidth = m.horizontalAdvance(QStringLiteral("2026-12-31")) + pg.Pt(8);
  const double fixed = m.horizontalAdvance(QStringLiteral("Скорость в сутки — предел")) +
                       m.horizontalAdvance(QStringLiteral("Изменение")) +
                       m.horizontalAdvance(QStringLiteral("000")) + pg.Pt(24);
  // At least one cycle is kept. The bound also stops a negative quotient from being converted to
  // an unsigned count. With room for 7 of 10 cycles, first becomes 3 and the title says 7 of 10.
  const auto fit = static_cast<std::size_t>(std::max(1.0, (pg.Width() - fixed) / cycleWidth));
  const std::size_t n = static_cast<std::size_t>(h.cycles.size());
  const std::size_t first = n > fit ? n - fit : 0;
  ReportTable t;
  t.title =
      first == 0
          ? QStringLiteral("История осадок")
          : QStringLiteral("История осадок (последние %1 циклов из %2)").arg(n - first).arg(n);
  t.headers << QStringLiteral("№");
  for (std::size_t k = first; k < n; ++k) t.headers << h.cycles[static_cast<qsizetype>(k)];
  t.headers << QStringLiteral("Изменение") << QStringLiteral("Скорость в сутки");
  for (const auto& p : h.points) {
    QStringList cells{p.number};
    // Indexes the values by cycle, so each point needs as many values as there are cycles.
    for (std::size_t k = first; k < n; ++k) cells << Value(p.values[k]);
    cells << p.change << p.rate;
    // Built without Row, so no band name is added; DrawRow puts the swatch in the last column,
    // beside the rate.
    t.rows.push_back({cells, p.band});
  }
  return t;
}

// Settlement against date of one point, with the allowed settlement as a dashed red line.
void DrawHistoryChart(Pages& pg, const ReportContent::History& h,
                      const ReportContent::History::Point& p) {
  const QFont font = Font(kBodyPoints);
  const double height = pg.Pt(120);
  const double title = pg.Metrics(font).lineSpacing();
  pg.Room(title + height + pg.Pt(10));
  pg.Line(0, Font(kBodyPoints, true), QStringLiteral("Точка %1").arg(p.number));
  // The 40 points on the left hold the labels of the highest and lowest value.
  const QRectF box(pg.Pt(40), pg.y, pg.Width() - pg.Pt(50), height - title);
  // Both ends start at the limit, so its dashed line lies inside the box whatever the values are.
  double low = h.limit;
  double high = h.limit;
  for (const double v : p.values) {
    if (v == kNotSet || !std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // Equal ends would make the scale below divide by zero.
  if (high - low < 1e-9) high = low + 1;
  // Needs at least one day, since the iterators are dereferenced. The end is kept a day or more
  // after the start, so a single date does not divide by zero and falls on the left edge.
  const std::int32_t d0 = *std::min_element(h.days.begin(), h.days.end());
  const std::int32_t d1 = std::max(*std::max_element(h.days.begin(), h.days.end()), d0 + 1);
  // Maps linearly, with larger values higher up: between 20 and 60, a value of 30 lies a quarter
  // of the way from the bottom.
  const auto at = [&](std::int32_t day, double v) {
    return QPointF(box.left() + box.width() * (day - d0) / (d1 - d0),
                   box.bottom() - box.height() * (v - low) / (high - low));
  };
  QPainter& painter = pg.painter();
  painter.save();
  painter.setPen(QPen(Qt::black, pg.Pt(0.5)));
  painter.drawRect(box);
  painter.setFont(font);
  painter.drawText(QPointF(0, box.top() + title / 2), RealToQText(high));
  painter.drawText(QPointF(0, box.bottom()), RealToQText(low));
  QPen limitPen(Qt::red, pg.Pt(1), Qt::DashLine);
  painter.setPen(limitPen);
  painter.drawLine(QPointF(box.left(), at(d0, h.limit).y()),
                   QPointF(box.right(), at(d0, h.limit).y()));
  painter.setPen(QPen(Colour(p.band.value_or(0)), pg.Pt(1.5)));
  std::optional<QPointF> last;
  for (std::size_t k = 0; k < p.values.size(); ++k) {
    // A skipped cycle leaves last as it was, so the line bridges the gap: 10, not set, 14 joins
    // the first and third dates directly.
    if (p.values[k] == kNotSet || !std::isfinite(p.values[k])) continue;
    const QPointF here = at(h.days[k], p.values[k]);
    if (last) painter.drawLine(*last, here);
    painter.drawEllipse(here, pg.Pt(1.5), pg.Pt(1.5));
    last = here;
  }
  painter.restore();
  // Line has already moved past the title, so only the box and the spacing are added.
  pg.y += height - title + pg.Pt(10);
}

}  // namespace

QString ReportBandName(TColor band) {
  switch (band) {
    case kBandGreen:
      return QStringLiteral("зелёная");
    case kBandYellow:
      return QStringLiteral("жёлтая");
    case kBandOrange:
      return QStringLiteral("оранжевая");
    case kBandRed:
      return QStringLiteral("красная");
    default:
      return kDash;
  }
}

// Needs no device or painter: numbers become texts here, and the painting stage only measures and
// places them.
ReportContent BuildReportContent(const Scene& s, const QString& projectName, const QDate& date) {
  ReportContent c;
  c.title = QStringLiteral("Отчёт о наблюдениях за осадками");
  c.header << QStringLiteral("Проект: ") + projectName
           << QStringLiteral("Дата: ") + date.toString(QStringLiteral("dd.MM.yyyy"))
           << QStringLiteral("Максимальные допустимые осадки: ") + RealToQText(s.maxSettlement)
           << QStringLiteral("Максимальная разность осадок: ") + RealToQText(s.maxSettlementDiff)
           << QStringLiteral("Длина одного пикселя плана: ") + RealToQText(s.unitLength)
           << QStringLiteral("Масштабная линейка (100 пикселей): ") +
                  RealToQText(s.unitLength * 100);
  c.pointsLegendTitle =
      QStringLiteral("Зоны точек, предел осадки L = ") + RealToQText(s.maxSettlement);
  c.pointsLegend = Bands(s.maxSettlement, QStringLiteral("осадка"));
  c.linesLegendTitle =
      QStringLiteral("Зоны линий, предел разности D = ") + RealToQText(s.maxSettlementDiff);
  c.linesLegend = Bands(s.maxSettlementDiff, QStringLiteral("N"));

  c.points.title = QStringLiteral("Точки");
  c.points.headers = {QStringLiteral("№"),
                      QStringLiteral("X"),
                      QStringLiteral("Y"),
                      QStringLiteral("Осадка"),
                      QStringLiteral("Доля предела"),
                      QStringLiteral("Зона")};
  for (std::size_t i = 0; i < s.circles.size(); ++i) {
    const TCircle& p = s.circles[i];
    // An unset settlement becomes an empty optional, so the value, the share and the band all end
    // as dashes.
    const std::optional<double> v =
        p.value == kNotSet ? std::nullopt : std::optional<double>(p.value);
    // Points are numbered from 1 by their place in the scene; the history uses the same rule, so
    // the numbers agree.
    const QString number = IntToQText(static_cast<long long>(i + 1));
    c.points.rows.push_back(
        Row({number, IntToQText(p.x), IntToQText(p.y), Value(p.value), Share(v, s.maxSettlement)},
            v ? BandColour(*v, s.maxSettlement) : std::nullopt));
  }

  c.marks = PointMarks(s.circles);

  c.lines.title = QStringLiteral("Линии");
  c.lines.headers = {
      QStringLiteral("№"),           QStringLiteral("Начало"),       QStringLiteral("Конец"),
      QStringLiteral("Осадка 1 т."), QStringLiteral("Осадка 2 т."),  QStringLiteral("Длина"),
      QStringLiteral("N"),           QStringLiteral("Доля предела"), QStringLiteral("Зона")};
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    const TLine& l = s.lines[i];
    // Stays empty unless both ends have a settlement; the length is still shown, as it needs only
    // the coordinates and the scale.
    std::optional<double> n;
    if (l.settlement1 != kNotSet && l.settlement2 != kNotSet) {
      n = SettlementRatio(l, l.settlement1, l.settlement2, s.unitLength);
    }
    c.lines.rows.push_back(
        Row({IntToQText(static_cast<long long>(i + 1)), Point(l.x1, l.y1), Point(l.x2, l.y2),
             Value(l.settlement1), Value(l.settlement2), Rounded(LinePixelLength(l) * s.unitLength),
             n ? RealToQText(*n) : kDash, Share(n, s.maxSettlementDiff)},
            n ? BandColour(*n, s.maxSettlementDiff) : std::nullopt));
  }

  if (s.cycles.Any()) {
    ReportContent::History h;
    h.limit = s.maxSettlement;
    // Dates and day numbers are added in step, so one index serves the table's headings and the
    // chart's axis.
    for (std::size_t k = 0; k < s.cycles.list.size(); ++k) {
      h.cycles << QString::fromStdString(DayText(s.cycles.list[k].day));
      h.days.push_back(s.cycles.list[k].day);
    }
    for (std::size_t i = 0; i < s.circles.size(); ++i) {
      ReportContent::History::Point p;
      p.number = IntToQText(static_cast<long long>(i + 1));
      p.values = PointHistory(s, i);
      const std::optional<double> total = TotalChange(p.values);
      const std::optional<double> rate = RateOfLastInterval(p.values, s.cycles.list);
      p.change = total ? RealToQText(*total) : kDash;
      p.rate = rate ? RealToQText(*rate) : kDash;
      if (RateReachesLimit(rate, s.cycles.rateLimit)) p.rate += QStringLiteral(" — предел");
      // The band comes from the point's current settlement, the same as in the points table, and
      // not from the history or the rate.
      const double v = s.circles[i].value;
      p.band = v == kNotSet ? std::nullopt : BandColour(v, s.maxSettlement);
      h.points.push_back(std::move(p));
    }
    c.history = std::move(h);
  }

  c.exceedTitle = QStringLiteral("Превышения");
  // Has to run after both tables are filled. Rows are copied with their original numbers, and a
  // table with no such row is left out, so an empty list means that nothing reached orange.
  for (const ReportTable* t : {&c.points, &c.lines}) {
    ReportTable over{t->title, t->headers, {}};
    std::copy_if(t->rows.begin(), t->rows.end(), std::back_inserter(over.rows), Exceeds);
    if (!over.rows.empty()) c.exceed.push_back(std::move(over));
  }
  return c;
}

// Only a plan strictly wider than tall gives landscape: 1600 x 900 does, while a square or a null
// image gives portrait.
QPageLayout ReportPageLayout(const QSize& planSize) {
  const auto orientation =
      planSize.width() > planSize.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
  return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(12, 12, 12, 12),
                     QPageLayout::Millimeter);
}

// The first page holds the header and the plan, and the tables start on a fresh one. An exception
// may leave the device with some pages already painted, so a caller that needs all or nothing has
// to buffer the output.
void PaintReport(QPagedPaintDevice& device, const ReportContent& content, const ReportPlan& plan) {
  QPainter painter;
  if (!painter.begin(&device)) throw ReportError("на страницах не удаётся рисовать");
  Pages pg(device, painter);
  DrawHeader(pg, content);
  DrawPlan(pg, content, plan);

  pg.NewPage();
  pg.Line(0, Font(kSectionPoints, true), content.exceedTitle);
  if (content.exceed.empty()) {
    pg.Line(0, Font(kBodyPoints),
            QStringLiteral("Ни одна точка и ни одна линия не достигла "
                           "оранжевой зоны."));
    pg.y += pg.Pt(10);
  }
  for (const ReportTable& t : content.exceed) DrawTable(pg, t);
  // Keeps the section title from landing at the very foot of a page, apart from its table.
  pg.Room(pg.Pt(60));
  pg.Line(0, Font(kSectionPoints, true), QStringLiteral("Все значения"));
  DrawTable(pg, content.points);
  DrawTable(pg, content.lines);
  if (content.history) {
    pg.Room(pg.Pt(60));
    pg.Line(0, Font(kSectionPoints, true), QStringLiteral("Циклы наблюдений"));
    DrawTable(pg, HistoryTable(pg, *content.history));
    for (const auto& p : content.history->points) {
      // Charts are drawn for orange and red points only; the others appear just in the table.
      if (p.band == kBandOrange || p.band == kBandRed) DrawHistoryChart(pg, *content.history, p);
    }
  }
  // Finishing can fail on its own, so the result is checked before the document counts as
  // complete.
  if (!painter.end()) throw ReportError("страницы не удаётся завершить");
}

std::optional<OwnershipChange> WriteReportPdf(const QString& path, const ReportContent& content,
                                              const ReportPlan& plan) {
  // Returns the error instead of throwing it, so each handler below visibly ends in a throw.
  const auto fail = [&path](const std::string& reason) {
    return ReportError("Не удалось записать отчёт " + QuotedPathUtf8(path) + ": " + reason);
  };
  QByteArray bytes;
  try {
    // The writer and the buffer refer to bytes and are destroyed at the end of this block, before
    // bytes is read for saving.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Must come before PaintReport, which takes the page size from the device as it starts.
    writer.setPageLayout(ReportPageLayout(plan.image.size()));
    writer.setTitle(content.title);
    writer.setCreator(QStringLiteral("settlemark"));
    PaintReport(writer, content, plan);
  } catch (const ReportError& e) {
    throw fail(e.what());
  } catch (const std::bad_alloc&) {
    throw fail("не хватает памяти");
  }
  const QByteArrayView parts[] = {bytes};
  try {
    // The target path is first touched here, so a failure while painting leaves an existing file
    // as it was.
    return SaveFileAtomically(path, parts);
  } catch (const SaveFailure& e) {
    throw fail(e.what());
  }
}
