// The main window's aids to finding one's way on the plan: the points' numbers beside them,
// and the status bar's plan position under the mouse, length of the line being drawn and zoom.

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <cmath>
#include <optional>
#include <vector>

#include "core/Checks.h"
#include "core/NumberText.h"
#include "core/PointMarks.h"
#include "core/Tools.h"
#include "platform/widgets/PictureControl.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"
#include "ui/ProgramSettings.h"

namespace {

const QString kPointNumbersKey = QStringLiteral("view/pointNumbers");

// A zoom in percent: whole numbers from 10 % on, two significant digits below.
QString Percent(double zoom) {
  const QString number =
      zoom >= 10 ? QString::number(std::llround(zoom)) : QString::number(zoom, 'g', 2);
  return number + QLatin1Char('%');
}

// How many screen pixels one plan pixel takes, across and down: the control shows the whole
// surface, whatever their shapes.
QString ZoomText(QSize control, QSize surface) {
  if (surface.width() <= 0 || surface.height() <= 0) return QStringLiteral("Масштаб: —");
  const QString across = Percent(100.0 * control.width() / surface.width());
  const QString down = Percent(100.0 * control.height() / surface.height());
  return across == down ? QStringLiteral("Масштаб: %1").arg(across)
                        : QStringLiteral("Масштаб: %1 × %2").arg(across, down);
}

void SetText(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

void MainWindow::CreateViewAids() {
  PointNumbers1 = View1->addAction(QStringLiteral("Номера точек"));
  PointNumbers1->setObjectName(QStringLiteral("PointNumbers1"));
  PointNumbers1->setCheckable(true);
  PointNumbers1->setChecked(ProgramSettings()->value(kPointNumbersKey, false).toBool());
  // A way of looking at the plan, not a change of it.
  Bind(PointNumbers1, &QAction::triggered, &MainWindow::PointNumbers1Click, UndoStep::Outside());

  const auto label = [this](const char* name, const QString& widest) {
    auto* l = new QLabel(StatusBar1);
    l->setObjectName(QString::fromLatin1(name));
    // Room for a usual text from the start, so that the labels do not jostle as the mouse moves.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(widest));
    StatusBar1->addPermanentWidget(l);
    return l;
  };
  PositionLabel = label("PositionLabel", QStringLiteral("X: 00000  Y: 00000"));
  LineLengthLabel = label("LineLengthLabel", QStringLiteral("Длина: 0000.000 пикс. = 000.000"));
  ZoomLabel = label("ZoomLabel", QStringLiteral("Масштаб: 1000%"));
  connect(Image1, &PictureControl::mouseLeft, this, [this] { ShowPointerStatus(std::nullopt); });
}

void MainWindow::PointNumbers1Click() {
  ProgramSettings()->setValue(kPointNumbersKey, PointNumbers1->isChecked());
  ShowPointNumbers();
}

void MainWindow::ShowPointNumbers() {
  Image1->setMarks(PointNumbers1->isChecked()
                       ? PointMarks(scene_.circles, scene_.offsetX, scene_.offsetY)
                       : std::vector<PointMark>{});
}

void MainWindow::ShowPointerStatus(std::optional<QPoint> at) {
  QString position;
  QString length;
  if (at) {
    const QPoint p = PlanPointAt(at->x(), at->y());
    position = QStringLiteral("X: %1  Y: %2").arg(p.x()).arg(p.y());
    if (gesture_.mouseDownFlag == 1 && scene_.actionType == Tool::kLine) {
      // The line that releasing the button here would make.
      TLine line = gesture_.pendingLine;
      line.x2 = p.x();
      line.y2 = p.y();
      const double pixels = LinePixelLength(line);
      length = QStringLiteral("Длина: %1 пикс. = %2")
                   .arg(ThousandthsQText(pixels), ThousandthsQText(pixels * scene_.unitLength));
    }
  }
  SetText(PositionLabel, position);
  SetText(LineLengthLabel, length);
  SetText(ZoomLabel,
          ZoomText(Image1->size(), QSize(Image1->SurfaceWidth(), Image1->SurfaceHeight())));
}
