// Saving and opening project files: the picture file with the scene block and the project tail
// appended (see ProjectFormat.h for the bytes).

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/CyclesFormat.h"
#include "core/FileBytes.h"
#include "core/LittleEndian.h"
#include "core/MessageText.h"
#include "core/NumberText.h"
#include "core/Picture.h"
#include "core/PictureCodecs.h"
#include "core/PictureEnd.h"
#include "core/ProjectFormat.h"
#include "core/SafeSave.h"
#include "core/Scene.h"
#include "core/Tools.h"

namespace {

std::string Shown(const QString& path) { return QuotedPathUtf8(path); }

ProjectError SaveError(const QString& path, const std::string& reason) {
  return ProjectError("Не удалось сохранить проект " + Shown(path) + ": " + reason);
}

// Decodes the picture of `bytes` in place of the one shown; when that fails, the one shown is
// back and `error` says why. A JPEG shown is brought back from its bytes rather than kept
// decoded, so that two decoded pictures are never in memory together; a bitmap is kept.
bool ReplacePictureOrKeepIt(Picture& picture, const QString& path, const QByteArray& bytes,
                            std::string& error) {
  const QByteArray jpegSource = picture.jpegSource();
  Picture kept;
  if (jpegSource.isEmpty()) kept = std::move(picture);
  try {
    picture.LoadFromBytes(path, bytes);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (jpegSource.isEmpty()) {
    picture = std::move(kept);
    return false;
  }
  try {
    picture.AssignJpeg(jpegSource, DecodeJpeg(jpegSource));
  } catch (const std::exception&) {
    picture.AssignUndecoded(jpegSource);  // no memory left for it: at least its bytes stay
  }
  return false;
}

// Loads the picture with `load` in the background when the view asks for that and the picture
// lends itself to a first view (PictureInBackground.h); false when it is to be loaded at once.
bool LoadInBackground(ProjectView& view, Picture& picture, const QByteArray& bytes,
                      std::function<void(Picture&)> load) {
  std::optional<BackgroundDecodeRequest> request = view.BackgroundDecode();
  return request &&
         PictureInBackground::Start(picture, bytes, std::move(*request), std::move(load));
}

// The kind and size of a picture that is being loaded in the background, whose header has been
// read already; asking the picture would wait for the whole decode.
PictureHeader HeaderOfAPictureLoading(const QString& path, const QByteArray& bytes) {
  try {
    return ReadPictureHeader(path, bytes);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

QByteArray ProjectPicturePart(const Picture& picture, bool bmpName) {
  if (picture.kind() == Picture::Kind::Jpeg) return picture.jpegSource();
  if (!picture.undecodedSource().isEmpty()) return picture.undecodedSource();
  if (picture.empty()) return {};
  return bmpName ? EncodeBmp(picture.image()) : EncodeJpeg(picture.image(), 100);
}

QByteArray ProjectSceneData(qsizetype picturePartSize, const SceneData& scene) {
  QByteArray data;
  const SceneFigures figures{scene.lines, scene.circles, scene.labels};
  // The cycles go between the picture and the block, where a reader that knows only the
  // block never looks; a project that never had any is written as before them.
  if (scene.cycles.kept || scene.cycles.Any()) {
    AppendCyclesExtension(data, scene.cycles, scene.lines, scene.circles);
  }
  const qsizetype blockOffset = picturePartSize + data.size();
  if (blockOffset > std::numeric_limits<std::int32_t>::max()) {
    throw std::length_error(
        "картинка и циклы вместе занимают 2 ГБ или больше, а проект вмещает меньше");
  }
  data.reserve(data.size() + static_cast<qsizetype>(SceneBlockSize(figures) + kProjectTailSize));
  AppendSceneBlock(data, figures, scene.settings);
  AppendProjectTail(data, static_cast<std::int32_t>(blockOffset));
  return data;
}

bool FileEndsWithProjectTail(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() < static_cast<qint64>(kProjectTailSize)) {
    return false;
  }
  if (!f.seek(f.size() - static_cast<qint64>(kProjectTailSize))) return false;
  const QByteArray tail = f.read(static_cast<qint64>(kProjectTailSize));
  const std::optional<std::int32_t> offset =
      FindProjectTail(std::string_view(tail.constData(), static_cast<std::size_t>(tail.size())));
  return offset && *offset >= 0 && *offset <= f.size() - static_cast<qint64>(kProjectTailSize);
}

std::optional<OwnershipChange> Scene::WriteProjectFile(const QString& path) const {
  QByteArray picturePart;
  QByteArray block;
  try {
    picturePart = ProjectPicturePart(*picture, IsBmpName(path));
    if (picturePart.size() > std::numeric_limits<std::int32_t>::max()) {
      throw SaveError(path, "картинка занимает 2 ГБ или больше, а проект вмещает меньше");
    }
    block = ProjectSceneData(picturePart.size(), Data());
    // The file size in the header of a BMP picture part counts the scene behind it too:
    // ImageMagick refuses a BMP whose header disagrees with the length of its file, and the
    // decoders that read the picture back do not look at that field.
    if (picture->kind() == Picture::Kind::Bitmap && !picture->empty() &&
        picturePart.startsWith("BM")) {
      const qint64 fileSize = picturePart.size() + block.size();
      if (fileSize <= qint64{std::numeric_limits<std::uint32_t>::max()}) {
        le::PutU32(picturePart.data() + 2, static_cast<std::uint32_t>(fileSize));
      }
    }
  } catch (const ProjectError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw SaveError(path, "не хватает памяти");
  } catch (const std::exception& e) {
    throw SaveError(path, e.what());
  }

  const QByteArrayView parts[] = {picturePart, block};
  try {
    return SaveFileAtomically(path, parts);
  } catch (const SaveFailure& e) {
    throw SaveError(path, e.what());
  }
}

ProjectReadReport Scene::ReadProjectFile(const QString& path, ProjectView& view,
                                         PictureReading reading) {
  ProjectReadReport report;
  QByteArray bytes;
  QString readError;
  // Without the pixels only the picture's header and the scene block are looked at: the file
  // is mapped rather than read, and must stay open until the block has been parsed.
  QFile mapped(path);
  const bool headerOnly = reading == PictureReading::HeaderOnly;
  const bool read =
      headerOnly ? MapWholeFile(mapped, bytes, readError) : ReadWholeFile(path, bytes, readError);
  if (!read) {
    report.pictureError = "Не удалось открыть " + Shown(path) + ": " + readError.toStdString();
    const QFileInfo info(path);
    if (info.exists()) {
      // Whatever the user has on the screen is worth more than a name that cannot be read.
      report.refused = info.isDir()         ? OpenRefusal::Folder
                       : !info.isReadable() ? OpenRefusal::NoPermission
                                            : OpenRefusal::Unreadable;
      return report;
    }
    // A name that does not exist starts an empty plan.
    picture->AssignEmptyBitmap();
    lines.clear();
    circles.clear();
    labels.clear();
    cycles = Cycles{};
    view.ClearTables();
    report.fileMissing = true;
    return report;
  }
  return ReadProjectBytes(path, bytes, view, reading);
}

ProjectReadReport Scene::ReadProjectBytes(const QString& path, const QByteArray& bytes,
                                          ProjectView& view, PictureReading reading) {
  ProjectReadReport report;
  const bool headerOnly = reading == PictureReading::HeaderOnly;
  const std::string_view file(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const std::optional<std::int32_t> blockOffset = FindProjectTail(file);
  // The whole block is parsed and checked before anything of it is taken, so a damaged block
  // leaves no half of its figures behind.
  SceneBlock block;
  const std::string damage =
      blockOffset ? ParseSceneBlock(file, *blockOffset, block) : std::string();
  // The picture part ends where the cycles extension (if any) begins.
  const CyclesFound found =
      blockOffset && damage.empty() ? FindCyclesExtension(file, *blockOffset) : CyclesFound{};
  if (blockOffset && damage.empty()) {
    if (found.pictureEnd == 0) {
      // The file begins with its scene block: a project saved without a picture.
      picture->AssignEmptyBitmap();
    } else if (headerOnly) {
      picture->Clear();
      try {
        report.pictureHeader = ReadPictureHeader(path, bytes);
      } catch (const std::exception& e) {
        report.pictureError = e.what();
      }
    } else {
      const auto load = [path, bytes,
                         pictureEnd = static_cast<qsizetype>(found.pictureEnd)](Picture& p) {
        try {
          p.LoadFromBytes(path, bytes);
        } catch (const std::exception&) {
          // Kept, so that saving the project again does not silently drop its picture.
          p.AssignUndecoded(bytes.left(pictureEnd));
          throw;
        }
      };
      try {
        if (LoadInBackground(view, *picture, bytes, load)) {
          report.pictureHeader = HeaderOfAPictureLoading(path, bytes);
        } else {
          load(*picture);
          report.pictureHeader = {picture->kind(), picture->width(), picture->height()};
        }
      } catch (const std::exception& e) {
        report.pictureError = e.what();
      }
    }
  } else {
    // Without a scene the file is nothing unless its picture decodes (or, read for its header
    // only, unless its header reads).
    std::string error;
    bool taken = false;
    const auto load = [path, bytes](Picture& p) { p.LoadFromBytes(path, bytes); };
    if (DecoderForContent(bytes) != PictureCodec::None) {
      if (headerOnly) {
        try {
          report.pictureHeader = ReadPictureHeader(path, bytes);
          picture->Clear();
          taken = true;
        } catch (const std::exception& e) {
          error = e.what();
        }
      } else if (LoadInBackground(view, *picture, bytes, load)) {
        report.pictureHeader = HeaderOfAPictureLoading(path, bytes);
        taken = true;
      } else if (ReplacePictureOrKeepIt(*picture, path, bytes, error)) {
        report.pictureHeader = {picture->kind(), picture->width(), picture->height()};
        taken = true;
      }
    }
    if (!taken) {
      report.pictureError =
          error.empty() ? "Не удалось открыть " + Shown(path) + ": это не картинка и не проект"
                        : error;
      report.refused = OpenRefusal::NotAPicture;
      if (blockOffset) {
        report.blockOffset = *blockOffset;
        report.projectError = "Данные проекта в файле " + Shown(path) + " повреждены (" + damage +
                              "), и его картинку тоже открыть нельзя.";
      }
      return report;
    }
  }
  lines.clear();
  circles.clear();
  labels.clear();
  cycles = Cycles{};
  view.ClearTables();
  if (!blockOffset) {
    // A plain picture: settings and tool stay as they are.
    const std::optional<std::size_t> end = PictureDataEnd(file);
    report.looksCutShort = end && std::any_of(file.begin() + static_cast<std::ptrdiff_t>(*end),
                                              file.end(), [](char c) { return c != '\0'; });
    return report;
  }
  report.blockOffset = *blockOffset;
  if (!damage.empty()) {
    report.projectError = "Данные проекта в файле " + Shown(path) + " повреждены (" + damage +
                          "); открыта только картинка.";
    return report;
  }

  const SceneSettings& s = block.settings;
  cursorSize = s.cursorSize;
  // The tool group has the items 0..4; a stored tool outside them selects the nearest end,
  // -1 selecting none.
  actionType = std::clamp(s.actionType, Tool::kNone, Tool::kSelect);
  cursorColor = s.cursorColor;
  offsetY = s.offsetY;
  offsetX = s.offsetX;
  maxSettlement = s.maxSettlement;
  maxSettlementDiff = s.maxSettlementDiff;
  unitLength = s.unitLength;
  lines = std::move(block.lines);
  circles = std::move(block.circles);
  labels = std::move(block.labels);
  if (!found.damage.empty()) {
    report.cyclesError = "Циклы наблюдений в файле " + Shown(path) + " повреждены (" +
                         found.damage +
                         "); открыт только текущий цикл, значения которого хранят фигуры.";
  } else if (found.stored) {
    bool mismatch = false;
    cycles = MatchCycles(*found.stored, lines, circles, mismatch);
    if (mismatch || found.behindOlderBlock) {
      report.cyclesNote =
          "Циклы наблюдений в файле " + Shown(path) +
          " записаны для других фигур или значений, чем теперь в проекте: его сохраняла "
          "программа, которая не хранит циклы. Текущий цикл взял значения фигур; у фигур, "
          "добавленных с тех пор, в других циклах значений нет.";
    }
    ApplyPointSettlements(*this);
  }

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
