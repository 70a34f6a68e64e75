#pragma once
// "История": every point through the measurement cycles. A table (one row per point, one
// column per cycle, then the total change and the rate of the last interval, rows in the band
// colour of the current cycle, a rate that reaches the limit marked) and a chart of the
// selected rows' settlement against the date with the allowed settlement as a line.
// objectName "CycleHistoryWindow".

#include <QDialog>

class QChartView;
class QTableWidget;
class Scene;

class CycleHistoryWindow : public QDialog {
  Q_OBJECT

 public:
  CycleHistoryWindow(const Scene& scene, QWidget* parent);

  QTableWidget* HistoryTable;
  QChartView* HistoryChart;

  // Fills the table from the scene again, keeping the selected rows.
  void Refresh();
  // Selects the row of circle `index` (from 0), as choosing the point on the plan does.
  void SelectPoint(int index);
  bool AnyPointSelected() const;

 private:
  void DrawChart();

  const Scene& scene_;
};
