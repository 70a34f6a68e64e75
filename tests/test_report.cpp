// The monitoring report, read back through poppler's tools as a reader of the PDF would:
// pdftotext for the header, the legend and every value in its row, pdfinfo for pages and paper,
// pdftoppm for the colours of the figures at their places, pdfimages for the one embedded plan.
// Also settlemark-tool report, which writes it from a project file.
#include <gtest/gtest.h>

#include <QColor>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <optional>
#include <ostream>
#include <vector>

#include "core/Checks.h"
#include "core/Cycles.h"
#include "core/PictureCodecs.h"
#include "core/Report.h"
#include "core/Scene.h"
#include "tests/io_test_util.h"
#include "tool/PlanRender.h"

// Failures show the texts, not their code units.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "\n";
  for (const QString& s : l) *os << "  " << s.toStdString() << "\n";
}

namespace {

struct Outcome {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

Outcome Exec(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  Outcome r;
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// The page text as pdftotext lays it out, one table row a line, with runs of blanks made one.
QStringList PdfLines(const QString& pdf, int first = 0, int last = 0) {
  QStringList args{QStringLiteral("-layout")};
  if (first > 0) args << QStringLiteral("-f") << QString::number(first);
  if (last > 0) args << QStringLiteral("-l") << QString::number(last);
  const Outcome r = Exec(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
  QStringList lines;
  for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n'))) {
    const QString simple = line.simplified();
    if (!simple.isEmpty()) lines << simple;
  }
  return lines;
}

QString PdfInfo(const QString& pdf, const QString& key) {
  const QString text = QString::fromUtf8(Exec(QStringLiteral("pdfinfo"), {pdf}).out);
  const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(key),
                              QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The rows of pdfimages -list after its two heading lines, split into fields.
std::vector<QStringList> PdfImages(const QString& pdf) {
  const Outcome r = Exec(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
  std::vector<QStringList> rows;
  const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (qsizetype i = 2; i < lines.size(); ++i) {
    rows.push_back(lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts));
  }
  return rows;
}

// The lines from the one that equals `from` to the next that equals `to` (or the end).
QStringList Between(const QStringList& lines, const QString& from, const QString& to) {
  const qsizetype start = lines.indexOf(from);
  if (start < 0) return {};
  qsizetype end = lines.indexOf(to, start + 1);
  if (end < 0) end = lines.size();
  return lines.mid(start + 1, end - start - 1);
}

constexpr QRgb kGround = 0xFF3C5AC8;  // the plan's own colour, (60, 90, 200)

// The small project of the checks: one point in each band, one without a value, a line in
// yellow and one in red, limits 10 and 0.02 and 20 length units a pixel.
void SmallProject(Scene& s, QSize planSize = {400, 300}) {
  QImage ground(planSize, QImage::Format_RGB32);
  ground.fill(kGround);
  s.picture->AssignBitmap(ground);
  s.maxSettlement = 10;
  s.maxSettlementDiff = 0.02;
  s.unitLength = 20;
  s.circles = {{80, 120, 20, kBandGreen, 2},
               {200, 120, 20, kBandYellow, 5},
               {320, 120, 20, kBandOrange, 7},
               {200, 200, 20, kBandRed, 12},
               {350, 40, 10, 0, kNotSet}};
  s.lines = {{0, 0, 30, 40, 10, kBandYellow, 12, 2}, {100, 250, 300, 250, 6, kBandRed, 1, 90}};
}

class ReportTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Writes the report of `s` as the program does: the plan drawn at its own size.
  QString Write(Scene& s, const QString& name = QStringLiteral("report.pdf")) {
    ReportPlan plan;
    plan.jpeg = s.picture->kind() == Picture::Kind::Jpeg;
    const ReportContent content =
        BuildReportContent(s, QStringLiteral("site.bmp"), QDate(2026, 3, 5));
    plan.image = RenderPlan(s, RenderPath::Plain);
    drawn_ = plan.image;
    WriteReportPdf(Path(name), content, plan);
    return Path(name);
  }

  QTemporaryDir dir_;
  QImage drawn_;
};

TEST_F(ReportTest, TextHoldsHeaderLegendAndEveryValueInItsRow) {
  Scene s;
  SmallProject(s);
  const QStringList lines = PdfLines(Write(s));
  for (const char* expected : {
           "Проект: site.bmp",
           "Дата: 05.03.2026",
           "Максимальные допустимые осадки: 10",
           "Максимальная разность осадок: 0.02",
           "Длина одного пикселя плана: 20",
           "Масштабная линейка (100 пикселей): 2000",
       }) {
    EXPECT_TRUE(lines.filter(QString::fromUtf8(expected)).size() == 1) << expected;
  }
  // The legend states each band's range in numbers: 0.33·L, 0.66·L and L.
  for (const char* expected : {
           "зелёная: осадка < 3.3",
           "жёлтая: 3.3 ≤ осадка < 6.6",
           "оранжевая: 6.6 ≤ осадка < 10",
           "красная: осадка ≥ 10",
           "зелёная: N < 0.0066",
           "жёлтая: 0.0066 ≤ N < 0.0132",
           "оранжевая: 0.0132 ≤ N < 0.02",
           "красная: N ≥ 0.02",
       }) {
    EXPECT_EQ(lines.filter(QString::fromUtf8(expected)).size(), 1) << expected;
  }

  const QString pointsHead = QStringLiteral("№ X Y Осадка Доля предела Зона");
  const QString linesHead =
      QStringLiteral("№ Начало Конец Осадка 1 т. Осадка 2 т. Длина N Доля предела Зона");
  const QStringList points{
      QStringLiteral("1 80 120 2 0.2 зелёная"),
      QStringLiteral("2 200 120 5 0.5 жёлтая"),
      QStringLiteral("3 320 120 7 0.7 оранжевая"),
      QStringLiteral("4 200 200 12 1.2 красная"),
      QStringLiteral("5 350 40 — — —"),
  };
  const QStringList lineRows{
      QStringLiteral("1 (0, 0) (30, 40) 12 2 1000 0.01 0.5 жёлтая"),
      QStringLiteral("2 (100, 250) (300, 250) 1 90 4000 0.02225 1.112 красная"),
  };
  // The summary first, with exactly the rows that reach orange or red; then every row.
  const QStringList summary =
      Between(lines, QStringLiteral("Превышения"), QStringLiteral("Все значения"));
  EXPECT_EQ(summary, (QStringList{QStringLiteral("Точки"), pointsHead, points[2], points[3],
                                  QStringLiteral("Линии"), linesHead, lineRows[1]}));
  const QStringList all = Between(lines, QStringLiteral("Все значения"), QString());
  EXPECT_EQ(all, (QStringList{QStringLiteral("Точки"), pointsHead} + points +
                  QStringList{QStringLiteral("Линии"), linesHead} + lineRows));
}

TEST_F(ReportTest, CyclesAddTheirHistoryWithTheLastCyclesThatFitAndChartsOfTheWorst) {
  Scene s;
  SmallProject(s);
  const std::int32_t d0 = static_cast<std::int32_t>(QDate(2026, 1, 1).toJulianDay());
  // Thirty cycles ten days apart: more than a page is wide.
  for (int k = 0; k < 30; ++k) {
    AddCycle(s, {d0 + 10 * k, ""}, {d0 - 10, ""});
    for (std::size_t i = 0; i < 4; ++i)
      s.circles[i].value = 1.0 + static_cast<double>(i) * 3 + k * 0.1;
  }
  s.cycles.rateLimit = 0.005;
  const QStringList lines = PdfLines(Write(s));
  const QStringList history = Between(lines, QStringLiteral("Циклы наблюдений"), QString());
  ASSERT_FALSE(history.isEmpty());
  const QRegularExpression title(
      QStringLiteral("^История осадок \\(последние (\\d+) циклов из 31\\)$"));
  const QRegularExpressionMatch m = title.match(history.front());
  ASSERT_TRUE(m.hasMatch()) << history.front().toStdString();
  const int shown = m.captured(1).toInt();
  EXPECT_GT(shown, 3);
  EXPECT_LT(shown, 31);
  // The last cycle is there, the first is not; point 4 rose 0.9 since the first cycle (the
  // values before cycles), 0.1 in its last ten days, over the rate limit.
  EXPECT_TRUE(history[1].contains(QStringLiteral("2026-10-18"))) << history[1].toStdString();
  EXPECT_FALSE(history[1].contains(QStringLiteral("2025-12-22")));
  EXPECT_EQ(
      history.filter(QRegularExpression(QStringLiteral("^4 .* 12\\.9 0\\.9 0\\.0\\d* — предел$")))
          .size(),
      1)
      << history.join('|').toStdString();
  // One chart for each point in orange or red in the current cycle: 6.9, 9.9 and 12.9.
  EXPECT_EQ(history.filter(QRegularExpression(QStringLiteral("^Точка \\d+$"))),
            (QStringList{QStringLiteral("Точка 2"), QStringLiteral("Точка 3"),
                         QStringLiteral("Точка 4")}));
}

TEST_F(ReportTest, NothingOverTheLimitsIsSaidSo) {
  Scene s;
  SmallProject(s);
  s.circles.resize(2);
  s.lines.resize(1);
  const QStringList lines = PdfLines(Write(s));
  EXPECT_EQ(
      Between(lines, QStringLiteral("Превышения"), QStringLiteral("Все значения")),
      QStringList{QStringLiteral("Ни одна точка и ни одна линия не достигла оранжевой зоны.")});
}

TEST_F(ReportTest, PaperFollowsThePlanAndLongTablesGoOnOverPages) {
  struct Case {
    QSize plan;
    int points;
    const char* paper;
  };
  for (const Case& c :
       {Case{{400, 300}, 5, "842 x 595 pts (A4)"}, Case{{300, 400}, 5, "595 x 842 pts (A4)"},
        Case{{300, 300}, 5, "595 x 842 pts (A4)"}, Case{{400, 300}, 200, "842 x 595 pts (A4)"}}) {
    Scene s;
    SmallProject(s, c.plan);
    s.circles.clear();
    for (int i = 0; i < c.points; ++i) s.circles.push_back({i % 300, i % 250, 3, kBandGreen, 1});
    const QString pdf = Write(s);
    SCOPED_TRACE(c.points);
    EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Page size")), QString::fromUtf8(c.paper));
    const int pages = PdfInfo(pdf, QStringLiteral("Pages")).toInt();
    EXPECT_EQ(pages > 2, c.points > 100) << pages;
    // Page 1 holds the plan; the tables start on page 2 and go on as far as they need, each
    // page of the points table under its head.
    int rowsSeen = 0;
    for (int page = 2; page <= pages; ++page) {
      const QStringList text = PdfLines(pdf, page, page);
      const qsizetype rows =
          text.filter(QRegularExpression(QStringLiteral("^\\d+ \\d+ \\d+ 1 0.1 зелёная$"))).size();
      if (rows > 0) {
        EXPECT_EQ(text.count(QStringLiteral("№ X Y Осадка Доля предела Зона")), 1) << page;
      }
      rowsSeen += static_cast<int>(rows);
    }
    EXPECT_EQ(rowsSeen, c.points);
  }
}

// The colour of the page picture around `at`, as the mean over a small square.
QColor Around(const QImage& page, QPointF at) {
  int r = 0, g = 0, b = 0, n = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const QColor c =
          page.pixelColor(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy);
      r += c.red(), g += c.green(), b += c.blue(), ++n;
    }
  }
  return QColor(r / n, g / n, b / n);
}

bool Near(const QColor& a, TColor band, int tolerance) {
  const QColor b(band & 0xFF, (band >> 8) & 0xFF, (band >> 16) & 0xFF);
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(ReportTest, PageOneShowsTheFiguresInTheirBandColoursAtTheirPlaces) {
  for (const bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "JPEG plan" : "bitmap plan");
    Scene s;
    SmallProject(s);
    if (jpeg) {
      QImage ground = s.picture->image();
      const QByteArray bytes = EncodeJpeg(ground, 100);
      s.picture->AssignJpeg(bytes, DecodeJpeg(bytes));
    }
    const QString pdf = Write(s);
    const Outcome r = Exec(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QStringLiteral("1"),
         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), pdf, Path(QStringLiteral("page"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage page(Path(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());

    // The plan is where its own colour is.
    QRect plan;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        if (Near(page.pixelColor(x, y), 0xC85A3C, 6)) plan |= QRect(x, y, 1, 1);
      }
    }
    ASSERT_GT(plan.width(), 300);
    EXPECT_NEAR(static_cast<double>(plan.width()) / plan.height(), 4.0 / 3.0, 0.02);
    const double scale = plan.width() / 400.0;
    const auto at = [&](double x, double y) {
      return QPointF(plan.left() + (x + 0.5) * scale, plan.top() + (y + 0.5) * scale);
    };
    for (const TCircle& c : s.circles) {
      if (c.value == kNotSet) continue;
      EXPECT_TRUE(Near(Around(page, at(c.x, c.y)), c.color, 30))
          << c.x << "," << c.y << ": " << Around(page, at(c.x, c.y)).name().toStdString();
    }
    // The red line, between its ends.
    EXPECT_TRUE(Near(Around(page, at(200, 250)), kBandRed, 30));
    // The point's number stands beside it, black on white, outside the circle.
    const QPointF number = at(80 + 20, 120 - 20);
    bool white = false;
    for (int dy = -12; dy <= 0 && !white; ++dy) {
      for (int dx = 0; dx <= 12 && !white; ++dx) {
        white = Near(
            page.pixelColor(static_cast<int>(number.x()) + dx, static_cast<int>(number.y()) + dy),
            0xFFFFFF, 10);
      }
    }
    EXPECT_TRUE(white);
  }
}

TEST_F(ReportTest, ThePlanIsOnePictureAtItsOwnSizeJpegOnlyForJpegPlans) {
  for (const bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "JPEG plan" : "bitmap plan");
    Scene s;
    SmallProject(s, {640, 480});
    QImage ground = MakeTestImage(640, 480);
    if (jpeg) {
      const QByteArray bytes = EncodeJpeg(ground, 100);
      s.picture->AssignJpeg(bytes, DecodeJpeg(bytes));
    } else {
      s.picture->AssignBitmap(ground);
    }
    const QString pdf = Write(s);
    const std::vector<QStringList> images = PdfImages(pdf);
    ASSERT_EQ(images.size(), 1u);
    // page num type width height color comp bpc enc ...
    EXPECT_EQ(images[0][3], QStringLiteral("640"));
    EXPECT_EQ(images[0][4], QStringLiteral("480"));
    EXPECT_EQ(images[0][8], jpeg ? QStringLiteral("jpeg") : QStringLiteral("image"));
    if (!jpeg) {
      // Lossless: the embedded picture is the drawn plan, pixel for pixel.
      ASSERT_EQ(Exec(QStringLiteral("pdfimages"),
                     {QStringLiteral("-png"), pdf, Path(QStringLiteral("embedded"))})
                    .exitCode,
                0);
      const QImage embedded =
          QImage(Path(QStringLiteral("embedded-000.png"))).convertToFormat(QImage::Format_RGB32);
      EXPECT_EQ(embedded, drawn_.convertToFormat(QImage::Format_RGB32));
    }
  }
}

TEST_F(ReportTest, AVeryDensePlanIsEmbeddedAtSixHundredPixelsAnInch) {
  for (const bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "JPEG plan" : "bitmap plan");
    Scene s;
    SmallProject(s, {150, 9000});
    if (jpeg) {
      const QByteArray bytes = EncodeJpeg(s.picture->image(), 100);
      s.picture->AssignJpeg(bytes, DecodeJpeg(bytes));
    }
    const std::vector<QStringList> images = PdfImages(Write(s));
    ASSERT_EQ(images.size(), 1u);
    const int height = images[0][4].toInt();
    const int xPpi = images[0][12].toInt();
    const int yPpi = images[0][13].toInt();
    EXPECT_LT(height, 9000);
    EXPECT_GE(yPpi, 590);
    EXPECT_LE(yPpi, 600);
    EXPECT_NEAR(xPpi, yPpi, 12);
    EXPECT_EQ(images[0][8], jpeg ? QStringLiteral("jpeg") : QStringLiteral("image"));
  }
}

TEST_F(ReportTest, AFailedWriteNamesTheFileAndLeavesWhatWasThere) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("taken.pdf")));
  for (const QString& name :
       {QStringLiteral("no such folder/report.pdf"), QStringLiteral("taken.pdf")}) {
    Scene s;
    SmallProject(s);
    try {
      Write(s, name);
      ADD_FAILURE() << "no error for " << name.toStdString();
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(name.toStdString()), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("taken.pdf"))).isDir());
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList());
}

// ---- settlemark-tool report ---------------------------------------------------------------

TEST_F(ReportTest, ToolWritesTheReportOfAProjectFile) {
  Scene s;
  SmallProject(s);
  const QString project = Path(QStringLiteral("site.bmp"));
  s.WriteProjectFile(project);
  const QString out = Path(QStringLiteral("site.pdf"));
  const Outcome r = Exec(QStringLiteral(SETTLEMARK_TOOL), {QStringLiteral("report"), project, out});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  const QStringList lines = PdfLines(out);
  EXPECT_TRUE(
      lines.contains(QStringLiteral("2 (100, 250) (300, 250) 1 90 4000 0.02225 1.112 красная")));
  EXPECT_EQ(lines.filter(QStringLiteral("Проект: site.bmp")).size(), 1);
  EXPECT_EQ(lines
                .filter(QStringLiteral("Дата: ") +
                        QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")))
                .size(),
            1);
  EXPECT_EQ(PdfImages(out).size(), 1u);
}

TEST_F(ReportTest, ToolFailuresEndWithOneLineAndNoFile) {
  struct Case {
    QStringList args;
    const char* says;
  };
  const QString out = Path(QStringLiteral("out.pdf"));
  ASSERT_TRUE(WriteBytes(Path(QStringLiteral("broken.jpg")), "not a picture"));
  {
    Scene bare;
    SmallProject(bare);
    bare.picture->Clear();
    bare.WriteProjectFile(Path(QStringLiteral("bare.jpg")));
  }
  for (const Case& c :
       {Case{{QStringLiteral("report"), Path(QStringLiteral("missing.bmp")), out}, "missing.bmp"},
        Case{{QStringLiteral("report"), Path(QStringLiteral("broken.jpg")), out}, "broken.jpg"},
        Case{{QStringLiteral("report"), Path(QStringLiteral("bare.jpg")), out},
             "нет картинки плана"},
        Case{{QStringLiteral("report"), Path(QStringLiteral("broken.jpg"))}, "usage"}}) {
    const Outcome r = Exec(QStringLiteral(SETTLEMARK_TOOL), c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
  }
  EXPECT_TRUE(Exec(QStringLiteral(SETTLEMARK_TOOL), {QStringLiteral("--help")})
                  .out.contains("report FILE OUT.pdf"));
}

}  // namespace
