// Saving and opening project files: the picture file with the scene block and the project tail
// appended (see ProjectFormat.h for the bytes).

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "FileBytes.h"
#include "LittleEndian.h"
#include "NumberText.h"
#include "Picture.h"
#include "ProjectFormat.h"
#include "SafeSave.h"
#include "Scene.h"

namespace {

std::string Shown(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

ProjectError SaveError(const QString& path, const std::string& reason) {
  return ProjectError("Cannot save the project \"" + Shown(path) + "\": " + reason);
}

// The picture as the project's first part. Under a name ending in "BMP" a bitmap is written as
// BMP; under any other name as JPEG at quality 100. A JPEG is written as the bytes it came
// from under either name, and no picture at all writes nothing: the file then starts with the
// scene block.
QByteArray PicturePart(const Picture& picture, bool bmpName) {
  if (picture.kind() == Picture::Kind::Jpeg) return picture.jpegSource();
  if (picture.empty()) return {};
  return bmpName ? EncodeBmp(picture.image()) : EncodeJpeg(picture.image(), 100);
}

}  // namespace

void MyScene::WriteProjectFile(const QString& path) const {
  QByteArray picturePart;
  QByteArray block;
  try {
    picturePart = PicturePart(*picture, IsBmpName(path));
    if (picturePart.size() > std::numeric_limits<std::int32_t>::max()) {
      throw SaveError(path, "the picture takes 2 GiB or more, more than a project can hold");
    }
    const SceneFigures figures{lines, circles, labels};
    const SceneSettings settings{cursorSize, actionType,    cursorColor,       offsetY,
                                 offsetX,    maxSettlement, maxSettlementDiff, unitLength};
    block.reserve(static_cast<qsizetype>(SceneBlockSize(figures) + kProjectTailSize));
    AppendSceneBlock(block, figures, settings);
    AppendProjectTail(block, static_cast<std::int32_t>(picturePart.size()));
    // The file size in the header of a BMP picture part counts the scene behind it too:
    // ImageMagick refuses a BMP whose header disagrees with the length of its file, and the
    // decoders that read the picture back do not look at that field.
    if (picture->kind() == Picture::Kind::Bitmap && picturePart.startsWith("BM")) {
      const qint64 fileSize = picturePart.size() + block.size();
      if (fileSize <= qint64{std::numeric_limits<std::uint32_t>::max()}) {
        le::PutU32(picturePart.data() + 2, static_cast<std::uint32_t>(fileSize));
      }
    }
  } catch (const ProjectError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw SaveError(path, "not enough memory");
  } catch (const std::exception& e) {
    throw SaveError(path, e.what());
  }

  const QByteArrayView parts[] = {picturePart, block};
  try {
    SaveFileAtomically(path, parts);
  } catch (const SaveFailure& e) {
    throw SaveError(path, e.what());
  }
}

ProjectReadReport MyScene::ReadProjectFile(const QString& path, ProjectView& view) {
  ProjectReadReport report;
  QByteArray bytes;
  QString readError;
  if (!ReadWholeFile(path, bytes, readError)) {
    picture->AssignEmptyBitmap();
    lines.clear();
    circles.clear();
    labels.clear();
    view.ClearTables();
    report.pictureError = "Cannot open \"" + Shown(path) + "\": " + readError.toStdString();
    report.fileMissing = !QFileInfo::exists(path);
    return report;
  }

  const std::string_view file(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const std::optional<std::int32_t> blockOffset = FindProjectTail(file);
  if (blockOffset == 0) {
    // The file begins with its scene block: a project saved without a picture.
    picture->AssignEmptyBitmap();
  } else {
    try {
      picture->LoadFromBytes(path, bytes);
    } catch (const std::exception& e) {
      report.pictureError = e.what();
    }
  }
  lines.clear();
  circles.clear();
  labels.clear();
  view.ClearTables();
  if (!blockOffset) return report;  // a plain picture: settings and tool stay as they are
  report.blockOffset = *blockOffset;

  // The whole block is parsed and checked before anything of it is taken, so a damaged block
  // leaves no half of its figures behind.
  SceneBlock block;
  const std::string damage = ParseSceneBlock(file, *blockOffset, block);
  if (!damage.empty()) {
    report.projectError = "The project data in \"" + Shown(path) + "\" is damaged (" + damage +
                          "); only the picture was opened.";
    return report;
  }

  const SceneSettings& s = block.settings;
  cursorSize = s.cursorSize;
  // The tool group has the items 0..4; a stored tool outside them selects the nearest end,
  // -1 selecting none.
  actionType = std::clamp(s.actionType, -1, 4);
  cursorColor = s.cursorColor;
  offsetY = s.offsetY;
  offsetX = s.offsetX;
  maxSettlement = s.maxSettlement;
  maxSettlementDiff = s.maxSettlementDiff;
  unitLength = s.unitLength;
  lines = std::move(block.lines);
  circles = std::move(block.circles);
  labels = std::move(block.labels);

  for (const TLine& line : lines) view.AddLineRow(line);
  for (const TCircle& circle : circles) view.AddCircleRow(circle);
  for (const TOurLabel& label : labels) view.AddLabelRow(label);
  view.SelectTool(actionType);
  view.ShowSettings({IntToQText(cursorSize), IntToQText(cursorColor), RealToQText(maxSettlement),
                     RealToQText(maxSettlementDiff), RealToQText(unitLength)});
  view.ReevaluateCircles();
  report.sceneRead = true;
  return report;
}
