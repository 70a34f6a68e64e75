// settlemark-tool: the binary's output, files and exit codes, and the drawing path it takes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Cycles.h"
#include "core/PictureCodecs.h"
#include "core/SafeSave.h"
#include "core/Scene.h"
#include "platform/QtCanvas.h"
#include "tool/BmpStrips.h"
#include "tool/Commands.h"
#include "tool/Json.h"
#include "tool/PlanRender.h"
#include "tool/SceneJson.h"

namespace {

// The outcome of one run of the tool. The defaults describe a run with no result: Tool() returns
// them unchanged when the process did not start or did not end in time, so a test that expects a
// clean exit or a status of 0 or 1 fails then.
struct ToolRun {
  int exitCode = -1;
  bool crashed = true;
  std::string out;
  std::string err;
};

// Runs the real binary as a child process with no shell between, so each argument arrives as given
// and an empty list means no arguments. The wait is limited to two minutes. The child's stdout and
// stderr are kept apart, because the tests check which of the two a message went to.
ToolRun Tool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(SETTLEMARK_TOOL), args);
  ToolRun r;
  if (!p.waitForFinished(120000)) return r;
  // The exit code means something only after a normal exit, so a death by signal is recorded on
  // its own.
  r.crashed = p.exitStatus() != QProcess::NormalExit;
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

// Compares the stored bytes, since == takes -0.0 for 0.0 and finds a NaN unequal to itself. The
// exactness tests have to tell the first pair apart.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The ASSERT macros leave only this function, not the test that called it. A failure here is
// recorded, and the test goes on without the file.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, the same as a file with nothing in it. Where that
// difference matters, the caller has to check for it.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A plan with some structure, so that misplaced pixels show.
QImage Plan(int w, int h) {
  // Red grows from left to right and green from top to bottom, while the XOR in blue changes from
  // pixel to pixel. A shifted, mirrored or swapped row therefore gives other values. With x < w, x
  // * 255 / w stays below 255: for w = 320 the last column gives 319 * 255 / 320 = 254.
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF));
  return img;
}

// The figures and settings every file test uses: the line and circles of the checks, values
// that only an exact real form carries through, Cyrillic and awkward label texts, and (for the
// tests that do not draw) a line with its ends at the limits of int.
void Populate(Scene& s, bool extremeEnds = true) {
  // Both limits together in one line put the largest possible distance between its ends, which is
  // fit for storing and printing but not for painting. Tests that render pass extremeEnds = false
  // and get ordinary coordinates instead.
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  s.cursorSize = 7;
  s.actionType = 3;
  s.cursorColor = 33023;
  s.offsetY = -5;
  s.offsetX = 12;
  s.maxSettlement = 12.5;
  s.maxSettlementDiff = 0.02;
  // A third has no finite binary or decimal form, so a writer that rounds to too few digits
  // changes its bits.
  s.unitLength = 1.0 / 3.0;
  // Several tests search the dump for this line's and the first circle's values, and edit their
  // first occurrence. These figures have to stay first in their lists, with these numbers.
  s.AddLine({0, 0, 30, 40, 10, 255, 12, 2});
  s.AddLine({5, 200, 150, 120, 3, 65535, -1, -1});
  // The last two values are the hard ones for text: -0.0 loses its sign if it is treated as zero,
  // and 5e-324 is the smallest positive double.
  s.AddLine(extremeEnds ? TLine{kMin, kMax, kMax, kMin, -4, -1, -0.0, 5e-324}
                        : TLine{7, 8, 9, 180, -4, -1, -0.0, 5e-324});
  s.AddLine({1, 2, 3, 4, 0, 0, 0.1, std::numeric_limits<double>::max()});
  s.AddCircle({60, 50, 6, 255, 2});
  s.AddCircle({90, 50, 8, 32768, -1});
  s.AddCircle({-10, 400, 3, 255, -1.5});
  s.AddLabel({100, 100, QStringToCp1251(QStringLiteral("Марка №1, осадка 12 мм")), 12, 65535});
  s.AddLabel({20, 150, "", 8, 255});
  // The length is given because the text is a sequence of bytes, ten in all: among them a quote, a
  // backslash, a real newline, a tab, 0x98, which Windows-1251 leaves unassigned, and the control
  // byte 0x01. Each needs its own treatment on the way to JSON and back.
  s.AddLabel({30, 170, std::string("q\"b\\n\nt\t\x98\x01", 10), 0, 33023});
}

// Gives each test a new temporary folder with two plans in it. They differ in size, 320 x 240 for
// the JPEG and 200 x 150 for the BMP, so a size in the output also tells which picture was read.
class ToolTest : public ::testing::Test {
 protected:
  // Turns a bare name into a path in the test's folder. WriteProject and WriteBrokenPictureProject
  // call it themselves and so take bare names, while Tool, WriteFile and ReadFile need the
  // finished path.
  QString At(const QString& name) const { return dir.filePath(name); }

  // Writes `name` from a populated scene over a picture (or none) with the core's writer.
  void WriteProject(const QString& name, const QString& picture, bool extremeEnds = true) {
    Scene s;
    Populate(s, extremeEnds);
    if (!picture.isEmpty()) s.picture->LoadFromFile(At(picture));
    s.WriteProjectFile(At(name));
  }

  // A project whose BMP picture part does not decode (its header claims a size of 3 bytes),
  // under a valid scene.
  void WriteBrokenPictureProject(const QString& name) {
    // The extreme line is left out because the same project is also given to render.
    WriteProject(name, "plan.bmp", false);
    QByteArray bytes = ReadFile(At(name));
    // A BMP starts with a file header of 14 bytes, so offset 14 is the low byte of the info
    // header's own size, normally 40. Only this byte changes: the file keeps its length, and the
    // scene behind the picture stays where it was.
    bytes[14] = 3;
    WriteFile(At(name), bytes);
  }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    WriteFile(At("plan.jpg"), EncodeJpeg(Plan(320, 240), 90));
    WriteFile(At("plan.bmp"), EncodeBmp(Plan(200, 150)));
  }

  // Removes the folder and its contents when the fixture is destroyed, which happens after the
  // test body and its local objects are gone.
  QTemporaryDir dir;
};

// Checks the dump from three sides: against the scene that was written, against what the core
// reads from the same file, and against a second dump of a project that make built from the first.
// The chain runs once with each kind of picture and once with none.
TEST_F(ToolTest, DumpMakeDumpIsARoundTrip) {
  struct Case {
    const char* project;
    const char* picture;
    const char* kind;
    int width, height;
  };
  const Case cases[] = {
      {"p.jpg", "plan.jpg", "jpeg", 320, 240},
      {"p.bmp", "plan.bmp", "bmp", 200, 150},
      {"bare.bmp", "", "none", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    const QString project = At(c.project);
    WriteProject(c.project, c.picture);

    const ToolRun first = Tool({"dump", project});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_FALSE(first.crashed);
    EXPECT_EQ(first.err, "");

    // What dump printed is the scene that was written, bit for bit.
    Scene expected;
    Populate(expected);
    Scene fromJson;
    // Reads the dump with the tool's own reader, which make depends on too. The text searches
    // further down check the printed form itself, so a mistake shared by writer and reader would
    // not go unseen there.
    SceneFromJson(json::Parse(first.out), fromJson);
    EXPECT_EQ(fromJson.cursorSize, 7);
    EXPECT_EQ(fromJson.actionType, 3);
    EXPECT_EQ(fromJson.cursorColor, 33023);
    EXPECT_EQ(fromJson.offsetY, -5);
    EXPECT_EQ(fromJson.offsetX, 12);
    EXPECT_TRUE(SameBits(fromJson.unitLength, expected.unitLength));
    EXPECT_TRUE(SameBits(fromJson.maxSettlementDiff, 0.02));
    // The sizes are asserted first because memcmp reads as many elements from the parsed list as
    // the expected one has.
    ASSERT_EQ(fromJson.lines.size(), expected.lines.size());
    // The comparison is by bytes because the lines hold -0.0, which a comparison by value would
    // accept as 0.0.
    EXPECT_EQ(0, std::memcmp(fromJson.lines.data(), expected.lines.data(),
                             expected.lines.size() * sizeof(TLine)));
    ASSERT_EQ(fromJson.circles.size(), expected.circles.size());
    EXPECT_EQ(0, std::memcmp(fromJson.circles.data(), expected.circles.data(),
                             expected.circles.size() * sizeof(TCircle)));
    ASSERT_EQ(fromJson.labels.size(), expected.labels.size());
    for (std::size_t i = 0; i < expected.labels.size(); ++i) {
      EXPECT_EQ(fromJson.labels[i].text, expected.labels[i].text) << i;
      EXPECT_EQ(fromJson.labels[i].x, expected.labels[i].x);
      EXPECT_EQ(fromJson.labels[i].size, expected.labels[i].size);
    }
    // Label texts travel as UTF-8; -1 stays -1.
    EXPECT_NE(first.out.find("\"text\": \"Марка №1, осадка 12 мм\""), std::string::npos);
    // The -1 of an end that was not measured has to be printed as an integer, not as -1.0 or null.
    EXPECT_NE(first.out.find("\"settlement1\": -1, \"settlement2\": -1"), std::string::npos);

    // Picture and block offset, against what the core reads.
    Scene read;
    NoProjectView view;
    const ProjectReadReport report = read.ReadProjectFile(project, view);
    ASSERT_TRUE(report.sceneRead);
    const json::Value doc = json::Parse(first.out);
    ASSERT_NE(doc.Find("picture"), nullptr);
    const json::Value& pic = *doc.Find("picture");
    EXPECT_EQ(pic.Find("kind")->text, c.kind);
    // A json::Value keeps a number as the literal text from the document, so the figures are
    // compared as strings.
    EXPECT_EQ(pic.Find("width")->text, std::to_string(c.width));
    EXPECT_EQ(pic.Find("height")->text, std::to_string(c.height));
    EXPECT_EQ(doc.Find("blockOffset")->text, std::to_string(*report.blockOffset));

    // make -> dump gives the same document.
    WriteFile(At("scene.json"), QByteArray::fromStdString(first.out));
    const QString remade = At(QStringLiteral("remade-") + c.project);
    // The dump goes to make unedited, so its picture and blockOffset entries must be accepted as
    // well. An empty picture name in the table becomes "-", which asks for a project without a
    // picture.
    const ToolRun make =
        Tool({"make", At("scene.json"), *c.picture ? At(c.picture) : QStringLiteral("-"), remade});
    ASSERT_EQ(make.exitCode, 0) << make.err;
    EXPECT_EQ(make.out + make.err, "");
    const ToolRun second = Tool({"dump", remade});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // The document includes the block offset, so equal text also means that the scene block lies
    // at the same place in both files, behind a picture part of the same length.
    EXPECT_EQ(second.out, first.out);
  }
}

// `good` with the first `from` replaced by `to`.
std::string Edited(std::string good, const std::string& from, const std::string& to) {
  const auto at = good.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) good.replace(at, from.size(), to);
  return good;
}

// Two points and a line from the first; three cycles, the second current.
void WriteCyclesProject(const QString& path) {
  Scene s;
  s.AddCircle({10, 10, 5, 255, -1});
  s.AddCircle({100, 10, 5, 255, 4});  // a value typed before there were cycles
  // The end at (11, 9) lies within the first point's circle, about 1.4 from its centre with a
  // radius of 5, and so follows that point's settlement. The end at (60, 60) is at no point: its
  // 0.5 stays with the first cycle, and the later ones hold -1 there.
  s.AddLine({11, 9, 60, 60, 2, 255, -1, 0.5});
  // The scene has no cycles yet, so the values typed so far, -1 and 4, go to the cycle given last,
  // dated 1 February. The new cycle of 1 March becomes current, and the assignments below fill it.
  AddCycle(s, {static_cast<std::int32_t>(QDate(2026, 3, 1).toJulianDay()), "весна; \"2\""},
           {static_cast<std::int32_t>(QDate(2026, 2, 1).toJulianDay()), "первый"});
  s.circles[0].value = 2;
  s.circles[1].value = 5.5;
  // Cycles exist now, so no description of a first one is needed. The second point gets no value
  // in this cycle and is dumped as -1.
  AddCycle(s, {static_cast<std::int32_t>(QDate(2026, 3, 11).toJulianDay()), ""}, {});
  s.circles[0].value = 3;
  ApplyPointSettlements(s);
  // The index counts from 0, so 1 is the cycle of 1 March. The file is written with that cycle's
  // values, 2 and 5.5, in the figures themselves, and make later insists on this agreement.
  SelectCycle(s, 1);
  s.WriteProjectFile(path);
}

TEST_F(ToolTest, CyclesDumpAndMakeAndTheirHistory) {
  WriteCyclesProject(At("c.bmp"));
  const ToolRun dump = Tool({"dump", At("c.bmp")});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(
      dump.out.find("  \"cycles\": [\n"
                    "    {\"date\": \"2026-02-01\", \"note\": \"первый\", \"circles\": [-1, 4], "
                    "\"lines\": [[-1, 0.5]]},\n"
                    "    {\"date\": \"2026-03-01\", \"note\": \"весна; \\\"2\\\"\", \"circles\": "
                    "[2, 5.5], \"lines\": [[2, -1]]},\n"
                    "    {\"date\": \"2026-03-11\", \"note\": \"\", \"circles\": [3, -1], "
                    "\"lines\": [[3, -1]]}\n"
                    "  ],\n"
                    "  \"currentCycle\": 1,\n"),
      std::string::npos)
      << dump.out;

  WriteFile(At("c.json"), QByteArray::fromStdString(dump.out));
  const ToolRun make = Tool({"make", At("c.json"), "-", At("remade.bmp")});
  ASSERT_EQ(make.exitCode, 0) << make.err;
  EXPECT_EQ(Tool({"dump", At("remade.bmp")}).out, dump.out);
  // The rate limit goes along with the cycles.
  ASSERT_NE(dump.out.find("  \"rateLimit\": null,\n"), std::string::npos);
  WriteFile(At("limited.json"), QByteArray::fromStdString(Edited(dump.out, "\"rateLimit\": null",
                                                                 "\"rateLimit\": 0.25")));
  ASSERT_EQ(Tool({"make", At("limited.json"), "-", At("limited.bmp")}).exitCode, 0);
  EXPECT_NE(Tool({"dump", At("limited.bmp")}).out.find("  \"rateLimit\": 0.25,\n"),
            std::string::npos);

  const ToolRun history = Tool({"history", At("c.bmp")});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  EXPECT_EQ(history.out,
            "point,cycle,date,settlement,change,rate\n"
            "1,1,2026-02-01,,,\n"
            "1,2,2026-03-01,2,,\n"
            "1,3,2026-03-11,3,1,0.1\n"
            "2,1,2026-02-01,4,,\n"
            "2,2,2026-03-01,5.5,1.5,0.0535714285714286\n"
            "2,3,2026-03-11,,,\n");

  // Without cycles: an empty list and null, and a history of nothing but its head.
  WriteProject("p.bmp", "", false);
  const ToolRun plain = Tool({"dump", At("p.bmp")});
  EXPECT_NE(plain.out.find("  \"cycles\": [],\n  \"currentCycle\": null,\n"), std::string::npos);
  EXPECT_EQ(Tool({"history", At("p.bmp")}).out, "point,cycle,date,settlement,change,rate\n");

  const auto edited = [&dump](const std::string& from, const std::string& to) {
    return Edited(dump.out, from, to);
  };
  const struct {
    std::string text;
    const char* mentions;
  } bad[] = {
      {edited("2026-02-01", "2026-02-30"), "cycles[0].date: \"2026-02-30\" — не дата"},
      {edited("[-1, 4]", "[-1]"), "cycles[0].circles: значений 1, а нужно 2"},
      {edited("[[2, -1]]", "[[2]]"), "cycles[1].lines[0]: значений 1, а нужно 2"},
      {edited("[[-1, 0.5]]", "[]"), "cycles[0].lines: пар значений 0, а линий 1"},
      {edited("\"currentCycle\": 1", "\"currentCycle\": 3"),
       "currentCycle: 3 — нет такого цикла, циклов всего 3"},
      {edited("\"currentCycle\": 1", "\"currentCycle\": null"),
       "currentCycle: ожидается число, а не null"},
      {edited("[2, 5.5]", "[2, 5.25]"), "cycles[1].circles[1]: текущий цикл расходится"},
      {edited("\"note\": \"\"", "\"note\": \"\", \"extra\": 1"),
       "cycles[2].\"extra\": неизвестный ключ"},
      {edited("  \"currentCycle\": 1,\n", ""), "currentCycle: нет значения"},
  };
  for (const auto& b : bad) {
    WriteFile(At("bad.json"), QByteArray::fromStdString(b.text));
    const ToolRun r = Tool({"make", At("bad.json"), "-", At("o.bmp")});
    EXPECT_EQ(r.exitCode, 1) << b.mentions;
    EXPECT_NE(r.err.find(b.mentions), std::string::npos) << r.err;
  }
  EXPECT_FALSE(QFile::exists(At("o.bmp")));
}

// Only a foreign or damaged file holds a real that is not finite: dump shows null, make
// refuses it by name.
TEST_F(ToolTest, NonFiniteRealsDumpAsNullAndMakeRefusesThem) {
  Scene s;
  // The dumped null has to be refused by make rather than read back as a number, so such a project
  // does not survive the round trip. The error gives the full path of the value.
  s.AddLine({0, 0, 10, 10, 2, 255, std::nan(""), 1});
  s.WriteProjectFile(At("nan.bmp"));
  const ToolRun dump = Tool({"dump", At("nan.bmp")});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("\"settlement1\": null"), std::string::npos);
  WriteFile(At("nan.json"), QByteArray::fromStdString(dump.out));
  const ToolRun make = Tool({"make", At("nan.json"), "-", At("out.bmp")});
  EXPECT_EQ(make.exitCode, 1);
  EXPECT_NE(make.err.find("lines[0].settlement1"), std::string::npos) << make.err;
}

// In CSV a number that is not finite is no measurement: an empty field, and no band.
TEST_F(ToolTest, CsvLeavesNonFiniteNumbersEmptyAndUnbanded) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Scene s;
  s.AddCircle({1, 2, 3, 255, kInf});
  s.AddCircle({4, 5, 6, 255, -kInf});
  s.AddCircle({7, 8, 9, 255, std::nan("")});
  // One end is finite in each of the two lines. Its settlement still appears in its column, but N
  // needs both ends, so N, band and colour stay empty.
  s.AddLine({0, 0, 30, 40, 2, 255, kInf, 1});
  s.AddLine({0, 0, 30, 40, 2, 255, 1, std::nan("")});
  s.WriteProjectFile(At("inf.bmp"));
  const ToolRun csv = Tool({"csv", At("inf.bmp")});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "kind,index,x,y,radius,x1,y1,x2,y2,value,settlement1,settlement2,N,band,bandColor\n"
            "circle,0,1,2,3,,,,,,,,,,\n"
            "circle,1,4,5,6,,,,,,,,,,\n"
            "circle,2,7,8,9,,,,,,,,,,\n"
            "line,0,,,,0,0,30,40,,,1,,,\n"
            "line,1,,,,0,0,30,40,,1,,,,\n");
}

// A write that fails gives the system's reason (here a file size limit, as a full disk would),
// for either kind of output, and leaves no file behind.
TEST_F(ToolTest, RenderNamesTheSystemsReasonWhenTheWriteFails) {
  for (const char* out : {"limited.bmp", "limited.jpg"}) {
    QProcess p;
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\""),
             QStringLiteral(SETTLEMARK_TOOL), QStringLiteral("render"), At("plan.jpg"),
             At(QString::fromLatin1(out))});
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 1) << out;
    EXPECT_NE(err.find("Не удалось записать «" + At(out).toStdString() + "»: файл слишком большой"),
              std::string::npos)
        << err;
    EXPECT_FALSE(QFile::exists(At(QString::fromLatin1(out))));
  }
}

TEST_F(ToolTest, CsvEvaluatesCirclesAndLinesUnderTheStoredLimits) {
  const std::string header =
      "kind,index,x,y,radius,x1,y1,x2,y2,value,settlement1,settlement2,N,band,bandColor\n";
  // With a limit of 10, the values 2, 5, 7 and 10 fall in four different bands, and the limit
  // itself is already red. The circle with -1 was not measured and has no value at all, whereas 0
  // is a real value that is printed but gets no band.
  const std::string circles =
      "circle,0,10,10,4,,,,,2,,,,green,32768\n"
      "circle,1,20,10,4,,,,,5,,,,yellow,65535\n"
      "circle,2,30,10,4,,,,,7,,,,orange,33023\n"
      "circle,3,40,10,4,,,,,10,,,,red,255\n"
      "circle,4,50,10,4,,,,,,,,,,\n"
      "circle,5,60,10,4,,,,,0,,,,,\n";
  struct Case {
    double maxSettlementDiff;
    const char* firstLine;
  };
  // N is the difference of the two settlements over the real length: (12 - 2) / (50 * 20) = 0.01,
  // where 50 is the length from (0, 0) to (30, 40) and 20 is the unit length. Against a limit of
  // 0.02 that is half, and yellow, as 5 of 10 is for circles. Against 10 it is a thousandth, and
  // green.
  const Case cases[] = {
      {0.02, "line,0,,,,0,0,30,40,,12,2,0.01,yellow,65535\n"},
      {10, "line,0,,,,0,0,30,40,,12,2,0.01,green,32768\n"},
  };
  const std::string otherLines =
      "line,1,,,,0,0,30,40,,12,,,,\n"        // one end not measured: no N
      "line,2,,,,5,5,5,5,,1,3,,,\n"          // zero length: no N
      "line,3,,,,0,0,30,40,,4.5,4.5,0,,\n";  // N = 0 falls in no band
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSettlementDiff);
    Scene s;
    s.maxSettlement = 10;
    s.maxSettlementDiff = c.maxSettlementDiff;
    s.unitLength = 20;
    for (double v : {2.0, 5.0, 7.0, 10.0, -1.0, 0.0}) {
      // The list's size before the insertion gives the position, so the circles stand at x = 10,
      // 20 and so on to 60, as the expected rows say.
      s.AddCircle({static_cast<int>(10 + 10 * s.circles.size()), 10, 4, 0, v});
    }
    s.AddLine({0, 0, 30, 40, 10, 0, 12, 2});
    s.AddLine({0, 0, 30, 40, 10, 0, 12, -1});
    s.AddLine({5, 5, 5, 5, 10, 0, 1, 3});
    s.AddLine({0, 0, 30, 40, 10, 0, 4.5, 4.5});
    s.WriteProjectFile(At("checks.bmp"));
    const ToolRun r = Tool({"csv", At("checks.bmp")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, header + circles + c.firstLine + otherLines);
  }
}

// The pixels of `a` and `b` without the unused fourth byte of a 32-bit pixel.
bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
  return true;
}

// What the program's own drawing makes of the project at offsets (0, 0).
QImage ReferenceDrawing(const QString& project) {
  Scene s;
  NoProjectView view;
  s.ReadProjectFile(project, view);
  s.offsetX = 0;
  s.offsetY = 0;
  QImage surface(s.picture->image().size(), QImage::Format_RGB32);
  QtCanvas canvas(&surface);
  s.Render(canvas, 1);
  canvas.Flush();
  return surface;
}

TEST_F(ToolTest, RenderDrawsThePlanAsTheProgramDoes) {
  WriteProject("p.jpg", "plan.jpg", false);
  WriteProject("p.bmp", "plan.bmp", false);
  const QImage reference = ReferenceDrawing(At("p.jpg"));
  ASSERT_EQ(reference.size(), QSize(320, 240));

  // The upper-case extension shows that the choice of BMP does not depend on case.
  const ToolRun bmp = Tool({"render", At("p.jpg"), At("out.BMP")});
  ASSERT_EQ(bmp.exitCode, 0) << bmp.err;
  EXPECT_EQ(bmp.out + bmp.err, "");
  const QByteArray file = ReadFile(At("out.BMP"));
  EXPECT_TRUE(SamePixels(DecodeBmp(file), reference));
  // The first 54 bytes are the two BMP headers, 14 and 40 bytes long, and are left out. What
  // follows also includes the padding at the end of each row, which a comparison by pixels does
  // not see.
  EXPECT_EQ(file.mid(54), EncodeBmp(reference).mid(54));  // the pixel rows, byte for byte

  // Any other name gives JPEG data, of the same size.
  const ToolRun jpg = Tool({"render", At("p.bmp"), At("out.dib")});
  ASSERT_EQ(jpg.exitCode, 0) << jpg.err;
  const QByteArray jpeg = ReadFile(At("out.dib"));
  // FF D8 are the bytes that open a JPEG stream. JPEG loses detail, so only the size is compared
  // after decoding, not the pixels.
  ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
  EXPECT_EQ(DecodeJpeg(jpeg).size(), QSize(200, 150));
  // Written through a temporary file that was renamed: nothing else is left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name).join(' '),
            "out.BMP out.dib p.bmp p.jpg plan.bmp plan.jpg");
}

TEST_F(ToolTest, RenderWithoutAPictureCoversTheFiguresAndTheScaleBar) {
  Scene s;
  EXPECT_EQ(BareSurfaceSize(s), QSize(122, 52));
  s.AddCircle({500, 300, 10, 255, -1});
  // The surface reaches 11 pixels past the circle's edge: 500 + 10 + 11 = 521 and 300 + 10 + 11 =
  // 321. With nothing in the scene, the 122 x 52 above still leave room for the scale bar.
  EXPECT_EQ(BareSurfaceSize(s), QSize(521, 321));
  s.AddLine({0, 0, 100000, 10, 4, 255, -1, -1});
  // The line's far end at x = 100000 would ask for a huge image, so the width stops at the limit.
  // The height is still set by the circle, because the line lies higher up.
  EXPECT_EQ(BareSurfaceSize(s), QSize(kMaxBareSurfaceSide, 321));

  Scene bare;
  bare.AddCircle({500, 300, 10, 255, -1});
  bare.WriteProjectFile(At("bare.bmp"));
  const ToolRun r = Tool({"render", At("bare.bmp"), At("bare-out.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const QImage drawn = DecodeBmp(ReadFile(At("bare-out.bmp")));
  ASSERT_EQ(drawn.size(), QSize(521, 321));
  // Colours in a scene keep red in the low byte, so 255 is pure red, while QImage has red in the
  // high byte of its RGB value, 0xFF0000.
  EXPECT_EQ(drawn.pixel(500, 300) & 0xFFFFFF, 0xFF0000u);  // the circle
  EXPECT_EQ(drawn.pixel(60, 40) & 0xFFFFFF, 0xFF0000u);    // the scale bar
  EXPECT_EQ(drawn.pixel(300, 200) & 0xFFFFFF, 0u);         // black ground
}

// The direct path paints on the decoded picture itself; it must give the plain path's pixels,
// and fall back to it for pictures it cannot take over.
TEST_F(ToolTest, DirectDrawingEqualsThePlainPath) {
  QImage indexed = Plan(90, 70).convertToFormat(QImage::Format_Indexed8);
  ASSERT_TRUE(indexed.save(At("indexed.bmp"), "BMP"));
  struct Case {
    const char* picture;
    bool takenOver;
  };
  const Case cases[] = {{"plan.jpg", true}, {"plan.bmp", true}, {"indexed.bmp", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    Scene plain;
    Scene direct;
    // Each path gets its own scene, because direct drawing takes the picture out of the scene it
    // is given.
    for (Scene* s : {&plain, &direct}) {
      Populate(*s, false);
      s->picture->LoadFromFile(At(c.picture));
    }
    const QImage a = RenderPlan(plain, RenderPath::Plain);
    const QImage b = RenderPlan(direct, RenderPath::Direct);
    // An empty picture afterwards is the sign that the decoded image was taken over. Without this
    // check, a direct path that always fell back would pass the comparisons below.
    EXPECT_EQ(direct.picture->empty(), c.takenOver);
    ASSERT_EQ(a.format(), b.format());
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.sizeInBytes(), b.sizeInBytes());
    // Every byte is compared, the row padding and the fourth byte of 32-bit pixels included. The
    // assertions above make sure that the layouts agree and that neither buffer is read past its
    // end.
    EXPECT_EQ(0, std::memcmp(a.constBits(), b.constBits(), static_cast<size_t>(a.sizeInBytes())));
    EXPECT_EQ(EncodeBmp(a), EncodeBmp(b));
  }
}

// The BMP of a drawing is written in strips; the bytes must be those of the whole-picture
// encoder, whatever the strip boundaries, row padding and format.
TEST(ToolBmpStrips, WritesTheBytesOfTheWholePictureEncoder) {
  struct Case {
    int width, height;
    QImage::Format format;
  };
  const Case cases[] = {
      {1, 1, QImage::Format_RGB32},   {1, 2, QImage::Format_RGB32},
      {3, 2, QImage::Format_RGB32},   {5, 7, QImage::Format_RGB32},
      {13, 50, QImage::Format_RGB32}, {64, 33, QImage::Format_ARGB32},
      {9, 11, QImage::Format_RGB888}, {10, 6, QImage::Format_Indexed8},
  };
  for (const Case& c : cases) {
    QImage image = Plan(c.width, c.height).convertToFormat(c.format);
    // The two resolutions differ, so a header that mixes up the axes or drops them does not equal
    // the encoder's.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(3937);
    const QByteArray whole = EncodeBmp(image);
    const std::size_t row = static_cast<std::size_t>(image.bytesPerLine());
    // The strip sizes are one byte, less than a row; two rows exactly; a little over three rows,
    // so that the limit falls inside a row; and 4 MB, more than any of these images needs. The row
    // length is that of the image in memory, not of the BMP.
    for (std::size_t stripBytes : {std::size_t{1}, row * 2, row * 3 + 1, std::size_t{4} << 20}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " format " +
                   std::to_string(c.format) + ", strips of " + std::to_string(stripBytes));
      QBuffer buffer;
      buffer.open(QIODevice::WriteOnly);
      WriteBmpInStrips(image, buffer, stripBytes);
      EXPECT_EQ(buffer.data(), whole);
    }
  }
}

// Every failure: exit status 1, exactly one line on stderr naming the problem, nothing on
// stdout, and no crash.
TEST_F(ToolTest, BadInputEndsWithOneLineAndStatusOne) {
  WriteProject("p.jpg", "plan.jpg", false);
  // A scene block whose line count claims more than the file holds.
  QByteArray damaged = ReadFile(At("p.jpg"));
  const qsizetype block = ReadFile(At("plan.jpg")).size();
  damaged[block + 4] = '\x7F';
  damaged[block + 7] = '\x7F';
  WriteFile(At("damaged.jpg"), damaged);
  WriteFile(At("text.jpg"), "not a picture");
  QByteArray png;
  {
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(Plan(20, 10).save(&buffer, "PNG"));
  }
  WriteFile(At("plan.png"), png);
  WriteFile(At("s.json"), QByteArray::fromStdString(Tool({"dump", At("p.jpg")}).out));
  WriteBrokenPictureProject("broken.bmp");

  const std::string good = ReadFile(At("s.json")).toStdString();
  const auto edited = [&good](const std::string& from, const std::string& to) {
    return Edited(good, from, to);
  };
  struct JsonCase {
    std::string text;
    const char* mentions;
  };
  const JsonCase jsonCases[] = {
      {"{\"cursorSize\": 5,", "строка 1, столбец 18"},
      {edited("\"x1\": 0", "\"x1\": \"0\""), "lines[0].x1: ожидается число, а не строка"},
      {edited("\"x1\": 0", "\"x1\": 2147483648"), "lines[0].x1: 2147483648 вне диапазона"},
      {edited("\"x1\": 0", "\"x1\": 0.5"), "lines[0].x1: ожидается целое число"},
      {edited("\"settlement1\": 12", "\"settlement1\": 1e400"), "lines[0].settlement1"},
      {edited("\"value\": 2", "\"value\": null"), "circles[0].value"},
      {edited("\"unitLength\"", "\"unitLenght\""), "\"unitLenght\": неизвестный ключ"},
      {edited("\"radius\": 6, ", ""), "circles[0].radius: нет значения"},
      {edited("\"cursorSize\": 7,", "\"cursorSize\": 7, \"cursorSize\": 7,"), "встречается дважды"},
      {edited("Марка", "中"), "labels[0].text: у символа U+4E2D"},
      {edited("\"lines\": [", "\"lines\": {"), "ожидается ключ"},
      {"[" + std::string(100, '[') + std::string(101, ']'), "вложенность глубже"},
      {"", "строка 1, столбец 1"},
      {"{} {}", "за концом документа"},
      {"\"\xC0\xAF\"", "не в UTF-8"},
  };
  for (std::size_t i = 0; i < std::size(jsonCases); ++i) {
    WriteFile(At(QString("bad%1.json").arg(i)), QByteArray::fromStdString(jsonCases[i].text));
  }

  struct Case {
    QStringList args;
    const char* mentions;
  };
  std::vector<Case> cases = {
      {{}, "usage"},
      {{"dump"}, "usage: settlemark-tool dump FILE"},
      {{"dump", At("p.jpg"), At("p.jpg")}, "usage: settlemark-tool dump FILE"},
      {{"make", At("s.json"), At("plan.jpg")}, "usage: settlemark-tool make"},
      {{"render", At("p.jpg")}, "usage: settlemark-tool render"},
      {{"explode", At("p.jpg")}, "неизвестная команда"},
      {{"dump", At("missing.jpg")}, "missing.jpg"},
      {{"csv", At("missing.jpg")}, "missing.jpg"},
      {{"render", At("missing.jpg"), At("o.bmp")}, "missing.jpg"},
      {{"dump", dir.path()}, "это папка"},
      {{"dump", At("damaged.jpg")}, "повреждены"},
      {{"csv", At("damaged.jpg")}, "повреждены"},
      {{"render", At("damaged.jpg"), At("o.bmp")}, "повреждены"},
      {{"dump", At("text.jpg")}, "text.jpg"},
      {{"render", At("broken.bmp"), At("o.bmp")}, "broken.bmp"},
      {{"render", At("p.jpg"), At("no/such/folder/o.bmp")}, "o.bmp"},
      {{"make", At("missing.json"), "-", At("o.bmp")}, "missing.json"},
      {{"make", At("s.json"), At("plan.png"), At("o.bmp")}, "plan.png"},
      {{"make", At("s.json"), At("missing.jpg"), At("o.bmp")}, "missing.jpg"},
      {{"make", At("s.json"), "-", At("no/such/folder/o.bmp")}, "o.bmp"},
  };
  for (std::size_t i = 0; i < std::size(jsonCases); ++i) {
    cases.push_back(
        {{"make", At(QString("bad%1.json").arg(i)), "-", At("o.bmp")}, jsonCases[i].mentions});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const ToolRun r = Tool(c.args);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    EXPECT_EQ(r.err.rfind("settlemark-tool: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    // The program's messages are Russian; the line stays UTF-8 for any terminal or log.
    EXPECT_EQ(QString::fromUtf8(r.err).toStdString(), r.err);
  }
  EXPECT_FALSE(QFile::exists(At("o.bmp")));
}

TEST_F(ToolTest, AnUndecodablePictureUnderAValidSceneStillDumps) {
  WriteBrokenPictureProject("broken.bmp");
  for (const char* command : {"dump", "csv"}) {
    SCOPED_TRACE(command);
    const ToolRun r = Tool({command, At("broken.bmp")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("предупреждение"), std::string::npos) << r.err;
  }
  const std::string dump = Tool({"dump", At("broken.bmp")}).out;
  EXPECT_NE(dump.find("\"picture\": {\"kind\": \"none\", \"width\": 0, \"height\": 0}"),
            std::string::npos);
  EXPECT_NE(dump.find("\"x1\": 0, \"y1\": 0, \"x2\": 30"), std::string::npos);
}

// Whatever the names say, the bytes choose the decoder: a JPEG plan kept under a BMP or any
// other name is dumped, drawn and taken as the picture of a new project.
TEST_F(ToolTest, PicturesAreReadByTheirContent) {
  WriteFile(At("plan-jpeg.png"), ReadFile(At("plan.jpg")));
  WriteFile(At("plan-bmp.jpg"), ReadFile(At("plan.bmp")));
  WriteProject("p.jpg", "plan.jpg", false);
  WriteFile(At("s.json"), QByteArray::fromStdString(Tool({"dump", At("p.jpg")}).out));
  // The project names disagree with the kind of picture on purpose, as do two of the plan names.
  // The expected kind and size follow from the bytes alone: 320 x 240 is the JPEG and 200 x 150 is
  // the BMP.
  const struct {
    const char* picture;
    const char* project;
    const char* kind;
  } cases[] = {
      {"plan.jpg", "site1.bmp", "{\"kind\": \"jpeg\", \"width\": 320, \"height\": 240}"},
      {"plan-jpeg.png", "site1.dib", "{\"kind\": \"jpeg\", \"width\": 320, \"height\": 240}"},
      {"plan-bmp.jpg", "site2.bmp", "{\"kind\": \"bmp\", \"width\": 200, \"height\": 150}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    const ToolRun make = Tool({"make", At("s.json"), At(c.picture), At(c.project)});
    ASSERT_EQ(make.exitCode, 0) << make.err;
    const ToolRun dump = Tool({"dump", At(c.project)});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
    EXPECT_NE(dump.out.find(std::string("\"picture\": ") + c.kind), std::string::npos) << dump.out;
    const ToolRun render = Tool({"render", At(c.project), At("drawn.bmp")});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    EXPECT_TRUE(SamePixels(DecodeBmp(ReadFile(At("drawn.bmp"))), ReferenceDrawing(At(c.project))));
  }
}

// A disk that fills up under `make` or `render`: the project there stays byte for byte, the
// tool says why with status 1, and no temporary file is left. A small tmpfs is the real thing;
// where it cannot be mounted, the file size limit stands in for it.
TEST_F(ToolTest, AFullDiskKeepsTheOldProject) {
  const QString disk = At("disk");
  ASSERT_TRUE(QDir().mkpath(disk));
  const bool tmpfs =
      ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") == 0;
  struct Unmount {
    QByteArray path;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(path.constData(), MNT_DETACH);
    }
  } unmount{QFile::encodeName(disk), tmpfs};
  const char* reason = tmpfs ? "на диске нет места" : "файл слишком большой";

  WriteFile(At("big.bmp"), EncodeBmp(Plan(300, 200)));  // 180 KB, more than the disk holds
  WriteProject("p.jpg", "plan.jpg", false);
  WriteFile(At("s.json"), QByteArray::fromStdString(Tool({"dump", At("p.jpg")}).out));
  const QString old = disk + "/site.bmp";
  {
    Scene s;
    Populate(s, false);
    s.WriteProjectFile(old);
  }
  const QByteArray oldBytes = ReadFile(old);
  ASSERT_FALSE(oldBytes.isEmpty());

  const QStringList commands[] = {
      {"make", At("s.json"), At("big.bmp"), old},
      {"render", At("p.jpg"), old},
  };
  for (const QStringList& args : commands) {
    SCOPED_TRACE(args.first().toStdString());
    QProcess p;
    if (!tmpfs) {
      p.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 16 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
    }
    p.start(QStringLiteral(SETTLEMARK_TOOL), args);
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << err;
    EXPECT_NE(err.find("site.bmp"), std::string::npos) << err;
    EXPECT_NE(err.find(reason), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(ReadFile(old), oldBytes);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"site.bmp"});
  }
}

// Help that was asked for is a result: it goes to stdout with status 0. The tool run without
// arguments prints its usage as an error, on stderr with status 1.
TEST_F(ToolTest, HelpGoesToStdout) {
  const ToolRun r = Tool({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  for (const char* word : {"dump FILE", "csv FILE", "render FILE OUT", "make SCENE.json"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

// Takes the place of the system's ownership call in SafeSave and fails as that call does for a
// user without privileges: -1, with EPERM in errno. The test runs as root, where the real call
// would succeed.
int RefuseAsForUsers(int, uid_t, gid_t) {
  errno = EPERM;
  return -1;
}

// A save that could not keep the owner and group of the file it replaced still succeeds, and
// says what was lost.
TEST_F(ToolTest, ASaveThatLosesTheOwnerSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  WriteProject("p.bmp", "", false);
  WriteFile(At("s.json"), QByteArray::fromStdString(Tool({"dump", At("p.bmp")}).out));
  WriteFile(At("theirs.bmp"), "old bytes");
  ASSERT_EQ(::chown(QFile::encodeName(At("theirs.bmp")).constData(), 65534, 65534), 0);
  SetSafeSaveChown(RefuseAsForUsers);
  testing::internal::CaptureStderr();
  CommandMake(At("s.json"), QStringLiteral("-"), At("theirs.bmp"));
  const std::string err = testing::internal::GetCapturedStderr();
  SetSafeSaveChown(nullptr);
  EXPECT_NE(err.find("settlemark-tool: предупреждение: файл «" + At("theirs.bmp").toStdString() +
                     "» сохранён, но его владельцем теперь стали вы"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("его группа теперь ваша"), std::string::npos) << err;
  EXPECT_NE(ReadFile(At("theirs.bmp")), QByteArray("old bytes"));
}

TEST_F(ToolTest, VersionGoesToStdout) {
  const ToolRun r = Tool({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("settlemark-tool ", 0), 0u) << r.out;
}

// Names in a Windows code page, as archives from Windows bring them, are the bytes given: the
// file of that name is read, and the output gets exactly the name asked for.
TEST_F(ToolTest, NamesThatAreNotUtf8AreTheBytesGiven) {
  // "план.bmp" and "выход.bmp" in Windows-1251.
  const QByteArray in = "\xEF\xEB\xE0\xED.bmp";
  const QByteArray out = "\xE2\xFB\xF5\xEE\xE4.bmp";
  const QByteArray folder = QFile::encodeName(dir.path()) + '/';
  const QByteArray plan = ReadFile(At("plan.bmp"));
  {
    // The C functions take the name as plain bytes. A QString holds Unicode text, and these bytes
    // are not valid UTF-8, so the name could not be passed through QFile unchanged.
    std::FILE* f = std::fopen((folder + in).constData(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(plan.constData(), 1, static_cast<std::size_t>(plan.size()), f),
              static_cast<std::size_t>(plan.size()));
    ASSERT_EQ(std::fclose(f), 0);
  }
  // The shell turns the octal escapes into the very bytes, relative to the folder and absolute.
  QProcess p;
  p.setWorkingDirectory(dir.path());
  // QProcess takes its arguments as QString too, hence the shell: octal 357 353 340 355 are the
  // bytes EF EB E0 ED of the input name. With && the dump runs only after render has succeeded, so
  // the one exit code covers both commands.
  p.start(QStringLiteral("/bin/sh"),
          {QStringLiteral("-c"),
           QStringLiteral("\"$0\" render \"$(printf '\\357\\353\\340\\355.bmp')\" "
                          "\"$(printf '\\342\\373\\365\\356\\344.bmp')\" && "
                          "exec \"$0\" dump \"$PWD/$(printf '\\357\\353\\340\\355.bmp')\""),
           QStringLiteral(SETTLEMARK_TOOL)});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_NE(p.readAllStandardOutput().indexOf("\"width\": 200"), -1);

  Picture rendered;
  {
    std::FILE* f = std::fopen((folder + out).constData(), "rb");
    ASSERT_NE(f, nullptr) << "no file of the name given";
    QByteArray bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      bytes.append(buffer, static_cast<qsizetype>(n));
    std::fclose(f);
    rendered.LoadFromBytes(QStringLiteral("out.bmp"), bytes);
  }
  // The size is that of plan.bmp, so the tool did read the file with the unusual name.
  EXPECT_EQ(rendered.width(), 200);
  EXPECT_EQ(rendered.height(), 150);
  // Nothing else was written: no name with the bytes read as something else. (Qt's own
  // listing leaves such names out, and cannot remove them either.)
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.constData())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  // readdir gives the names in no fixed order. std::string compares chars as unsigned bytes, so
  // the ASCII names come first, then the output name starting with E2 and the input name starting
  // with EF.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plan.bmp", "plan.jpg", out.toStdString(),
                                             in.toStdString()}));
  // Removed by hand, so that the temporary folder is empty of such names when it is cleaned up.
  for (const QByteArray& name : {in, out}) ::unlink((folder + name).constData());
}

// Tests the JSON layer alone, in this process. The first loop sends each real through the writer,
// the parser and from_chars and expects the same bits, which covers the sign of -0.0 and the
// smallest double as well.
TEST(ToolJson, StrictReaderAndExactWriter) {
  // Shortest exact reals; -1 stays -1; non-finite values have no JSON form.
  for (double v : {-1.0, 0.1, 1.0 / 3.0, 5e-324, 1e300, -0.0, 12.0, 0.02}) {
    const std::string text = json::Real(v);
    // The number is wrapped in an array, and the parser hands back its literal unconverted. The
    // conversion is therefore done here, by from_chars, which reads it exactly and does not depend
    // on the locale.
    const std::string literal = json::Parse("[" + text + "]").items.at(0).text;
    double back = 0;
    std::from_chars(literal.data(), literal.data() + literal.size(), back);
    EXPECT_TRUE(SameBits(back, v)) << text;
  }
  EXPECT_EQ(json::Real(-1.0), "-1");
  EXPECT_EQ(json::Real(std::nan("")), "null");
  EXPECT_EQ(json::Real(-std::numeric_limits<double>::infinity()), "null");
  // Escapes, surrogate pairs and C1 controls.
  EXPECT_EQ(json::Parse(R"("a\"b\\c\n\u0416\ud83d\ude00")").text, "a\"b\\c\nЖ\xF0\x9F\x98\x80");
  // U+0098 arrives as the two bytes C2 98 and leaves as one escape, so the quoting works on
  // characters and not on single bytes.
  EXPECT_EQ(json::Quote("x\x01y\xC2\x98z\""), R"("x\u0001y\u0098z\"")");
  // Each of these is something a lenient reader might accept: trailing commas, a leading zero, a
  // number without digits after the point, text after the document, half of a surrogate pair, an
  // unknown escape, a byte that cannot occur in UTF-8, and a raw line break in a string.
  for (const char* bad :
       {"[1,]", "{\"a\":1,}", "01", "1.", "-", ".5", "NaN", "[1] x", "\"\\ud800\"", "\"\\x\"",
        "{\"a\" 1}", "tru", "\"\x7F\xFF\"", "\"a\nb\""}) {
    EXPECT_THROW(json::Parse(bad), json::ParseError) << bad;
  }
}

}  // namespace

// The tests draw in this process as well as in the tool, so the application object must exist
// before they start and last until they end. A platform already named in the environment is
// respected, and the child processes inherit the setting.
int main(int argc, char** argv) {
  // Drawing text needs the font database of a GUI application; no window is shown.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // Created after InitGoogleTest, which has by then taken its own options out of the argument
  // list.
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
