#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Cp1251.h"
#include "core/LittleEndian.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/ProjectFormat.h"
#include "core/Scene.h"
#include "tests/io_test_util.h"

// These comparisons stand outside the unnamed namespace on purpose: comparing two vectors looks
// for the element's operator== in the namespace of the element type, and would not find one hidden
// in the unnamed namespace. Doubles are compared exactly, since a file that stores their eight
// bytes has to give back the same value.
bool operator==(const TLine& a, const TLine& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.width == b.width &&
         a.color == b.color && a.settlement1 == b.settlement1 && a.settlement2 == b.settlement2;
}
bool operator==(const TCircle& a, const TCircle& b) {
  return a.x == b.x && a.y == b.y && a.radius == b.radius && a.color == b.color &&
         a.value == b.value;
}
bool operator==(const TOurLabel& a, const TOurLabel& b) {
  return a.x == b.x && a.y == b.y && a.text == b.text && a.size == b.size && a.color == b.color;
}

namespace {

// Records what reading asks of the window, in order.
class RecordingView : public ProjectView {
 public:
  // One list for calls of every kind, so that a test can check their order across lines, circles,
  // labels and settings. The row lists below keep the arguments.
  std::vector<std::string> calls;
  std::vector<TLine> lineRows;
  std::vector<TCircle> circleRows;
  std::vector<TOurLabel> labelRows;
  // INT_MIN means that no tool was selected. Reading limits the tool to -1..4, so a real call
  // cannot leave this value behind, whereas 0 or -1 could be mistaken for one.
  int tool = INT_MIN;
  SettingsTexts texts;

  void ClearTables() override { calls.push_back("ClearTables"); }
  void AddLineRow(const TLine& line) override {
    calls.push_back("AddLineRow");
    lineRows.push_back(line);
  }
  void AddCircleRow(const TCircle& circle) override {
    calls.push_back("AddCircleRow");
    circleRows.push_back(circle);
  }
  void AddLabelRow(const TOurLabel& label) override {
    calls.push_back("AddLabelRow");
    labelRows.push_back(label);
  }
  void SelectTool(int itemIndex) override {
    calls.push_back("SelectTool");
    tool = itemIndex;
  }
  void ShowSettings(const SettingsTexts& shown) override {
    calls.push_back("ShowSettings");
    texts = shown;
  }
  // Leaves the circles alone, so the values a test compares after reading are the ones that came
  // from the file.
  void ReevaluateCircles() override { calls.push_back("ReevaluateCircles"); }
};

// Builds expected file bytes field by field.
class Bytes {
 public:
  // Returns the object itself so that calls can be chained into a picture of the file. The length
  // is given to append because most of these numbers contain zero bytes, which would end a plain C
  // string.
  Bytes& I32(std::int32_t v) {
    char b[4];
    le::PutI32(b, v);
    data.append(b, 4);
    return *this;
  }
  Bytes& F64(double v) {
    char b[8];
    le::PutF64(b, v);
    data.append(b, 8);
    return *this;
  }
  // A string literal passed here becomes a QByteArray that ends at its first zero byte, so numbers
  // belong in I32 and F64 and this is for text and for arrays already built.
  Bytes& Raw(const QByteArray& raw) {
    data.append(raw);
    return *this;
  }
  QByteArray data;
};

// Values chosen so that mistakes show: negative coordinates, 70000 that does not fit 16 bits,
// different offsets for X and Y, and a Cyrillic label of one byte a letter. The tool, 3, lies
// within -1..4, so reading gives it back unchanged. The block takes 60 + 2 * 40 + 2 * 24 + 20 + 26
// = 234 bytes, or 249 with the tail; several tests count on these sizes. The picture is not
// touched.
void FillScene(Scene& s) {
  s.lines = {{1, 2, 3, 4, 10, 255, -1.0, 2.5}, {-5, -6, 70000, 8, 2, 32768, 0.125, -1.0}};
  s.circles = {{100, 200, 5, 255, -1.0}, {-1, -2, 3, 33023, 7.0}};
  s.labels = {{10, 20, "", 12, 0}, {-3, 4, QStringToCp1251(QString::fromUtf8("Осадка")), 8, 65535}};
  s.cursorSize = 7;
  s.actionType = 3;
  s.cursorColor = 65535;
  s.offsetY = -11;
  s.offsetX = 13;
  s.maxSettlement = 12.5;
  s.maxSettlementDiff = 0.003;
  s.unitLength = 0.25;
}

// Settings that no file in these tests holds, to see whether reading changed them.
void PresetOtherSettings(Scene& s) {
  s.cursorSize = 41;
  s.actionType = 2;
  s.cursorColor = 4242;
  s.offsetY = 43;
  s.offsetX = 44;
  s.maxSettlement = 4.5;
  s.maxSettlementDiff = 4.75;
  s.unitLength = 4.875;
  // One figure of each kind lets a test tell lists that were emptied (size 0) from lists that were
  // left alone (size 1).
  s.lines = {{9, 9, 9, 9, 9, 9, 9.0, 9.0}};
  s.circles = {{9, 9, 9, 9, 9.0}};
  s.labels = {{9, 9, "old", 9, 9}};
}

// Goes with PresetOtherSettings: a number changed there has to be changed here. The figures are
// left out because opening a plain picture empties them while the settings stay.
void ExpectOtherSettingsKept(const Scene& s) {
  EXPECT_EQ(s.cursorSize, 41);
  EXPECT_EQ(s.actionType, 2);
  EXPECT_EQ(s.cursorColor, 4242);
  EXPECT_EQ(s.offsetY, 43);
  EXPECT_EQ(s.offsetX, 44);
  EXPECT_EQ(s.maxSettlement, 4.5);
  EXPECT_EQ(s.maxSettlementDiff, 4.75);
  EXPECT_EQ(s.unitLength, 4.875);
}

// Compares figures and settings but not the picture, which callers check for themselves, as its
// kind and pixels depend on how it was stored. EXPECT rather than ASSERT, so one run names every
// field that differs.
void ExpectSameScene(const Scene& got, const Scene& want) {
  EXPECT_EQ(got.lines, want.lines);
  EXPECT_EQ(got.circles, want.circles);
  EXPECT_EQ(got.labels, want.labels);
  EXPECT_EQ(got.cursorSize, want.cursorSize);
  EXPECT_EQ(got.actionType, want.actionType);
  EXPECT_EQ(got.cursorColor, want.cursorColor);
  EXPECT_EQ(got.offsetY, want.offsetY);
  EXPECT_EQ(got.offsetX, want.offsetX);
  EXPECT_EQ(got.maxSettlement, want.maxSettlement);
  EXPECT_EQ(got.maxSettlementDiff, want.maxSettlementDiff);
  EXPECT_EQ(got.unitLength, want.unitLength);
}

// What the window is asked when a file gives a picture, or nothing, but no scene: the tables are
// emptied, while the tool and the settings shown stay, because the scene's settings stay too.
const std::vector<std::string> kPlainPictureCalls = {"ClearTables"};

class ProjectFile : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Path(const char* name) const { return Path(QString::fromUtf8(name)); }

  ProjectReadReport Read(const QString& path, Scene& into, RecordingView& view) {
    return into.ReadProjectFile(path, view);
  }
  ProjectReadReport Read(const QString& path, Scene& into) {
    RecordingView view;
    return into.ReadProjectFile(path, view);
  }

  // Writes a plain JPEG file and opens it into `into`, which then holds a JPEG background.
  void OpenNewJpeg(const char* name, int width, int height, Scene& into) {
    // ASSERT in a helper leaves the helper alone and not the test that called it. The picture is
    // opened from a file rather than assigned, so the scene holds the file's own bytes as its JPEG
    // source, as it would for a user.
    ASSERT_TRUE(WriteBytes(Path(name), EncodeJpeg(MakeTestImage(width, height))));
    Read(Path(name), into);
    ASSERT_EQ(into.picture->kind(), Picture::Kind::Jpeg);
  }

  // GoogleTest makes a new fixture for each test, so each gets its own empty folder; it is removed
  // with its contents when the fixture goes.
  QTemporaryDir dir_;
};

TEST_F(ProjectFile, EmptySceneUnderABmpNameIs75Bytes) {
  for (const char* name : {"empty.bmp", "EMPTY.BmP"}) {
    Scene empty;
    empty.WriteProjectFile(Path(name));
    // These are the settings of a newly made Scene, so changing a default there changes this list.
    // The three zeros after the first number are the counts of lines, circles and labels. The sum
    // is 4 + 3 * 4 for the head, 5 * 4 + 3 * 8 for the settings and 4 + 11 for the tail: 75.
    const QByteArray expected = Bytes()
                                    .I32(5)  // cursorSize, first copy
                                    .I32(0)
                                    .I32(0)
                                    .I32(0)
                                    .I32(5)
                                    .I32(1)
                                    .I32(255)
                                    .I32(0)
                                    .I32(0)
                                    .F64(10.0)
                                    .F64(10.0)
                                    .F64(20.0)
                                    .I32(0)  // B: the block starts the file
                                    .Raw("my picture.")
                                    .data;
    // Checks the list above before it is compared with the file, so a slip in the test does not
    // look like a change of the format.
    ASSERT_EQ(expected.size(), 75);
    EXPECT_EQ(ReadBytes(Path(name)), expected) << name;
  }
}

TEST_F(ProjectFile, FiguresAndSettingsAreLaidOutInOrder) {
  Scene s;
  FillScene(s);
  s.WriteProjectFile(Path("layout.bmp"));
  const std::string osadka = s.labels[1].text;
  // Each count stands directly before its own figures, not in a table at the front, so a wrong
  // count shifts everything after it. A line is 6 * 4 + 2 * 8 = 40 bytes, a circle 4 * 4 + 8 = 24,
  // and a label its length, its text and four numbers: 20 bytes and the text.
  const QByteArray expected = Bytes()
                                  .I32(7)
                                  .I32(2)
                                  .I32(1)
                                  .I32(2)
                                  .I32(3)
                                  .I32(4)
                                  .I32(10)
                                  .I32(255)
                                  .F64(-1.0)
                                  .F64(2.5)
                                  .I32(-5)
                                  .I32(-6)
                                  .I32(70000)
                                  .I32(8)
                                  .I32(2)
                                  .I32(32768)
                                  .F64(0.125)
                                  .F64(-1.0)
                                  .I32(2)
                                  .I32(100)
                                  .I32(200)
                                  .I32(5)
                                  .I32(255)
                                  .F64(-1.0)
                                  .I32(-1)
                                  .I32(-2)
                                  .I32(3)
                                  .I32(33023)
                                  .F64(7.0)
                                  .I32(2)
                                  .I32(0)
                                  .I32(10)
                                  .I32(20)
                                  .I32(12)
                                  .I32(0)  // empty text: 20 bytes
                                  .I32(static_cast<std::int32_t>(osadka.size()))
                                  .Raw(QByteArray::fromStdString(osadka))
                                  .I32(-3)
                                  .I32(4)
                                  .I32(8)
                                  .I32(65535)
                                  .I32(7)
                                  .I32(3)
                                  .I32(65535)
                                  .I32(-11)
                                  .I32(13)  // offsetY before offsetX
                                  .F64(12.5)
                                  .F64(0.003)
                                  .F64(0.25)
                                  .I32(0)
                                  .Raw("my picture.")
                                  .data;
  EXPECT_EQ(osadka.size(), 6u);  // one byte a letter
  // 60 is what a block takes without figures: the first cursor size, three counts and 44 bytes of
  // settings. With the figures and the tail the file has 249 bytes.
  EXPECT_EQ(expected.size(), 60 + 2 * 40 + 2 * 24 + 20 + 26 + 15);
  EXPECT_EQ(ReadBytes(Path("layout.bmp")), expected);
}

TEST_F(ProjectFile, SceneRoundTripRefillsTheViewInOrder) {
  Scene s;
  FillScene(s);
  s.picture->AssignBitmap(MakeTestImage(12, 7));
  s.WriteProjectFile(Path("round.bmp"));

  Scene back;
  // The target starts with other values in every setting and list, so a field that reading skipped
  // would show up as a difference instead of matching a default.
  PresetOtherSettings(back);
  RecordingView view;
  const ProjectReadReport report = Read(Path("round.bmp"), back, view);
  EXPECT_TRUE(report.sceneRead);
  EXPECT_FALSE(report.pictureError) << *report.pictureError;
  EXPECT_FALSE(report.projectError) << *report.projectError;
  ExpectSameScene(back, s);
  EXPECT_EQ(back.picture->kind(), Picture::Kind::Bitmap);
  EXPECT_EQ(back.picture->image(), s.picture->image());

  // The order is part of the contract: old rows go before new ones come, and the circles are
  // evaluated again last, when rows, tool and settings are in place.
  const std::vector<std::string> calls = {
      "ClearTables", "AddLineRow",  "AddLineRow", "AddCircleRow", "AddCircleRow",
      "AddLabelRow", "AddLabelRow", "SelectTool", "ShowSettings", "ReevaluateCircles"};
  EXPECT_EQ(view.calls, calls);
  EXPECT_EQ(view.lineRows, s.lines);
  EXPECT_EQ(view.circleRows, s.circles);
  EXPECT_EQ(view.labelRows, s.labels);
  EXPECT_EQ(view.tool, 3);
  // The window gets texts, not numbers: doubles appear without trailing zeros, and 0.003 without
  // the digits of its inexact binary value.
  EXPECT_EQ(view.texts.cursorSize, "7");
  EXPECT_EQ(view.texts.cursorColor, "65535");
  EXPECT_EQ(view.texts.maxSettlement, "12.5");
  EXPECT_EQ(view.texts.maxSettlementDiff, "0.003");
  EXPECT_EQ(view.texts.unitLength, "0.25");
}

TEST_F(ProjectFile, BitmapPictureIsWrittenAsBmpOrJpegByTheName) {
  Scene s;
  FillScene(s);
  const QImage image = MakeTestImage(40, 30, true);
  s.picture->AssignBitmap(image);
  // The .bmp ending in any letter case gives a BMP; every other name here gives a JPEG, even .dib
  // and .png.
  const struct {
    const char* name;
    bool bmp;
  } cases[] = {{"a.bmp", true},   {"b.BMP", true},  {"c.jpg", false},
               {"d.jpeg", false}, {"e.dib", false}, {"f.png", false}};
  for (const auto& c : cases) {
    s.WriteProjectFile(Path(c.name));
    const QByteArray bytes = ReadBytes(Path(c.name));
    const std::optional<std::int32_t> b =
        FindProjectTail({bytes.constData(), size_t(bytes.size())});
    ASSERT_TRUE(b) << c.name;
    const QByteArray picturePart = bytes.left(*b);
    if (c.bmp) {
      // The BMP as encoded, except that its header's file size counts the whole project file.
      QByteArray expected = EncodeBmp(image);
      // A BMP header keeps the file size in four bytes at offset 2. The encoder counted the
      // picture alone, so the expected bytes are changed to the length of the whole file before
      // comparing.
      le::PutU32(expected.data() + 2, static_cast<std::uint32_t>(bytes.size()));
      EXPECT_EQ(picturePart, expected) << c.name;
    } else {
      // FF D8 is the marker every JPEG starts with. JPEG loses detail, so the size is compared and
      // not the pixels.
      EXPECT_EQ(picturePart.left(2), QByteArray("\xFF\xD8", 2)) << c.name;
      EXPECT_EQ(DecodeJpeg(picturePart).size(), image.size()) << c.name;
    }
    // The block starts exactly at B, where the picture ends, with no padding: B + 234 + 15 bytes
    // in all.
    EXPECT_EQ(bytes.size(), *b + 60 + 2 * 40 + 2 * 24 + 20 + 26 + 15) << c.name;
  }
}

// The name chose the writer; the reader goes by the bytes, so every name reads back its picture.
TEST_F(ProjectFile, PicturePartsReadBackWhateverTheName) {
  Scene s;
  FillScene(s);
  s.picture->AssignBitmap(MakeTestImage(16, 16));
  for (const char* name : {"plan.dib", "plan.jpeg", "plan.jfif", "plan", "plan.BMP"}) {
    s.WriteProjectFile(Path(name));
    Scene back;
    RecordingView view;
    const ProjectReadReport report = Read(Path(name), back, view);
    EXPECT_TRUE(report.sceneRead) << name;
    ExpectSameScene(back, s);
    // The expected kind comes from the same name rule the writer uses: plan.BMP comes back as a
    // bitmap, while plan.dib and the name without an ending come back as JPEG.
    EXPECT_EQ(back.picture->kind(),
              IsBmpName(Path(name)) ? Picture::Kind::Bitmap : Picture::Kind::Jpeg)
        << name;
    EXPECT_EQ(back.picture->width(), 16) << name;
    EXPECT_FALSE(report.pictureError) << name;
  }
}

TEST_F(ProjectFile, JpegPassesThroughByteForByte) {
  QByteArray original = EncodeJpeg(MakeTestImage(30, 20), 75);
  // Bytes after the JPEG data belong to the file that was opened and must survive a save as well.
  // They show that the source is kept as read and not encoded again, which would drop them and
  // lose quality.
  original.append("bytes that followed the JPEG data");
  ASSERT_TRUE(WriteBytes(Path("plan.jpg"), original));
  Scene s;
  RecordingView view;
  Read(Path("plan.jpg"), s, view);
  ASSERT_EQ(s.picture->kind(), Picture::Kind::Jpeg);
  EXPECT_EQ(view.calls, kPlainPictureCalls);

  // The name does not decide here: a picture that came as JPEG is written as its own bytes even
  // under .bmp, unlike a bitmap, which is encoded to suit the name.
  for (const char* name : {"copy.jpg", "copy.bmp", "copy.png"}) {
    s.WriteProjectFile(Path(name));
    const QByteArray saved = ReadBytes(Path(name));
    EXPECT_EQ(saved.left(original.size()), original) << name;
    // An empty scene adds 75 bytes: a block of 60 and a tail of 15. The four bytes that start the
    // tail hold B, which is the length of the original.
    EXPECT_EQ(saved.size(), original.size() + 60 + 15) << name;
    const char* tail = saved.constData() + saved.size() - 15;
    EXPECT_EQ(le::GetI32(tail), original.size()) << name;
  }
}

TEST_F(ProjectFile, JpegUnderABmpNameReadsBackWithItsPictureAndFullScene) {
  Scene s;
  OpenNewJpeg("plan.jpg", 30, 20, s);
  // The scene is filled after the JPEG is opened, because reading a plain picture empties the
  // figures.
  FillScene(s);
  s.WriteProjectFile(Path("plan.bmp"));

  Scene back;
  RecordingView view;
  const ProjectReadReport report = Read(Path("plan.bmp"), back, view);
  EXPECT_EQ(back.picture->kind(), Picture::Kind::Jpeg);
  EXPECT_EQ(back.picture->image().size(), QSize(30, 20));
  EXPECT_FALSE(report.pictureError);
  EXPECT_TRUE(report.sceneRead);
  ExpectSameScene(back, s);
}

TEST_F(ProjectFile, SavingAJpegProjectAgainKeepsTheOldFileInsideAndReadsTheNewest) {
  Scene s;
  OpenNewJpeg("plan.jpg", 24, 24, s);
  FillScene(s);
  s.WriteProjectFile(Path("first.jpg"));
  const QByteArray first = ReadBytes(Path("first.jpg"));

  Scene second;
  Read(Path("first.jpg"), second);
  // The JPEG source of a reopened project is the whole file, with its old block and tail. The next
  // save therefore puts a new block behind them, and a file saved this way grows each time: here
  // by 60 + 2 * 40 + 3 * 24 + 15 = 227 bytes.
  ASSERT_EQ(second.picture->jpegSource(), first);
  second.circles.push_back({1, 1, 1, 1, 1.0});
  second.labels.clear();
  second.unitLength = 3.0;
  second.WriteProjectFile(Path("second.jpg"));
  const QByteArray saved = ReadBytes(Path("second.jpg"));
  EXPECT_EQ(saved.left(first.size()), first);
  EXPECT_EQ(le::GetI32(saved.constData() + saved.size() - 15), first.size());

  Scene newest;
  RecordingView view;
  const ProjectReadReport report = Read(Path("second.jpg"), newest, view);
  EXPECT_TRUE(report.sceneRead);
  // The file now holds two tails. The one at its very end counts, so the block found is the one
  // behind the first file and not the older one inside it.
  EXPECT_EQ(report.blockOffset, first.size());
  ExpectSameScene(newest, second);
  EXPECT_EQ(newest.circles.size(), 3u);
  EXPECT_EQ(newest.picture->width(), 24);
}

TEST_F(ProjectFile, OnlyAnExactTailMakesAProject) {
  Scene s;
  FillScene(s);
  s.picture->AssignBitmap(MakeTestImage(5, 5));
  s.WriteProjectFile(Path("good.bmp"));
  const QByteArray good = ReadBytes(Path("good.bmp"));
  // Counts from the end, with 1 as the last byte: 11 is the first letter of the eleven characters,
  // 8 the p, 6 the c and 1 the final point. B and the block stay whole, so what is tested is the
  // comparison of the characters alone.
  const auto changed = [&](qsizetype fromEnd, char c) {
    QByteArray b = good;
    b[b.size() - fromEnd] = c;
    return b;
  };
  // Without a tail, what is not a picture either is not opened at all.
  enum Outcome { kProject, kPicture, kRefused };
  // The short cases lie around the smallest tail, 4 + 11 = 15 bytes. At 15 a tail is found with B
  // = 0 and a block of no bytes; at 14 the characters are there but only three bytes are left for
  // B.
  const struct {
    const char* name;
    QByteArray bytes;
    Outcome outcome;
  } cases[] = {
      {"exact", good, kProject},
      {"capital M", changed(11, 'M'), kPicture},
      {"capital P", changed(8, 'P'), kPicture},
      {"zero byte inside", changed(6, '\0'), kPicture},
      {"no final point", changed(1, ','), kPicture},
      {"tail alone, 15 bytes", Bytes().I32(0).Raw("my picture.").data, kRefused},
      {"14 bytes", QByteArray("abcmy picture."), kRefused},
      {"11 bytes", QByteArray("my picture."), kRefused},
      {"empty file", QByteArray(), kRefused},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteBytes(Path("case.bmp"), c.bytes));
    Scene back;
    PresetOtherSettings(back);
    RecordingView view;
    const ProjectReadReport report = Read(Path("case.bmp"), back, view);
    if (c.outcome == kProject) {
      EXPECT_TRUE(report.blockOffset) << c.name;
      EXPECT_FALSE(report.refused) << c.name;
    } else {
      // A tail over a block too short to read, and nothing before it: refused as damaged.
      const bool tail = c.bytes.size() >= 15 && c.bytes.endsWith("my picture.");
      // Among the cases that are not projects this holds for the 15-byte one alone. The offset is
      // reported as soon as a tail is found, even when the block then cannot be read, so an offset
      // does not mean that a scene was taken.
      EXPECT_EQ(report.blockOffset.has_value(), tail) << c.name;
      EXPECT_EQ(report.projectError.has_value(), tail) << c.name;
      EXPECT_FALSE(report.sceneRead) << c.name;
      // A file is refused when it gives neither a picture nor a scene; a readable picture is
      // enough to open it.
      EXPECT_EQ(report.refused.has_value(), c.outcome == kRefused) << c.name;
      // A scene behind the picture whose tail is spoilt is most likely one cut short.
      EXPECT_EQ(report.looksCutShort, c.outcome == kPicture) << c.name;
      // An opened picture empties the lists; a refused file must leave the one preset figure in
      // each, and must not even ask the window to clear its tables.
      EXPECT_EQ(back.lines.empty() && back.circles.empty() && back.labels.empty(),
                c.outcome == kPicture)
          << c.name;
      EXPECT_EQ(view.calls, c.outcome == kPicture ? kPlainPictureCalls : std::vector<std::string>{})
          << c.name;
      ExpectOtherSettingsKept(back);
    }
  }
}

TEST_F(ProjectFile, PlainPicturesOpenWithoutFigures) {
  ASSERT_TRUE(WriteBytes(Path("plain.bmp"), EncodeBmp(MakeTestImage(9, 8))));
  ASSERT_TRUE(WriteBytes(Path("plain.jpg"), EncodeJpeg(MakeTestImage(9, 8))));
  for (const char* name : {"plain.bmp", "plain.jpg"}) {
    Scene s;
    PresetOtherSettings(s);
    RecordingView view;
    const ProjectReadReport report = Read(Path(name), s, view);
    EXPECT_FALSE(report.pictureError) << name;
    EXPECT_FALSE(report.sceneRead) << name;
    EXPECT_EQ(s.picture->width(), 9) << name;
    EXPECT_TRUE(s.lines.empty() && s.circles.empty() && s.labels.empty()) << name;
    EXPECT_EQ(view.calls, kPlainPictureCalls) << name;
    ExpectOtherSettingsKept(s);
  }
}

TEST_F(ProjectFile, StoredToolIsLimitedToTheToolGroup) {
  // Values outside -1..4 go to the nearer end: 7 becomes 4 and -3 becomes -1. INT_MAX and INT_MIN
  // would expose arithmetic that overflows before the limit is applied.
  const struct {
    int stored;
    int selected;
  } cases[] = {{7, 4}, {-3, -1}, {4, 4}, {0, 0}, {-1, -1}, {2, 2}, {INT_MAX, 4}, {INT_MIN, -1}};
  for (const auto& c : cases) {
    Scene s;
    s.actionType = c.stored;
    s.WriteProjectFile(Path("tool.bmp"));
    Scene back;
    RecordingView view;
    Read(Path("tool.bmp"), back, view);
    EXPECT_EQ(view.tool, c.selected) << c.stored;
    // The scene must hold the limited value as well, or the window and the next save would
    // disagree about the tool.
    EXPECT_EQ(back.actionType, c.selected) << c.stored;
  }
}

TEST_F(ProjectFile, LabelTextsOfAnyLengthRoundTrip) {
  Scene s;
  // The long texts would show a buffer of fixed size, and 0xE0 is negative where char is signed.
  // More labels follow each long one, so a length read wrongly would also put the later ones out
  // of place.
  s.labels = {{1, 2, std::string(20000, '\xE0'), 10, 255},
              {3, 4, std::string(9999, 'a'), 8, 0},
              {5, 6, "", 8, 0}};
  s.WriteProjectFile(Path("long.bmp"));
  Scene back;
  EXPECT_TRUE(Read(Path("long.bmp"), back).sceneRead);
  EXPECT_EQ(back.labels, s.labels);
}

TEST_F(ProjectFile, SceneWithoutPictureStartsTheFileAndIsNoPictureError) {
  for (const char* name : {"bare.jpg", "bare.bmp", "bare.dib"}) {
    Scene s;
    FillScene(s);
    s.WriteProjectFile(Path(name));
    const QByteArray bytes = ReadBytes(Path(name));
    EXPECT_EQ(le::GetI32(bytes.constData() + bytes.size() - 15), 0) << name;
    EXPECT_EQ(bytes.size(), 60 + 2 * 40 + 2 * 24 + 20 + 26 + 15) << name;

    Scene back;
    // The scene starts with a picture, so finding it empty afterwards proves that reading took the
    // old one away.
    back.picture->AssignBitmap(MakeTestImage(3, 3));
    RecordingView view;
    const ProjectReadReport report = Read(Path(name), back, view);
    EXPECT_FALSE(report.pictureError) << name;
    EXPECT_TRUE(back.picture->empty()) << name;
    EXPECT_TRUE(report.sceneRead) << name;
    ExpectSameScene(back, s);
  }
}

TEST_F(ProjectFile, EmptyPictureLeftByAFailedLoadSavesTheSceneAlone) {
  Scene s;
  FillScene(s);
  s.picture->AssignEmptyBitmap();
  s.WriteProjectFile(Path("failed.jpg"));
  const QByteArray bytes = ReadBytes(Path("failed.jpg"));
  // With no picture part the block starts at 0, and the first word of the file is its cursor size,
  // 7, although the name asks for a JPEG.
  EXPECT_EQ(le::GetI32(bytes.constData() + bytes.size() - 15), 0);
  EXPECT_EQ(le::GetI32(bytes.constData()), 7);  // the block's first word
}

TEST_F(ProjectFile, UndecodablePictureStillGivesTheScene) {
  Scene s;
  FillScene(s);
  s.picture->AssignBitmap(MakeTestImage(10, 10));
  s.WriteProjectFile(Path("broken.bmp"));
  QByteArray bytes = ReadBytes(Path("broken.bmp"));
  // The BMP's second header starts at offset 14 with its own length. Only that number is spoilt;
  // the file keeps its size, so B and the block are still right and the scene can be read.
  le::PutU32(bytes.data() + 14, 3);  // no BMP header has 3 bytes
  ASSERT_TRUE(WriteBytes(Path("broken.bmp"), bytes));

  Scene back;
  RecordingView view;
  const ProjectReadReport report = Read(Path("broken.bmp"), back, view);
  ASSERT_TRUE(report.pictureError);
  EXPECT_NE(report.pictureError->find("broken.bmp"), std::string::npos);
  // The messages are shown to users in Russian, and these tests look for parts of them, so
  // rewording a message means changing its test too.
  EXPECT_NE(report.pictureError->find("у заголовка BMP невозможная длина"), std::string::npos);
  EXPECT_TRUE(back.picture->empty());
  EXPECT_EQ(back.picture->width(), 0);
  EXPECT_TRUE(report.sceneRead);
  ExpectSameScene(back, s);

  // Saving it again, under any name, keeps the picture part it could not show.
  const qsizetype b = le::GetI32(bytes.constData() + bytes.size() - 15);
  // The source kept is the picture part alone, without block and tail; keeping the whole file
  // would add another block at each save. The scene is unchanged, so the new file must equal the
  // damaged one byte for byte, under the .jpg name as well.
  EXPECT_EQ(back.picture->undecodedSource(), bytes.left(b));
  for (const char* name : {"broken.bmp", "again.jpg"}) {
    back.WriteProjectFile(Path(name));
    const QByteArray again = ReadBytes(Path(name));
    EXPECT_EQ(again, bytes) << name;
  }
}

TEST_F(ProjectFile, MissingFileEmptiesFiguresAndTablesAndSaysWhy) {
  Scene s;
  PresetOtherSettings(s);
  // A picture, figures and settings are there beforehand, so the checks below tell what a missing
  // file clears (picture, figures, tables) from what it keeps (settings).
  s.picture->AssignBitmap(MakeTestImage(3, 3));
  RecordingView view;
  const ProjectReadReport report = Read(Path("nowhere.bmp"), s, view);
  EXPECT_EQ(view.calls, kPlainPictureCalls);
  EXPECT_TRUE(s.lines.empty() && s.circles.empty() && s.labels.empty());
  EXPECT_TRUE(s.picture->empty());
  ExpectOtherSettingsKept(s);
  ASSERT_TRUE(report.pictureError);
  EXPECT_NE(report.pictureError->find("nowhere.bmp"), std::string::npos);
  EXPECT_NE(report.pictureError->find("нет такого файла"), std::string::npos);
  EXPECT_FALSE(report.projectError);
  // A missing file is told apart from a refused one: here the scene is emptied, while a file that
  // exists but cannot be opened leaves it as it was.
  EXPECT_TRUE(report.fileMissing);
}

// A name that is there but gives neither a picture nor a scene changes nothing at all.
TEST_F(ProjectFile, WhatCannotBeOpenedChangesNothing) {
  ASSERT_TRUE(
      WriteBytes(Path("text.jpg"),
                 "\xD0\x92\xD0\xB5\xD0\xB4\xD0\xBE\xD0\xBC\xD0\xBE\xD1\x81\xD1\x82\xD1\x8C"));
  ASSERT_TRUE(WriteBytes(Path("broken.jpg"), "\xFF\xD8\xFF\xE0 and nothing that decodes"));
  // A damaged block over a picture that does not decode either.
  ASSERT_TRUE(WriteBytes(Path("both.bmp"),
                         Bytes().Raw("\xFF\xD8\xFF junk").I32(3).Raw("my picture.").data));
  ASSERT_TRUE(WriteBytes(Path("unreadable.bmp"), EncodeBmp(MakeTestImage(4, 4))));
  ASSERT_TRUE(QFile::setPermissions(Path("unreadable.bmp"), QFileDevice::WriteOwner));
  // In both.bmp the tail gives B = 3 while the tail itself starts at 8. That leaves 5 bytes for a
  // block that needs at least 60, so neither the scene nor the picture can be used.
  const struct {
    QString path;
    OpenRefusal refusal;
  } cases[] = {
      {dir_.path(), OpenRefusal::Folder},
      {Path("text.jpg"), OpenRefusal::NotAPicture},
      {Path("broken.jpg"), OpenRefusal::NotAPicture},
      {Path("both.bmp"), OpenRefusal::NotAPicture},
      {Path("unreadable.bmp"), OpenRefusal::NoPermission},
  };
  const QByteArray shownJpeg = EncodeJpeg(MakeTestImage(6, 5));
  for (const auto& c : cases) {
    if (c.refusal == OpenRefusal::NoPermission && geteuid() == 0) continue;  // root reads all
    // Runs with each kind of picture on show, since a JPEG also carries source bytes.
    for (bool jpegShown : {false, true}) {
      SCOPED_TRACE(c.path.toStdString() + (jpegShown ? ", JPEG shown" : ", bitmap shown"));
      Scene s;
      PresetOtherSettings(s);
      if (jpegShown) {
        s.picture->AssignJpeg(shownJpeg, DecodeJpeg(shownJpeg));
      } else {
        s.picture->AssignBitmap(MakeTestImage(3, 3));
      }
      const QImage before = s.picture->image();
      RecordingView view;
      const ProjectReadReport report = Read(c.path, s, view);
      EXPECT_EQ(report.refused, c.refusal);
      ASSERT_TRUE(report.pictureError);
      EXPECT_FALSE(report.fileMissing);
      // No call at all, not even to clear the tables: the refusal has to be decided before the
      // window or the scene is touched.
      EXPECT_TRUE(view.calls.empty());
      EXPECT_EQ(s.picture->kind(), jpegShown ? Picture::Kind::Jpeg : Picture::Kind::Bitmap);
      EXPECT_EQ(s.picture->image(), before);
      EXPECT_EQ(s.lines.size(), 1u);
      EXPECT_EQ(s.circles.size(), 1u);
      EXPECT_EQ(s.labels.size(), 1u);
      ExpectOtherSettingsKept(s);
    }
  }
}

// Every way a scene block can be damaged: the picture still opens, no figure of the block is
// taken, the settings stay, and the report names the file.
TEST_F(ProjectFile, DamagedBlocksAreRefusedWhole) {
  Scene s;
  FillScene(s);
  // Two bytes of text make the first label 22 bytes long, which is where the 20 + 2 in the offset
  // of the second label comes from.
  s.labels[0].text = "ab";
  const QImage image = MakeTestImage(8, 6);
  s.picture->AssignBitmap(image);
  s.WriteProjectFile(Path("good.bmp"));
  const QByteArray good = ReadBytes(Path("good.bmp"));
  // The offsets follow the layout: with the picture ending at b, the line count is at b + 4, the
  // circle count at b + 88, the label count at b + 140, the two labels at b + 144 and b + 166, and
  // the tail at b + 236.
  const qsizetype b = EncodeBmp(image).size();
  const qsizetype nAt = b + 4;
  const qsizetype mAt = nAt + 4 + 2 * 40;
  const qsizetype kAt = mAt + 4 + 2 * 24;
  const qsizetype label1At = kAt + 4;
  const qsizetype label2At = label1At + 20 + 2;
  const qsizetype tailAt = good.size() - 15;
  // Confirms the computed offsets against the file, with two labels and a second text of six
  // bytes. Were they wrong, the cases below would damage some other field than the one they name.
  ASSERT_EQ(le::GetI32(good.constData() + kAt), 2);
  ASSERT_EQ(le::GetI32(good.constData() + label2At), 6);

  const auto withI32 = [&](qsizetype at, std::int32_t v) {
    QByteArray bytes = good;
    le::PutI32(bytes.data() + at, v);
    return bytes;
  };
  // Takes bytes out and so moves the tail forward. B stays correct because the removed bytes lie
  // behind the start of the block.
  const auto without = [&](qsizetype at, qsizetype count) {
    QByteArray bytes = good;
    bytes.remove(at, count);
    return bytes;
  };
  // INT32_MAX lines of 40 bytes, or 100000000 circles of 24, exceed 32 bits, so comparing them
  // with the bytes left needs wider arithmetic. With one label fewer, its 26 bytes are left over
  // behind the settings. A length of 36 in the second label still fits: text and numbers take 52
  // of the 66 bytes left, but then 14 remain for 44 bytes of settings.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"B beyond the file", withI32(tailAt, static_cast<std::int32_t>(good.size() + 100)),
       "лежит вне"},
      {"B inside the tail", withI32(tailAt, static_cast<std::int32_t>(tailAt + 3)), "лежит вне"},
      {"B negative", withI32(tailAt, -1), "лежит вне"},
      {"B most negative", withI32(tailAt, INT32_MIN), "лежит вне"},
      {"B one too far", withI32(tailAt, static_cast<std::int32_t>(b + 1)), ""},
      {"B at the tail", withI32(tailAt, static_cast<std::int32_t>(tailAt)), "обрывается перед"},
      {"n negative", withI32(nAt, -1), "число линий отрицательно"},
      {"m negative", withI32(mAt, -2), "число кругов отрицательно"},
      {"k negative", withI32(kAt, INT32_MIN), "число надписей отрицательно"},
      {"n huge", withI32(nAt, INT32_MAX), "заявлено линий: 2147483647"},
      {"m huge", withI32(mAt, 100000000), "заявлено кругов: 100000000"},
      {"k huge", withI32(kAt, INT32_MAX), "заявлено надписей: 2147483647"},
      {"n one more", withI32(nAt, 3), ""},
      {"k one more", withI32(kAt, 3), ""},
      {"k one fewer", withI32(kAt, 1), "лишние байты"},
      {"L negative", withI32(label1At, -5), "отрицательная длина текста"},
      {"L beyond the file", withI32(label2At, 1000000), "не помещается в файле"},
      {"L into the settings", withI32(label2At, 6 + 30), "обрывается внутри"},
      {"label cut short", without(label2At + 4, 3), "обрывается внутри"},
      {"settings cut short", without(tailAt - 8, 8), "обрывается внутри настроек"},
      {"block ends after n", good.left(nAt) + Bytes().I32(0).data + good.right(15),
       "обрывается перед числом кругов"},
      {"bytes left over",
       [&] {
         QByteArray bytes = good;
         // Inserted between the settings and the tail: each field still reads correctly, and the
         // three bytes too many are enough to refuse the block.
         bytes.insert(tailAt, "xyz");
         return bytes;
       }(),
       "лишние байты: 3"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteBytes(Path("damaged.bmp"), c.bytes)) << c.name;
    Scene back;
    PresetOtherSettings(back);
    RecordingView view;
    const ProjectReadReport report = Read(Path("damaged.bmp"), back, view);
    EXPECT_FALSE(report.pictureError) << c.name;
    // With B negative or past the end there is no usable limit for the picture part, and the image
    // must still come out equal to the one saved.
    EXPECT_EQ(back.picture->image(), image) << c.name;
    EXPECT_TRUE(back.lines.empty() && back.circles.empty() && back.labels.empty()) << c.name;
    ExpectOtherSettingsKept(back);
    EXPECT_EQ(view.calls, kPlainPictureCalls) << c.name;
    EXPECT_FALSE(report.sceneRead) << c.name;
    ASSERT_TRUE(report.projectError) << c.name;
    EXPECT_NE(report.projectError->find("повреждены"), std::string::npos) << *report.projectError;
    EXPECT_NE(report.projectError->find("damaged.bmp"), std::string::npos) << *report.projectError;
    EXPECT_NE(report.projectError->find(c.reason), std::string::npos)
        << c.name << ": " << *report.projectError;
  }
}

TEST(ProjectFormat, RefusedBlockLeavesNothingInTheResult) {
  SceneBlock block;
  // Leftovers of an earlier use: a refused block must clear them, or a caller could take old
  // figures for new ones.
  block.lines.resize(3);
  block.labels.resize(1);
  // Eight bytes of block, a cursor size and a line count of -1, then a tail with B = 0.
  const QByteArray bytes = Bytes().I32(5).I32(-1).I32(0).Raw("my picture.").data;
  const std::string reason = ParseSceneBlock({bytes.constData(), size_t(bytes.size())}, 0, block);
  EXPECT_NE(reason.find("отрицательно"), std::string::npos);
  EXPECT_TRUE(block.lines.empty());
  EXPECT_TRUE(block.labels.empty());
}

TEST(ProjectFormat, EncodedBlockParsesBack) {
  Scene s;
  FillScene(s);
  // Seven bytes stand in for the picture, which gives B = 7. Neither the block nor the tail looks
  // at what comes before it.
  QByteArray bytes("picture");
  const SceneFigures figures{s.lines, s.circles, s.labels};
  // Filled by position with the values of FillScene, in the order of the file, where offsetY comes
  // before offsetX.
  const SceneSettings settings{7, 3, 65535, -11, 13, 12.5, 0.003, 0.25};
  AppendSceneBlock(bytes, figures, settings);
  EXPECT_EQ(static_cast<std::uint64_t>(bytes.size()), 7 + SceneBlockSize(figures));
  // The tail has to come last, as it is looked for in the final 15 bytes. Before it the array
  // holds 7 + 234 bytes.
  AppendProjectTail(bytes, 7);
  const std::string_view file(bytes.constData(), size_t(bytes.size()));
  ASSERT_EQ(FindProjectTail(file), 7);
  SceneBlock block;
  ASSERT_EQ(ParseSceneBlock(file, 7, block), "");
  EXPECT_EQ(block.firstCursorSize, 7);
  EXPECT_EQ(block.lines, s.lines);
  EXPECT_EQ(block.circles, s.circles);
  EXPECT_EQ(block.labels, s.labels);
  EXPECT_EQ(block.settings.offsetY, -11);
  EXPECT_EQ(block.settings.unitLength, 0.25);
}

// --- Saving never destroys the previous file -------------------------------------------------

class ProjectSave : public ProjectFile {
 protected:
  void SetUp() override {
    old_.picture->AssignBitmap(MakeTestImage(4, 4));
    old_.WriteProjectFile(Path("plan.bmp"));
    oldBytes_ = ReadBytes(Path("plan.bmp"));
    // An empty old file would make the later comparisons with oldBytes_ pass without proving
    // anything.
    ASSERT_FALSE(oldBytes_.isEmpty());
  }

  // A scene that takes a few megabytes to save.
  static void MakeBig(Scene& s, int circles) {
    // Each circle takes 24 bytes in the file, so 100000 of them make about 2.4 MB.
    FillScene(s);
    s.circles.assign(static_cast<std::size_t>(circles), TCircle{1, 2, 3, 4, 5.0});
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path().toStdString())) {
      names.push_back(e.path().filename().string());
    }
    // A directory is listed in no fixed order. Hidden names are included, so a temporary file left
    // behind by a save shows up in these lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  Scene old_;
  QByteArray oldBytes_;
};

TEST_F(ProjectSave, ReplacesTheOldFileWhenAllIsWritten) {
  Scene s;
  FillScene(s);
  s.WriteProjectFile(Path("plan.bmp"));
  EXPECT_NE(ReadBytes(Path("plan.bmp")), oldBytes_);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"plan.bmp"});
}

TEST_F(ProjectSave, KeepsPermissionsAndSymbolicLinks) {
  ASSERT_EQ(chmod(Path("plan.bmp").toLocal8Bit().constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(Path("plan.bmp"), Path("link.bmp")));
  Scene s;
  FillScene(s);
  s.WriteProjectFile(Path("link.bmp"));
  // Putting a new file in place under the link's own name would replace the link with a plain file
  // and leave the target old, so the save has to go to the file the link leads to.
  EXPECT_TRUE(QFileInfo(Path("link.bmp")).isSymLink());
  struct stat st {};
  ASSERT_EQ(stat(Path("plan.bmp").toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Scene back;
  EXPECT_TRUE(Read(Path("plan.bmp"), back).sceneRead);
  ExpectSameScene(back, s);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.bmp", "plan.bmp"}));
}

TEST_F(ProjectSave, ChainsOfLinksAreFollowedToTheirEnd) {
  // chain.bmp -> d1/link.bmp -> ../d2/plan.bmp, relative as a user makes them.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("d1"));
  ASSERT_TRUE(QDir(dir_.path()).mkdir("d2"));
  ASSERT_TRUE(QFile::rename(Path("plan.bmp"), Path("d2/plan.bmp")));
  // A relative link counts from the folder that holds it, here d1, not from the working folder. A
  // save that followed one link and stopped would overwrite d1/link.bmp.
  ASSERT_EQ(symlink("../d2/plan.bmp", Path("d1/link.bmp").toLocal8Bit().constData()), 0);
  ASSERT_EQ(symlink("d1/link.bmp", Path("chain.bmp").toLocal8Bit().constData()), 0);
  Scene s;
  FillScene(s);
  s.WriteProjectFile(Path("chain.bmp"));
  EXPECT_TRUE(QFileInfo(Path("chain.bmp")).isSymLink());
  EXPECT_TRUE(QFileInfo(Path("d1/link.bmp")).isSymLink());
  Scene back;
  EXPECT_TRUE(Read(Path("d2/plan.bmp"), back).sceneRead);
  ExpectSameScene(back, s);

  // A loop of links is refused with the system's reason and writes nothing.
  ASSERT_EQ(symlink("loop2.bmp", Path("loop1.bmp").toLocal8Bit().constData()), 0);
  ASSERT_EQ(symlink("loop1.bmp", Path("loop2.bmp").toLocal8Bit().constData()), 0);
  std::string message;
  try {
    s.WriteProjectFile(Path("loop1.bmp"));
  } catch (const ProjectError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("символических ссылок"), std::string::npos) << message;
  EXPECT_EQ(FolderEntries(),
            (std::vector<std::string>{"chain.bmp", "d1", "d2", "loop1.bmp", "loop2.bmp"}));
}

// A group of the user running the tests other than the one new files get; root may use any.
std::optional<gid_t> AnotherGroupOfMine() {
  if (geteuid() == 0) return gid_t{1};
  // The first call, with size 0, asks for the number of groups and the second fetches them. A
  // failure gives -1, which becomes an empty list, so the result is then nullopt and the tests
  // that need a second group are skipped.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  groups.resize(
      static_cast<std::size_t>(std::max(getgroups(int(groups.size()), groups.data()), 0)));
  for (const gid_t g : groups) {
    if (g != getegid()) return g;
  }
  return std::nullopt;
}

TEST_F(ProjectSave, KeepsTheGroupAndTheModeButNeverSetIdBits) {
  const std::optional<gid_t> group = AnotherGroupOfMine();
  if (!group) GTEST_SKIP() << "the test user belongs to one group only";
  const QByteArray plan = Path("plan.bmp").toLocal8Bit();
  // An owner of -1 tells chown to leave the owner as it is; an ordinary user may change the group
  // to another of their own.
  ASSERT_EQ(chown(plan.constData(), static_cast<uid_t>(-1), *group), 0);
  const struct {
    mode_t before;
    mode_t after;
  } cases[] = {{0664, 0664}, {0640, 0640}, {06775, 0775}, {04755, 0755}, {02664, 0664}};
  Scene s;
  FillScene(s);
  for (const auto& c : cases) {
    // The mode is set after the group because chown may clear the set-id bits, and again in every
    // round because the last save has dropped them.
    ASSERT_EQ(chmod(plan.constData(), c.before), 0);
    EXPECT_EQ(s.WriteProjectFile(Path("plan.bmp")), std::nullopt);
    struct stat st {};
    ASSERT_EQ(stat(plan.constData(), &st), 0);
    // The mask 07777 takes in the set-id bits, which 0777 would hide: 06775 must come back as
    // 0775, with its ordinary permissions unchanged.
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
    EXPECT_EQ(st.st_gid, *group) << std::oct << c.before;
    EXPECT_EQ(st.st_uid, geteuid());
  }
}

TEST_F(ProjectSave, RootKeepsTheOwnerOfAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const QByteArray plan = Path("plan.bmp").toLocal8Bit();
  ASSERT_EQ(chown(plan.constData(), 65534, 65534), 0);
  Scene s;
  FillScene(s);
  // No value returned means that owner and group were both kept and there is nothing to tell the
  // user.
  EXPECT_EQ(s.WriteProjectFile(Path("plan.bmp")), std::nullopt);
  struct stat st {};
  ASSERT_EQ(stat(plan.constData(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// Takes the place of the call that changes the owner of an open file and fails the way system
// calls do: -1, with the reason in errno.
int RefuseLikeTheSystemDoesForUsers(int, uid_t, gid_t) {
  errno = EPERM;
  return -1;
}

TEST_F(ProjectSave, WhatCannotBeKeptOfOwnerAndGroupIsToldAndTheSaveStillHappens) {
  // Root may hand the file to anybody; the system's refusal, as users meet it, stands in.
  const QByteArray plan = Path("plan.bmp").toLocal8Bit();
  const std::optional<gid_t> mine = AnotherGroupOfMine();
  if (!mine) GTEST_SKIP() << "the test user belongs to one group only";
  const bool root = geteuid() == 0;
  // As root both owner and group are made foreign, otherwise the group alone, which is why the
  // owner is expected to change only for root.
  ASSERT_EQ(chown(plan.constData(), root ? 65534 : static_cast<uid_t>(-1), *mine), 0);
  struct stat old {};
  ASSERT_EQ(stat(plan.constData(), &old), 0);
  SetSafeSaveChown(RefuseLikeTheSystemDoesForUsers);
  Scene s;
  FillScene(s);
  std::optional<OwnershipChange> change;
  EXPECT_NO_THROW(change = s.WriteProjectFile(Path("plan.bmp")));
  // The replacement holds for the whole process, so it is taken back before the first ASSERT,
  // which could leave the test and let later saves fail. EXPECT_NO_THROW catches an exception, so
  // this line is reached in any case.
  SetSafeSaveChown(nullptr);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->ownerChanged, root);
  EXPECT_TRUE(change->groupChanged);
  const group* g = getgrgid(old.st_gid);
  // A group need not have a name on this system; its number is then expected as text.
  EXPECT_EQ(change->oldGroup, g != nullptr ? std::string(g->gr_name) : std::to_string(old.st_gid));
  Scene back;
  EXPECT_TRUE(Read(Path("plan.bmp"), back).sceneRead);
  ExpectSameScene(back, s);
  struct stat now {};
  ASSERT_EQ(stat(plan.constData(), &now), 0);
  EXPECT_EQ(now.st_uid, geteuid());
  EXPECT_EQ(now.st_mode & 0777, old.st_mode & 0777);
}

TEST_F(ProjectSave, UnwritableTargetsThrowWithTheNameAndTheReason) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
  // Three ways for a path to fail: the target is a folder, a folder in the path does not exist,
  // and a part of the path is a file.
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"folder.bmp", "это папка, а не файл"},
      {"missing/plan.bmp", "нет такого файла или папки"},
      {"plan.bmp/inside.bmp", "часть пути к файлу — не папка, а файл"},
  };
  Scene s;
  FillScene(s);
  for (const auto& c : cases) {
    std::string message;
    try {
      s.WriteProjectFile(Path(c.name));
    } catch (const ProjectError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.name), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
  }
  EXPECT_TRUE(QFileInfo(Path("folder.bmp")).isDir());
  EXPECT_EQ(ReadBytes(Path("plan.bmp")), oldBytes_);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"folder.bmp", "plan.bmp"}));
}

TEST_F(ProjectSave, ReadOnlyFolderKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0555), 0);
  Scene s;
  FillScene(s);
  // plan.bmp itself stays writable, so writing over it in place would succeed here. The error
  // shows that a save needs to make a new file in the folder.
  EXPECT_THROW(s.WriteProjectFile(Path("plan.bmp")), ProjectError);
  // Write permission comes back before any check, so that the folder can be removed at the end.
  chmod(dir_.path().toLocal8Bit().constData(), 0755);
  EXPECT_EQ(ReadBytes(Path("plan.bmp")), oldBytes_);
}

TEST_F(ProjectSave, FailureInTheMiddleOfWritingKeepsTheOldFile) {
  // The file size limit makes the system refuse a write once the new file passes 64 KiB.
  Scene big;
  MakeBig(big, 100000);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  // SIGXFSZ would end the process by default. Ignored, it lets the write fail with an error that
  // the save can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string message;
  try {
    big.WriteProjectFile(Path("plan.bmp"));
  } catch (const ProjectError& e) {
    message = e.what();
  }
  // The limit holds for the whole process, including other files it writes, so it is lifted before
  // anything else. Only the soft limit was lowered, which an ordinary user may raise again.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(message.find("plan.bmp"), std::string::npos) << message;
  EXPECT_NE(message.find("файл слишком большой"), std::string::npos) << message;
  EXPECT_EQ(ReadBytes(Path("plan.bmp")), oldBytes_);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"plan.bmp"});
}

// The size of the file a process holds open for writing in `folder`, or -1 if there is none.
long long OpenFileSizeIn(pid_t pid, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string target = std::filesystem::read_symlink(it->path(), ec).string();
    // The slash keeps a folder whose name merely starts the same from matching. An entry may
    // vanish while it is read, as the process keeps running; it is then passed over.
    if (ec || target.rfind(folder + "/", 0) != 0) continue;
    struct stat st {};
    // Going through the entry in /proc reaches the open file itself, so its size is known whatever
    // name it has in the folder, or if it has none.
    if (stat(it->path().c_str(), &st) == 0) return st.st_size;
  }
  return -1;
}

TEST_F(ProjectSave, KillInTheMiddleOfSavingKeepsTheOldFile) {
  Scene big;
  MakeBig(big, 2000000);  // about 48 MB of circles
  big.WriteProjectFile(Path("expected.bmp"));
  const QByteArray newBytes = ReadBytes(Path("expected.bmp"));
  // /proc shows paths with their links resolved, so a temporary folder reached through a link
  // would match nothing without this.
  const std::string folder = QFileInfo(dir_.path()).canonicalFilePath().toStdString();

  int killedWhileWriting = 0;
  // Whether a save is caught half-way depends on timing, so it is tried up to 20 times until two
  // kills have landed.
  for (int attempt = 0; attempt < 20 && killedWhileWriting < 2; ++attempt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      const char go = 'g';
      // The byte tells the parent that the child is running. The child leaves by _exit on every
      // path: returning or throwing into the test framework would destroy its copy of the fixture
      // and remove the folder the parent still uses.
      if (write(ready[1], &go, 1) != 1) _exit(2);
      try {
        big.WriteProjectFile(Path("plan.bmp"));
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    // With the parent's own writing end closed, the read below returns 0 if the child dies early,
    // instead of waiting for ever.
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);

    bool partWritten = false;
    int status = 0;
    for (;;) {
      const long long size = OpenFileSizeIn(child, folder);
      // More than nothing and less than the whole file, about 48 MB, means that the save is under
      // way.
      if (size > 0 && size < newBytes.size()) {
        kill(child, SIGKILL);
        partWritten = true;
        break;
      }
      if (waitpid(child, &status, WNOHANG) == child) break;
    }
    if (partWritten) {
      // Waits for the killed child, so that the file is compared after the process has gone, and
      // so that the status says how it ended.
      ASSERT_EQ(waitpid(child, &status, 0), child);
    }

    const QByteArray now = ReadBytes(Path("plan.bmp"));
    // The child may have finished between the look at its size and the kill, so an attempt counts
    // only if the signal is what ended it.
    if (partWritten && WIFSIGNALED(status)) {
      EXPECT_EQ(now, oldBytes_) << "attempt " << attempt;
      ++killedWhileWriting;
    } else {
      // The save finished before it could be caught half-way.
      EXPECT_TRUE(now == oldBytes_ || now == newBytes) << "attempt " << attempt;
      // Puts the old file back, since a finished save has replaced it and the next attempt
      // compares with it again.
      ASSERT_TRUE(WriteBytes(Path("plan.bmp"), oldBytes_));
    }
  }
  // If no save was caught half-way, the test has shown nothing, so it fails instead of passing
  // quietly.
  EXPECT_GE(killedWhileWriting, 1) << "no save was caught in the middle of writing";
}

}  // namespace
