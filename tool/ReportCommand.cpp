#include "tool/ReportCommand.h"

#include <QDate>
#include <QFileInfo>

#include "core/Report.h"
#include "tool/Commands.h"
#include "tool/PlanRender.h"
#include "tool/ToolError.h"

void CommandReport(const QString& file, const QString& out) {
  Scene s;
  const ProjectReadReport r = ReadProjectForTool(file, s, PictureReading::Decode);
  // A report without its plan would pass for the real thing: refuse it, as render does; and, as
  // the program does, there is no report of figures without a plan under them.
  if (r.pictureError) throw ToolError(*r.pictureError);
  if (s.picture->empty())
    throw ToolError("В файле " + Quoted(file) + " нет картинки плана, а отчёт строится по плану");
  const ReportContent content =
      BuildReportContent(s, QFileInfo(file).fileName(), QDate::currentDate());
  ReportPlan plan;
  plan.jpeg = s.picture->kind() == Picture::Kind::Jpeg;
  plan.image = RenderPlan(s, RenderPath::Direct);
  s.picture->Clear();  // the decoded picture, when the surface did not take it over
  std::optional<OwnershipChange> change;
  try {
    change = WriteReportPdf(out, content, plan);
  } catch (const ReportError& e) {
    throw ToolError(e.what());
  }
  WarnAboutOwnership(out, change);
}
