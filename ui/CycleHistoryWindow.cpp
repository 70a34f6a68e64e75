/*
 * Turns the scene's cycles into a table and a chart, each rebuilt from scratch rather than
 * patched. Refresh rewrites the table with its signals blocked and then draws the chart itself;
 * later selection changes reach DrawChart through the connection made in the constructor. Table
 * row r stands for circle r of the scene, and both methods hand that index to PointHistory.
 * Nothing here watches the scene, so whoever changes it has to call Refresh for the window to
 * follow.
 */
#include "ui/CycleHistoryWindow.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLineSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/Checks.h"
#include "core/Cycles.h"
#include "core/NumberText.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"

namespace {

QString Number(std::optional<double> v) { return v ? RealToQText(*v) : QString(); }

// Turns the kNotSet marker, infinities and NaN into "no value", so they give an empty cell and
// never enter the chart's points or its range.
std::optional<double> Measured(double v) {
  if (v == kNotSet || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Midnight UTC of a Julian day number: 2440588 (1970-01-01) gives 0, 2440589 gives 86400000. The
// axis range is built in UTC too, so points and axis ends agree in every time zone.
qint64 Msecs(std::int32_t day) {
  return QDate::fromJulianDay(day).startOfDay(Qt::UTC).toMSecsSinceEpoch();
}

}  // namespace

// The scene is kept by reference and must outlive the window. Both widgets have to exist before
// Refresh runs, as it fills one and draws in the other.
CycleHistoryWindow::CycleHistoryWindow(const Scene& scene, QWidget* parent)
    : QDialog(parent), scene_(scene) {
  setObjectName(QStringLiteral("CycleHistoryWindow"));
  setWindowTitle(QStringLiteral("История осадок"));
  resize(900, 640);
  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Vertical, this);
  HistoryTable = new QTableWidget(split);
  HistoryTable->setObjectName(QStringLiteral("HistoryTable"));
  HistoryTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  HistoryTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  HistoryTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rates run to many digits: each number on one line, its column as wide as it needs.
  HistoryTable->setWordWrap(false);
  HistoryChart = new QChartView(split);
  HistoryChart->setObjectName(QStringLiteral("HistoryChart"));
  HistoryChart->setRenderHint(QPainter::Antialiasing);
  layout->addWidget(split);
  connect(HistoryTable, &QTableWidget::itemSelectionChanged, this, [this] { DrawChart(); });
  Refresh();
}

void CycleHistoryWindow::Refresh() {
  QList<int> selected;
  // Read before clear(), which drops the selection along with the cells and headers.
  for (const QModelIndex& i : HistoryTable->selectionModel()->selectedRows()) selected << i.row();
  const QSignalBlocker quiet(HistoryTable);
  const Cycles& c = scene_.cycles;
  const int cycles = static_cast<int>(c.list.size());
  HistoryTable->clear();
  HistoryTable->setRowCount(static_cast<int>(scene_.circles.size()));
  HistoryTable->setColumnCount(cycles + 2);
  QStringList heads;
  for (int k = 0; k < cycles; ++k) {
    heads << QStringLiteral("%1\n%2").arg(k + 1).arg(
        QString::fromStdString(DayText(c.list[static_cast<std::size_t>(k)].day)));
  }
  heads << QStringLiteral("Изменение") << QStringLiteral("Скорость\nв сутки");
  HistoryTable->setHorizontalHeaderLabels(heads);
  for (int r = 0; r < HistoryTable->rowCount(); ++r) {
    const std::vector<double> values = PointHistory(scene_, static_cast<std::size_t>(r));
    const std::optional<double> rate = RateOfLastInterval(values, c.list);
    // Without cycles there is no current value to index, so the row gets no band colour.
    const std::optional<double> current =
        c.Any() ? Measured(values[static_cast<std::size_t>(c.current)]) : std::nullopt;
    const std::optional<TColor> band =
        current ? BandColour(*current, scene_.maxSettlement) : std::nullopt;
    // With 3 cycles, columns 0 to 2 hold the measurements, 3 the total change and 4 the rate.
    for (int k = 0; k < cycles + 2; ++k) {
      QString text;
      if (k < cycles) text = Number(Measured(values[static_cast<std::size_t>(k)]));
      if (k == cycles) text = Number(TotalChange(values));
      if (k == cycles + 1) text = Number(rate);
      auto* item = new QTableWidgetItem(text);
      if (band) item->setBackground(ToQColor(*band));
      if (k == cycles + 1 && RateReachesLimit(rate, c.rateLimit)) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        item->setText(text + QStringLiteral(" ⚠"));
        item->setToolTip(
            QStringLiteral("Скорость достигла предела %1 в сутки").arg(RealToQText(c.rateLimit)));
      }
      HistoryTable->setItem(r, k, item);
    }
  }
  QStringList rows;
  for (int r = 0; r < HistoryTable->rowCount(); ++r) rows << QString::number(r + 1);
  HistoryTable->setVerticalHeaderLabels(rows);
  HistoryTable->resizeColumnsToContents();
  for (int r : selected) {
    if (r < HistoryTable->rowCount()) HistoryTable->selectRow(r);
  }
  DrawChart();
}

bool CycleHistoryWindow::AnyPointSelected() const {
  return !HistoryTable->selectionModel()->selectedRows().isEmpty();
}

// An index outside the table is ignored. Signals are not blocked here, so the new selection
// redraws the chart. Column 0 has an item even without cycles, because the two summary columns
// remain.
void CycleHistoryWindow::SelectPoint(int index) {
  if (index < 0 || index >= HistoryTable->rowCount()) return;
  HistoryTable->clearSelection();
  HistoryTable->selectRow(index);
  HistoryTable->scrollToItem(HistoryTable->item(index, 0));
}

void CycleHistoryWindow::DrawChart() {
  auto* chart = new QChart;
  const Cycles& c = scene_.cycles;
  auto* x = new QDateTimeAxis;
  x->setFormat(QStringLiteral("yyyy-MM-dd"));
  x->setTitleText(QStringLiteral("Дата"));
  auto* y = new QValueAxis;
  y->setTitleText(QStringLiteral("Осадка"));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // Start inverted, so the first value replaces both; if nothing is plotted they stay infinite and
  // the y range is left alone.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  // A series must belong to the chart before it can be attached to the chart's axes.
  const auto add = [&](QLineSeries* series) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
  };
  for (const QModelIndex& i : HistoryTable->selectionModel()->selectedRows()) {
    const std::vector<double> values = PointHistory(scene_, static_cast<std::size_t>(i.row()));
    auto* series = new QLineSeries;
    series->setName(QStringLiteral("Точка %1").arg(i.row() + 1));
    for (std::size_t k = 0; k < values.size(); ++k) {
      // A missing measurement adds no point, so the line joins its neighbours directly.
      if (const std::optional<double> v = Measured(values[k])) {
        series->append(static_cast<qreal>(Msecs(c.list[k].day)), *v);
        low = std::min(low, *v);
        high = std::max(high, *v);
      }
    }
    series->setPointsVisible(true);
    add(series);
  }
  if (c.Any()) {
    // Searched by day, so the range does not depend on the list being in date order.
    const auto [first, last] =
        std::minmax_element(c.list.begin(), c.list.end(),
                            [](const CycleInfo& a, const CycleInfo& b) { return a.day < b.day; });
    const qint64 from = Msecs(first->day);
    // When all cycles share one day, a day is added so that the axis and the limit line have some
    // width.
    const qint64 to = Msecs(last->day) + (first->day == last->day ? 86400000 : 0);
    x->setRange(QDateTime::fromMSecsSinceEpoch(from, Qt::UTC),
                QDateTime::fromMSecsSinceEpoch(to, Qt::UTC));
    auto* limit = new QLineSeries;
    limit->setName(QStringLiteral("Допустимая осадка"));
    limit->append(static_cast<qreal>(from), scene_.maxSettlement);
    limit->append(static_cast<qreal>(to), scene_.maxSettlement);
    QPen pen(Qt::red);
    pen.setStyle(Qt::DashLine);
    pen.setWidth(2);
    limit->setPen(pen);
    add(limit);
    low = std::min(low, scene_.maxSettlement);
    high = std::max(high, scene_.maxSettlement);
  }
  if (std::isfinite(low) && std::isfinite(high)) {
    // A tenth of the span, at least 0.5: values from 2 to 12 show as 1 to 13, a lone 5 as 4.5 to
    // 5.5.
    const double margin = std::max((high - low) * 0.1, 0.5);
    y->setRange(low - margin, high + margin);
  }
  // setChart takes ownership of the new chart and releases the previous one to the caller, so the
  // old chart is deleted here, once the view no longer uses it.
  QChart* old = HistoryChart->chart();
  HistoryChart->setChart(chart);
  delete old;
}
