// Any bytes as a project file: the block parser on its own, with a round trip through the
// writer's encoder, and the whole reader through a real file.

#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/CyclesFormat.h"
#include "core/ProjectFormat.h"
#include "core/Scene.h"

namespace {

// Counts what the reader asks of the window and checks that it comes in the right order.
class CheckingView : public ProjectView {
 public:
  void ClearTables() override { Step(0); }
  void AddLineRow(const TLine&) override {
    Step(1);
    ++lineRows;
  }
  void AddCircleRow(const TCircle&) override {
    Step(2);
    ++circleRows;
  }
  void AddLabelRow(const TOurLabel&) override {
    Step(3);
    ++labelRows;
  }
  void SelectTool(int itemIndex) override {
    Step(4);
    if (itemIndex < -1 || itemIndex > 4) std::abort();
  }
  void ShowSettings(const SettingsTexts&) override { Step(5); }
  void ReevaluateCircles() override { Step(6); }

  int calls = 0;
  std::size_t lineRows = 0, circleRows = 0, labelRows = 0;

 private:
  void Step(int stage) {
    if (stage < stage_ || (stage == 0 && calls > 0)) std::abort();
    stage_ = stage;
    ++calls;
  }
  int stage_ = 0;
};

// The cycles extension before a block: found, it is exactly what the writer makes of it, and
// matched to the block's own figures it has a row for each of them in every cycle.
void CheckCycles(std::string_view file, std::int32_t offset, const SceneBlock& block) {
  const CyclesFound found = FindCyclesExtension(file, offset);
  if (found.pictureEnd > static_cast<std::size_t>(offset)) std::abort();
  if (!found.stored) return;
  if (!found.damage.empty()) std::abort();
  const StoredCycles& s = *found.stored;
  const std::size_t c = s.cycles.list.size();
  if (!found.behindOlderBlock) {
    std::vector<TLine> lines(s.linePlaces.size());
    std::vector<TCircle> circles(s.circlePlaces.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& p = s.linePlaces[i];
      lines[i] = {p[0], p[1], p[2], p[3], 0, 0, kNotSet, kNotSet};
      if (c > 0) {
        const LinePair& current = s.cycles.lineRows[i][static_cast<std::size_t>(s.cycles.current)];
        lines[i].settlement1 = current[0];
        lines[i].settlement2 = current[1];
      }
    }
    for (std::size_t i = 0; i < circles.size(); ++i) {
      circles[i] = {s.circlePlaces[i][0], s.circlePlaces[i][1], 0, 0, kNotSet};
      if (c > 0)
        circles[i].value = s.cycles.circleRows[i][static_cast<std::size_t>(s.cycles.current)];
    }
    QByteArray again;
    AppendCyclesExtension(again, s.cycles, lines, circles);
    if (static_cast<std::size_t>(again.size()) != offset - found.pictureEnd ||
        std::memcmp(again.constData(), file.data() + found.pictureEnd, again.size()) != 0) {
      std::abort();
    }
  }
  bool mismatch = false;
  const Cycles matched = MatchCycles(s, block.lines, block.circles, mismatch);
  if (matched.circleRows.size() != block.circles.size() ||
      matched.lineRows.size() != block.lines.size()) {
    std::abort();
  }
  for (const auto& row : matched.circleRows)
    if (row.size() != c) std::abort();
  for (const auto& row : matched.lineRows)
    if (row.size() != c) std::abort();
}

void CheckParserRoundTrip(std::string_view file) {
  const std::optional<std::int32_t> offset = FindProjectTail(file);
  if (!offset) return;
  SceneBlock block;
  if (!ParseSceneBlock(file, *offset, block).empty()) {
    if (!block.lines.empty() || !block.circles.empty() || !block.labels.empty()) std::abort();
    return;
  }
  // A block that parses is exactly what the writer makes of its contents, apart from the
  // first word, which the writer takes from the settings.
  QByteArray again;
  AppendSceneBlock(again, {block.lines, block.circles, block.labels}, block.settings);
  const std::string_view original =
      file.substr(static_cast<std::size_t>(*offset),
                  file.size() - kProjectTailSize - static_cast<std::size_t>(*offset));
  if (static_cast<std::size_t>(again.size()) != original.size() ||
      std::memcmp(again.constData() + 4, original.data() + 4, original.size() - 4) != 0) {
    std::abort();
  }
  CheckCycles(file, *offset, block);
}

const QString& FilePath() {
  // The picture part is decoded by its content; the picture decoders are the other target's
  // work, here they only have to fail cleanly or succeed.
  static const QString path =
      QDir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
          .filePath(QStringLiteral("fuzz-project-%1.dib").arg(::getpid()));
  return path;
}

void CheckReader(const QByteArray& bytes) {
  {
    QFile f(FilePath());
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
  }
  Scene scene;
  scene.lines.resize(3);
  CheckingView view;
  const ProjectReadReport report = scene.ReadProjectFile(FilePath(), view);
  if (report.refused) {
    // Nothing was opened, so nothing may have changed.
    if (view.calls != 0 || scene.lines.size() != 3 || report.sceneRead) std::abort();
  } else if (report.sceneRead) {
    if (view.lineRows != scene.lines.size() || view.circleRows != scene.circles.size() ||
        view.labelRows != scene.labels.size() || scene.actionType < -1 || scene.actionType > 4) {
      std::abort();
    }
  } else if (view.calls != 1 || !scene.lines.empty() || !scene.circles.empty() ||
             !scene.labels.empty()) {
    std::abort();
  }
  if (report.projectError && report.sceneRead) std::abort();
  // Cycles come only with a scene, and have a row for every figure in every cycle.
  const Cycles& c = scene.cycles;
  if (!report.sceneRead && (c.Any() || c.kept)) std::abort();
  if (c.Any() &&
      (c.current < 0 || static_cast<std::size_t>(c.current) >= c.list.size() ||
       c.circleRows.size() != scene.circles.size() || c.lineRows.size() != scene.lines.size())) {
    std::abort();
  }
  if (report.cyclesError && c.Any()) std::abort();
}

}  // namespace

// Qt's BMP reader reports damaged data on stderr as well; the fuzzer's log stays readable
// without it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  std::atexit([] { QFile::remove(FilePath()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CheckParserRoundTrip(std::string_view(bytes.constData(), size));
  CheckReader(bytes);
  return 0;
}
