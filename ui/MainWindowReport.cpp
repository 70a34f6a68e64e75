// The main window's report commands: the monitoring report of the plan as a PDF file and on a
// printer, the same document either way.

#include <QAction>
#include <QDate>
#include <QFileInfo>
#include <QKeySequence>
#include <QPrintDialog>
#include <QPrinter>
#include <string>

#include "core/Report.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"

namespace {

constexpr const char* kNoPlan = "Отчёт строится по плану: сначала откройте картинку плана.";

// The plan as drawn on the screen, but whole and at the picture's own resolution, whatever the
// zoom and the offsets of the view.
ReportPlan PlanAtOwnSize(Scene& scene) {
  ReportPlan plan;
  plan.jpeg = scene.picture->kind() == Picture::Kind::Jpeg;
  QImage surface(scene.picture->image().size(), QImage::Format_RGB32);
  if (surface.isNull())
    throw ReportError("Не хватает памяти, чтобы нарисовать весь план для отчёта.");
  struct KeepOffsets {
    Scene& scene;
    int x = scene.offsetX;
    int y = scene.offsetY;
    ~KeepOffsets() {
      scene.offsetX = x;
      scene.offsetY = y;
    }
  } keep{scene};
  scene.offsetX = 0;
  scene.offsetY = 0;
  QtCanvas canvas(&surface);
  scene.Render(canvas, 1);
  canvas.Flush();
  plan.image = std::move(surface);
  return plan;
}

}  // namespace

void MainWindow::CreateReportCommands() {
  ReportDialog = new FileDialog(FileDialog::Purpose::Save, this);
  ReportDialog->setObjectName(QStringLiteral("ReportDialog"));
  ReportDialog->SetFilters({{QStringLiteral("PDF(*.pdf)"), QStringLiteral("*.pdf")}});
  ReportDialog->SetDefaultExtension(QStringLiteral("pdf"));
  Print1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  Bind(Report1, &QAction::triggered, &MainWindow::Report1Click, UndoStep::Step("изменение"));
  Bind(Print1, &QAction::triggered, &MainWindow::Print1Click, UndoStep::Step("изменение"));
}

namespace {

ReportContent ContentOf(const Scene& scene, const QString& projectPath,
                        const QString& limitsSource) {
  const QString name =
      projectPath.isEmpty() ? QStringLiteral("без имени") : QFileInfo(projectPath).fileName();
  ReportContent content = BuildReportContent(scene, name, QDate::currentDate());
  // Under the two limits, which are the header's third and fourth lines.
  if (!limitsSource.isEmpty()) content.header.insert(4, limitsSource);
  return content;
}

}  // namespace

void MainWindow::Report1Click() {
  if (scene_.picture->empty()) throw ReportError(kNoPlan);
  const std::optional<QString> name = ReportDialog->Execute();
  if (!name) return;
  TellOwnershipChange(*name, WriteReportPdf(*name, ContentOf(scene_, projectPath_, LimitsSource()),
                                            PlanAtOwnSize(scene_)));
}

void MainWindow::Print1Click() {
  if (scene_.picture->empty()) throw ReportError(kNoPlan);
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(ReportPageLayout(scene_.picture->image().size()));
  printer.setDocName(QStringLiteral("Отчёт"));
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("PrintDialog"));
  if (dialog.exec() != QDialog::Accepted) return;
  const ReportPlan plan = PlanAtOwnSize(scene_);
  try {
    PaintReport(printer, ContentOf(scene_, projectPath_, LimitsSource()), plan);
  } catch (const ReportError& e) {
    throw ReportError(std::string("Не удалось напечатать отчёт: ") + e.what());
  }
}
